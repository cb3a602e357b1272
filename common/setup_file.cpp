/*
 * Reads, looks up, composes and replaces the setup text. Look-ups split the text into lines and
 * stop at the first one with the key; SetupDefault gives the value for a key that has none. A save
 * composes all the lines from a full set of values, then hands the text to ReplaceSetupFile, which
 * works on a temporary file until the final rename. The file calls report failure through their
 * result and keep the errno of the step that failed.
 */
#include "common/setup_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "common/codes.h"

namespace qx {
namespace {

std::string_view TrimBlanksAndTabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// write may take only part of the text or be interrupted by a signal, so the loop goes on with the
// rest.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string SetupFilePath(std::string_view install_folder) {
  std::string path(install_folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += kSetupFileName;
  return path;
}

std::vector<std::string> SplitSetupLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a CR directly before an LF belongs to the line end; one at the very end of the text
    // stays in the line.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> FindSetupValue(std::string_view text, std::string_view key) {
  std::string_view wanted = TrimBlanksAndTabs(key);
  for (const std::string& line : SplitSetupLines(text)) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string_view view(line);
    if (EqualsNoCase(TrimBlanksAndTabs(view.substr(0, equals)), wanted))
      return std::string(TrimBlanksAndTabs(view.substr(equals + 1)));
  }
  return std::nullopt;
}

std::string SetupDefault(SetupKey key, std::string_view install_folder) {
  switch (key) {
    case kSetupAlarmLogPath:
    case kSetupDataFilePath: {
      std::string folder(install_folder);
      if (!folder.empty() && folder.back() != '/') folder += '/';
      return folder + (key == kSetupAlarmLogPath ? "Log" : "Data");
    }
    case kSetupAlertBySound:
    case kSetupShowTrayIcon:
      return std::string(kSetupTrue);
    default:
      return std::string(kSetupFalse);
  }
}

bool IsSetupFlagOn(std::string_view value) { return EqualsNoCase(value, "true") || value == "1"; }

bool IsSetupValueSafe(std::string_view value) {
  // The explicit length 3 puts the NUL into the searched set; as a plain C string the set would
  // end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::string> ComposeSetupFile(const SetupValues& values,
                                            SetupLastLineEnd last_line_end) {
  std::string text;
  for (int key = 0; key < kSetupKeyCount; ++key) {
    if (!IsSetupValueSafe(values[key])) return std::nullopt;
    if (key > 0) text += "\r\n";
    text += kSetupKeys[key];
    text += '=';
    text += values[key];
  }
  if (last_line_end == SetupLastLineEnd::kCrLf) text += "\r\n";
  return text;
}

std::optional<std::string> ReadSetupFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may change errno, so the read's error is kept across it.
      int saved = errno;
      ::close(fd);
      errno = saved;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

bool ReplaceSetupFile(const std::string& path, std::string_view text) {
  static std::atomic<unsigned> sequence{0};
  // Process id and counter give each call its own temporary name, and O_EXCL refuses one that
  // already exists. Being in the target's folder lets rename swap the files in one step.
  std::string temp =
      path + ".new." + std::to_string(::getpid()) + "." + std::to_string(sequence.fetch_add(1));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The data is flushed to disk before the rename, so that after a crash the final name does not
  // stand for unwritten content.
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  // Here the rename failed; an earlier failure already has its errno in `saved`, which the
  // clean-up below could overwrite.
  if (ok) saved = errno;
  ::unlink(temp.c_str());
  errno = saved;
  return false;
}

}  // namespace qx
