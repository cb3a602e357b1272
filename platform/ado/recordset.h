// Recordset: the client-side static rowset that reads of the database return, the
// forward-only one that reads whose rows grow with the history step through
// (Connection::OpenForwardOnly says how it differs), and the in-memory rowsets that callers
// build themselves. A recordset is used on one thread
// at a time (the thread of the connection it came from, for a connected one); AddRef and
// Release alone may be called from any thread.
//
// Sharing across modules. Recordsets are made by code of this static library, which is
// linked with hidden visibility into several server libraries, and handed from one module
// to another (the data layer returns them to the engine, the report generator, the web
// components). They therefore cross module boundaries only as the abstract interface
// `Recordset` below: reference counted through com::IUnknown, found by `kIid` through
// QueryInterface, every operation a virtual call into the module that made the object.
// No caller needs typeinfo, static data or inline code of another module's copy of this
// library: never dynamic_cast a Recordset, and never reach behind the interface. The
// only exceptions thrown are com::Error, whose type lives in the shared qx_com library.
#ifndef QX_PLATFORM_ADO_RECORDSET_H_
#define QX_PLATFORM_ADO_RECORDSET_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace ado {

// Field types. The numbers are the type codes that callers have always passed when they
// append fields (200 for text of a defined size, 3 for a 32-bit integer, ...).
enum class DataType : int32_t {
  kSmallInt = 2,      // 16-bit integer; value com::Variant i2
  kInteger = 3,       // 32-bit integer (Long and counter columns); value i4
  kDouble = 5,        // value r8
  kDate = 7,          // value com::Date
  kBoolean = 11,      // value bool
  kBigInt = 20,       // 64-bit integer; value i8
  kChapter = 136,     // child recordset of a SHAPE; value an object (see Recordset::Chapter)
  kVarChar = 200,     // text of at most the defined size; value text
  kLongVarChar = 201  // text without a defined size (memo columns); value text
};

struct FieldInfo {
  std::string name;
  DataType type;
  // Characters for kVarChar fields as appended or declared (TEXT(n), VARCHAR(n)); 0 for
  // every other type. Kept as a description only: longer texts are stored whole, so that
  // a value is never cut short.
  int32_t defined_size;
};

