/*
 * Maps grid coordinates, where the header is row 0, onto table rows one lower, and manages push
 * buttons over single cells. Cell access goes through GridItem, which answers null outside the
 * grid, so the text, colour and button calls then do nothing or answer empty. A press travels from
 * the button's clicked signal to OnCellButtonClicked, which emits either a plain cell click or a
 * button press followed by removal. Sorting takes the buttons off, moves the rows and finds the
 * places for new buttons by the cell text.
 */
#include "console/core/grid_ctrl.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>

namespace console {

CGridCtrl::CGridCtrl(QWidget* parent) : QTableWidget(parent) {
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  verticalHeader()->hide();
  horizontalHeader()->setSectionsClickable(true);
  // The flag is read at each click, so EnableHeaderSort takes effect without reconnecting.
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (header_sort_) SortOnHeaderClick(column);
  });
  connect(this, &QTableWidget::cellClicked, this,
          [this](int row, int column) { emit GridCellClicked(row + 1, column); });
  connect(this, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int column) { emit GridCellDoubleClicked(row + 1, column); });
}

void CGridCtrl::SetRowCount(int rows) {
  const int old_rows = rowCount();
  // The header counts as one row: 5 gives 4 table rows, while 1 and 0 both give none.
  setRowCount(rows > 1 ? rows - 1 : 0);
  // Only added rows get items, one for each column that exists now. Set the headers first: a
  // column added later has no items in these rows, and GridItem answers null there.
  for (int r = old_rows; r < rowCount(); ++r)
    for (int c = 0; c < columnCount(); ++c) setItem(r, c, new QTableWidgetItem());
}

void CGridCtrl::SetHeaderTexts(const QStringList& texts) {
  setColumnCount(static_cast<int>(texts.size()));
  setHorizontalHeaderLabels(texts);
}

QTableWidgetItem* CGridCtrl::GridItem(int row, int column) const {
  // With 4 table rows the valid grid rows are 1 to 4, and grid row 4 is table row 3.
  if (row < 1 || row > rowCount() || column < 0 || column >= columnCount()) return nullptr;
  return item(row - 1, column);
}

QString CGridCtrl::GetItemText(int row, int column) const {
  QTableWidgetItem* cell = GridItem(row, column);
  return cell != nullptr ? cell->text() : QString();
}

void CGridCtrl::SetItemText(int row, int column, const QString& text) {
  if (QTableWidgetItem* cell = GridItem(row, column)) cell->setText(text);
}

void CGridCtrl::SetItemBkColour(int row, int column, const QColor& colour) {
  if (QTableWidgetItem* cell = GridItem(row, column)) cell->setBackground(colour);
}

CGridCellButton* CGridCtrl::CellButton(int row, int column) const {
  if (GridItem(row, column) == nullptr) return nullptr;
  return qobject_cast<CGridCellButton*>(cellWidget(row - 1, column));
}

bool CGridCtrl::AddCellButton(int row, int column, const QString& caption) {
  if (GridItem(row, column) == nullptr || cellWidget(row - 1, column) != nullptr) return false;
  setCellWidget(row - 1, column, new CGridCellButton(caption, row, column, this));
  SetItemText(row, column, kButtonCellText);
  return true;
}

bool CGridCtrl::RemoveCellButton(int row, int column, bool keep_text) {
  // The guarded pointer turns null if the button is destroyed while it is being taken out of its
  // cell.
  QPointer<CGridCellButton> button = CellButton(row, column);
  if (button.isNull()) return false;
  if (!keep_text) SetItemText(row, column, QString());
  removeCellWidget(row - 1, column);
  if (!button.isNull()) {
    button->hide();
    button->deleteLater();  // it may be the sender of the signal being handled
  }
  return true;
}

void CGridCtrl::RemoveAllCellButtons() {
  // Cells without a button keep their text, because RemoveCellButton returns before clearing it.
  for (int row = 1; row < GetRowCount(); ++row)
    for (int column = 0; column < columnCount(); ++column) RemoveCellButton(row, column, false);
}

void CGridCtrl::SortOnHeaderClick(int column) {
  if (column < 0 || column >= columnCount()) return;
  auto shows_button_text = [this](int row, int c) {
    return GetItemText(row, c).compare(QLatin1String(kButtonCellText), Qt::CaseInsensitive) == 0;
  };
  // The buttons stand where their captions were; keep those, drop the widgets.
  QList<QPair<int, QString>> captions;  // by column: the caption of buttons there
  for (int row = 1; row < GetRowCount(); ++row) {
    for (int c = 0; c < columnCount(); ++c) {
      if (CGridCellButton* button = CellButton(row, c)) {
        // Captions are noted by column, not by row, since the rows are about to move.
        if (shows_button_text(row, c)) captions.append({c, button->text()});
        RemoveCellButton(row, c, true);
      }
    }
  }
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // Must be worked out before sorted_column_ changes. Clicking column 2 three times gives
  // ascending, descending, ascending; column 0 after that starts ascending.
  ascending_ = column != sorted_column_ || !ascending_;
  sorted_column_ = column;
  sortItems(column, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
  // Two buttons in one column leave two entries; the second pass adds nothing where AddCellButton
  // finds a button already.
  for (const auto& [c, caption] : captions) {
    for (int row = 1; row < GetRowCount(); ++row)
      if (shows_button_text(row, c)) AddCellButton(row, c, caption);
  }
  QGuiApplication::restoreOverrideCursor();
  emit RowsSorted();
}

void CGridCtrl::OnCellButtonClicked(CGridCellButton* button) {
  // The button's cell now: where the view shows it.
  int row = button->row_;
  const int column = button->column_;
  const QModelIndex at = indexAt(button->geometry().center());
  // If no cell of the button's own column lies under its centre, the row recorded at creation
  // stands.
  if (at.isValid() && at.column() == column) row = at.row() + 1;
  if (button->text().compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0) {
    emit GridCellClicked(row, column);
    return;
  }
  QPointer<CGridCellButton> guard = button;
  emit CellButtonPressed(row, column);
  // A handler may have deleted the button or changed what stands in the cell, so it is removed
  // only if it is still alive and still there.
  if (!guard.isNull() && CellButton(row, column) == guard.data())
    RemoveCellButton(row, column, true);
}

CGridCellButton::CGridCellButton(const QString& caption, int row, int column, CGridCtrl* grid)
    : QPushButton(caption), row_(row), column_(column) {
  // With the grid as context, the connection ends when either the button or the grid is destroyed.
  connect(this, &QPushButton::clicked, grid, [this, grid] { grid->OnCellButtonClicked(this); });
}

}  // namespace console
