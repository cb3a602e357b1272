#include "platform/ado/shape_command.h"

#include "platform/ado/values.h"

namespace ado::internal {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  void SkipSpaces() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
  }
  bool AtEnd() {
    SkipSpaces();
    return pos_ >= s_.size();
  }
  bool Take(char c) {
    SkipSpaces();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::string("'") + c + "' is expected");
  }
  // A keyword in any case; it may touch braces and parentheses ("}APPEND").
  bool Keyword(std::string_view word) {
    SkipSpaces();
    if (s_.size() - pos_ < word.size() || !EqualsNoCase(s_.substr(pos_, word.size()), word))
      return false;
    size_t after = pos_ + word.size();
    if (after < s_.size() && IsNameChar(s_[after])) return false;
    pos_ = after;
    return true;
  }
  void ExpectKeyword(std::string_view word) {
    if (!Keyword(word)) Fail(std::string(word) + " is expected");
  }
  std::string Name() {
    SkipSpaces();
    if (pos_ < s_.size() && s_[pos_] == '[') {
      size_t close = s_.find(']', pos_);
      if (close == std::string_view::npos) Fail("a name in brackets is not closed");
      std::string name(s_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
      return name;
    }
    size_t start = pos_;
    while (pos_ < s_.size() && IsNameChar(s_[pos_])) ++pos_;
    if (pos_ == start) Fail("a name is expected");
    return std::string(s_.substr(start, pos_ - start));
  }
  // The statement between braces; quoted texts and names may hold braces.
  std::string Braced() {
    Expect('{');
    size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] != '}') {
      char c = s_[pos_];
      if (c == '\'' || c == '"' || c == '[') {
        char close = c == '[' ? ']' : c;
        size_t end = s_.find(close, pos_ + 1);
        if (end == std::string_view::npos) Fail("a quoted text is not closed");
        pos_ = end + 1;  // a doubled quote reads as two quoted texts in a row
      } else {
        ++pos_;
      }
    }
    if (pos_ >= s_.size()) Fail("'}' is expected");
    std::string command(s_.substr(start, pos_ - start));
    ++pos_;
    return command;
  }
  [[noreturn]] void Fail(const std::string& why) {
    ThrowEngineError("Syntax error in the SHAPE command at position " + std::to_string(pos_ + 1) +
                     ": " + why + ".");
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

bool IsShapeCommand(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return text.size() - i >= 5 && EqualsNoCase(text.substr(i, 5), "shape") &&
         (text.size() == i + 5 || !IsNameChar(text[i + 5]));
}

ShapeCommand ParseShapeCommand(std::string_view text) {
  Parser p(text);
  ShapeCommand shape;
  p.ExpectKeyword("shape");
  shape.parent = p.Braced();
  if (p.Keyword("append")) {
    do {
      ShapeClause clause;
      p.Expect('(');
      clause.command = p.Braced();
      p.Keyword("as");
      clause.name = p.Name();
      p.ExpectKeyword("relate");
      do {
        ShapeRelation relation;
        relation.parent_column = p.Name();
        p.ExpectKeyword("to");
        relation.child_column = p.Name();
        clause.relations.push_back(std::move(relation));
      } while (p.Take(','));
      p.Expect(')');
      shape.clauses.push_back(std::move(clause));
    } while (p.Take(','));
  }
  if (!p.AtEnd()) p.Fail("the command goes on after its end");
  return shape;
}

}  // namespace ado::internal
