// CGridCtrl: the console's grid (the Monitor grid and the alert policy grid), a table
// whose horizontal header is grid row 0, so that grid row r is table row r - 1. It adds
// push buttons that sit over single cells (CGridCellButton): "ACK" buttons, which report
// their press and go, and "ALL" buttons, which act as a click on their cell and stay.
// A cell that carries a button holds the text "ACK" under it. Buttons follow scrolling
// by themselves; a header-click sort moves the rows with their texts and item data and
// makes the buttons again in the rows that show "ACK". User-interface thread only.
#ifndef QX_CONSOLE_CORE_GRID_CTRL_H_
#define QX_CONSOLE_CORE_GRID_CTRL_H_

#include <QColor>
#include <QPushButton>
#include <QString>
#include <QTableWidget>

namespace console {

class CGridCellButton;

class CGridCtrl : public QTableWidget {
  Q_OBJECT

 public:
  // The text of a cell that carries a button.
  static constexpr char kButtonCellText[] = "ACK";

  explicit CGridCtrl(QWidget* parent = nullptr);

  // Rows counted with the header row: GetRowCount() is rowCount() + 1. New cells get an
  // empty item, so every cell of a row sorts and holds data.
  int GetRowCount() const { return rowCount() + 1; }
  void SetRowCount(int rows);
  // Headers are the texts of grid row 0.
  void SetHeaderTexts(const QStringList& texts);
  // Cells of grid rows 1 and up; row 0 and cells outside the grid read "" and take
  // nothing.
  QString GetItemText(int row, int column) const;
  void SetItemText(int row, int column, const QString& text);
  void SetItemBkColour(int row, int column, const QColor& colour);
  // The cell's item (null for row 0 or outside the grid).
  QTableWidgetItem* GridItem(int row, int column) const;

  // False when the cell has a button already (or is no cell of rows 1 and up).
  bool AddCellButton(int row, int column, const QString& caption);
  // False when the cell has no button. Empties the cell's text unless `keep_text`.
  // Never reports anything: only a press acknowledges.
  bool RemoveCellButton(int row, int column, bool keep_text);
  void RemoveAllCellButtons();
  CGridCellButton* CellButton(int row, int column) const;

  // Turns sorting by a click on a column header on or off (off at first).
  void EnableHeaderSort(bool enable) { header_sort_ = enable; }
  // Sorts the rows by the column's text, ascending on a column other than the last one
  // sorted, else the other way round; remakes the buttons in the rows showing "ACK".
  void SortOnHeaderClick(int column);

 signals:
  // A button other than "ALL" was pressed; it is gone once the handlers have run.
  void CellButtonPressed(int row, int column);
  // A cell of rows 1 and up was clicked, or the "ALL" button over it pressed.
  void GridCellClicked(int row, int column);
  void GridCellDoubleClicked(int row, int column);
  // The rows moved (header-click sort).
  void RowsSorted();

 private:
  friend class CGridCellButton;
  void OnCellButtonClicked(CGridCellButton* button);

  bool header_sort_ = false;
  int sorted_column_ = -1;
  bool ascending_ = true;
};

class CGridCellButton : public QPushButton {
  Q_OBJECT

 public:
  CGridCellButton(const QString& caption, int row, int column, CGridCtrl* grid);
  int row() const { return row_; }
  int column() const { return column_; }

 private:
  friend class CGridCtrl;
  int row_;
  int column_;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_GRID_CTRL_H_
