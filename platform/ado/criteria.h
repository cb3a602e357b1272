// Internal: the Filter and Sort texts of a recordset, parsed against its fields and
// applied to values. Pure functions; usable from any thread.
#ifndef QX_PLATFORM_ADO_CRITERIA_H_
#define QX_PLATFORM_ADO_CRITERIA_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/table.h"
#include "platform/com/variant.h"

namespace ado::internal {

// One comparison of a filter: field, operator and the value, converted ahead for the
// field's type.
struct FilterTerm {
  enum class Op { kEq, kNe, kLt, kGt, kLe, kGe };
  enum class Kind { kText, kNumber, kDate };
  int32_t column;
  Op op;
  Kind kind;
  std::string text;  // the value as written (without quotes or # marks)
  double number = 0;
  com::Date date;
};

// Parses "field op value [and field op value]..." (see Recordset::SetFilter); throws
// com::Error for a bad text, an unknown or chapter field, or a value that does not fit
// the field's type.
std::vector<FilterTerm> ParseFilter(std::string_view criteria, const std::vector<Column>& columns);
// Whether a value passes one term; Null passes none.
bool Matches(const FilterTerm& term, const com::Variant& value);

struct SortKey {
  int32_t column;
  bool descending;
};
// Parses "field [ASC|DESC][, field [ASC|DESC]]..."; throws com::Error for a bad text or
// an unknown or chapter field.
std::vector<SortKey> ParseSort(std::string_view sort, const std::vector<Column>& columns);

}  // namespace ado::internal

#endif  // QX_PLATFORM_ADO_CRITERIA_H_
