/*
 * Builds three nested widgets: the page owns the list dialog, which owns the entry dialog, and
 * both dialogs are reused from run to run. SetSet and SetValues therefore come before exec(),
 * because showing a dialog loads it from the stored values. An accepted entry is written at once
 * by the list dialog, which logs it, marks itself changed and refills its list; its OK result then
 * makes the page reload. The page's own Save compares the boxes with saved_states_ and writes the
 * rows that differ.
 */
#include "console/config/service_types_page.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QVBoxLayout>

#include "common/codes.h"
#include "common/name_text.h"
#include "common/sql_text.h"
#include "console/core/console_globals.h"
#include "console/core/data_util.h"
#include "console/core/message_box.h"
#include "platform/com/error.h"

namespace console {
namespace {

constexpr int kPageListId = 1006;
constexpr int kDialogListId = 1026;
// IsUserSet compares this without regard to case; LoadServiceTypeList passes the client "User" in
// its place.
constexpr char kUserSet[] = "USER";

void ShowPlain(QWidget* owner, const std::string& text) {
  ShowBox(owner, text, QMessageBox::NoIcon);
}

// The Enable state of every row, in list order.
std::vector<int> CheckStates(const CDataListCtrl& list) {
  std::vector<int> states;
  for (int row = 0; row < list.rowCount(); ++row) states.push_back(list.IsRowChecked(row));
  return states;
}

}  // namespace

// Save is the default button, so Enter in one of the edits runs OnSave.
CUserServiceTypeDlg::CUserServiceTypeDlg(QWidget* parent)
    : QDialog(parent),
      port_edit_(new QLineEdit),
      name_edit_(new QLineEdit),
      enable_check_(new QCheckBox("Enable")),
      save_(new QPushButton("Save")),
      cancel_(new QPushButton("Cancel")) {
  setWindowTitle("User-defined Service");
  save_->setDefault(true);
  auto* fields = new QFormLayout;
  fields->addRow("Service Type", name_edit_);
  fields->addRow("Port", port_edit_);
  fields->addRow("", enable_check_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(save_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  setMinimumWidth(320);
  connect(save_, &QPushButton::clicked, this, &CUserServiceTypeDlg::OnSave);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Only stores the values; the edits take them over in OnInitDialog when the dialog is shown.
void CUserServiceTypeDlg::SetValues(Mode mode, int port, const QString& name, bool enabled) {
  mode_ = mode;
  port_ = port;
  name_ = name;
  enabled_ = enabled;
}

void CUserServiceTypeDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show event comes from the window system, for example when a minimized window is
  // restored. Loading again then would overwrite what the user has typed.
  if (!event->spontaneous()) OnInitDialog();
}

void CUserServiceTypeDlg::OnInitDialog() {
  // A change is written with the old port and a single name, so there is no way to pass a new name
  // beside the old one; the edit is locked for that reason.
  name_edit_->setEnabled(mode_ == Mode::kNew);
  // Read at each show, so that the name test in OnSave also knows the types added since the last
  // run. The result may be null, and OnSave then skips the test.
  all_types_ = Globals().service_type.ReadServiceTypes("ALL");
  port_edit_->setText(QString::number(port_));
  name_edit_->setText(name_);
  enable_check_->setChecked(enabled_);
  (mode_ == Mode::kNew ? name_edit_ : port_edit_)->setFocus();
}

void CUserServiceTypeDlg::Refuse(const std::string& text, QLineEdit* edit) {
  ShowPlain(this, text);
  edit->selectAll();
  edit->setFocus();
}

void CUserServiceTypeDlg::OnSave() {
  bool whole = false;
  // Blanks around the number are accepted, so " 80 " gives 80. An empty text, "80a" or a number
  // beyond the int range leaves whole false; "0" and "-1" convert and are refused by the test for
  // port_ <= 0. A new entry starts with -1, so the user has to replace it.
  const int port = port_edit_->text().trimmed().toInt(&whole);
  if (!whole) return Refuse("Please enter a whole number.", port_edit_);
  // The members are overwritten before the remaining checks, so after a refusal and Cancel they
  // hold the refused input. Callers may read them only when exec() returned Accepted.
  port_ = port;
  name_ = name_edit_->text();
  enabled_ = enable_check_->isChecked();
  if (port_ <= 0) return Refuse("Please input availd Port", port_edit_);
  if (name_.isEmpty()) return Refuse("Please input Service Name.", name_edit_);
  if (qx::HasControlCharacter(name_.toStdString()))
    return Refuse(qx::InvalidNameMessage(name_.toStdString()), name_edit_);
  // Only a new name is tested: in a change the type's own stored name would be found and refused
  // as taken.
  if (mode_ == Mode::kNew && all_types_) {
    // The list's filter compares texts without regard to case.
    try {
      all_types_->SetFilter("STSERV = " + qx::QuoteSQL(name_.toStdString()));
      const bool taken = !all_types_->IsEof();
      // The filter is cleared before the result is used, because a refused dialog stays open and
      // the next Save searches the same recordset.
      all_types_->SetFilter("");
      if (taken) {
        return Refuse(
            "The profile name:" + name_.toStdString() + " is existed.Please use another one.",
            name_edit_);
      }
    } catch (const com::Error&) {
      // The data layer's own name test still refuses a name that is taken.
    }
  }
  accept();
}

// type_dialog_ is a member that also has this dialog as its Qt parent. That works because members
// are destroyed before the QDialog base deletes its children, and the entry dialog leaves the
// child list as it goes.
CServiceTypeListDlg::CServiceTypeListDlg(QWidget* parent)
    : QDialog(parent),
      list_(new CDataListCtrl(kDialogListId)),
      new_(new QPushButton("&New")),
      edit_(new QPushButton("&Edit")),
      delete_(new QPushButton("Delete")),
      save_(new QPushButton("&Save")),
      cancel_(new QPushButton("&Cancel")),
      type_dialog_(this) {
  list_->SetGridLines(true);
  list_->AddColumn("Service Type", 150);
  list_->AddColumn("Port", 70);
  list_->AddColumn("Enable", 60);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(new_);
  buttons->addWidget(edit_);
  // "&Save" and "Delete" share one place; a set shows one of them.
  buttons->addWidget(delete_);
  buttons->addWidget(save_);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  resize(420, 300);

  // Without this QDialog could let Enter press whichever button has the focus; keyPressEvent gives
  // the key one fixed meaning instead.
  for (QPushButton* button : {new_, edit_, delete_, save_, cancel_}) button->setAutoDefault(false);
  connect(new_, &QPushButton::clicked, list_, &CDataListCtrl::BeginNewEntry);
  connect(edit_, &QPushButton::clicked, list_, &CDataListCtrl::BeginModifyEntry);
  connect(delete_, &QPushButton::clicked, list_, &CDataListCtrl::ConfirmDeleteEntry);
  connect(save_, &QPushButton::clicked, this, &CServiceTypeListDlg::OnOK);
  connect(cancel_, &QPushButton::clicked, this, &CServiceTypeListDlg::reject);
  connect(list_, &CDataListCtrl::listSelect, this, &CServiceTypeListDlg::OnListSelect);
  connect(list_, &CDataListCtrl::listNew, this, &CServiceTypeListDlg::OnListNew);
  connect(list_, &CDataListCtrl::listModify, this, &CServiceTypeListDlg::OnListModify);
  connect(list_, &CDataListCtrl::listDelete, this, &CServiceTypeListDlg::OnListDelete);
}

bool CServiceTypeListDlg::IsUserSet() const { return qx::EqualsNoCase(set_, kUserSet); }

void CServiceTypeListDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) OnInitDialog();
}

void CServiceTypeListDlg::OnInitDialog() {
  // The dialog object is reused, so a mark left from an earlier run would make a run without
  // changes end with OK.
  changed_ = false;
  list_->SetAutoCheck(false);
  list_->editable = true;
  if (IsUserSet()) {
    setWindowTitle("User-defined Services Settings");
    save_->hide();
    delete_->show();
  }
  LoadServiceTypeList();
}

int CServiceTypeListDlg::LoadServiceTypeList() {
  // Refilling drops the selection, so both buttons stay off until OnListSelect reports a selected
  // row. Setting them before the read covers the failure returns too.
  edit_->setEnabled(false);
  delete_->setEnabled(false);
  loaded_states_.clear();
  const std::string kind = IsUserSet() ? "User" : set_;
  qx::RecordsetPtr types = Globals().service_type.ReadServiceTypes(kind);
  if (!types) {
    list_->setRowCount(0);
    return 0;  // the client showed its error
  }
  try {
    list_->FillFromRecordset(types, {"STSERV", "STPORT", "STENABLE"}, false, true, 2, -1, false);
  } catch (const com::Error& error) {
    ShowBox(this, error.what(), QMessageBox::Critical);
    return 0;
  }
  loaded_states_ = CheckStates(*list_);
  return 1;
}

QString CServiceTypeListDlg::RowText(int row, int column) const {
  const QTableWidgetItem* cell = list_->item(row, column);
  return cell == nullptr ? QString() : cell->text();
}

void CServiceTypeListDlg::OnListSelect(int /*control_id*/, int selected) {
  edit_->setEnabled(selected != 0);
  delete_->setEnabled(selected != 0);
}

void CServiceTypeListDlg::OnListNew() {
  type_dialog_.SetValues(CUserServiceTypeDlg::Mode::kNew, -1, "", true);
  if (type_dialog_.exec() != QDialog::Accepted) return;
  const std::string name = type_dialog_.name().toStdString();
  if (Globals().service_type.AddUserServiceType(std::to_string(type_dialog_.port()), name,
                                                type_dialog_.enabled() ? 1 : 0) != 1)
    return;
  changed_ = true;
  Globals().system_log.LogSystemEvent("Add New Service Type:" + name);
  LoadServiceTypeList();
}

void CServiceTypeListDlg::OnListModify(int row) {
  if (row < 0 || row >= list_->rowCount()) return;
  // The stored port is kept because the client needs it beside the new one: moving a type from
  // 8080 to 8081 sends "8080" and "8081". It has to be read before the reload replaces the rows.
  const std::string old_port = RowText(row, 1).toStdString();
  type_dialog_.SetValues(CUserServiceTypeDlg::Mode::kChange, TextToLong(old_port), RowText(row, 0),
                         list_->IsRowChecked(row) != 0);
  if (type_dialog_.exec() != QDialog::Accepted) return;
  const std::string name = type_dialog_.name().toStdString();
  if (Globals().service_type.ModifyUserServiceType(old_port, std::to_string(type_dialog_.port()),
                                                   name, type_dialog_.enabled() ? 1 : 0) != 1)
    return;
  changed_ = true;
  Globals().system_log.LogSystemEvent("Modify Service Type:" + name);
  LoadServiceTypeList();
}

void CServiceTypeListDlg::OnListDelete(int /*control_id*/, int row) {
  if (row < 0 || row >= list_->rowCount()) return;
  const std::string name = RowText(row, 0).toStdString();
  // A refused removal leaves the list and changed_ as they were; the message is shown here and
  // nothing is logged.
  if (Globals().service_type.RemoveUserServiceType(RowText(row, 1).toStdString(), name) != 1) {
    ShowPlain(this, "This Service Type is in using or delete failed");
    return;
  }
  changed_ = true;
  Globals().system_log.LogSystemEvent("Delete Service Type:" + name);
  LoadServiceTypeList();
}

void CServiceTypeListDlg::OnOK() {
  // The boxes of this set cannot be toggled, so nothing is left to write.
  accept();
}

void CServiceTypeListDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OnOK();
    return;
  }
  // Escape goes on to QDialog, which calls the virtual reject() and so reaches the override below.
  QDialog::keyPressEvent(event);
}

