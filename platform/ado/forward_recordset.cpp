// The forward-only, read-only recordset: one prepared select stepped as the caller moves,
// holding only the current row.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ado/errors.h"
#include "platform/ado/statement.h"
#include "platform/ado/values.h"
#include "platform/com/error.h"

namespace ado::internal {
namespace {

// The type a column without a declared type takes from its first value.
DataType TypeOfValue(const com::Variant& value) {
  using T = com::Variant::Type;
  // Null and the remaining types fall to kInteger, so a column whose first value is Null is
  // reported as an integer.
  switch (value.type()) {
    case T::kI8:
      return DataType::kBigInt;
    case T::kR8:
      return DataType::kDouble;
    case T::kDate:
      return DataType::kDate;
    case T::kText:
      return DataType::kVarChar;
    default:
      return DataType::kInteger;
  }
}

// The constructor and MoveNext both advance through Step, which copies the row into row_; the
// getters read that copy and never the statement. The current row therefore stays readable after
// the connection closes, and only the next step fails.
class ForwardRecordset final : public com::Object<ForwardRecordset, Recordset> {
 public:
  // Prepares `sql` (checked by `check`) and steps to the first row.
  ForwardRecordset(std::shared_ptr<ConnectionState> state, std::string_view sql,
                   const Connection::ReadCheck& check)
      : state_(std::move(state)) {
    // The check runs after the statement is prepared but before it is first stepped, so no row has
    // been read when it throws.
    check(PrepareRead(state_->db, sql, &statement_));
    sqlite3_stmt* stmt = statement_->get();
    const int count = sqlite3_column_count(stmt);
    if (count == 0) ThrowEngineError("The statement returns no columns.");
    for (int i = 0; i < count; ++i) {
      fields_.push_back(
          DeclaredField(sqlite3_column_name(stmt, i), sqlite3_column_decltype(stmt, i)));
      // kChapter marks a column without a declared type here, as with count(*), for which SQLite
      // gives no declared type. The flag is kept apart because the type itself is replaced below.
      undeclared_.push_back(fields_.back().type == DataType::kChapter);
    }
    // Step writes both vectors by index, so they need their full size before the first call.
    storage_.resize(static_cast<size_t>(count));
    row_.resize(static_cast<size_t>(count));
    Step();
    // An empty result is at both ends at once. With a first row bof_ stays false for good, as
    // there is no way to move back before it.
    bof_ = eof_;
    // The type is settled from the first row only; a later row may hold a value of another type,
    // which Step still stores as it comes.
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (undeclared_[i]) fields_[i].type = eof_ ? DataType::kInteger : TypeOfValue(row_[i]);
    }
  }

  void AppendField(std::string_view, DataType, int32_t) override {
    ThrowObjectError(kErrIllegalOperation, "Fields are appended only to a new recordset.");
  }
  void Open() override {
    // Both paths throw: the constructor has already opened the recordset, and Close gives up the
    // statement it would need.
    if (open_) ThrowObjectError(kErrObjectOpen, "The recordset is already open.");
    ThrowObjectError(kErrIllegalOperation,
                     "A closed recordset of a statement cannot be opened again.");
  }

  bool IsOpen() const override { return open_; }
  // May be called again without error. fields_ is kept, so the field descriptions can still be
  // read afterwards, while row_ is emptied, which is why ValueAt checks for a closed recordset
  // first.
  void Close() override {
    open_ = false;
    eof_ = true;
    statement_.reset();
    row_.clear();
  }

  bool IsEof() const override {
    CheckOpen();
    return eof_;
  }
  bool IsBof() const override {
    CheckOpen();
    return bof_;
  }
  // Not known before the last row has come.
  int32_t RecordCount() const override {
    CheckOpen();
    return -1;
  }
  void MoveFirst() override {
    CheckOpen();
    // Before the first MoveNext the cursor is still where the constructor put it, so the call
    // succeeds and does nothing, also on an empty result.
    if (moved_) {
      ThrowObjectError(kErrIllegalOperation,
                       "The recordset is forward-only: it cannot move back to its first row.");
    }
  }
  void MoveNext() override {
    CheckOpen();
    if (eof_)
      ThrowObjectError(kErrNoCurrentRecord, "The recordset is at its end; there is no next row.");
    // Set before the step, so that a MoveNext that fails or reaches the end also rules out
    // MoveFirst.
    moved_ = true;
    Step();
  }
  void MoveLast() override {
    CheckOpen();
    ThrowObjectError(kErrIllegalOperation,
                     "The recordset is forward-only: it cannot move to its last row.");
  }

