// Internal: the rows of a fetched or built recordset, shared by the recordset that shows
// them and by the chapter recordsets made from them. Used on one thread.
#ifndef QX_PLATFORM_ADO_TABLE_H_
#define QX_PLATFORM_ADO_TABLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/recordset.h"
#include "platform/com/variant.h"

namespace ado::internal {

struct ConnectionState;
struct Table;

// The child rows of one SHAPE clause: for each parent row, the indexes of its related
// child rows in the child statement's order.
struct ChapterRows {
  std::shared_ptr<Table> child;
  std::vector<std::vector<int32_t>> rows_of_parent;
};

struct Column {
  FieldInfo info;
  // For a kChapter column: its index in Table::chapters.
  int32_t chapter = -1;
  // For a column of a one-table select: the column's name in that table.
  std::string origin;
};

struct Table {
  std::vector<Column> columns;
  // The columns that hold values: all but the chapter columns, which come last and are
  // made on read.
  size_t width = 0;
  int32_t row_count = 0;
  std::vector<ChapterRows> chapters;

  // True for a recordset built by its caller: values change in memory, rows are added.
  bool built = false;
  // Set when the rows come from a select of one table whose edits are written back.
  std::shared_ptr<ConnectionState> connection;
  std::string origin_table;

  // Appends a row of Empty values and answers its first cell.
  com::Variant* AppendRow() {
    if (row_count % kRowsPerBlock == 0) {
      blocks_.emplace_back();
      blocks_.back().reserve(kRowsPerBlock * width);
    }
    std::vector<com::Variant>& block = blocks_.back();
    block.resize(block.size() + width);
    ++row_count;
    return &block[block.size() - width];
  }
  const com::Variant& Cell(int32_t row, int32_t column) const {
    return blocks_[static_cast<size_t>(row / kRowsPerBlock)]
                  [static_cast<size_t>(row % kRowsPerBlock) * width + static_cast<size_t>(column)];
  }
  com::Variant& Cell(int32_t row, int32_t column) {
    return blocks_[static_cast<size_t>(row / kRowsPerBlock)]
                  [static_cast<size_t>(row % kRowsPerBlock) * width + static_cast<size_t>(column)];
  }

 private:
  // Rows in blocks of a fixed count: a large fetch never moves the rows it already holds,
  // and the blocks are small enough for the allocator to reuse.
  static constexpr int32_t kRowsPerBlock = 1024;
  std::vector<std::vector<com::Variant>> blocks_;
};

// An open recordset showing the given rows of the table (a chapter), or every row when
// rows is null, positioned on the first.
com::ComPtr<Recordset> MakeRecordset(std::shared_ptr<Table> table,
                                     const std::vector<int32_t>* rows);

// Writes changed values of one row back to the table it was read from; throws when the
// connection is closed, the row is no longer there, or the database refuses.
void WriteRow(const Table& table, int32_t row,
              const std::vector<std::pair<int32_t, com::Variant>>& changes);

}  // namespace ado::internal

#endif  // QX_PLATFORM_ADO_TABLE_H_
