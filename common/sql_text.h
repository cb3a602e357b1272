// Text literals of SQL statements and recordset criteria, shared by the data layer, the
// report generator, the engine and the tools. Pure; safe on any thread.
#ifndef QX_COMMON_SQL_TEXT_H_
#define QX_COMMON_SQL_TEXT_H_

#include <string>
#include <string_view>

namespace qx {

// A text literal: `text` between single quotes, each single quote inside doubled
// ("O'Neil" -> "'O''Neil'"), so no text can end the literal early.
inline std::string QuoteSQL(std::string_view text) {
  std::string quoted = "'";
  quoted.reserve(text.size() + 2);
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  quoted += '\'';
  return quoted;
}

}  // namespace qx

#endif  // QX_COMMON_SQL_TEXT_H_
