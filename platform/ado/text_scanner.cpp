/*
 * Reads a text from left to right through one position that each successful match moves forward.
 * Blanks are skipped before a match is tried, and a failed Take or Keyword leaves the position
 * just after them, so a parser can try one alternative after another. Expect, ExpectKeyword and
 * Name end in Fail when nothing matches, which throws for the current position.
 */
#include "platform/ado/text_scanner.h"

#include "platform/ado/errors.h"
#include "platform/ado/values.h"

namespace ado::internal {

bool IsNameChar(char c) {
  // The cast matters where char is signed: the bytes of a UTF-8 name would be negative and fail
  // the comparison.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

void TextScanner::SkipBlanks() {
  while (pos_ < text_.size() &&
         (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n'))
    ++pos_;
}

bool TextScanner::AtEnd() {
  SkipBlanks();
  return pos_ >= text_.size();
}

bool TextScanner::Take(char c) {
  SkipBlanks();
  if (pos_ >= text_.size() || text_[pos_] != c) return false;
  ++pos_;
  return true;
}

void TextScanner::Expect(char c) {
  if (!Take(c)) Fail(std::string("'") + c + "' is expected");
}

bool TextScanner::Keyword(std::string_view word) {
  SkipBlanks();
  if (text_.size() - pos_ < word.size() || !EqualsNoCase(text_.substr(pos_, word.size()), word))
    return false;
  // Without this check ASC would match the start of ASCII; in "ON(" the word still counts.
  size_t after = pos_ + word.size();
  if (after < text_.size() && IsNameChar(text_[after])) return false;
  pos_ = after;
  return true;
}

void TextScanner::ExpectKeyword(std::string_view word) {
  if (!Keyword(word)) Fail(std::string(word) + " is expected");
}

std::string TextScanner::Name() {
  SkipBlanks();
  if (pos_ < text_.size() && text_[pos_] == '[') {
    // The first "]" ends the name and cannot be escaped: [a b] gives "a b", and [] gives an empty
    // name.
    size_t close = text_.find(']', pos_);
    if (close == std::string_view::npos) Fail("a name in brackets is not closed");
    std::string name(text_.substr(pos_ + 1, close - pos_ - 1));
    pos_ = close + 1;
    return name;
  }
  size_t start = pos_;
  while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
  if (pos_ == start) Fail("a name is expected");
  return std::string(text_.substr(start, pos_ - start));
}

void TextScanner::Fail(const std::string& why) const {
  std::string where = " at character " + std::to_string(pos_ + 1) + ": " + why + ".";
  if (errors_ == Errors::kEngine)
    ThrowEngineError(std::string("Syntax error in the ") + what_ + where);
  ThrowObjectError(kErrInvalidArgument, std::string("The ") + what_ + " is not valid" + where);
}

}  // namespace ado::internal
