/*
 * Holds small conversions between posted or stored texts and the forms the pages work with. They
 * keep no state and, apart from the file check, depend only on their arguments.
 */
#include "web/common/text_routines.h"

#include <sys/stat.h>

#include <charconv>

#include "common/codes.h"
#include "common/text_number.h"

namespace qxweb {

std::string StatusCode(std::string_view word) {
  int32_t code = qx::StatusCodeOf(word);
  // The pages never choose "OK": it has no alerts and no colour of its own here.
  if (code == qx::kStatusNone || code == qx::kStatusOk) return "-1";
  return std::to_string(code);
}

std::string DefaultAlertStatus(std::string_view service_type) {
  struct Default {
    std::string_view service_type;
    std::string_view status;
  };
  static constexpr Default kDefaults[] = {
      {qx::kServiceEventLog, qx::kWordAlert},
      {qx::kServiceCpu, qx::kWordCpuBusy},
      {qx::kServiceMemory, qx::kWordMemoryLow},
      {qx::kServiceWindowsService, qx::kWordStopped},
  };
  // A type outside the table, an unknown one included, falls through to the slow-response word.
  for (const Default& d : kDefaults)
    if (qx::EqualsNoCase(service_type, d.service_type)) return std::string(d.status);
  return std::string(qx::kWordSlowResponse);
}

std::string FormatNumberText(double value) {
  // So -0.5 gives "-.5" while 0.5 stays "0.5".
  std::string text = qx::NumToText(value);
  // The general text of a magnitude below 1 has no zero before its point; only an
  // unsigned one gets it back.
  if (text.starts_with("-0.")) text.erase(1, 1);
  return text;
}

void SplitAtPlus(std::string_view text, std::string* first, std::string* second) {
  // Only the first plus splits: "a+b+c" gives "a" and "b+c". `text` must not view the string
  // behind `first`, which is overwritten before the second part is read.
  size_t plus = text.find('+');
  if (plus == std::string_view::npos) {
    *first = std::string(text);
    second->clear();
    return;
  }
  *first = std::string(text.substr(0, plus));
  *second = std::string(text.substr(plus + 1));
}

std::string RemoveTrailingBackslash(std::string_view folder) {
  // One slash at most is cut: "/a//" gives "/a/", and "/" gives "".
  if (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  return std::string(folder);
}

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::optional<int32_t> WholeNumberOf(std::string_view text) {
  std::string trimmed = TrimBlanks(text);
  // The view now points into `trimmed`, which must live until the parse is done.
  text = trimmed;
  // from_chars takes no leading plus, so one is dropped. "+-5" and a lone "+" keep theirs and are
  // refused.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Requiring the end of the text refuses "12a"; 2147483648 is refused through `ec` as out of
  // range.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool FileExists(const std::string& path) {
  struct stat info;
  // stat follows links, so a link to a regular file counts; a folder or a path that cannot be
  // examined does not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace qxweb