// Each entry was already written when its own dialog closed, so Cancel undoes nothing. Ending with
// OK after a change tells the page to reload; the qualified QDialog::reject() keeps the call from
// coming back here.
void CServiceTypeListDlg::reject() {
  if (IsUserSet() && changed_)
    accept();
  else
    QDialog::reject();
}

CProServiceType::CProServiceType(QWidget* parent)
    : QWidget(parent),
      list_(new CDataListCtrl(kPageListId)),
      save_(new QPushButton("Save")),
      user_defined_(new QPushButton("User-Defined Services")),
      list_dialog_(this) {
  setWindowTitle("Service Types");
  list_->SetGridLines(true);
  list_->AddColumn("App Type", 140);
  list_->AddColumn("Service Type", 250);
  list_->AddColumn("Port", 150);
  list_->AddColumn("Enable", 60);
  list_->editable = false;
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(user_defined_);
  buttons->addStretch(1);
  buttons->addWidget(save_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  connect(save_, &QPushButton::clicked, this, &CProServiceType::OnSaveServiceTypes);
  connect(user_defined_, &QPushButton::clicked, this, &CProServiceType::OnUserDefinedServices);
  LoadServiceTypePage();
}

int CProServiceType::LoadServiceTypePage() {
  list_->SetEmptyAsNull(true);
  // Cleared before the read, so that after a failed load no state of the old rows is left to
  // compare with; the loop in OnSaveServiceTypes then has no row to visit.
  saved_states_.clear();
  list_->SetAutoCheck(true);
  qx::RecordsetPtr types = Globals().service_type.GetServiceTypePort();
  if (!types) {
    list_->setRowCount(0);
    return 0;  // the client showed its error
  }
  try {
    list_->FillFromRecordset(types, {"AppType", "Type", "Port", "Enable"}, false, true, 3, -1,
                             false);
  } catch (const com::Error& error) {
    ShowBox(this, error.what(), QMessageBox::Critical);
    return 0;
  }
  saved_states_ = CheckStates(*list_);
  return 1;
}

// Example: with saved states 1, 0, 1 and boxes 1, 1, 1 only the middle row is written, with state
// 1. A refused row does not stop the loop; its name joins the list for the closing message.
void CProServiceType::OnSaveServiceTypes() {
  std::string failed;
  for (int row = 0; row < list_->rowCount() && row < static_cast<int>(saved_states_.size());
       ++row) {
    const int state = list_->IsRowChecked(row);
    if (state == saved_states_[row]) continue;
    const std::string type = list_->item(row, 1) ? list_->item(row, 1)->text().toStdString() : "";
    const std::string port = list_->item(row, 2) ? list_->item(row, 2)->text().toStdString() : "";
    if (Globals().service_type.SetServiceTypeEnabled(port, type, state) == 1) {
      // Updated only after a successful write: a second Save skips this row, while a refused row
      // still differs and is tried again.
      saved_states_[row] = state;
      Globals().system_log.LogSystemEvent(type + (state ? " turn on." : " turn off."));
    } else {
      failed += (failed.empty() ? "" : ", ") + type;
    }
  }
  ShowPlain(this, failed.empty() ? "Changes saved successful!"
                                 : "These service types could not be changed: " + failed + ".");
}

void CProServiceType::OnUserDefinedServices() {
  list_dialog_.SetSet(kUserSet);
  // Any result but OK means that no user-defined type was changed, so the page keeps its rows and
  // the boxes not yet saved.
  if (list_dialog_.exec() == QDialog::Accepted) LoadServiceTypePage();
}

}  // namespace console
