/*
 * Gives the recordset layer one set of rules for values: reading stored dates and number literals,
 * converting to a field's type, ordering for Sort and building keys for RELATE. Sorting ranks the
 * kinds first and compares values within one kind, while RelateKey puts the kind into the key as a
 * prefix letter. Both lower the ASCII letters of texts in the same way. The parsers report bad
 * text as nullopt; conversion and field look-up throw.
 */
#include "platform/ado/values.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/ado/errors.h"
#include "platform/com/error.h"

namespace ado::internal {
namespace {

// ASCII letters alone, whatever the locale: bytes beyond them pass unchanged, so accented letters
// of either case stay different.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsNumber(com::Variant::Type t) {
  using T = com::Variant::Type;
  return t == T::kI2 || t == T::kI4 || t == T::kI8 || t == T::kR8 || t == T::kBool;
}

// Rank of a value's kind in the sort order.
int KindRank(com::Variant::Type t) {
  using T = com::Variant::Type;
  if (t == T::kEmpty || t == T::kNull) return 0;
  if (IsNumber(t)) return 1;
  if (t == T::kDate) return 2;
  if (t == T::kText) return 3;
  return 4;
}

template <class T>
int Sign(T a, T b) {
  // Comparing rather than subtracting keeps size_t lengths from wrapping and int64_t values from
  // overflowing.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Booleans count as 0 and 1 here, so that false sorts before true.
int64_t WholeOf(const com::Variant& v) {
  if (const bool* b = v.Get<bool>()) return *b ? 1 : 0;
  return v.ToInt64();
}

int CompareNumbers(const com::Variant& a, const com::Variant& b) {
  using T = com::Variant::Type;
  // Whole numbers stay in int64_t: as doubles, 9007199254740993 and 9007199254740992 would be
  // equal.
  if (a.type() != T::kR8 && b.type() != T::kR8) return Sign(WholeOf(a), WholeOf(b));
  return Sign(a.type() == T::kR8 ? *a.Get<double>() : static_cast<double>(WholeOf(a)),
              b.type() == T::kR8 ? *b.Get<double>() : static_cast<double>(WholeOf(b)));
}

}  // namespace

void ThrowObjectError(com::HRESULT number, std::string description) {
  throw com::Error(number, kObjectSource, std::move(description));
}

void ThrowEngineError(std::string description) {
  throw com::Error(kErrEngine, kEngineSource, std::move(description));
}

int32_t FieldIndexOf(const Recordset& recordset, std::string_view name) {
  int32_t index = recordset.FieldIndex(name);
  if (index < 0)
    ThrowObjectError(kErrItemNotFound,
                     "The recordset has no field named '" + std::string(name) + "'.");
  return index;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Unsigned bytes put UTF-8 sequences after ASCII. Since letters are lowered, "_" sorts before
    // them.
    unsigned char x = static_cast<unsigned char>(Lower(a[i]));
    unsigned char y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return Sign(a.size(), b.size());
}

std::optional<com::Date> ParseStoredDate(std::string_view t) {
  static constexpr char kPattern[] = "dddd-dd-dd dd:dd:dd";
  if (t.size() != sizeof kPattern - 1) return std::nullopt;
  for (size_t i = 0; i < t.size(); ++i) {
    bool digit = t[i] >= '0' && t[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : t[i] != kPattern[i]) return std::nullopt;
  }
  auto num = [&](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  // The pattern checks the shape alone: a month 13 gets as far as FromParts, while "2024-3-05
  // 07:08:09" has already failed on its length of 18 instead of 19.
  return com::Date::FromParts(num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2));
}

std::optional<double> ParseNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  // The sign is taken by hand because from_chars does not accept a plus. A second sign, as in
  // "--5", fails in the loop below.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Digits, optionally a point and digits: no exponent, no hexadecimal, no blanks.
  size_t digits = 0, point = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && point == 0) {
      ++point;
    } else {
      return std::nullopt;
    }
  }
  // Turns away "", "-" and "."; both "5." and ".5" have a digit and go on.
  if (digits == 0) return std::nullopt;
  double value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // A literal too large for a double sets an error code and so gives nullopt, not infinity.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

com::Variant ConvertForField(const FieldInfo& field, const com::Variant& value) {
  if (value.IsNull() || value.IsEmpty()) return com::Variant::Null();
  try {
    switch (field.type) {
      case DataType::kSmallInt: {
        // Going through a 32-bit value lets 40000 be seen as out of range, where a direct cast
        // would change it. The throw is caught below and becomes kErrTypeMismatch.
        int32_t v = value.ToLong();
        if (v < INT16_MIN || v > INT16_MAX)
          throw com::Error(com::DISP_E_OVERFLOW, kObjectSource, "overflow");
        return com::Variant(static_cast<int16_t>(v));
      }
      case DataType::kInteger:
        return com::Variant(value.ToLong());
      case DataType::kBigInt:
        return com::Variant(value.ToInt64());
      case DataType::kDouble:
        return com::Variant(value.ToDouble());
      case DataType::kBoolean:
        return com::Variant(value.ToBool());
      case DataType::kDate:
        return com::Variant(value.ToDate());
      case DataType::kVarChar:
      case DataType::kLongVarChar:
        return com::Variant(value.ToText());
      case DataType::kChapter:
        break;
    }
  } catch (const com::Error&) {
  }
  // Reached from the chapter case and after a com::Error in a conversion; the message names the
  // field, not the value.
  ThrowObjectError(kErrTypeMismatch,
                   "The value does not fit the type of the field '" + field.name + "'.");
}

int CompareForSort(const com::Variant& a, const com::Variant& b) {
  int ra = KindRank(a.type()), rb = KindRank(b.type());
  // The rank decides between kinds, so the number 10 sorts before the text "9".
  if (ra != rb) return Sign(ra, rb);
  switch (ra) {
    case 0:
      return 0;
    case 1:
      return CompareNumbers(a, b);
    case 2:
      return Sign(a.Get<com::Date>()->seconds(), b.Get<com::Date>()->seconds());
    case 3:
      return CompareNoCase(*a.Get<std::string>(), *b.Get<std::string>());
    default:
      return 0;
  }
}

// The prefix keeps the kinds apart: the number 5 gives "n5" and the text "5" gives "t5", so they
// do not relate.
std::optional<std::string> RelateKey(const com::Variant& value) {
  using T = com::Variant::Type;
  switch (value.type()) {
    case T::kEmpty:
    case T::kNull:
      return std::nullopt;
    case T::kR8: {
      double d = *value.Get<double>();
      // 2.0 gives "n2", the same key as the integer 2, while 2.5 takes the "r" form. The bound
      // keeps the cast within int64_t; infinity fails it, and NaN fails the first test.
      if (d == std::floor(d) && std::fabs(d) < 9e18)
        return "n" + std::to_string(static_cast<int64_t>(d));
      return "r" + com::FormatNumber(d);
    }
    case T::kI2:
    case T::kI4:
    case T::kI8:
    case T::kBool:
      return "n" + std::to_string(value.ToInt64());
    case T::kDate:
      return "d" + std::to_string(value.Get<com::Date>()->seconds());
    case T::kText: {
      std::string key = "t" + *value.Get<std::string>();
      for (char& c : key) c = Lower(c);
      return key;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace ado::internal
