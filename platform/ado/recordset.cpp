/*
 * Implements Recordset as a movable, filterable and sortable view over a Table held in memory. The
 * view is a list of row numbers, so filtering and sorting leave the table's rows in place, and
 * several recordsets can share one table. Recordsets from CreateRecordset take their fields from
 * AppendField, then Open, and store values straight into the table. Those from MakeRecordset are
 * open at once and collect changes to the current row, which are written to the database before
 * the cursor moves, the view changes or the recordset closes.
 */
#include "platform/ado/recordset.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ado/criteria.h"
#include "platform/ado/errors.h"
#include "platform/ado/table.h"
#include "platform/ado/values.h"
#include "platform/com/error.h"
#include "platform/log/log.h"

namespace ado {
namespace internal {
namespace {

// pos_ indexes visible_, whose entries are row numbers of table_; pos_ equal to visible_.size()
// means the end. Pending edits belong to one row, because whatever moves the cursor of a recordset
// with edits writes them first.
class RecordsetImpl final : public com::Object<RecordsetImpl, Recordset> {
 public:
  // A new recordset for AppendField and Open.
  RecordsetImpl() : built_(true) {}
  // An open recordset over rows of a table.
  RecordsetImpl(std::shared_ptr<Table> table, const std::vector<int32_t>* rows)
      : built_(false), table_(std::move(table)), open_(true) {
    // A null rows means the whole table, while an empty list gives a recordset without rows. The
    // list is copied, so the pointer has to be valid only during construction.
    if (rows) {
      base_ = *rows;
    } else {
      base_.resize(static_cast<size_t>(table_->row_count));
      for (int32_t i = 0; i < table_->row_count; ++i) base_[static_cast<size_t>(i)] = i;
    }
    visible_ = base_;
  }

  ~RecordsetImpl() override {
    if (edits_.empty()) return;
    // An exception that leaves a destructor ends the program, so a failed write is logged and the
    // change is lost. Callers who need to know of a failure must call Update or Close first.
    try {
      WriteEdit();
    } catch (const com::Error& e) {
      qxlog::Error("A changed row of table " + table_->origin_table +
                   " was released without being written: " + e.description());
    }
  }

  void AppendField(std::string_view name, DataType type, int32_t defined_size) override {
    if (!built_)
      ThrowObjectError(kErrIllegalOperation, "Fields are appended only to a new recordset.");
    if (open_) ThrowObjectError(kErrObjectOpen, "Fields cannot be appended to an open recordset.");
    if (name.empty()) ThrowObjectError(kErrInvalidArgument, "A field needs a name.");
    // Only types listed here can be appended; in particular a chapter cannot be made this way.
    switch (type) {
      case DataType::kSmallInt:
      case DataType::kInteger:
      case DataType::kDouble:
      case DataType::kDate:
      case DataType::kBoolean:
      case DataType::kBigInt:
      case DataType::kVarChar:
      case DataType::kLongVarChar:
        break;
      default:
        ThrowObjectError(kErrInvalidArgument, "The field '" + std::string(name) +
                                                  "' has a type that cannot be appended.");
    }
    for (const Column& c : appended_) {
      if (EqualsNoCase(c.info.name, name))
        ThrowObjectError(kErrInvalidArgument,
                         "The field '" + std::string(name) + "' exists already.");
    }
    Column column;
    // Only kVarChar keeps a size, with negative values raised to 0; for the other types the given
    // size is ignored.
    column.info = {std::string(name), type,
                   type == DataType::kVarChar ? std::max<int32_t>(defined_size, 0) : 0};
    appended_.push_back(std::move(column));
  }

