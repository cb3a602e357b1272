// The setup file System/QuolvanixSetup under the install folder: the start-up options
// that the desktop console and the web console both read and rewrite. One format for
// both: seven "key=value" lines in a fixed order, separated by CR LF, flags "TRUE" or
// "FALSE", folders without a trailing "/". Readers take lines ended by CR LF or LF, the
// last one with or without its line end. Pure functions and plain file calls; safe on any
// thread (two writers at once each leave a whole file, the later one wins).
#ifndef QX_COMMON_SETUP_FILE_H_
#define QX_COMMON_SETUP_FILE_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// The file, relative to the install folder, and its folder.
inline constexpr std::string_view kSetupFolder = "System";
inline constexpr std::string_view kSetupFileName = "System/QuolvanixSetup";

// The keys, in the order every writer keeps.
enum SetupKey : int {
  kSetupAlarmLog,
  kSetupAlarmLogPath,
  kSetupAlertBySound,
  kSetupAutoMonitor,
  kSetupAutoRun,
  kSetupDataFilePath,
  kSetupShowTrayIcon,
  kSetupKeyCount,
};
inline constexpr std::array<std::string_view, kSetupKeyCount> kSetupKeys = {
    "AlarmLog", "AlarmLogPath", "AlertBySound", "AutoMonitor",
    "AutoRun",  "DataFilePath", "ShowTrayIcon"};

// One value per key, indexed by SetupKey.
using SetupValues = std::array<std::string, kSetupKeyCount>;

// The flag words the writers use.
inline constexpr std::string_view kSetupTrue = "TRUE";
inline constexpr std::string_view kSetupFalse = "FALSE";

// The install folder joined with the file's name ("/" put between when missing).
std::string SetupFilePath(std::string_view install_folder);

// The file's lines: split at LF, one CR before each LF dropped; a last line without line
// end counts, an empty text after the last line end does not.
std::vector<std::string> SplitSetupLines(std::string_view text);

// The value of the first line whose text before its first "=", without blanks around and
// compared without regard to case, is `key`: the text after that "=" without blanks
// around. nullopt when no line has the key.
std::optional<std::string> FindSetupValue(std::string_view text, std::string_view key);

// The value of a key while the file gives none (there is no file, or no line for the
// key): what both consoles run with and show, and what a save writes for a key it does
// not change. AlertBySound and ShowTrayIcon "TRUE"; AlarmLog, AutoMonitor and AutoRun
// "FALSE"; AlarmLogPath and DataFilePath the folders "Log" and "Data" in the install
// folder.
std::string SetupDefault(SetupKey key, std::string_view install_folder);

// Whether a flag's value reads as on: "true" in any letter case, or "1".
bool IsSetupFlagOn(std::string_view value);

// Whether a value can stand in a line: no CR, LF or NUL (a line break would add a line of
// its own that readers take as a key).
bool IsSetupValueSafe(std::string_view value);

// Where the last line ends: the console writes nothing after it, the web console CR LF.
enum class SetupLastLineEnd { kNone, kCrLf };

// The seven lines "key=value" in key order, CR LF between them and after the last as
// asked. nullopt when a value is not safe (IsSetupValueSafe).
std::optional<std::string> ComposeSetupFile(const SetupValues& values,
                                            SetupLastLineEnd last_line_end);

// The whole file; nullopt when it cannot be opened or read.
std::optional<std::string> ReadSetupFile(const std::string& path);

// Replaces the file with `text`: written to a new file in the same folder and renamed
// over the old one, so a reader sees the old file or the new one whole and a failed
// write leaves the old file. The folder is not created. False when it failed; errno then
// tells why.
bool ReplaceSetupFile(const std::string& path, std::string_view text);

}  // namespace qx

#endif  // QX_COMMON_SETUP_FILE_H_
