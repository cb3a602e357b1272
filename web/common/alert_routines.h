// What the alert pages share: the status words a service type offers alerts for (ending
// with "ALL"), the word of a row name, whether a cell of the policy has an entry, the
// two multi-call changes of a profile's entries (each data call is its own transaction)
// and the address of a cell's alert page.
// Used on the thread of the page method that calls them.
#ifndef QX_WEB_COMMON_ALERT_ROUTINES_H_
#define QX_WEB_COMMON_ALERT_ROUTINES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/data/class_alerts.h"

namespace qxweb {

// The status word of a row name ("radio9" -> "CPU BUSY"), compared exactly; "" for any
// other text.
std::string RowStatusWord(std::string_view row_name);

// The status words a profile of the service type (its number or name; blanks around and
// case do not matter) gets alerts for, in the pages' order, always ending with "ALL".
std::vector<std::string> StatusListOfType(std::string_view service_type);

// Whether the profile has an entry of `method` under `status`. For "ALL" (any case) the
// names it has under every status of `statuses` are read; otherwise `entries` (a
// profile's alert entries; may be null, which answers false) is filtered, and the filter
// stays set.
bool HasAlertRule(qx::IClassAlerts& alerts, const std::string& profile,
                  const std::vector<std::string>& statuses, ado::Recordset* entries,
                  const std::string& status, const std::string& method);

// Deletes each name of the comma list `old_names`, then adds each of `new_names`
// (blanks trimmed), under one status and method of the profile. The last data call's
// result, 0 when none was made.
int32_t ReplaceAlertRecipients(qx::IClassAlerts& alerts, int32_t profile, const std::string& status,
                               const std::string& method, std::string_view old_names,
                               std::string_view new_names);

// Leaves the profile only those entries of `method` whose name it has under every status
// of `statuses`; entries of other profiles are never touched. The last Delete's result,
// 0 when none was made.
int32_t RemoveAlertEntries(qx::IClassAlerts& alerts, int32_t profile, const std::string& method,
                           const std::vector<std::string>& statuses);

// The alert page of one cell of the matrix ("../Alerts/alert.asp?TOP4=YES&SVREFNBR=..."
// with name, page, radionname and UrlType), every value URL-encoded.
std::string AlertPageAddress(int32_t profile, std::string_view name, std::string_view page,
                             std::string_view status, std::string_view type);

}  // namespace qxweb

#endif  // QX_WEB_COMMON_ALERT_ROUTINES_H_
