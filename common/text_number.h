// Reading whole numbers from texts the way C's atoi reads them, as the system's texts of
// times, ports and thresholds have always been read, and the short decimal text of a
// number. Pure; safe on any thread.
#ifndef QX_COMMON_TEXT_NUMBER_H_
#define QX_COMMON_TEXT_NUMBER_H_

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace qx {

// Leading white space, an optional sign, the digits up to the first other character; no
// digit gives 0 ("45%" -> 45, " -7" -> -7, "abc" -> 0). Values past the 32-bit range give
// its nearest end.
inline int32_t TextToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    if (value < kLimit) value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The decimal text of `value` with at most 15 significant digits, no trailing zeros and
// "0" before a leading point: 1.5, 30, 0.25, -0.5. "." is the decimal point whatever
// locale the program set.
inline std::string NumToText(double value) {
  char buffer[32];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace qx

#endif  // QX_COMMON_TEXT_NUMBER_H_