  // A built recordset can be opened again after Close: it keeps its fields but starts with a new,
  // empty table.
  void Open() override {
    if (open_) ThrowObjectError(kErrObjectOpen, "The recordset is already open.");
    if (!built_)
      ThrowObjectError(kErrIllegalOperation,
                       "A closed recordset of a statement cannot be opened again.");
    if (appended_.empty())
      ThrowObjectError(kErrIllegalOperation, "The recordset has no field to open.");
    table_ = std::make_shared<Table>();
    // Copied, not moved, because appended_ must survive Close for a later Open.
    table_->columns = appended_;
    table_->width = appended_.size();
    table_->built = true;
    base_.clear();
    visible_.clear();
    pos_ = 0;
    filter_text_.clear();
    sort_text_.clear();
    filter_.clear();
    sort_.clear();
    open_ = true;
  }

  bool IsOpen() const override { return open_; }

  void Close() override {
    if (!open_) return;
    // The error is held back until everything is released, so the recordset ends up closed even
    // when the last write fails. That edit is then discarded.
    std::optional<com::Error> failure;
    try {
      WriteEdit();
    } catch (const com::Error& e) {
      failure = e;
    }
    edits_.clear();
    open_ = false;
    table_.reset();
    base_.clear();
    visible_.clear();
    filter_.clear();
    sort_.clear();
    if (failure) throw *failure;
  }

  bool IsEof() const override {
    CheckOpen();
    return pos_ >= visible_.size();
  }
  bool IsBof() const override {
    CheckOpen();
    // The cursor never moves before the first row, so it is there only without rows.
    return visible_.empty();
  }
  // Counts the rows that pass the filter, not the rows of the table.
  int32_t RecordCount() const override {
    CheckOpen();
    return static_cast<int32_t>(visible_.size());
  }
  void MoveFirst() override { MoveTo(0); }
  // Stepping from the last row to the end is allowed, and only a further step throws. With two
  // rows pos_ goes 0, 1, 2, and the next call fails.
  void MoveNext() override {
    CheckOpen();
    if (pos_ >= visible_.size())
      ThrowObjectError(kErrNoCurrentRecord, "The recordset is at its end; there is no next row.");
    MoveTo(pos_ + 1);
  }
  void MoveLast() override {
    CheckOpen();
    // The test for no rows is needed because size() - 1 would wrap around to a huge number.
    MoveTo(visible_.empty() ? 0 : visible_.size() - 1);
  }

  int32_t FieldCount() const override { return static_cast<int32_t>(Columns().size()); }
  FieldInfo Field(int32_t index) const override {
    const std::vector<Column>& columns = Columns();
    if (index < 0 || static_cast<size_t>(index) >= columns.size())
      ThrowObjectError(kErrItemNotFound, "There is no field number " + std::to_string(index) + ".");
    return columns[static_cast<size_t>(index)].info;
  }
  // Returns -1 for an unknown name and also works on a recordset that is not open, whereas Value
  // and SetValue need it open.
  int32_t FieldIndex(std::string_view name) const override {
    const std::vector<Column>& columns = Columns();
    for (size_t i = 0; i < columns.size(); ++i)
      if (EqualsNoCase(columns[i].info.name, name)) return static_cast<int32_t>(i);
    return -1;
  }

  com::Variant Value(std::string_view name) const override { return ValueAt(ColumnOf(name)); }
  com::Variant ValueAt(int32_t index) const override {
    int32_t row = CurrentRow();
    const Column& column = ColumnAt(index);
    if (column.chapter >= 0)
      return com::Variant(com::ComPtr<com::IUnknown>(ChapterOf(row, column)));
    // A value set but not yet written is found here first, so callers read back their own change
    // while the table still holds the old value.
    if (row == edit_row_) {
      for (const auto& [c, v] : edits_)
        if (c == index) return v;
    }
    return table_->Cell(row, index);
  }
  // Each call makes a new recordset over the shared child table, with its own cursor, filter and
  // sort. Callers should keep the result instead of asking again for each row.
  com::ComPtr<Recordset> Chapter(std::string_view name) const override {
    int32_t index = ColumnOf(name);
    int32_t row = CurrentRow();
    const Column& column = ColumnAt(index);
    if (column.chapter < 0)
      ThrowObjectError(kErrTypeMismatch, "The field '" + column.info.name + "' is not a chapter.");
    return ChapterOf(row, column);
  }

