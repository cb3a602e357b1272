#include "engine/text_convert.h"

#include <locale.h>
#include <stdlib.h>

#include <cctype>
#include <limits>

#include "common/codes.h"
#include "platform/com/error.h"

namespace engine {

int32_t TextToInt(std::string_view text) {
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
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

float TextToFloat(std::string_view text) {
  // The console runs under the user's locale, whose decimal point may not be ".".
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  std::string copy(text);
  return static_cast<float>(strtod_l(copy.c_str(), nullptr, c_locale));
}

int32_t IsTrueText(std::string_view text) {
  return qx::EqualsNoCase(text, "true") || text == "1" ? 1 : 0;
}

std::string FormatInt(int32_t value) { return std::to_string(value); }

std::string QuoteCriteriaText(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += c;
  }
  return quoted + "'";
}

std::string VariantToText(const com::Variant& value) {
  if (value.IsNull()) throw com::Error(com::DISP_E_TYPEMISMATCH, "Variant", "Invalid use of Null");
  return value.ToText();
}

}  // namespace engine
