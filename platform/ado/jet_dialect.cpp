/*
 * Rewrites Jet SQL as SQLite SQL by working on tokens rather than on a parse tree. TranslateJet
 * cuts the input into tokens, splits them at semicolons and hands each statement to
 * TranslateCreateTable or TranslateStatement; the former passes the items of its column list to
 * TranslateColumn. Tokens keep their exact source text, blanks and comments included, so whatever
 * no rule touches is joined again unchanged. The translating helpers read ranges [begin, end) of
 * one shared token vector and keep no state between calls.
 */
#include "platform/ado/jet_dialect.h"

#include <vector>

#include "platform/ado/text_scanner.h"
#include "platform/ado/values.h"
#include "platform/com/variant.h"

namespace ado {
namespace {

using internal::EqualsNoCase;
using internal::IsNameChar;
using internal::ThrowEngineError;

// Quoted texts, quoted names and dates keep their marks in text. IsWord matches kWord alone, so a
// bracketed name such as [year] or [primary] is not taken for a keyword.
struct Token {
  enum class Kind { kSpace, kComment, kText, kName, kDate, kWord, kNumber, kPunct };
  Kind kind;
  std::string text;

  bool Significant() const { return kind != Kind::kSpace && kind != Kind::kComment; }
  bool IsWord(std::string_view word) const {
    return kind == Kind::kWord && EqualsNoCase(text, word);
  }
  bool IsPunct(char c) const { return kind == Kind::kPunct && text.size() == 1 && text[0] == c; }
};

// Bytes from 0x80 up count as letters, so a name that begins with a non-ASCII character starts a
// word instead of ending up as kPunct. The cast matters because char may be signed, which would
// make those bytes negative.
bool IsWordStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Finds the end of a literal that starts at `start` and ends with `close`, where a doubled
// close character stands for itself (doubled is false for brackets).
size_t LiteralEnd(std::string_view s, size_t start, char close, bool doubled) {
  for (size_t i = start + 1; i < s.size(); ++i) {
    if (s[i] != close) continue;
    // In 'it''s' the quote at index 3 has another behind it, so both are skipped; the quote at
    // index 6 ends the literal and the result is 7, one past it.
    if (doubled && i + 1 < s.size() && s[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return std::string_view::npos;
}

// Comments and quoted parts are recognised before words and punctuation, so a #, a semicolon or a
// keyword inside them stays within one token. Each branch takes at least one character, which
// guarantees that the loop ends.
std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> tokens;
  size_t i = 0;
  auto push = [&](Token::Kind kind, size_t end) {
    tokens.push_back({kind, std::string(s.substr(i, end - i))});
    i = end;
  };
  while (i < s.size()) {
    char c = s[i];
    size_t end = i + 1;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      while (end < s.size() &&
             (s[end] == ' ' || s[end] == '\t' || s[end] == '\r' || s[end] == '\n'))
        ++end;
      push(Token::Kind::kSpace, end);
    } else if (c == '-' && end < s.size() && s[end] == '-') {
      // The newline is left out of the comment and becomes a blank token of its own. Without a
      // newline the comment runs to the end of the input.
      end = s.find('\n', i);
      push(Token::Kind::kComment, end == std::string_view::npos ? s.size() : end);
    } else if (c == '/' && end < s.size() && s[end] == '*') {
      end = s.find("*/", i + 2);
      push(Token::Kind::kComment, end == std::string_view::npos ? s.size() : end + 2);
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      end = LiteralEnd(s, i, c == '[' ? ']' : c, c != '[');
      if (end == std::string_view::npos) {
        ThrowEngineError(c == '\'' ? "Syntax error: a quoted text is not closed."
                                   : "Syntax error: a quoted name is not closed.");
      }
      push(c == '\'' ? Token::Kind::kText : Token::Kind::kName, end);
    } else if (c == '#') {
      end = s.find('#', i + 1);
      if (end == std::string_view::npos)
        ThrowEngineError("Syntax error: a #date# literal is not closed.");
      push(Token::Kind::kDate, end + 1);
    } else if (IsWordStart(c)) {
      while (end < s.size() && IsNameChar(s[end])) ++end;
      push(Token::Kind::kWord, end);
    } else if (c >= '0' && c <= '9') {
      while (end < s.size() && (IsNameChar(s[end]) || s[end] == '.')) ++end;
      // Dots are taken in, so 1.5 is one token and TOP 1.5 is refused by the digits test instead
      // of being read as TOP 1.
      push(Token::Kind::kNumber, end);
    } else {
      push(Token::Kind::kPunct, end);
    }
  }
  return tokens;
}

// The # marks are cut off before parsing: #2002/1/2# gives 2002/1/2, which comes back as
// '2002-01-02 00:00:00' in the quotes of a text literal.
std::string DateLiteral(const std::string& token) {
  std::string inner = token.substr(1, token.size() - 2);
  std::optional<com::Date> date = com::Date::Parse(inner);
  if (!date) ThrowEngineError("Syntax error in date: '" + inner + "' is not a date and time.");
  return "'" + date->ToStorageText() + "'";
}

// An i at or past end comes back unchanged, so calls can be chained with i + 1. The result must be
// compared with end before the token there is read.
size_t NextSignificant(const std::vector<Token>& t, size_t i, size_t end) {
  while (i < end && !t[i].Significant()) ++i;
  return i;
}

// Statements other than CREATE TABLE: date literals, TOP n and the date-part functions.
std::string TranslateStatement(const std::vector<Token>& t, size_t begin, size_t end) {
  // One open parenthesis: the text that closes it and the row count of a TOP found directly inside
  // it. The first frame stands for the statement itself and is not popped, so a stray ')' is
  // copied like other text.
  struct Frame {
    std::string closer;
    std::string limit;
  };
  std::vector<Frame> frames{{"", ""}};
  std::string out;
  size_t last_significant = 0;  // end of the last significant text in `out`
  auto close_frame = [&](Frame& frame) {
    // The LIMIT goes in ahead of trailing blanks and comments. Placed behind a -- comment it would
    // become part of that comment and have no effect.
    if (!frame.limit.empty()) out.insert(last_significant, " LIMIT " + frame.limit);
    out += frame.closer;
    last_significant = out.size();
  };
  for (size_t i = begin; i < end; ++i) {
    const Token& token = t[i];
    if (token.kind == Token::Kind::kDate) {
      out += DateLiteral(token.text);
    } else if (token.IsWord("select")) {
      // SELECT [DISTINCT|ALL] TOP n: the count moves to a LIMIT at the end of this select.
      size_t j = NextSignificant(t, i + 1, end);
      if (j < end && (t[j].IsWord("distinct") || t[j].IsWord("all")))
        j = NextSignificant(t, j + 1, end);
      if (j < end && t[j].IsWord("top")) {
        size_t n = NextSignificant(t, j + 1, end);
        if (n >= end || t[n].kind != Token::Kind::kNumber ||
            t[n].text.find_first_not_of("0123456789") != std::string::npos)
          ThrowEngineError("Syntax error: TOP needs a whole number.");
        size_t after = NextSignificant(t, n + 1, end);
        if (after < end && t[after].IsWord("percent"))
          ThrowEngineError("TOP n PERCENT is not supported; give a number of rows.");
        // Copies SELECT and an optional DISTINCT or ALL, then i jumps to the number. The blanks on
        // both sides of TOP n remain, so "select top 1 *" yields "select  *" with two blanks.
        for (size_t k = i; k < j; ++k) out += t[k].text;
        // The innermost frame owns the count, so in (select top 2 A from U) the LIMIT 2 lands
        // before that parenthesis and not at the end of the outer statement.
        frames.back().limit = t[n].text;
        i = n;
      } else {
        out += token.text;
      }
    } else if (token.kind == Token::Kind::kWord &&
               (token.IsWord("year") || token.IsWord("month") || token.IsWord("day"))) {
      size_t j = NextSignificant(t, i + 1, end);
      if (j < end && t[j].IsPunct('(')) {
        const char* part = token.IsWord("year") ? "%Y" : token.IsWord("month") ? "%m" : "%d";
        out += std::string("CAST(strftime('") + part + "',";
        // For year (max(D)) the source's '(' is skipped, because the CAST text has already opened
        // two parentheses that this closer ends. The inner max( pushes a frame of its own, so its
        // ')' does not set off the closer too early.
        frames.push_back({") AS INTEGER)", ""});
        i = j;
      } else {
        out += token.text;
      }
    } else if (token.IsPunct('(')) {
      out += token.text;
      frames.push_back({")", ""});
    } else if (token.IsPunct(')') && frames.size() > 1) {
      close_frame(frames.back());
      frames.pop_back();
      continue;
    } else {
      out += token.text;
    }
    // Blanks and comments are copied but do not move the mark, which keeps it behind the last real
    // text.
    if (token.Significant()) last_significant = out.size();
  }
  // Unclosed parentheses are the database's to report; a pending LIMIT of the statement
  // itself goes after its last word.
  if (!frames.front().limit.empty()) out.insert(last_significant, " LIMIT " + frames.front().limit);
  return out;
}

struct ColumnType {
  const char* sql;
  const char* check;  // with %s for the column name, or null
};

// The list includes 'null' so that the check leaves NULL to the column's own NOT NULL, if it has
// one.
constexpr char kIntegerCheck[] = " CHECK (typeof(%s) IN ('integer','null'))";
constexpr char kNumberCheck[] = " CHECK (typeof(%s) IN ('integer','real','null'))";
constexpr char kDateCheck[] =
    " CHECK (%s IS NULL OR %s GLOB "
    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]')";

// Every %s is replaced, since kDateCheck names its column twice; other characters, a lone %
// included, are copied.
std::string FillCheck(const char* check, const std::string& name) {
  std::string out;
  for (const char* p = check; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += name;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// One column definition or table constraint of CREATE TABLE (tokens [begin, end)).
std::string TranslateColumn(const std::vector<Token>& t, size_t begin, size_t end,
                            const std::vector<std::string>& counters) {
  size_t name = NextSignificant(t, begin, end);
  if (name >= end) return "";
  std::string out;
  for (size_t k = begin; k < name; ++k) out += t[k].text;
  // Table constraints stay, except a primary key of the counter, which it already is.
  if (t[name].IsWord("constraint") || t[name].IsWord("primary") || t[name].IsWord("unique") ||
      t[name].IsWord("foreign") || t[name].IsWord("check")) {
    std::vector<const Token*> words;
    for (size_t k = name; k < end; ++k)
      if (t[k].Significant()) words.push_back(&t[k]);
    // The key clause starts at word 2 behind CONSTRAINT and a name, otherwise at word 0. A key of
    // one column is exactly five words, PRIMARY KEY ( ID ), while PRIMARY KEY (A, B) has seven and
    // is therefore kept.
    size_t at = words[0]->IsWord("constraint") ? 2 : 0;
    if (words.size() == at + 5 && words[at]->IsWord("primary") && words[at + 1]->IsWord("key") &&
        words[at + 2]->IsPunct('(') && words[at + 4]->IsPunct(')')) {
      // The empty result tells TranslateCreateTable to leave the item out. SQLite refuses a table
      // with two primary keys, so keeping this one would make the statement fail.
      for (const std::string& counter : counters)
        if (EqualsNoCase(words[at + 3]->text, counter)) return "";
    }
    return TranslateStatement(t, begin, end);
  }
  out += t[name].text;
  size_t type = NextSignificant(t, name + 1, end);
  if (type >= end || t[type].kind != Token::Kind::kWord)
    return out + TranslateStatement(t, name + 1, end);
  // An optional size in parentheses right after the type.
  std::string size;
  // rest is the first token still to be copied after the type. TEXT(50) moves it past the
  // parenthesis, while NUMERIC(10, 2) does not match the single-number form, so its parentheses
  // are copied later as written. A size given to a type such as LONG is read and dropped.
  size_t rest = type + 1;
  size_t open = NextSignificant(t, rest, end);
  if (open < end && t[open].IsPunct('(')) {
    size_t n = NextSignificant(t, open + 1, end);
    size_t close = NextSignificant(t, n + 1, end);
    if (n < end && t[n].kind == Token::Kind::kNumber && close < end && t[close].IsPunct(')')) {
      size = t[n].text;
      rest = close + 1;
    }
  }
  const Token& ty = t[type];
  bool counter = false;
  std::string sql;
  const char* check = nullptr;
  if (ty.IsWord("counter") || ty.IsWord("autoincrement")) {
    sql = "INTEGER PRIMARY KEY AUTOINCREMENT";
    counter = true;
  } else if (ty.IsWord("long") || ty.IsWord("int") || ty.IsWord("integer")) {
    sql = "INTEGER";
    check = kIntegerCheck;
  } else if (ty.IsWord("short") || ty.IsWord("smallint")) {
    sql = "SMALLINT";
    check = kIntegerCheck;
  } else if (ty.IsWord("byte") || ty.IsWord("tinyint")) {
    sql = "TINYINT";
    check = kIntegerCheck;
  } else if (ty.IsWord("bigint")) {
    sql = "BIGINT";
    check = kIntegerCheck;
  } else if (ty.IsWord("double") || ty.IsWord("float") || ty.IsWord("real") ||
             ty.IsWord("single")) {
    sql = "DOUBLE";
    check = kNumberCheck;
  } else if (ty.IsWord("datetime") || ty.IsWord("date") || ty.IsWord("time")) {
    sql = "DATETIME";
    check = kDateCheck;
  } else if (ty.IsWord("yesno") || ty.IsWord("bit") || ty.IsWord("logical") ||
             ty.IsWord("boolean")) {
    sql = "BOOLEAN";
    check = kIntegerCheck;
  } else if (ty.IsWord("text") || ty.IsWord("varchar") || ty.IsWord("char") ||
             ty.IsWord("character")) {
    if (!size.empty()) {
      sql = "VARCHAR(" + size + ") COLLATE NOCASE";
    } else if (ty.IsWord("text")) {
      sql = "TEXT COLLATE NOCASE";
    } else {
      sql = "VARCHAR(255) COLLATE NOCASE";
    }
  } else if (ty.IsWord("memo") || ty.IsWord("longtext") || ty.IsWord("longchar")) {
    sql = "TEXT COLLATE NOCASE";
  } else {
    // A type of the database's own: kept as written.
    sql = ty.text;
    if (!size.empty()) sql += "(" + size + ")";
  }
  out += " " + sql;
  // The check goes after the definition's last word, before the blanks that end it.
  size_t tail = end;
  while (tail > rest && !t[tail - 1].Significant()) --tail;
  for (size_t k = rest; k < end; ++k) {
    // For "B LONG -- note" tail is the blank before the comment, so the check is written there and
    // stays outside the comment. With nothing but blanks after the type, tail equals rest.
    if (k == tail && check) out += FillCheck(check, t[name].text);
    // The counter is the primary key already.
    if (counter && t[k].IsWord("primary")) {
      size_t key = NextSignificant(t, k + 1, end);
      if (key < end && t[key].IsWord("key")) {
        // Moves to KEY, and the loop's own step goes past it, so both words vanish while the
        // blanks around them stay.
        k = key;
        continue;
      }
    }
    if (t[k].kind == Token::Kind::kDate) {
      // These tokens do not pass through TranslateStatement, so a date literal in a DEFAULT, for
      // example, has to be converted here.
      out += DateLiteral(t[k].text);
    } else {
      out += t[k].text;
    }
  }
  // With no blanks at the end the loop stops before reaching tail, so the check is still due. The
  // two places exclude each other and the check is written once.
  if (tail == end && check) out += FillCheck(check, t[name].text);
  return out;
}

// Finds the column list, splits it at its top-level commas, translates the items one by one and
// treats what follows the closing parenthesis as ordinary statement text.
std::string TranslateCreateTable(const std::vector<Token>& t, size_t begin, size_t end) {
  size_t open = begin;
  while (open < end && !t[open].IsPunct('(')) ++open;
  if (open >= end) return TranslateStatement(t, begin, end);
  // The column list and the commas that separate its items.
  std::vector<size_t> cuts{open + 1};
  size_t close = end;
  int depth = 0;
  for (size_t k = open + 1; k < end; ++k) {
    // Depth counts parentheses inside the list, so the comma in PRIMARY KEY (A, B) sits at depth 1
    // and does not split the item. A ')' at depth 0 closes the list itself.
    if (t[k].IsPunct('(')) ++depth;
    if (t[k].IsPunct(')')) {
      if (depth == 0) {
        close = k;
        break;
      }
      --depth;
    }
    if (depth == 0 && t[k].IsPunct(',')) cuts.push_back(k + 1);
  }
  // A list that is not closed has no reliable items, so the text is handled as a plain statement.
  if (close >= end) return TranslateStatement(t, begin, end);
  // cuts holds the first token of each item. With this last entry item c spans [cuts[c], cuts[c +
  // 1] - 1), which leaves out the comma or the closing parenthesis behind it.
  cuts.push_back(close + 1);
  // Counter columns first, so that a later primary key of one can be dropped.
  std::vector<std::string> counters;
  for (size_t c = 0; c + 1 < cuts.size(); ++c) {
    size_t name = NextSignificant(t, cuts[c], cuts[c + 1] - 1);
    size_t type = NextSignificant(t, name + 1, cuts[c + 1] - 1);
    // For a blank item name is already at the item's end, so type lies past it and this bound test
    // keeps t[name] from being used.
    if (type < cuts[c + 1] - 1 && (t[type].IsWord("counter") || t[type].IsWord("autoincrement")))
      counters.push_back(t[name].text);
  }
  std::string out;
  for (size_t k = begin; k <= open; ++k) out += t[k].text;
  bool first = true;
  for (size_t c = 0; c + 1 < cuts.size(); ++c) {
    std::string item = TranslateColumn(t, cuts[c], cuts[c + 1] - 1, counters);
    // Skipping before the comma is written means a dropped key leaves no stray comma behind.
    if (item.empty()) continue;
    if (!first) out += ",";
    out += item;
    first = false;
  }
  out += ")";
  out += TranslateStatement(t, close + 1, end);
  return out;
}

}  // namespace

// Semicolons inside quotes or comments belong to larger tokens and do not split. Each statement is
// translated separately, so a pending LIMIT lands before its own semicolon.
std::string TranslateJet(std::string_view jet) {
  std::vector<Token> tokens = Tokenize(jet);
  std::string out;
  size_t begin = 0;
  // Runs one step past the last token so that a final statement without a semicolon is translated
  // too; the bound test below must come before the token is read.
  for (size_t i = 0; i <= tokens.size(); ++i) {
    if (i < tokens.size() && !tokens[i].IsPunct(';')) continue;
    // Skipping blanks and comments lets a CREATE TABLE be recognised even when a comment stands in
    // front of it.
    size_t first = NextSignificant(tokens, begin, i);
    size_t second = first < i ? NextSignificant(tokens, first + 1, i) : i;
    if (second < i && tokens[first].IsWord("create") && tokens[second].IsWord("table")) {
      out += TranslateCreateTable(tokens, begin, i);
    } else {
      out += TranslateStatement(tokens, begin, i);
    }
    if (i < tokens.size()) out += ";";
    begin = i + 1;
  }
  return out;
}

}  // namespace ado
