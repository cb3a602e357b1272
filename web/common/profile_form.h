// The pieces that every profile editor and saver of Access shares: the field rows of the
// editor's table, the display of stored times and thresholds, and the reading of posted
// seconds, thresholds and flags. Used on the page's thread.
#ifndef QX_WEB_COMMON_PROFILE_FORM_H_
#define QX_WEB_COMMON_PROFILE_FORM_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/data/class_service.h"
#include "common/web/page_host.h"

namespace qxweb {

// A row of the editor's table: the label cell and the value cell with `value_html`.
std::string FieldRow(std::string_view label, std::string_view value_html, int label_width,
                     int value_width, bool label_nowrap = false);
// A text input of class NormalFont; `value` is encoded here.
std::string TextInput(std::string_view name, std::string_view value, int size);
std::string HiddenInput(std::string_view name, std::string_view value);
std::string CheckBox(std::string_view name, bool ticked);

// Stored milliseconds (or kbps x 1000) as the editor shows them: 500 -> "0.5".
std::string SecondsText(const com::Variant& milliseconds);
// The thresholds of the profile on `profile`'s current row by metric number, each "NULL"
// when null or -1, else in seconds.
std::map<int32_t, std::string> ThresholdTexts(const ado::Recordset& profile);
// The first parameter of the profile on `profile`'s current row; "" when it has none,
// `null_text` when it is null.
std::string FirstParameter(const ado::Recordset& profile, std::string_view null_text = "");
// A stored flag: 1 is ticked, everything else (null among it) is not.
bool FlagOf(const ado::Recordset& profile, std::string_view field);

// Posted seconds (or kbps) read locale-free, times 1000, rounded half to even. Throws
// com::Error for a text that is no number or a result outside 32 bits.
int32_t Milliseconds(std::string_view seconds);
// A posted threshold: nullopt for "NULL" in any letter case (no threshold), else as
// Milliseconds.
std::optional<int32_t> Threshold(std::string_view seconds);
// A posted checkbox: 1 when present and not empty.
int32_t Ticked(std::string_view value);
// The posted SVRFNBR: -1 when empty, else its whole number (throws com::Error for other
// texts).
int32_t ProfileKey(std::string_view posted);
// The posted Type as a whole number; throws com::Error when it is none.
int32_t ServiceTypeOf(std::string_view posted);

}  // namespace qxweb

#endif  // QX_WEB_COMMON_PROFILE_FORM_H_
