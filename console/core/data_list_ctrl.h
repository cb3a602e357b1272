// CDataListCtrl: the list of every console list (profiles, service types, recipients,
// alert entries, logs). A read-only table in report view that fills its rows from a
// recordset, one column per field path, shows check boxes in up to two columns and turns
// clicks, double clicks and the Delete key into list signals to its owner. A widget of
// the user-interface thread.
//
// The owner makes the columns (AddColumn), sets the options (the public flags below),
// calls FillFromRecordset and connects the four list signals. The signals are delivered
// before the list goes on (direct connections: owner and list live on one thread).
#ifndef QX_CONSOLE_CORE_DATA_LIST_CTRL_H_
#define QX_CONSOLE_CORE_DATA_LIST_CTRL_H_

#include <QPersistentModelIndex>
#include <QTableWidget>
#include <string>
#include <vector>

#include "common/data/data_class.h"

namespace console {

// The look and behaviour every list of records shares: whole rows selected one at a time,
// read-only cells on one line, no row numbers, left-aligned column titles that do not
// light up or stretch. Grid lines are the caller's choice.
void SetUpRecordList(QTableView* view);
// Widens each column to show its title and the contents the header measures (a bounded
// sample of the rows, its resize precision, so the cost does not grow with the list);
// never narrows one.
void GrowColumnsToContents(QTableView* view);

class CDataListCtrl : public QTableWidget {
  Q_OBJECT

 public:
  // `control_id` names the list in the signals of owners that hold several lists.
  explicit CDataListCtrl(int control_id, QWidget* parent = nullptr);

  int controlId() const { return control_id_; }

  // Fills the list from `recordset`, from its first row to its end, one column per path
  // (read with the console's field-path reader, one value per matching row for a
  // criteria path; a stored value is never split at ","). Each value of the path of
  // column 0 makes a row; values of later columns go into the row of the record.
  //  - split_pairs: every value of every path makes a row at the record's row index,
  //    divided at its first "+" into columns 0 and 1;
  //  - check_boxes: the values of columns check_column_1 and check_column_2 become
  //    check boxes ("true" in any case or "1" checked), while AddColumn gave those
  //    columns a width;
  //  - append: keeps the rows and boxes already there, else the list is emptied first.
  // Several values of one record are inserted at the record's row index, so later ones
  // stand above earlier ones. Returns 1 when the recordset has no rows (also after
  // emptying the list), else 0 (also for no recordset). Errors of the recordset itself
  // (moving, the end test) reach the caller as com::Error.
  int FillFromRecordset(const qx::RecordsetPtr& recordset, const std::vector<std::string>& paths,
                        bool split_pairs, bool check_boxes, int check_column_1, int check_column_2,
                        bool append);

  // Grid lines on or off; full-row selection always.
  void SetGridLines(bool on);
  // A left-aligned column after the last; a width of -1 leaves the column's width unset
  // (and the column cannot hold check boxes). A set width grows to show the whole title.
  void AddColumn(const QString& title, int width);
  void AddColumnWidth(int column, int width);
  // Widens every column to show its values and its title whole; never narrows one.
  void GrowColumnsToContents();
  // Whether check boxes made from now on can be toggled by the user.
  void SetAutoCheck(bool on) { autoCheck = on; }
  void SetEmptyAsNull(bool on) { emptyAsNull = on; }
  // 1 when the index-th check box (in creation order) exists and is checked, else 0.
  int IsRowChecked(int index) const;

  // The owner's New, Edit and Delete commands. Each records the selected row and emits
  // its signal while the list is editable; a delete needs a selected row and a Yes to
  // "Are you sure to DELETE?", and does nothing while deleteLocked.
  int BeginNewEntry();
  int BeginModifyEntry();
  int ConfirmDeleteEntry();

  // The first selected row, -1 when none.
  int FirstSelectedRow() const;

  // Options, set by the owner.
  bool deleteLocked = false;  // the Delete key and ConfirmDeleteEntry do nothing
  bool zeroAsNull = false;    // a value "0" is shown as "NULL"
  bool editable = true;       // false: no list signal at all
  bool autoCheck = false;     // see SetAutoCheck
  bool emptyAsNull = true;    // an empty value is shown as "NULL" (see SetEmptyAsNull)

  // The row that the last click, new, modify or delete found selected.
  int selectedRow = -1;

 signals:
  // After a click: `selected` is 1 when a row is selected, else 0.
  void listSelect(int control_id, int selected);
  // After the delete confirmation, with the selected row.
  void listDelete(int control_id, int row);
  void listNew();
  // With the selected row, -1 when none.
  void listModify(int row);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnListClick();
  void OnListDblClick();
  void AddCheckBox(int row, int column, bool checked);
  bool IsRow(int row) const { return row >= 0 && row < rowCount(); }

  const int control_id_;
  std::vector<int> columnWidths;
  // Every check box in creation order; a box whose row went away reads as unchecked.
  std::vector<QPersistentModelIndex> checkBoxes;
  // The recordset of the last fill, held until the next fill.
  qx::RecordsetPtr recordset;
  // The release that ends a double click is no click of its own.
  bool in_double_click_ = false;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_DATA_LIST_CTRL_H_
