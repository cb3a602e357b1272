// Small routines that the web console's pages share: the code of a status word, the
// status an alert page shows first for a service type, the text of a number of seconds,
// the split of a program or URL alert target, the cut of a folder's trailing "/", the
// check of a whole number and a file test. Pure functions (FileExists asks the file system); safe
// on any thread.
#ifndef QX_WEB_COMMON_TEXT_ROUTINES_H_
#define QX_WEB_COMMON_TEXT_ROUTINES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qxweb {

// The code of a status word compared without regard to case, as text ("slow response"
// -> "1"); "-1" for any other word, "OK" among them.
std::string StatusCode(std::string_view word);

// The status an alert page shows when none was chosen, by service-type name (compared
// without regard to case): "ALERT" for the event log, "CPU BUSY", "MEMORY LOW",
// "STOPPED" for a Windows service, "SLOW RESPONSE" for every other type.
std::string DefaultAlertStatus(std::string_view service_type);

// A number as the pages show it: at most 15 significant digits, no trailing zeros, "."
// as decimal point whatever the locale, "0" before a leading point (0.5 -> "0.5",
// 30 -> "30") but none after a sign (-0.5 -> "-.5").
std::string FormatNumberText(double value);

// Splits a program or URL alert target at its first "+": location and parameters. With
// no "+" the whole text is the location and the parameters are empty.
void SplitAtPlus(std::string_view text, std::string* first, std::string* second);

// The folder without one trailing "/"; other texts unchanged.
std::string RemoveTrailingBackslash(std::string_view folder);

// The text with the ASCII letters a-z in upper case; other bytes unchanged.
std::string UpperAscii(std::string text);

// The text without blanks at either end (a posted key or flag "blanks trimmed").
std::string TrimBlanks(std::string_view text);

// A key or number as a page received it: blanks around, an optional sign, digits.
// nullopt for any other text and for values outside 32 bits, so that a page can refuse
// it before the data layer sees it.
std::optional<int32_t> WholeNumberOf(std::string_view text);

// Whether the path names a regular file (links followed) that can be examined.
bool FileExists(const std::string& path);

}  // namespace qxweb

#endif  // QX_WEB_COMMON_TEXT_ROUTINES_H_
