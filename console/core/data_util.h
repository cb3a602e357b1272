// CDataUtil: the console's conversions between texts, numbers and recordset values,
// seconds with up to three decimals and whole milliseconds (ScaleNumberText with
// "*1000" one way, FormatThousandths the other: the only places that convert), and
// GetFieldByPath, the reader of one value of a shaped recordset. The comma-list reader
// of the console is qx::ListTokenizer (common/list_tokenizer.h). Pure functions, except
// that GetFieldByPath moves and filters the recordset it reads; any thread.
#ifndef QX_CONSOLE_CORE_DATA_UTIL_H_
#define QX_CONSOLE_CORE_DATA_UTIL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/codes.h"
#include "common/data/data_class.h"
#include "common/text_number.h"
#include "engine/text_convert.h"
#include "platform/com/variant.h"

namespace console {

inline constexpr char kScaleThousand[] = "*1000";

// A value as text; a Null (or any value without a text) throws com::Error.
using engine::VariantToText;
inline std::string VariantToString(const com::Variant& value) { return VariantToText(value); }
inline std::string IntToString(int value) { return std::to_string(value); }
// Leading blanks, a sign, the digits up to the first other character; 0 without any.
inline int32_t TextToLong(std::string_view text) { return qx::TextToInt(text); }
// 1 for "true" in any case or "1", else 0.
inline int TextToBool(std::string_view text) { return engine::IsTrueText(text); }
inline std::string BoolToText(int value) { return value != 0 ? "TRUE" : "FALSE"; }
inline int IntToBool(int value) { return value != 0 ? 1 : 0; }

// With the scale "*1000", seconds with decimals to whole thousandths, the fourth decimal
// on cut ("1.5" -> 1500, "0.0019" -> 1, ".5" -> 500, "1,5" -> 1, "" -> 0); with any
// other scale the text's leading number.
int32_t ScaleNumberText(std::string_view text, std::string_view scale);
inline int32_t VariantToScaledInt(const com::Variant& value, std::string_view scale) {
  return ScaleNumberText(VariantToString(value), scale);
}
inline int VariantToBool(const com::Variant& value) { return TextToBool(VariantToString(value)); }

// A threshold that reads "NULL" (stored as -1, not set; GetFieldByPath) and is saved as
// it is: the profile keeps having none. Compared as the console shows it.
inline bool IsNoThreshold(std::string_view text) { return text == qx::kWordNull; }

// Thousandths to seconds: "1500" -> "1.5", "2000" -> "2", "10050" -> "10.05"; "NULL" in
// any case stays as it is; a text without a number gives "0".
std::string FormatThousandths(std::string_view text);
// Up to three decimals, cut, with trailing zeros dropped: 12.3456 -> "12.345", 2 -> "2".
std::string FloatToText(float value);
// A service type name as lists show it: "echo-TCP (7)" -> "echo-TCP"; "https(SSL)" (any
// case) and names without "(" after the first character stay.
std::string AppTypeDisplayText(std::string_view name);

// The text a FieldPath names in the recordset's current row:
//   "SVNAME"                                  a field
//   "rsPort.STSERV"                           a field of a chapter (its first row)
//   "rsUrl.SPVALUE:PDDESC='Data Source'"      the values of the matching rows, joined ","
//   "rsData.SMVAL:MTDESC='Response Time'/1000" the same, shown in seconds
// A value "-1" (never set) reads "NULL"; an empty result reads "NULL" when
// `empty_as_null`; with "/1000" the result goes through FormatThousandths. Any failure
// (unknown chapter or field, no current row, a Null value, bad criteria) gives "NULL"
// when `empty_as_null`, else the empty text. A criteria path leaves its filter set and the
// filtered recordset after its last row.
std::string GetFieldByPath(const qx::RecordsetPtr& recordset, std::string_view path,
                           bool empty_as_null);

// The same read, value by value, for lists that show each stored value whole (commas
// included): one value for a field, one per matching row for criteria (no matching row
// reads as one empty value), each shown by the rules above; a failure gives the one
// value GetFieldByPath gives.
std::vector<std::string> GetFieldValuesByPath(const qx::RecordsetPtr& recordset,
                                              std::string_view path, bool empty_as_null);

}  // namespace console

#endif  // QX_CONSOLE_CORE_DATA_UTIL_H_
