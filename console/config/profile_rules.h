// The rules that every profile dialog shares: the kind of a service type, the base name
// of a type, the port a test uses, the checks of names and time values and their
// messages. Pure functions; any thread.
#ifndef QX_CONSOLE_CONFIG_PROFILE_RULES_H_
#define QX_CONSOLE_CONFIG_PROFILE_RULES_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "common/name_text.h"

namespace console {

// The kind (ProfileKind) of a service type: compared without case with the special
// types; any other type is a NET type.
int KindOfServiceType(std::string_view service_type);

// The upper-cased name of a type before its port: "echo-TCP (7)" -> "ECHO-TCP",
// "https(SSL)" -> "HTTP", "ping ()" -> "PING", "http" -> "HTTP".
std::string ServiceTypeBaseName(std::string_view service_type);
// "http" and "https(SSL)" in any case.
bool IsWebServiceType(std::string_view service_type);
// The port that a test connects to: "echo-TCP (7)" -> "7"; "0" for a type without one.
std::string TestPortOf(std::string_view service_type);

// Characters (not bytes) of a UTF-8 text.
size_t CharacterCount(std::string_view text);

inline constexpr size_t kMaxProfileNameLength = 50;
inline constexpr size_t kMaxUrlLength = 255;

inline constexpr char kSelectType[] = "Please select Type.";
inline constexpr char kInputProfileName[] = "Please input Profile Name.";
inline constexpr char kNameTooLong[] = "Profile Name is too length.";
inline constexpr char kInputUrl[] = "Please input URL.";
inline constexpr char kUrlTooLong[] = "URL is too length.";
inline constexpr char kPollNotPositive[] = "Polling Period must be greater than ZERO.";
inline constexpr char kResponseNotPositive[] = "Response Time must be greater than ZERO.";
inline constexpr char kCompletionNotPositive[] = "Completion Time must be greater than ZERO.";
inline constexpr char kThroughputNotPositive[] = "Throughput must be greater than ZERO.";
inline constexpr char kTimeoutNotPositive[] = "Time-out must be greater than ZERO.";
inline constexpr char kProfileExists[] = "The profile is existed.";
// The Windows types' dialogs word some checks their own way.
inline constexpr char kSelectServiceType[] = "Please select Service Type";
inline constexpr char kProfileNameTooLong[] = "Profile Name is too length!";
inline constexpr char kInputComputer[] = "Please input Computer Name/IP";
inline constexpr char kComputerTooLong[] = "Computer Name/IP is too length!";
// The order of the web types' thresholds, and of the others' response and time-out.
inline constexpr char kWebThresholdOrder[] =
    "For Response Time Threshold, Completion Time Threshold and Time-out,\n"
    "Input parameters must obey the following rules:\n"
    "0 <= Response Time Threshold <= Completion Time Threshold <= Time-out\n"
    "v. Throughput must be greater then ZERO.";
inline constexpr char kThresholdOrder[] =
    "The entered parameters do not follow the rule:\n"
    "'Response Time Threshold <= Completion Time Threshold <=Timeout'.";

// A name with a single or a double quote (names go between single quotes in criteria) or
// a control character (qx::HasControlCharacter); qx::InvalidNameMessage refuses it.
bool HasInvalidNameCharacter(std::string_view name);
using qx::InvalidNameMessage;
// A time value passes when its whole milliseconds are above zero.
bool IsPositiveTime(std::string_view text);
// The whole milliseconds of a time text.
int32_t Milliseconds(std::string_view text);
// Whether a text holds a digit: a number field without one would be stored as 0.
bool HasDigit(std::string_view text);
// The whole seconds of a polling period as its text is stored: the leading integer, so
// "30.9" is "30" and a text without leading digits "0".
std::string WholeSecondsText(std::string_view text);
// A utilization threshold in percent: a leading integer from 1 to 100.
bool IsUtilizationThreshold(std::string_view text);
inline constexpr char kInputUtilization[] = "Please input Utilization Threshold.(0~100)";
// "http://" or "https://" alone, in any case, or nothing: no address.
bool IsEmptyUrl(std::string_view url);

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_PROFILE_RULES_H_
