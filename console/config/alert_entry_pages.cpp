/*
 * Lets the user add, change and delete the text entries of one alert method. The base class does
 * the work, and its subclasses supply the columns, the input dialog and the way to reload. A list
 * signal leads to a handler, which gets a value, writes it to the alert store for the shared
 * selection and, only on a result of 1, logs the change and reloads. An entry is known by its text
 * alone, so changing or deleting one depends on EntryText rebuilding the stored value exactly from
 * the row's cells.
 */
#include "console/config/alert_entry_pages.h"

#include "console/core/console_globals.h"
#include "console/core/dialog_launcher.h"

namespace console {

namespace {

constexpr int kEntryListId = 1026;
constexpr int kMinimumWidth = 600;
constexpr int kMinimumHeight = 300;

}  // namespace

// buttons_ is built from list_, so list_ must stay declared before it in the class: members are
// initialized in declaration order.
CAlertEntryPage::CAlertEntryPage(const QString& title, std::string method, bool split_pairs,
                                 QWidget* parent)
    : CAlertMethodPage(title, parent),
      method_(std::move(method)),
      split_pairs_(split_pairs),
      list_(new CDataListCtrl(kEntryListId)),
      buttons_(LayOutListWithButtons(this, list_)) {
  list_->SetGridLines(true);
  list_->SetEmptyAsNull(false);
  setMinimumSize(kMinimumWidth, kMinimumHeight);  // the widest list's columns in full
  connect(list_, &CDataListCtrl::listNew, this, &CAlertEntryPage::OnNewMethodEntry);
  connect(list_, &CDataListCtrl::listModify, this, &CAlertEntryPage::OnModifyMethodEntry);
  connect(list_, &CDataListCtrl::listDelete, this,
          [this](int /*control_id*/, int row) { OnDeleteMethodEntry(row); });
}

void CAlertEntryPage::LoadLists() {
  FillMethodList(list_, method_, split_pairs_);
  buttons_.EnableEntryButtons(false);  // the rows are new: none is selected
}

std::string CAlertEntryPage::EntryText(int row) const {
  // A row outside the list, or one without a first cell, gives an empty text, which the modify and
  // delete handlers take as nothing to do.
  if (row < 0 || row >= list_->rowCount() || list_->item(row, 0) == nullptr) return "";
  std::string text = list_->item(row, 0)->text().toStdString();
  // Cells "run.exe" and "-q" give "run.exe+-q"; with an empty second cell the value is "run.exe",
  // without a "+" at its end.
  if (split_pairs_ && list_->item(row, 1) != nullptr && !list_->item(row, 1)->text().isEmpty())
    text += "+" + list_->item(row, 1)->text().toStdString();
  return text;
}

void CAlertEntryPage::OnNewMethodEntry() {
  std::string value;
  if (AskValue(1, value) != 1) return;
  // In all-statuses mode the status text is the whole comma-joined list, and it is passed on as it
  // stands.
  const AlertSelection& selection = CurrentSelection();
  if (Globals().alerts.AddAlert(selection.profileNumber, selection.statusText, method_, value) != 1)
    return;
  LogChange("Add new", method_, value);
  // Reached only after a successful add, so a cancelled or refused entry leaves CProNTMessager's
  // proposal in place for the next try.
  OnEntryAdded();
  Reload();
}

void CAlertEntryPage::OnModifyMethodEntry(int row) {
  const std::string old_value = EntryText(row);
  if (old_value.empty()) return;
  // The dialog edits a copy, because ModifyAlert needs the old text as well to tell which entry to
  // change.
  std::string value = old_value;
  if (AskValue(0, value) != 1) return;
  const AlertSelection& selection = CurrentSelection();
  if (Globals().alerts.ModifyAlert(selection.profileNumber, selection.statusText, method_,
                                   old_value, value) != 1)
    return;
  LogChange("Modify", method_, value);
  Reload();
}

void CAlertEntryPage::OnDeleteMethodEntry(int row) {
  const std::string value = EntryText(row);
  if (value.empty()) return;
  const AlertSelection& selection = CurrentSelection();
  // Any result but 1 ends here: nothing is logged and the list keeps its rows.
  if (Globals().alerts.RemoveAlert(selection.profileNumber, selection.statusText, method_, value) !=
      1)
    return;
  LogChange("Delete", method_, value);
  Reload();
}

// --- URL and program pages ---

CProgramUrlPage::CProgramUrlPage(const QString& title, std::string method, int dialog_mode,
                                 QWidget* parent)
    : CAlertEntryPage(title, std::move(method), true, parent), dialog_mode_(dialog_mode) {}

// The launcher's result is handed on unchanged, so it must be 1 for a saved value, the number the
// handlers compare with.
int CProgramUrlPage::AskValue(int new_entry, std::string& value) {
  return RunInputDialog(new_entry, value, dialog_mode_, this);
}

CProAlertByHttp::CProAlertByHttp(QWidget* parent)
    : CProgramUrlPage("HTTP Request", "HTTP", CProgramUrlDlg::kHttp, parent) {
  // The column order matters: EntryText takes column 0 as the location and column 1 as the
  // parameters.
  entryList()->AddColumn("HTTP URL", 400);
  entryList()->AddColumn("Parameters", 160);
}

CProAlertByProgram::CProAlertByProgram(QWidget* parent)
    : CProgramUrlPage("Command-line", "PROGRAM", CProgramUrlDlg::kCommandLine, parent) {
  entryList()->AddColumn("Command Line", 400);
  entryList()->AddColumn("Parameters", 160);
}

// --- Host pages ---

CAddressPage::CAddressPage(const QString& title, std::string method, int dialog_mode,
                           QWidget* parent)
    : CAlertEntryPage(title, std::move(method), false, parent), dialog_(dialog_mode, this) {}

int CAddressPage::AskValue(int new_entry, std::string& value) {
  // The dialog object outlives the call, so its address is set before each run; otherwise the text
  // of the previous run would show.
  dialog_.address = new_entry != 0 ? NewAddress() : value;
  // On any result but 1 the caller's `value` stays untouched.
  if (dialog_.Run() != 1) return 0;
  value = dialog_.address;
  return 1;
}

CProNTMessager::CProNTMessager(QWidget* parent)
    : CAddressPage("Windows Message", "NTMESSAGE", CAddressDlg::kWindowsPopup, parent) {
  entryList()->AddColumn("Remote Client", 500);
}

std::string CProNTMessager::NewAddress() {
  // After the first successful add preset_ is false and new entries start empty, until
  // OnInitDialog sets it again.
  return preset_ ? Globals().system_util.GetSelfIP() : "";
}

CProSnmpTrap::CProSnmpTrap(QWidget* parent)
    : CAddressPage("SNMP Trap", "SNMPTRAP", CAddressDlg::kSnmpTrap, parent) {
  entryList()->AddColumn("SNMP Manager Address", 400);
}

}  // namespace console
