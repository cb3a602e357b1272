// The pattern every profile editor and saver of Access follows: the form with its
// name, application-type and service-type rows, the field rows of each kind, the display
// of stored times, parameters and thresholds, the reading of posted seconds, thresholds
// and flags, and the saver's steps around a kind's own properties. Used on the page's
// thread.
#ifndef QX_WEB_COMMON_PROFILE_FORM_H_
#define QX_WEB_COMMON_PROFILE_FORM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/data/class_service.h"
#include "common/web/page_host.h"

namespace qxweb {

// A row of the editor's table: the label cell and the value cell with `value_html`. A
// `label_width` of 0 leaves the label cell without a fixed width.
std::string FieldRow(std::string_view label, std::string_view value_html, int label_width,
                     int value_width, bool label_nowrap = false);
// A text input of class NormalFont; `value` is encoded here.
std::string TextInput(std::string_view name, std::string_view value, int size);
std::string HiddenInput(std::string_view name, std::string_view value);
std::string CheckBox(std::string_view name, bool ticked);
// A select of class NormalFont, `width` pixels wide, around `options_html`.
std::string Select(std::string_view name, int width, std::string_view options_html);
// One option per value, the value also its text (encoded); the first equal to `stored`
// without regard to letter case is selected. With `keep_stored` a stored value that no
// option has gets a selected option of its own after them, so that saving keeps it.
std::string Options(const std::vector<std::string>& values, std::string_view stored,
                    bool keep_stored = false);

// The "Application Type" row with label and value cells of the given widths: all four
// application types (an empty option first when `app_type` is empty), or only the one
// equal to `app_type`.
std::string AppTypeRow(const std::string& app_type, const std::string& width1,
                       const std::string& width2, bool all);
// The options of the service types of `types` (from its current row on) whose application
// type is `app_type` (any case); the one numbered `type` is selected.
std::string ProfileOptions(ado::Recordset& types, const std::string& type,
                           const std::string& app_type);
// The option of the service type of the profile on `profile`'s current row, looked up in
// `types` from its current row; "" when `types` does not hold it.
std::string ProfileOption(const ado::Recordset& profile, ado::Recordset& types);

// Stored milliseconds (or kbps x 1000) as the editor shows them: 500 -> "0.5".
std::string SecondsText(const com::Variant& milliseconds);
// The thresholds of the profile on `profile`'s current row by metric number, each "NULL"
// when null or -1, else in seconds.
std::map<int32_t, std::string> ThresholdTexts(const ado::Recordset& profile);
// The utilization threshold (percent, as stored) of the profile on `profile`'s current
// row: "NULL" when null, "" when it has none.
std::string UtilizationText(const ado::Recordset& profile);
// The first parameter of the profile on `profile`'s current row; "" when it has none,
// `null_text` when it is null.
std::string FirstParameter(const ado::Recordset& profile, std::string_view null_text = "");
// The parameter numbered `number` of the profile on `profile`'s current row; "" when it
// has none, `null_text` when it is null.
std::string Parameter(const ado::Recordset& profile, int32_t number,
                      std::string_view null_text = "");
// A stored flag: 1 is ticked, everything else (null among it) is not.
bool FlagOf(const ado::Recordset& profile, std::string_view field);

// Posted seconds (or kbps) read locale-free, times 1000, rounded half to even. Throws
// com::Error for a text that is no number or a result outside 32 bits.
int32_t Milliseconds(std::string_view seconds);
// A posted threshold: nullopt for "NULL" in any letter case (no threshold), else as
// Milliseconds.
std::optional<int32_t> Threshold(std::string_view seconds);
// A posted utilization threshold in percent: -1 (none) for an empty field or "NULL" in
// any letter case, else the whole number of the text (halves to even). Throws com::Error
// for any other text.
int32_t Percent(std::string_view text);
// A posted checkbox: 1 when present and not empty.
int32_t Ticked(std::string_view value);
// The posted SVRFNBR: -1 when empty, else its whole number (throws com::Error for other
// texts).
int32_t ProfileKey(std::string_view posted);
// The posted Type as a whole number; throws com::Error when it is none.
int32_t ServiceTypeOf(std::string_view posted);

// One kind of profile: what its editor and saver add to the pattern.
struct ProfileKind {
  // The label and value cell widths of the kind's rows (label 0: no fixed width) and of
  // its application-type row.
  int label_width = 0;
  int value_width = 500;
  int app_label_width = 158;
  int app_value_width = 424;
  // The "Service Type" label cell and select widths in edit mode.
  int edit_type_label_width = 0;
  int edit_type_select_width = 150;
  // The service type a new form preselects (a number as text).
  std::string new_type;
  // The kind's rows after the service type: its targets, the polling period, thresholds
  // and flags. `profile` is null for a new profile.
  std::function<std::string(const ado::Recordset* profile)> rows;
  // The system-log texts of a new and of a changed profile (the name follows).
  std::string_view new_text, change_text;
  // Whether the form has "Collect Data"; a kind without it stores 0 for a new profile and
  // keeps the flag of a changed one.
  bool collects_data = true;
  // Sets the kind's own properties from the posted form.
  std::function<void(qx::IClassService& profile, const web::Request& request, bool new_profile)>
      store;
  // Whether a failure after the profile number is read writes "Save failed" instead of
  // failing the request, and the conversions that fail the request all the same.
  bool trap_failures = false;
  std::function<void(const web::Request& request)> check_first;
};

// The page objects an editor or saver writes through.
struct ProfilePage {
  const web::Request& request;
  web::Response& response;
  web::Server& server;
  const std::string& script_name;
  std::string user;
};

// Writes the editor of `kind`: a new profile when `number` is empty, else the profile
// `number` (a whole number; any other text, like a number that matches no profile, gives
// the form without rows).
void WriteProfileEditor(const ProfilePage& page, const std::string& number,
                        const ProfileKind& kind);
// Stores the posted form of `kind`, writes the system-log entry and redirects to the
// profile list, or writes the failure text. Conversion errors are thrown before anything
// is stored.
void SaveProfile(const ProfilePage& page, const ProfileKind& kind);

// The "Polling Period(sec)" row.
std::string PollRow(std::string_view seconds, int label_width, int value_width,
                    bool nowrap = false);
// The "Collect Data" and "Enabled" rows (`collect` nullopt: no "Collect Data" row).
std::string FlagRows(std::optional<bool> collect, bool enabled, int label_width, int value_width);

}  // namespace qxweb

#endif  // QX_WEB_COMMON_PROFILE_FORM_H_
