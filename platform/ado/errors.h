// Error numbers and sources of the recordset layer. Every failure of platform/ado is
// thrown as com::Error carrying one of these numbers, one of the two sources and a
// description that says what failed and why. Plain constants; usable from any thread.
#ifndef QX_PLATFORM_ADO_ERRORS_H_
#define QX_PLATFORM_ADO_ERRORS_H_

#include "platform/com/hresult.h"

namespace ado {

// Source of failures that the database itself reports: a statement it refuses, a file
// it cannot open, a lock it cannot get within the busy time-out, a bad date literal.
inline constexpr char kEngineSource[] = "Quolvanix database engine";
// Source of failures of the recordset and connection objects themselves: a missing
// field, no current row, a bad filter or sort text, an operation on a closed object.
inline constexpr char kObjectSource[] = "Quolvanix data objects";

// Numbers of the recordset and connection objects (source kObjectSource). They keep
// the values callers of such objects have always tested for.
inline constexpr com::HRESULT kErrInvalidArgument = com::MakeHresult(0x800A0BB9);  // 3001
// No current row: the cursor is before the first or after the last visible row.
inline constexpr com::HRESULT kErrNoCurrentRecord = com::MakeHresult(0x800A0BCD);  // 3021
// The operation does not fit the object's state (appending a field to an open
// recordset, editing a read-only recordset, nested transactions, ...).
inline constexpr com::HRESULT kErrIllegalOperation = com::MakeHresult(0x800A0C93);  // 3219
// No field of that name or index.
inline constexpr com::HRESULT kErrItemNotFound = com::MakeHresult(0x800A0CC1);  // 3265
// The object is closed.
inline constexpr com::HRESULT kErrObjectClosed = com::MakeHresult(0x800A0E78);  // 3704
// The object is already open.
inline constexpr com::HRESULT kErrObjectOpen = com::MakeHresult(0x800A0E79);  // 3705
// A value does not convert to the field's type, or a filter value to the field's.
inline constexpr com::HRESULT kErrTypeMismatch = com::DISP_E_TYPEMISMATCH;

// Number of every failure of the database (source kEngineSource). The description is
// the database's own message; it never quotes the statement, which may hold secrets.
inline constexpr com::HRESULT kErrEngine = com::E_FAIL;

}  // namespace ado

#endif  // QX_PLATFORM_ADO_ERRORS_H_
