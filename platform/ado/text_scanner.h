// Internal: a reader of the small languages of the recordset layer (filter and sort
// texts, SHAPE commands): blanks, single characters, keywords and names. Used on one
// thread; pure.
#ifndef QX_PLATFORM_ADO_TEXT_SCANNER_H_
#define QX_PLATFORM_ADO_TEXT_SCANNER_H_

#include <string>
#include <string_view>

namespace ado::internal {

class TextScanner {
 public:
  enum class Errors { kObject, kEngine };
  // `what` names the text in error messages ("filter text", "SHAPE command"); errors are
  // the object's own (kErrInvalidArgument) or the engine's (kErrEngine).
  TextScanner(std::string_view text, const char* what, Errors errors)
      : text_(text), what_(what), errors_(errors) {}

  std::string_view text() const { return text_; }
  size_t pos() const { return pos_; }
  void set_pos(size_t pos) { pos_ = pos; }

  void SkipBlanks();
  bool AtEnd();
  // Takes the character after blanks when it is c.
  bool Take(char c);
  void Expect(char c);
  // Takes a keyword (any case) standing as a word of its own; it may touch punctuation.
  bool Keyword(std::string_view word);
  void ExpectKeyword(std::string_view word);
  // A name: a run of letters, digits, "_" and "$" (and bytes beyond ASCII), or any text
  // in [brackets].
  std::string Name();

  // Throws the scanner's error for the current position. The message names the place,
  // never the text: values in it may be secrets (a password hash in a filter).
  [[noreturn]] void Fail(const std::string& why) const;

 private:
  std::string_view text_;
  const char* what_;
  Errors errors_;
  size_t pos_ = 0;
};

bool IsNameChar(char c);

}  // namespace ado::internal

#endif  // QX_PLATFORM_ADO_TEXT_SCANNER_H_
