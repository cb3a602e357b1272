#include "platform/ado/criteria.h"

#include <cmath>

#include "platform/ado/errors.h"
#include "platform/ado/values.h"

namespace ado::internal {
namespace {

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

class Scanner {
 public:
  Scanner(std::string_view text, const char* what) : text_(text), what_(what) {}

  bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size();
  }
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  bool Peek(char c) {
    SkipBlanks();
    return pos_ < text_.size() && text_[pos_] == c;
  }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }
  // A field name, bare or in [brackets].
  std::string Name() {
    SkipBlanks();
    if (Peek('[')) {
      size_t close = text_.find(']', pos_);
      if (close == std::string_view::npos) Fail("a field name in brackets is not closed");
      std::string name(text_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
      return name;
    }
    size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    if (pos_ == start) Fail("a field name is expected");
    return std::string(text_.substr(start, pos_ - start));
  }
  // A keyword (any case) standing as a word of its own.
  bool Keyword(std::string_view word) {
    SkipBlanks();
    if (text_.size() - pos_ < word.size() || !EqualsNoCase(text_.substr(pos_, word.size()), word))
      return false;
    size_t after = pos_ + word.size();
    if (after < text_.size() && IsNameChar(text_[after])) return false;
    pos_ = after;
    return true;
  }
  FilterTerm::Op Operator() {
    SkipBlanks();
    auto take = [&](std::string_view op) {
      if (text_.substr(pos_, op.size()) != op) return false;
      pos_ += op.size();
      return true;
    };
    if (take("<>")) return FilterTerm::Op::kNe;
    if (take("<=")) return FilterTerm::Op::kLe;
    if (take(">=")) return FilterTerm::Op::kGe;
    if (take("=")) return FilterTerm::Op::kEq;
    if (take("<")) return FilterTerm::Op::kLt;
    if (take(">")) return FilterTerm::Op::kGt;
    Fail("an operator (= <> < > <= >=) is expected");
  }
  // A quoted text, a #date# or a number; fills kind and text.
  void Value(FilterTerm* term) {
    SkipBlanks();
    if (pos_ >= text_.size()) Fail("a value is expected");
    char c = text_[pos_];
    if (c == '\'') {
      std::string value;
      for (++pos_;; ++pos_) {
        if (pos_ >= text_.size()) Fail("a quoted value is not closed");
        if (text_[pos_] == '\'') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            value += '\'';
            ++pos_;
            continue;
          }
          ++pos_;
          break;
        }
        value += text_[pos_];
      }
      term->kind = FilterTerm::Kind::kText;
      term->text = std::move(value);
    } else if (c == '#') {
      size_t close = text_.find('#', pos_ + 1);
      if (close == std::string_view::npos) Fail("a #date# value is not closed");
      term->text = std::string(text_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
      std::optional<com::Date> date = com::Date::Parse(term->text);
      if (!date) Fail("a #date# value is not a date and time");
      term->kind = FilterTerm::Kind::kDate;
      term->date = *date;
    } else {
      size_t start = pos_;
      while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '\t') ++pos_;
      term->text = std::string(text_.substr(start, pos_ - start));
      std::optional<double> number = ParseNumber(term->text);
      if (!number) Fail("a value is neither a number, a quoted text nor a #date#");
      term->kind = FilterTerm::Kind::kNumber;
      term->number = *number;
    }
  }
  // The message names the place, not the text: values may be secrets (a password hash).
  [[noreturn]] void Fail(const std::string& why) {
    ThrowObjectError(kErrInvalidArgument, std::string("The ") + what_ +
                                              " text is not valid at character " +
                                              std::to_string(pos_ + 1) + ": " + why + ".");
  }

 private:
  std::string_view text_;
  const char* what_;
  size_t pos_ = 0;
};

int32_t FindColumn(const std::vector<Column>& columns, const std::string& name, const char* what) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (EqualsNoCase(columns[i].info.name, name)) {
      if (columns[i].info.type == DataType::kChapter)
        ThrowObjectError(kErrTypeMismatch, std::string("The chapter field '") + name +
                                               "' cannot be used in a " + what + ".");
      return static_cast<int32_t>(i);
    }
  }
  ThrowObjectError(kErrItemNotFound, std::string("The ") + what + " names the field '" + name +
                                         "', which is not in the recordset.");
}

