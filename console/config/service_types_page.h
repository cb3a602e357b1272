// The "Service Types" page (CProServiceType) and its two dialogs: the list of the
// user-defined types (CServiceTypeListDlg, "User-defined Services Settings") and the
// dialog of one user-defined type (CUserServiceTypeDlg). The page switches every type on
// or off; the dialogs add, change and delete user-defined types. Every read and write
// goes through Globals().service_type and every change is written to the system log.
// Widgets of the user-interface thread.
#ifndef QX_CONSOLE_CONFIG_SERVICE_TYPES_PAGE_H_
#define QX_CONSOLE_CONFIG_SERVICE_TYPES_PAGE_H_

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "common/data/data_class.h"
#include "console/core/data_list_ctrl.h"

namespace console {

// One user-defined type: new (name editable) or change (name fixed). The caller sets
// the values, runs the dialog and reads them back after OK.
class CUserServiceTypeDlg : public QDialog {
  Q_OBJECT

 public:
  enum class Mode { kNew, kChange };

  explicit CUserServiceTypeDlg(QWidget* parent = nullptr);

  void SetValues(Mode mode, int port, const QString& name, bool enabled);
  int port() const { return port_; }
  const QString& name() const { return name_; }
  bool enabled() const { return enabled_; }

  // Enables the name edit for a new type, reads every type and shows the values.
  void OnInitDialog();
  // "Save": checks the port and the name (and for a new type that no type has the
  // name, in any case) and closes with OK.
  void OnSave();

  QLineEdit* portEdit() const { return port_edit_; }
  QLineEdit* nameEdit() const { return name_edit_; }
  QCheckBox* enableCheck() const { return enable_check_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // A plain box, then the edit's text selected and focused.
  void Refuse(const std::string& text, QLineEdit* edit);

  Mode mode_ = Mode::kNew;
  int port_ = -1;
  QString name_;
  bool enabled_ = true;
  qx::RecordsetPtr all_types_;
  QLineEdit* port_edit_;
  QLineEdit* name_edit_;
  QCheckBox* enable_check_;
  QPushButton* save_;
  QPushButton* cancel_;
};

// The list of one set of types ("USER": the user-defined ones) with New, Edit and
// Delete. It ends with OK when a type was added, changed or deleted, so that its owner
// reloads; "&Cancel" and Escape end it that way too.
class CServiceTypeListDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CServiceTypeListDlg(QWidget* parent = nullptr);

  void SetSet(const std::string& set) { set_ = set; }

  // Sets the dialog up for its set and loads the list.
  void OnInitDialog();
  // (Re)fills the list; 1, or 0 after an error box.
  int LoadServiceTypeList();

  CDataListCtrl* list() const { return list_; }
  QPushButton* newButton() const { return new_; }
  QPushButton* editButton() const { return edit_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  CUserServiceTypeDlg& typeDialog() { return type_dialog_; }

  // "&Cancel" and Escape.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool IsUserSet() const;
  void OnListSelect(int control_id, int selected);
  void OnListNew();
  void OnListModify(int row);
  void OnListDelete(int control_id, int row);
  // The Enter key: the states cannot have changed in this set; closes with OK.
  void OnOK();
  QString RowText(int row, int column) const;

  std::string set_ = "USER";
  bool changed_ = false;
  std::vector<int> loaded_states_;
  CDataListCtrl* list_;
  QPushButton* new_;
  QPushButton* edit_;
  QPushButton* delete_;
  QPushButton* save_;
  QPushButton* cancel_;
  CUserServiceTypeDlg type_dialog_;
};

class CProServiceType : public QWidget {
  Q_OBJECT

 public:
  explicit CProServiceType(QWidget* parent = nullptr);

  // (Re)fills the list from the port list; 1, or 0 after an error box.
  int LoadServiceTypePage();
  // "Save": writes the Enable changes since the load, one log entry per type changed.
  void OnSaveServiceTypes();
  // "User-Defined Services": runs the list dialog, reloading after OK.
  void OnUserDefinedServices();

  CDataListCtrl* list() const { return list_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* userDefinedButton() const { return user_defined_; }
  CServiceTypeListDlg& listDialog() { return list_dialog_; }

 private:
  CDataListCtrl* list_;
  QPushButton* save_;
  QPushButton* user_defined_;
  // Each row's Enable state as loaded or last saved, in list order.
  std::vector<int> saved_states_;
  CServiceTypeListDlg list_dialog_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_SERVICE_TYPES_PAGE_H_
