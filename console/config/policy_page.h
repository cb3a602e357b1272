// CProAlertSettings: the "Policy" page, the entry to the alert policy. For the profile
// chosen in its combo box a grid shows one row per status the profile's kind reports and
// one column per alert method: "*" on green where the method alerts for that status, "-"
// on white where it does not; the last row holds an "ALL" button per method, for every
// status at once. Opening a cell (double click on a status cell, the "ALL" button or a
// click on the last row) shows the column's method page in the modal sheet "Policy
// Setting"; the grid is read again when it closes.
//
// The method pages are widgets of this page. A page that becomes current asks for the
// selection (AlertPageActive, queued); this page answers with its posted selection, one
// value it owns, handed to the shown page by a queued call. User-interface thread only.
#ifndef QX_CONSOLE_CONFIG_POLICY_PAGE_H_
#define QX_CONSOLE_CONFIG_POLICY_PAGE_H_

#include <QComboBox>
#include <QStringList>
#include <QWidget>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/config/alert_method_page.h"
#include "console/core/grid_ctrl.h"
#include "console/core/my_sheet.h"

namespace console {

class CProAlertByEmail;
class CProAlertByIcq;
class CProAlertByHttp;
class CProAlertByProgram;
class CProNTMessager;
class CProSnmpTrap;

class CProAlertSettings : public QWidget {
  Q_OBJECT

 public:
  // Grid columns; a column's number is also its method page's number.
  enum Column {
    kColumnLabel = 0,
    kColumnEmail = 1,
    kColumnIcq = 2,
    kColumnSnmpTrap = 3,
    kColumnWindowsMessage = 4,
    kColumnHttpRequest = 5,
    kColumnCommandLine = 6,
  };
  static constexpr int kColumnCount = 7;
  // The label of the all-statuses row.
  static constexpr char kAllStatusesLabel[] = " ";

  explicit CProAlertSettings(QWidget* parent = nullptr);

  // The status words a profile of the service type `type_name` (compared without case)
  // gets alerts for, in the grid's order.
  static std::vector<std::string_view> StatusesOfType(std::string_view type_name);

  // Fills the combo with every profile and shows the first.
  void OnInitDialog();
  void OnPolicyProfileChange();
  // Shows the column's method page for the row's status (the last row: every status).
  void OpenPolicyCell(int row, int column);
  // A method page asks for the selection.
  void OnAlertPageActive();

  CGridCtrl* grid() const { return grid_; }
  QComboBox* profileCombo() const { return profiles_; }
  CMySheet* methodSheet() const { return sheet_; }
  // The method page of column `column` (1 to 6).
  CAlertMethodPage* methodPage(int column) const { return pages_[column]; }
  const AlertSelection& postedSelection() const { return posted_; }

 private:
  void BuildPolicyGrid();
  void FillPolicyGrid();
  void ShowMethodPage(int page);
  void BroadcastAlertSelection(const QString& label);

  QComboBox* profiles_;
  CGridCtrl* grid_;
  CMySheet* sheet_;
  QStringList statuses_;
  // Index by column; [0] is null.
  std::array<CAlertMethodPage*, kColumnCount> pages_{};
  int open_row_ = 0;
  int open_column_ = 0;
  AlertSelection posted_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_POLICY_PAGE_H_
