// Internal: how the recordset layer converts, compares and reports values. Pure
// functions; usable from any thread.
#ifndef QX_PLATFORM_ADO_VALUES_H_
#define QX_PLATFORM_ADO_VALUES_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/ado/recordset.h"
#include "platform/com/hresult.h"
#include "platform/com/variant.h"

namespace ado::internal {

[[noreturn]] void ThrowObjectError(com::HRESULT number, std::string description);
[[noreturn]] void ThrowEngineError(std::string description);

// The index of the field `name` of `recordset`; throws kErrItemNotFound when it has none.
int32_t FieldIndexOf(const Recordset& recordset, std::string_view name);

// ASCII letters compared without regard to case, as the database's NOCASE does.
bool EqualsNoCase(std::string_view a, std::string_view b);
int CompareNoCase(std::string_view a, std::string_view b);

// A whole text in the stored date form "YYYY-MM-DD HH:MM:SS".
std::optional<com::Date> ParseStoredDate(std::string_view text);
// A number literal: optional sign, digits, optional "." and digits (blanks around allowed).
std::optional<double> ParseNumber(std::string_view text);

// The value converted to the field's type; Null and Empty become Null. Throws
// kErrTypeMismatch naming the field when it does not convert.
com::Variant ConvertForField(const FieldInfo& field, const com::Variant& value);

// Order for Sort: Null and Empty first, numbers by value, texts without regard to case,
// dates by time; values of different kinds by kind.
int CompareForSort(const com::Variant& a, const com::Variant& b);

// Key under which RELATE matches a value: equal keys for equal numbers of any width and
// for texts equal without regard to case; nullopt for Null, which relates to nothing.
std::optional<std::string> RelateKey(const com::Variant& value);

}  // namespace ado::internal

#endif  // QX_PLATFORM_ADO_VALUES_H_