// A rowset with a cursor. The rows a recordset shows (its visible rows) are its base rows
// (all rows, or for a chapter the rows related to one parent row) narrowed by its Filter
// and ordered by its Sort. The cursor stands on one visible row or after the last (EOF);
// there is no move backwards, so BOF holds only when no row is visible (with EOF).
//
// Every failure throws com::Error with a number of errors.h: kErrObjectClosed for any use
// of a closed recordset except IsOpen and Close, kErrNoCurrentRecord for a field read or
// write or a MoveNext without a current row, kErrItemNotFound for an unknown field,
// kErrInvalidArgument for a bad filter or sort text, kErrTypeMismatch for a value that
// does not convert to the field's type, engine errors for a failed write back.
//
// Values. A field's value is a com::Variant of the type its DataType names, or Null where
// the database holds no value. Dates are local civil times: a date field reads as a
// com::Date, whose text is "%Y/%m/%d %H:%M:%S".
//
// Where the fields come from:
//  - Opened on a connection (Connection::OpenRecordset): from the statement's columns.
//    A column's type follows its declared type (INTEGER, LONG -> kInteger; SMALLINT,
//    SHORT -> kSmallInt; BIGINT -> kBigInt; DOUBLE, REAL, FLOAT -> kDouble; DATE,
//    DATETIME -> kDate; BIT, BOOLEAN, YESNO -> kBoolean; TEXT(n), VARCHAR(n) ->
//    kVarChar; TEXT, MEMO -> kLongVarChar). A computed column (count(*), max(x) ...) takes
//    the type of its values: whole numbers kInteger (kBigInt when one does not fit 32
//    bits), other numbers kDouble, texts kVarChar, except that texts all of the stored
//    date form "YYYY-MM-DD HH:MM:SS" read as dates.
//  - Built by the caller (CreateRecordset, AppendField, Open): the appended fields.
//  - A SHAPE adds one kChapter field per APPEND clause, after the parent's columns.
class Recordset : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{5B0C3E61-8F2A-4D47-9C1E-3A7D52B90F14}");

  // --- Building a recordset without a connection ---

  // Adds a field to a recordset that was made by CreateRecordset and is not yet open.
  // defined_size is the text size for kVarChar (0 elsewhere). kChapter cannot be
  // appended. Names are unique without regard to case.
  virtual void AppendField(std::string_view name, DataType type, int32_t defined_size) = 0;
  // Opens a built recordset empty, ready for AddNew. Throws kErrObjectOpen when open.
  virtual void Open() = 0;

  // --- State ---

  virtual bool IsOpen() const = 0;
  // Writes a pending edit (see SetValue), then closes; the rows are dropped and every
  // later use but IsOpen and Close fails. The recordset is closed even when the write
  // fails (the error is thrown after). Closing a closed recordset does nothing.
  virtual void Close() = 0;

  // --- Cursor ---

  virtual bool IsEof() const = 0;
  virtual bool IsBof() const = 0;
  // Number of visible rows.
  virtual int32_t RecordCount() const = 0;
  // MoveFirst and MoveLast go to the first or last visible row (to EOF when there is
  // none); MoveNext to the next one or to EOF, and fails at EOF. A move writes a pending
  // edit first; when that write fails the cursor stays and the error is thrown.
  virtual void MoveFirst() = 0;
  virtual void MoveNext() = 0;
  virtual void MoveLast() = 0;

  // --- Fields ---

  virtual int32_t FieldCount() const = 0;
  // Field 0 .. FieldCount()-1.
  virtual FieldInfo Field(int32_t index) const = 0;
  // Index of the field with that name (compared without regard to case), -1 when none.
  virtual int32_t FieldIndex(std::string_view name) const = 0;
  // The current row's value of a field. For a kChapter field the value is an object
  // (com::Variant holding com::IUnknown; QueryInterface for Recordset) that is the same
  // as Chapter(name) returns.
  virtual com::Variant Value(std::string_view name) const = 0;
  virtual com::Variant ValueAt(int32_t index) const = 0;
  // The current row's child rows of a kChapter field, as a new recordset of its own on
  // every call: it holds only the rows related to the current parent row, in the order
  // of the child statement, with no filter or sort, positioned on its first row. Filter,
  // Sort and moves on it touch neither the parent nor later chapters. Throws
  // kErrTypeMismatch when the field is not a chapter.
  virtual com::ComPtr<Recordset> Chapter(std::string_view name) const = 0;

  // Sets a field of the current row, converted to the field's type (Null is accepted
  // for every field). On a built recordset the row changes at once. On a recordset
  // opened on a connection with a select of one table (every column a column of that
  // table, not a SHAPE) the change is kept as the row's pending edit and written to the
  // table when the cursor moves, when Filter or Sort changes, on Update and on Close;
  // the row is found by the table's primary key, or by all of the row's original values
  // when the select does not hold the whole key, and a write that finds no row fails
  // (the row was changed or deleted meanwhile). Other connected recordsets (joins,
  // computed columns, SHAPE, chapters) refuse with kErrIllegalOperation.
  virtual void SetValue(std::string_view name, const com::Variant& value) = 0;
  virtual void SetValueAt(int32_t index, const com::Variant& value) = 0;

  // --- Rows ---

  // Appends an empty row (every field Null) to a built recordset and makes it current;
  // it is visible whatever the Filter until the Filter or Sort is set again. Connected
  // recordsets refuse with kErrIllegalOperation: rows are added with INSERT statements.
  virtual void AddNew() = 0;
  // Writes the pending edit of the current row now; nothing to do without one.
  virtual void Update() = 0;

  // --- Filter and sort ---

  // Shows only the rows that match the criteria and moves to the first of them (EOF
  // when none matches); "" shows every row again. Criteria: comparisons joined by "and"
  // (any case), each a field name (optionally in [brackets]), an operator of = <> < > <=
  // >=, and a value:
  //   'text'           single quotes, a quote inside doubled: SVNAME='Shop''s page'
  //   number           optionally signed, optionally with a fraction: SSRFNBR=3, X>-1.5
  //   #date#           "Y/M/D[ H:M[:S]]" between # marks: SLTIME>=#2002/11/01#
  // Texts compare without regard to case. A date field compares with a quoted or a
  // #-marked date; a number field with a number or a quoted number; a text field with a
  // number compares as numbers when its text is one; a boolean field is true for every
  // number but 0. A Null value matches no comparison.
  // A bad criteria text throws and leaves the former filter in force: kErrInvalidArgument
  // for its form, kErrItemNotFound for an unknown field, kErrTypeMismatch for a chapter
  // field or a value that does not fit the field's type.
  virtual void SetFilter(std::string_view criteria) = 0;
  virtual std::string Filter() const = 0;
  // Orders the visible rows by one or more fields: "STSERV", "Name DESC, NUM ASC"
  // (ASC/DESC in any case, ascending by default); "" restores the base order. The sort is
  // stable; Null comes first in ascending order, texts compare without regard to case.
  // Moves to the first visible row. A bad sort text throws kErrInvalidArgument and keeps
  // the former sort.
  virtual std::string Sort() const = 0;
  virtual void SetSort(std::string_view sort) = 0;
};

// A new, closed recordset without a connection, for AppendField, Open and AddNew.
com::ComPtr<Recordset> CreateRecordset();

}  // namespace ado

#endif  // QX_PLATFORM_ADO_RECORDSET_H_
