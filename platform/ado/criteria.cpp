/*
 * Turns filter and sort texts into terms and keys bound to column indexes, and tests row values
 * against the terms. Each text is read left to right by one TextScanner, whose position the
 * reading helpers move on. The field name is looked up first, so that a filter value can be
 * converted to its field's type once, while parsing, and not again for each row. Matches relies on
 * that conversion and judges one value against one term, so its caller has to combine the results
 * of terms joined by 'and'.
 */
#include "platform/ado/criteria.h"

#include <cmath>

#include "platform/ado/errors.h"
#include "platform/ado/text_scanner.h"
#include "platform/ado/values.h"

namespace ado::internal {
namespace {

FilterTerm::Op ReadOperator(TextScanner& scan) {
  scan.SkipBlanks();
  std::string_view rest = scan.text().substr(scan.pos());
  // Tried in order, so the two-character operators stand before the single ones they begin with.
  // With "<" first, "<= 5" would leave "= 5" to be read as the value.
  static constexpr struct {
    std::string_view text;
    FilterTerm::Op op;
  } kOperators[] = {{"<>", FilterTerm::Op::kNe}, {"<=", FilterTerm::Op::kLe},
                    {">=", FilterTerm::Op::kGe}, {"=", FilterTerm::Op::kEq},
                    {"<", FilterTerm::Op::kLt},  {">", FilterTerm::Op::kGt}};
  for (const auto& o : kOperators) {
    if (rest.substr(0, o.text.size()) == o.text) {
      scan.set_pos(scan.pos() + o.text.size());
      return o.op;
    }
  }
  scan.Fail("an operator (= <> < > <= >=) is expected");
}

// A quoted text, a #date# or a number; fills kind and text.
void ReadValue(TextScanner& scan, FilterTerm* term) {
  scan.SkipBlanks();
  std::string_view text = scan.text();
  size_t pos = scan.pos();
  if (pos >= text.size()) scan.Fail("a value is expected");
  if (text[pos] == '\'') {
    std::string value;
    for (++pos;; ++pos) {
      if (pos >= text.size()) scan.Fail("a quoted value is not closed");
      if (text[pos] == '\'') {
        // A doubled quote stands for one quote inside the text: 'it''s' gives it's. The bounds
        // check lets the closing quote be the last character of the filter.
        if (pos + 1 < text.size() && text[pos + 1] == '\'') {
          value += '\'';
          ++pos;
          continue;
        }
        ++pos;
        break;
      }
      value += text[pos];
    }
    term->kind = FilterTerm::Kind::kText;
    term->text = std::move(value);
  } else if (text[pos] == '#') {
    // The next # closes the date; unlike a quote, it cannot be doubled to stand for itself.
    size_t close = text.find('#', pos + 1);
    if (close == std::string_view::npos) scan.Fail("a #date# value is not closed");
    term->text = std::string(text.substr(pos + 1, close - pos - 1));
    std::optional<com::Date> date = com::Date::Parse(term->text);
    if (!date) scan.Fail("a #date# value is not a date and time");
    pos = close + 1;
    term->kind = FilterTerm::Kind::kDate;
    term->date = *date;
  } else {
    // A bare value runs to the next blank or tab, so a following 'and' needs one before it: "5
    // and" gives 5, but "5and" is taken whole as the number's text.
    size_t start = pos;
    while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') ++pos;
    term->text = std::string(text.substr(start, pos - start));
    std::optional<double> number = ParseNumber(term->text);
    if (!number) scan.Fail("a value is neither a number, a quoted text nor a #date#");
    term->kind = FilterTerm::Kind::kNumber;
    term->number = *number;
  }
  scan.set_pos(pos);
}

// Names are compared without regard to case, and the first match wins when two columns share a
// name. `what` is the word for the clause in the error messages.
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
  // Throws, so the dereferences that follow a failed parse below are never reached.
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
    // A quoted number is accepted for these types: a = '5' ends as the same kind and number as a =
    // 5.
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
    // Other field types keep the term as written; Matches then chooses the comparison by the value
    // it meets.
    default:
      break;
  }
}

template <class T>
int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The bound of 9e18 keeps the cast within the range of int64_t. A number with a fraction, such as
// 2.5, is compared as a double, so that 2 stays below it and 3 above.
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
  TextScanner scan(criteria, "filter text", TextScanner::Errors::kObject);
  std::vector<FilterTerm> terms;
  if (scan.AtEnd()) return terms;
  do {
    FilterTerm term{};
    std::string name = scan.Name();
    term.column = FindColumn(columns, name, "filter");
    term.op = ReadOperator(scan);
    ReadValue(scan, &term);
    FitToField(&term, columns[static_cast<size_t>(term.column)].info);
    terms.push_back(std::move(term));
  } while (scan.Keyword("and"));
  // Whatever follows the last comparison, as in "a = 1 or b = 2", is refused instead of ignored.
  if (!scan.AtEnd()) scan.Fail("comparisons are joined by 'and'");
  return terms;
}

bool Matches(const FilterTerm& term, const com::Variant& value) {
  using T = com::Variant::Type;
  int c = 0;
  switch (value.type()) {
    // This holds for <> too: "a <> 1" does not pass a row whose a is Null.
    case T::kEmpty:
    case T::kNull:
      return false;
    case T::kText: {
      const std::string& text = *value.Get<std::string>();
      // A text that reads as a number is compared as one, so "10" is above 9, though as text it
      // would come before it. A text that does not parse leaves the switch case's number and date
      // branches and is compared with the term as written.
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
      // The kind is not looked at here: FitToField has made a date of every term on a date field.
      c = Sign(value.Get<com::Date>()->seconds(), term.date.seconds());
      break;
    case T::kBool:
      // Any nonzero number counts as true, and false orders below true: with a = 5, a true value
      // gives c = 0 and passes.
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
  // The value stands to the left of the operator: 3 against "< 5" gives c = -1, which passes.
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
  TextScanner scan(sort, "sort text", TextScanner::Errors::kObject);
  std::vector<SortKey> keys;
  if (scan.AtEnd()) return keys;
  do {
    SortKey key{};
    key.column = FindColumn(columns, scan.Name(), "sort");
    // Ascending is the default, so the result of the "asc" test is not needed; the call just moves
    // past the word. "a desc, b" gives a descending and b ascending.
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