  void SetValue(std::string_view name, const com::Variant& value) override {
    SetValueAt(ColumnOf(name), value);
  }
  void SetValueAt(int32_t index, const com::Variant& value) override {
    int32_t row = CurrentRow();
    const Column& column = ColumnAt(index);
    // A table that is neither built here nor tied to a connection has nowhere to write a change,
    // so it is read-only.
    if (!table_->built && !table_->connection)
      ThrowObjectError(
          kErrIllegalOperation,
          "The recordset cannot be changed: it does not come from a select of one table.");
    if (column.chapter >= 0)
      ThrowObjectError(kErrIllegalOperation,
                       "The chapter field '" + column.info.name + "' cannot be set.");
    // Conversion comes before any state changes, so a value that does not fit the field leaves
    // earlier edits as they were.
    com::Variant converted = ConvertForField(column.info, value);
    if (table_->built) {
      // Built recordsets have no pending edits. The view is not rebuilt either, so the row keeps
      // its place until the next SetFilter or SetSort.
      table_->Cell(row, index) = std::move(converted);
      return;
    }
    edit_row_ = row;
    // Keeps one entry per column: setting a field twice before the write sends only the later
    // value.
    for (auto& [c, v] : edits_) {
      if (c == index) {
        v = std::move(converted);
        return;
      }
    }
    edits_.emplace_back(index, std::move(converted));
  }

  void AddNew() override {
    CheckOpen();
    if (!table_->built)
      ThrowObjectError(kErrIllegalOperation,
                       "Rows are added only to a recordset built without a connection.");
    // Must be read before AppendRow: with two rows in the table the new one gets number 2.
    int32_t row = table_->row_count;
    com::Variant* cells = table_->AppendRow();
    for (size_t c = 0; c < table_->width; ++c) cells[c] = com::Variant::Null();
    base_.push_back(row);
    // The new row joins the end of the view and becomes current even if it would not pass the
    // filter or belongs elsewhere in the sort order.
    visible_.push_back(row);
    pos_ = visible_.size() - 1;
  }

  void Update() override {
    CheckOpen();
    WriteEdit();
  }

  void SetFilter(std::string_view criteria) override {
    CheckOpen();
    // Parsing comes first, so faulty criteria throw while the old filter, the cursor and a pending
    // edit are untouched. A failed write also leaves the old filter in force.
    std::vector<FilterTerm> terms = ParseFilter(criteria, table_->columns);
    WriteEdit();
    filter_ = std::move(terms);
    filter_text_ = std::string(criteria);
    Rebuild();
  }
  std::string Filter() const override {
    CheckOpen();
    return filter_text_;
  }
  void SetSort(std::string_view sort) override {
    CheckOpen();
    // Follows the same order as SetFilter: parse, write, then replace. The filter stays in force,
    // since Rebuild applies both.
    std::vector<SortKey> keys = ParseSort(sort, table_->columns);
    WriteEdit();
    sort_ = std::move(keys);
    sort_text_ = std::string(sort);
    Rebuild();
  }
  std::string Sort() const override {
    CheckOpen();
    return sort_text_;
  }