// Converts the value of a term ahead for a field of a number or date type.
void FitToField(FilterTerm* term, const FieldInfo& field) {
  auto mismatch = [&] {
    ThrowObjectError(
        kErrTypeMismatch,
        "A value of the filter does not fit the type of the field '" + field.name + "'.");
  };
  switch (field.type) {
    case DataType::kDate:
      if (term->kind == FilterTerm::Kind::kText) {
        std::optional<com::Date> date = com::Date::Parse(term->text);
        if (!date) mismatch();
        term->kind = FilterTerm::Kind::kDate;
        term->date = *date;
      } else if (term->kind == FilterTerm::Kind::kNumber) {
        mismatch();
      }
      break;
    case DataType::kSmallInt:
    case DataType::kInteger:
    case DataType::kBigInt:
    case DataType::kDouble:
    case DataType::kBoolean:
      if (term->kind == FilterTerm::Kind::kText) {
        std::optional<double> number = ParseNumber(term->text);
        if (!number) mismatch();
        term->kind = FilterTerm::Kind::kNumber;
        term->number = *number;
      } else if (term->kind == FilterTerm::Kind::kDate) {
        mismatch();
      }
      break;
    default:
      break;
  }
}

template <class T>
int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareNumber(const com::Variant& value, double number) {
  if (const int64_t* i = value.Get<int64_t>()) {
    // Beyond 2^53 a double loses digits; compare whole numbers exactly.
    if (number == std::floor(number) && std::fabs(number) < 9e18)
      return Sign(*i, static_cast<int64_t>(number));
  }
  return Sign(value.ToDouble(), number);
}

}  // namespace

std::vector<FilterTerm> ParseFilter(std::string_view criteria, const std::vector<Column>& columns) {
  Scanner scan(criteria, "filter");
  std::vector<FilterTerm> terms;
  if (scan.AtEnd()) return terms;
  do {
    FilterTerm term{};
    std::string name = scan.Name();
    term.column = FindColumn(columns, name, "filter");
    term.op = scan.Operator();
    scan.Value(&term);
    FitToField(&term, columns[static_cast<size_t>(term.column)].info);
    terms.push_back(std::move(term));
  } while (scan.Keyword("and"));
  if (!scan.AtEnd()) scan.Fail("comparisons are joined by 'and'");
  return terms;
}

bool Matches(const FilterTerm& term, const com::Variant& value) {
  using T = com::Variant::Type;
  int c = 0;
  switch (value.type()) {
    case T::kEmpty:
    case T::kNull:
      return false;
    case T::kText: {
      const std::string& text = *value.Get<std::string>();
      if (term.kind == FilterTerm::Kind::kNumber) {
        if (std::optional<double> number = ParseNumber(text)) {
          c = Sign(*number, term.number);
          break;
        }
      } else if (term.kind == FilterTerm::Kind::kDate) {
        if (std::optional<com::Date> date = com::Date::Parse(text)) {
          c = Sign(date->seconds(), term.date.seconds());
          break;
        }
      }
      c = CompareNoCase(text, term.text);
      break;
    }
    case T::kDate:
      c = Sign(value.Get<com::Date>()->seconds(), term.date.seconds());
      break;
    case T::kBool:
      c = Sign(*value.Get<bool>(), term.number != 0);
      break;
    case T::kI2:
    case T::kI4:
    case T::kI8:
    case T::kR8:
      c = CompareNumber(value, term.number);
      break;
    default:
      return false;
  }
  switch (term.op) {
    case FilterTerm::Op::kEq:
      return c == 0;
    case FilterTerm::Op::kNe:
      return c != 0;
    case FilterTerm::Op::kLt:
      return c < 0;
    case FilterTerm::Op::kGt:
      return c > 0;
    case FilterTerm::Op::kLe:
      return c <= 0;
    case FilterTerm::Op::kGe:
      return c >= 0;
  }
  return false;
}

std::vector<SortKey> ParseSort(std::string_view sort, const std::vector<Column>& columns) {
  Scanner scan(sort, "sort");
  std::vector<SortKey> keys;
  if (scan.AtEnd()) return keys;
  do {
    SortKey key{};
    key.column = FindColumn(columns, scan.Name(), "sort");
    if (scan.Keyword("desc")) {
      key.descending = true;
    } else {
      scan.Keyword("asc");
    }
    keys.push_back(key);
  } while (scan.Take(','));
  if (!scan.AtEnd()) scan.Fail("sort fields are separated by ','");
  return keys;
}

}  // namespace ado::internal
