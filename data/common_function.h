// Text and SQL routines of the data classes: list splitting, literal quoting, key
// parsing and number text. Pure functions, safe from any thread. None of them catches
// errors: a bad argument throws com::Error, which the calling method records.
#ifndef QX_DATA_COMMON_FUNCTION_H_
#define QX_DATA_COMMON_FUNCTION_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/comma_list.h"
#include "common/sql_text.h"
#include "common/text_number.h"

namespace qxdata {

// The text trimmed of blanks at both ends, then split at every ","; the parts keep
// their own blanks. The empty text gives no part.
std::vector<std::string> SplitList(std::string_view s);

// The database's date literal: s between two "#" marks, as passed. Throws com::Error
// when s is not a date and time, so no other text can reach a statement this way.
std::string QuoteDate(std::string_view s);

// s split at every ","; the parts keep their blanks, nothing is trimmed. The empty text
// gives no part.
using qx::SplitAtCommas;

// A text literal: s with every single quote doubled, between single quotes.
using qx::QuoteSQL;

// Every double quote of s replaced by a single quote.
std::string ReplaceDoubleQuote(std::string_view s);

// s with the folder separator "/" appended, unless s is empty or already ends in one.
std::string AddBackslash(std::string_view s);

// s without blanks at either end (blanks only, as keys and list parts are trimmed).
std::string_view TrimBlanks(std::string_view s);

// Whether a key selects every row: "ALL" in any letter case, or the empty text. With
// `trim` the key is trimmed of blanks first; some methods compare it untrimmed.
bool IsAllKey(std::string_view key, bool trim);

// A number that a method received as text, as the whole number written into a
// statement: optional sign and digits, blanks around allowed. Anything else, or a value
// outside 32 bits, throws com::Error before any statement runs.
int32_t WholeNumber(std::string_view text);

// The decimal text of a number: 1.5, 30, 0.25.
using qx::NumToText;

}  // namespace qxdata

#endif  // QX_DATA_COMMON_FUNCTION_H_