 private:
  void CheckOpen() const {
    if (!open_) ThrowObjectError(kErrObjectClosed, "The recordset is closed.");
  }
  // Before Open and after Close there is no table, so the appended fields are used. For a closed
  // recordset of a statement that list is empty.
  const std::vector<Column>& Columns() const { return table_ ? table_->columns : appended_; }
  const Column& ColumnAt(int32_t index) const {
    CheckOpen();
    if (index < 0 || static_cast<size_t>(index) >= table_->columns.size())
      ThrowObjectError(kErrItemNotFound, "There is no field number " + std::to_string(index) + ".");
    return table_->columns[static_cast<size_t>(index)];
  }
  int32_t ColumnOf(std::string_view name) const {
    CheckOpen();
    return FieldIndexOf(*this, name);
  }
  int32_t CurrentRow() const {
    CheckOpen();
    if (pos_ >= visible_.size())
      ThrowObjectError(kErrNoCurrentRecord,
                       "There is no current row: the recordset is empty or at its end.");
    return visible_[pos_];
  }
  com::ComPtr<Recordset> ChapterOf(int32_t row, const Column& column) const {
    const ChapterRows& chapter = table_->chapters[static_cast<size_t>(column.chapter)];
    // rows_of_parent is indexed by the parent's row number in its table, not by its place in the
    // view, so sorting or filtering the parent does not mix up its children.
    return MakeRecordset(chapter.child, &chapter.rows_of_parent[static_cast<size_t>(row)]);
  }

  void MoveTo(size_t pos) {
    CheckOpen();
    // The write must precede the change of pos_: if it throws, the cursor stays on the row whose
    // edit is still pending.
    WriteEdit();
    pos_ = std::min(pos, visible_.size());
  }

  // Writes the pending edit; on failure it stays pending and the error is thrown.
  void WriteEdit() {
    if (edits_.empty()) return;
    // WriteRow comes first so that the cells take the new values only once it has succeeded. Other
    // recordsets over the same table then see them too.
    WriteRow(*table_, edit_row_, edits_);
    for (auto& [c, v] : edits_) table_->Cell(edit_row_, c) = std::move(v);
    edits_.clear();
    edit_row_ = -1;
  }

  // Starts again from base_, so a new filter replaces the previous one instead of narrowing it. A
  // row must match all terms; with no terms every row passes.
  void Rebuild() {
    visible_.clear();
    for (int32_t row : base_) {
      bool pass = true;
      for (const FilterTerm& term : filter_) {
        if (!Matches(term, table_->Cell(row, term.column))) {
          pass = false;
          break;
        }
      }
      if (pass) visible_.push_back(row);
    }
    if (!sort_.empty()) {
      // Rows equal in all keys keep their order in base_, which a plain sort would not promise.
      std::stable_sort(visible_.begin(), visible_.end(), [this](int32_t a, int32_t b) {
        for (const SortKey& key : sort_) {
          int c = CompareForSort(table_->Cell(a, key.column), table_->Cell(b, key.column));
          // The first key that differs decides. For a descending key with the values 5 and 3, c is
          // positive, so 5 is placed ahead of 3.
          if (c != 0) return key.descending ? c > 0 : c < 0;
        }
        // Equal rows must compare false both ways, as the sort requires a strict ordering.
        return false;
      });
    }
    pos_ = 0;
  }

  const bool built_;
  // Stays empty in a recordset made from a table.
  std::vector<Column> appended_;
  std::shared_ptr<Table> table_;
  bool open_ = false;
  // Row numbers in their original order, before filter and sort; only AddNew extends the list
  // after opening.
  std::vector<int32_t> base_;
  std::vector<int32_t> visible_;
  size_t pos_ = 0;
  std::string filter_text_;
  std::string sort_text_;
  std::vector<FilterTerm> filter_;
  std::vector<SortKey> sort_;
  int32_t edit_row_ = -1;
  // Pairs of column index and converted value for edit_row_; empty when nothing waits to be
  // written.
  std::vector<std::pair<int32_t, com::Variant>> edits_;
};

}  // namespace

// The table is shared, not copied, and lives as long as some recordset or other owner holds it.
com::ComPtr<Recordset> MakeRecordset(std::shared_ptr<Table> table,
                                     const std::vector<int32_t>* rows) {
  return RecordsetImpl::Create(std::move(table), rows);
}

}  // namespace internal

// The result is closed and has no fields, so AppendField and then Open must come before AddNew.
com::ComPtr<Recordset> CreateRecordset() { return internal::RecordsetImpl::Create(); }

}  // namespace ado
