// The text conversions the engine's parts share: profile texts to numbers, flags and
// decimal texts, and recordset values to text. Pure functions; safe on any thread.
#ifndef QX_ENGINE_TEXT_CONVERT_H_
#define QX_ENGINE_TEXT_CONVERT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/sql_text.h"
#include "common/text_number.h"
#include "platform/com/variant.h"

namespace engine {

// Decimal reading as C's atoi reads, clamped to the 32-bit range: the system-wide reader.
using qx::TextToInt;

// Floating reading in the C locale whatever the process locale: leading blanks, sign,
// digits, fraction, exponent; no number gives 0. Rounded to single precision.
float TextToFloat(std::string_view text);

// 1 when the text is "true" or "1" in any letter case, else 0.
int32_t IsTrueText(std::string_view text);

// "%d".
std::string FormatInt(int32_t value);

// A text as a quoted value of recordset criteria, which quote texts as SQL does:
// between single quotes, each single quote inside doubled ("O'Neil" -> "'O''Neil'").
inline std::string QuoteCriteriaText(std::string_view text) { return qx::QuoteSQL(text); }

// The text of a recordset value: texts as they are, integers in decimal without
// separators. A Null value, or one without a text form, throws com::Error.
std::string VariantToText(const com::Variant& value);

}  // namespace engine

#endif  // QX_ENGINE_TEXT_CONVERT_H_
