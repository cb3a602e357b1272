#include "engine/text_convert.h"

#include <locale.h>
#include <stdlib.h>

#include "common/codes.h"
#include "platform/com/error.h"

namespace engine {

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

std::string VariantToText(const com::Variant& value) {
  if (value.IsNull()) throw com::Error(com::DISP_E_TYPEMISMATCH, "Variant", "Invalid use of Null");
  return value.ToText();
}

}  // namespace engine