  int32_t FieldCount() const override { return static_cast<int32_t>(fields_.size()); }
  FieldInfo Field(int32_t index) const override {
    if (index < 0 || static_cast<size_t>(index) >= fields_.size())
      ThrowObjectError(kErrItemNotFound, "There is no field number " + std::to_string(index) + ".");
    return fields_[static_cast<size_t>(index)];
  }
  int32_t FieldIndex(std::string_view name) const override {
    // When two columns share a name, as in a join that selects two id columns, the first is found;
    // the other can be reached only by its index.
    for (size_t i = 0; i < fields_.size(); ++i)
      if (EqualsNoCase(fields_[i].name, name)) return static_cast<int32_t>(i);
    return -1;
  }
  com::Variant Value(std::string_view name) const override { return ValueAt(IndexOf(name)); }
  com::Variant ValueAt(int32_t index) const override {
    CheckOpen();
    // Called for its range check alone; the returned description is dropped.
    Field(index);
    // Step leaves the last row's values in row_ when it reaches the end, so without this test they
    // would pass for a current row.
    if (eof_)
      ThrowObjectError(kErrNoCurrentRecord,
                       "There is no current row: the recordset is empty or at its end.");
    return row_[static_cast<size_t>(index)];
  }
  com::ComPtr<Recordset> Chapter(std::string_view name) const override {
    ThrowObjectError(kErrTypeMismatch,
                     "The field '" + Field(IndexOf(name)).name + "' is not a chapter.");
  }

  void SetValue(std::string_view name, const com::Variant&) override {
    IndexOf(name);
    ThrowReadOnly();
  }
  void SetValueAt(int32_t index, const com::Variant&) override {
    // A closed recordset or a wrong index is reported ahead of the read-only error.
    CheckOpen();
    Field(index);
    ThrowReadOnly();
  }
  void AddNew() override {
    CheckOpen();
    ThrowReadOnly();
  }
  // No row is ever changed, so nothing waits to be written.
  void Update() override { CheckOpen(); }

  void SetFilter(std::string_view) override {
    CheckOpen();
    ThrowObjectError(kErrIllegalOperation,
                     "A forward-only recordset cannot be filtered; select the rows instead.");
  }
  std::string Filter() const override {
    CheckOpen();
    return "";
  }
  void SetSort(std::string_view) override {
    CheckOpen();
    ThrowObjectError(kErrIllegalOperation,
                     "A forward-only recordset cannot be sorted; order the rows in the select.");
  }
  std::string Sort() const override {
    CheckOpen();
    return "";
  }

 private:
  void CheckOpen() const {
    if (!open_) ThrowObjectError(kErrObjectClosed, "The recordset is closed.");
  }
  int32_t IndexOf(std::string_view name) const {
    CheckOpen();
    return FieldIndexOf(*this, name);
  }
  [[noreturn]] static void ThrowReadOnly() {
    ThrowObjectError(kErrIllegalOperation,
                     "The recordset is forward-only and read-only; it cannot be changed.");
  }

  // Steps to the next row and keeps its values. At the end, and when a step fails, the
  // statement is finalized at once, which ends its read of the database, so that the
  // journal can be checkpointed past it; the failure is then thrown.
  void Step() {
    if (!state_->db) {
      eof_ = true;
      statement_.reset();
      ThrowObjectError(kErrObjectClosed,
                       "The connection of the recordset was closed before its last row was read.");
    }
    bool row = false;
    try {
      FetchBudget budget(*state_);
      row = budget.Step(*statement_);
    } catch (...) {
      // With eof_ set, a later MoveNext or ValueAt reports that there is no row and does not reach
      // for the finalized statement.
      eof_ = true;
      statement_.reset();
      throw;
    }
    if (!row) {
      eof_ = true;
      statement_.reset();
      return;
    }
    sqlite3_stmt* stmt = statement_->get();
    // The storage classes are taken before ReadCell touches the row, because SQLite leaves
    // sqlite3_column_type undefined once a value has been converted.
    for (size_t i = 0; i < fields_.size(); ++i)
      storage_[i] = sqlite3_column_type(stmt, static_cast<int>(i));
    for (size_t i = 0; i < fields_.size(); ++i) {
      // A column without a declared type keeps its values as the database holds them,
      // a text of the stored date form as a date.
      row_[i] = ReadCell(stmt, static_cast<int>(i),
                         undeclared_[i] ? DataType::kChapter : fields_[i].type, storage_[i]);
      if (undeclared_[i]) {
        // For example, max() over a date column has no declared type and arrives as text; turning
        // it into a date here also lets the constructor report the column as kDate.
        if (const std::string* text = row_[i].Get<std::string>()) {
          if (std::optional<com::Date> date = ParseStoredDate(*text)) row_[i] = com::Variant(*date);
        }
      }
    }
  }

  std::shared_ptr<ConnectionState> state_;
  // Empty once the rows have ended, a step has failed or the recordset is closed; each path that
  // empties it also sets eof_.
  std::optional<Statement> statement_;
  std::vector<FieldInfo> fields_;
  // Parallel to fields_, and still needed after the types are settled, since Step reads these
  // columns by their stored form on every row.
  std::vector<bool> undeclared_;
  std::vector<int> storage_;
  std::vector<com::Variant> row_;
  bool open_ = true;
  bool eof_ = false;
  bool bof_ = false;
  bool moved_ = false;
};

}  // namespace

com::ComPtr<Recordset> OpenForwardOnly(std::shared_ptr<ConnectionState> state, std::string_view sql,
                                       const Connection::ReadCheck& check) {
  // The first row is fetched during construction, so a failure of the statement's first step shows
  // up at opening and not at the first move.
  return ForwardRecordset::Create(std::move(state), sql, check);
}

}  // namespace ado::internal
