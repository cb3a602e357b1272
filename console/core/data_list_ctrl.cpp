/*
 * Fills a read-only table from a recordset, one column per field path, and turns mouse clicks and
 * the Delete key into signals for the owning page. Columns must be added before a fill, because
 * check boxes depend on the widths that AddColumnWidth records. A click stores the selection in
 * selectedRow, and the double click that follows reads it to choose between modifying and adding
 * an entry. The recordset shown and the check boxes made are kept for later queries.
 */
#include "console/core/data_list_ctrl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "console/core/data_util.h"
#include "console/core/message_box.h"

namespace console {
namespace {

QTableWidgetItem* TextItem(const std::string& text) {
  auto* item = new QTableWidgetItem(QString::fromStdString(text));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

}  // namespace

void SetUpRecordList(QTableView* view) {
  // FirstSelectedRow relies on this: selectedRows() reports only rows that are selected across all
  // columns.
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  view->verticalHeader()->hide();
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view->horizontalHeader()->setHighlightSections(false);
  view->horizontalHeader()->setStretchLastSection(false);
}

CDataListCtrl::CDataListCtrl(int control_id, QWidget* parent)
    : QTableWidget(parent), control_id_(control_id) {
  SetUpRecordList(this);
  setShowGrid(false);
}

void CDataListCtrl::SetGridLines(bool on) { setShowGrid(on); }

void CDataListCtrl::AddColumn(const QString& title, int width) {
  int column = columnCount();
  insertColumn(column);
  auto* header = new QTableWidgetItem(title);
  header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setHorizontalHeaderItem(column, header);
  // A width of -1 leaves no entry in columnWidths, which FillFromRecordset counts before it makes
  // check boxes.
  if (width != -1) AddColumnWidth(column, width);
}

void CDataListCtrl::AddColumnWidth(int column, int width) {
  columnWidths.push_back(width);
  // Only the low 16 bits count as pixels (0x1004B gives 75), and the column is never set narrower
  // than its header needs.
  setColumnWidth(column, std::max(width & 0xFFFF, horizontalHeader()->sectionSizeHint(column)));
}

void GrowColumnsToContents(QTableView* view) {
  for (int column = 0; column < view->model()->columnCount(); ++column) {
    const int width = view->columnWidth(column);
    view->resizeColumnToContents(column);
    // Resizing to contents can also shrink a column, so the earlier width is the floor: 120 stays
    // 120 for contents of 80 and becomes 200 for contents of 200. The view must already have a
    // model.
    view->setColumnWidth(column, std::max(width, view->columnWidth(column)));
  }
}

void CDataListCtrl::GrowColumnsToContents() { console::GrowColumnsToContents(this); }

// Answers 1 only for a recordset without records; a null one and a completed fill both answer 0.
// Without append the old rows are gone in all three cases. The walk moves the recordset's own
// cursor and leaves it at the end.
int CDataListCtrl::FillFromRecordset(const qx::RecordsetPtr& recordset_in,
                                     const std::vector<std::string>& paths, bool split_pairs,
                                     bool check_boxes, int check_column_1, int check_column_2,
                                     bool append) {
  if (!append) {
    setRowCount(0);
    checkBoxes.clear();
  }
  if (!recordset_in) return 0;
  if (recordset_in->RecordCount() == 0) return 1;
  recordset = recordset_in;
  recordset->MoveFirst();
  for (; !recordset->IsEof(); recordset->MoveNext()) {
    const int r = rowCount();
    // While this is false, r equals rowCount() and names no row yet. A record whose first path
    // gives only empty values therefore drops its other columns, unless pairs are split.
    bool row_made = false;  // whether row r belongs to this record
    for (int i = 0; i < static_cast<int>(paths.size()); ++i) {
      const bool box_column = check_boxes && (i == check_column_1 || i == check_column_2);
      // A box in column 2 needs three recorded widths. With two, 2 < 3 switches boxes off for the
      // rest of the fill, and the values appear as text instead.
      if (box_column && static_cast<int>(columnWidths.size()) < i + 1) check_boxes = false;
      for (std::string value : GetFieldValuesByPath(recordset, paths[i], emptyAsNull)) {
        if (zeroAsNull && value == "0") value = "NULL";
        if (value.empty()) continue;  // an empty value is no item
        if (split_pairs) {
          // Only the first plus sign splits: "a+b+c" gives "a" and "b+c", and "a" alone gives "a"
          // and an empty second cell.
          size_t plus = value.find('+');
          insertRow(r);
          setItem(r, 0, TextItem(value.substr(0, plus)));
          setItem(r, 1, TextItem(plus == std::string::npos ? "" : value.substr(plus + 1)));
          row_made = true;
        } else if (check_boxes && box_column) {
          if (row_made) AddCheckBox(r, i, TextToBool(value) != 0);
        } else if (i == 0) {
          insertRow(r);
          setItem(r, 0, TextItem(value));
          row_made = true;
        } else if (row_made) {
          setItem(r, i, TextItem(value));
        }
      }
    }
  }
  return 0;
}

void CDataListCtrl::AddCheckBox(int row, int column, bool checked) {
  QTableWidgetItem* box = item(row, column);
  // A valid check state tells an existing box from a plain text item; the box is reused, so
  // checkBoxes gets no second entry for the cell.
  if (box == nullptr || !box->data(Qt::CheckStateRole).isValid()) {
    box = new QTableWidgetItem();
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (autoCheck) flags |= Qt::ItemIsUserCheckable;
    box->setFlags(flags);
    box->setCheckState(Qt::Unchecked);
    setItem(row, column, box);
    // The item has an index only after setItem has placed it. The persistent index then follows
    // the box when rows are inserted above it.
    checkBoxes.emplace_back(indexFromItem(box));
  }
  box->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// The index counts boxes in the order they were made, which matches the row number only while each
// row has exactly one box. A box whose row was removed answers 0.
int CDataListCtrl::IsRowChecked(int index) const {
  if (index < 0 || index >= static_cast<int>(checkBoxes.size())) return 0;
  const QPersistentModelIndex& box = checkBoxes[index];
  return box.isValid() && box.data(Qt::CheckStateRole).toInt() == Qt::Checked ? 1 : 0;
}

int CDataListCtrl::FirstSelectedRow() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  // selectedRows() promises no order, so the smallest row is searched for; -1 means no selection.
  int first = -1;
  for (const QModelIndex& index : rows)
    if (first == -1 || index.row() < first) first = index.row();
  return first;
}

int CDataListCtrl::BeginNewEntry() {
  if (!editable) return 0;
  selectedRow = FirstSelectedRow();
  emit listNew();
  return 0;
}

int CDataListCtrl::BeginModifyEntry() {
  if (!editable) return 0;
  selectedRow = FirstSelectedRow();
  // This is emitted without a selection too, and then carries -1.
  emit listModify(selectedRow);
  return 0;
}

int CDataListCtrl::ConfirmDeleteEntry() {
  if (!editable || deleteLocked) return 0;
  selectedRow = FirstSelectedRow();
  if (selectedRow < 0) return 0;
  if (ShowBox(this, "Are you sure to DELETE?", QMessageBox::Question,
              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
    emit listDelete(control_id_, selectedRow);
  return 0;
}

void CDataListCtrl::OnListClick() {
  selectedRow = FirstSelectedRow();
  if (editable) emit listSelect(control_id_, IsRow(selectedRow) ? 1 : 0);
}

void CDataListCtrl::OnListDblClick() {
  // selectedRow comes from the release of the first click, which Qt delivers before the
  // double-click event.
  if (IsRow(selectedRow))
    BeginModifyEntry();
  else
    BeginNewEntry();
}

void CDataListCtrl::mouseReleaseEvent(QMouseEvent* event) {
  QTableWidget::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // Qt sends press, release, double click, release. The flag swallows the second release, so
  // OnListClick runs once per double click.
  if (in_double_click_) {
    in_double_click_ = false;
    return;
  }
  OnListClick();
}

void CDataListCtrl::mousePressEvent(QMouseEvent* event) {
  // Clears a flag left by a double click whose release never arrived here; otherwise the next
  // click would be ignored.
  in_double_click_ = false;
  QTableWidget::mousePressEvent(event);
}

void CDataListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableWidget::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // Set before the signals go out, since a slot that opens a modal dialog runs its own event loop
  // and the release may arrive meanwhile.
  in_double_click_ = true;
  OnListDblClick();
}

void CDataListCtrl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) ConfirmDeleteEntry();
  QTableWidget::keyPressEvent(event);
}

}  // namespace console
