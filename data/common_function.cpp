/*
 * Checks and shapes the texts that the data classes put into their SQL. QuoteDate and WholeNumber
 * let a text through only once it has parsed as a date or a 32-bit number, and otherwise throw a
 * type mismatch that quotes it; the rest trim, split or compare.
 */
#include "data/common_function.h"

#include <charconv>
#include <limits>

#include "platform/com/error.h"
#include "platform/com/variant.h"

namespace qxdata {
namespace {
constexpr char kSource[] = "QXData";
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // A view into the caller's text, valid only as long as that text is.
  return s;
}

std::vector<std::string> SplitList(std::string_view s) { return SplitAtCommas(TrimBlanks(s)); }

std::string QuoteDate(std::string_view s) {
  if (!com::Date::Parse(s)) {
    throw com::Error(com::DISP_E_TYPEMISMATCH, kSource,
                     "Type mismatch: " + QuoteSQL(s) + " is not a date and time");
  }
  return "#" + std::string(s) + "#";
}

std::string ReplaceDoubleQuote(std::string_view s) {
  std::string result(s);
  for (char& c : result) {
    if (c == '"') c = '\'';
  }
  return result;
}

std::string AddBackslash(std::string_view s) {
  std::string result(s);
  if (!result.empty() && result.back() != '/') result += '/';
  return result;
}

bool IsAllKey(std::string_view key, bool trim) {
  if (trim) key = TrimBlanks(key);
  if (key.empty()) return true;
  if (key.size() != 3) return false;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return upper(key[0]) == 'A' && upper(key[1]) == 'L' && upper(key[2]) == 'L';
}

int32_t WholeNumber(std::string_view text) {
  std::string_view digits = TrimBlanks(text);
  // from_chars takes a minus sign but no plus, so one plus is dropped here. "+-1" keeps its plus
  // and fails, as does "+" alone.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Parsing in 64 bits lets 2147483648 through to the range check; the end check refuses "7x",
  // where parsing stops at the x.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    throw com::Error(com::DISP_E_TYPEMISMATCH, kSource,
                     "Type mismatch: " + QuoteSQL(text) + " is not a whole number");
  }
  return static_cast<int32_t>(value);
}

}  // namespace qxdata
