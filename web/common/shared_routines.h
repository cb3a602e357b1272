// Routines shared by the page components: the no-right block, the install folder, the
// time and writing of system-log entries, the thread's system utility and report
// generator objects, the event-log line of the sign-in, the tab bars of the Configure,
// Alert and Profile sections and the rows of settings forms. Each thread has its own
// system utility and report objects; nothing here takes a lock.
#ifndef QX_WEB_COMMON_SHARED_ROUTINES_H_
#define QX_WEB_COMMON_SHARED_ROUTINES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/qx_system.h"
#include "common/report.h"
#include "common/web/page_host.h"

namespace qxweb {

// A key or number a page received (see WholeNumberOf); any other text throws the type
// mismatch "Type mismatch: <field>" from `source` before any data call.
int32_t WholeNumberOrMismatch(std::string_view text, const std::string& source,
                              std::string_view field);

// Throws the type mismatch "Type mismatch: <field>" from `source`.
[[noreturn]] void ThrowTypeMismatch(const std::string& source, std::string_view field);

// The text of a field, "" when it is Null or Empty.
std::string TextOrEmpty(const com::Variant& value);

// The block a gated page method writes when the session gate fails.
std::string NoRightMessage();

// For a name of a profile or a service type that holds a control character: writes the
// consoles' invalid-character message and answers true, so the saver stores nothing.
bool RefuseInvalidName(web::Response& response, std::string_view name);

// The install folder: the registry value "Path", else the host program's folder; ""
// when neither is known. A registry that cannot be read writes the system-log entry
// "registry access deny in GetXMLPath" and gives "".
std::string GetXMLPath();

// The calling thread's system utility object, made on first use and kept for the
// thread's life. Throws com::Error when it cannot be made.
qx::IQXSystem& ThreadSystem();

// The calling thread's report generator object, likewise.
qx::IReport& ThreadReport();

// The current local time, "%Y/%m/%d %H:%M:%S", from the thread's system utility object.
// Throws com::Error when that fails.
std::string GetLogTime();

// Stores one system-log entry. Every failure is ignored (and logged here).
void AddSystemLog(const std::string& time, const std::string& login, const std::string& event);

// One line in the host's event log (syslog, facility authpriv for the sign-in); control
// characters of the line are written as "\xNN".
void WriteEventLog(std::string_view line);

// The tab strip and title of the Configure section with the tab `selected` (compared
// without case) lit. Leaves an outer table cell open, which the page closes.
std::string OptionsTabBar(std::string_view selected);

// The tab strip and title of the Report section ("Summary", "List", "AlarmLog" or
// "SysLog", compared without case). Leaves an outer table cell open, which the page
// closes.
std::string MonitorTabBar(std::string_view selected);

// The tab strip and title of the Alert section ("ALERT" or "Recipient", compared without
// case); closed.
std::string AlertsTabBar(std::string_view selected);
// The tab strip and title of the Profile section, its one tab always lit; the argument is
// not used. Leaves an outer table cell open, which the page closes.
std::string SystemTabBar(std::string_view unused);

// A row of a settings form: the label (right-aligned, in a cell `label_width` wide) and
// the input's HTML.
std::string SettingsRow(std::string_view label_width, std::string_view label,
                        std::string_view input);

// The end of the result and log pages: an empty paragraph, then the end of the cell
// that the section's tab bar left open.
inline constexpr char kMonitorClosingBlock[] =
    "<div align='center'> <p><font face='Arial' size='2'>&nbsp;</font></p></div>"
    "</td></tr></table>";

// The tab strip and title of the Monitor section (its one tab always lit). Leaves an
// outer table cell open, which the page closes.
std::string ResultTabBar();

}  // namespace qxweb

#endif  // QX_WEB_COMMON_SHARED_ROUTINES_H_
