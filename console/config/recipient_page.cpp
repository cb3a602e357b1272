/*
 * Fills a list with the alert recipients and turns the list's signals into changes of the stored
 * table. Changing or deleting first looks the row's name up again through FindCurrent, which puts
 * the recipient's number into the shared record_. A change the client accepts is logged and the
 * list refilled, while a step that fails or is cancelled ends the handler before anything is
 * logged.
 */
#include "console/config/recipient_page.h"

#include "console/core/console_globals.h"
#include "console/core/dialog_launcher.h"
#include "console/core/message_box.h"
#include "console/core/recipient_dialog.h"
#include "platform/com/error.h"

namespace console {

namespace {

constexpr int kListId = 1006;
// The order follows the AddColumn calls and the field names given to FillFromRecordset, so a new
// column has to go into all three places.
enum Column { kName = 0, kEmail = 1, kIcq = 2, kMobile = 3, kEnabled = 4 };

}  // namespace

CProRecipient::CProRecipient(QWidget* parent)
    : QWidget(parent),
      list_(new CDataListCtrl(kListId)),
      buttons_(LayOutListWithButtons(this, list_)) {
  setWindowTitle("Recipient Settings");
  list_->SetGridLines(true);
  list_->SetEmptyAsNull(false);
  list_->AddColumn("Name", 100);
  list_->AddColumn("Email", 150);
  list_->AddColumn("ICQ", 150);
  list_->AddColumn("Mobile", 150);
  list_->AddColumn("Enabled", 60);
  connect(list_, &CDataListCtrl::listNew, this, &CProRecipient::OnNewRecipient);
  connect(list_, &CDataListCtrl::listModify, this, &CProRecipient::OnModifyRecipient);
  connect(list_, &CDataListCtrl::listDelete, this,
          [this](int /*control_id*/, int row) { OnDeleteRecipient(row); });
}

void CProRecipient::OnInitDialog() {
  buttons_.EnableEntryButtons(false);
  LoadRecipientList();
}

void CProRecipient::LoadRecipientList() {
  qx::RecordsetPtr recipients = Globals().alert_recipient.ReadRecipients("ALL");
  try {
    list_->FillFromRecordset(recipients, {"ARNAME", "AREMAIL", "ARICQ", "ARMOBILE", "ARENABLE"},
                             false, true, kEnabled, -1, false);
  } catch (const com::Error&) {
    ShowBox(this, kDataAccessError, QMessageBox::Critical);
  }
  buttons_.EnableEntryButtons(false);  // the rows are new: none is selected
}

std::string CProRecipient::CellText(int row, int column) const {
  QTableWidgetItem* cell = list_->item(row, column);
  return cell != nullptr ? cell->text().toStdString() : "";
}

// A row can be older than the table, so the name is checked before it is used. After false the
// list has been refilled and the caller's row index may point to another recipient, so the callers
// return at once.
bool CProRecipient::FindCurrent(const std::string& name) {
  if (FindRecipientNow(record_, name, this) == 1) return true;
  LoadRecipientList();
  return false;
}

void CProRecipient::OnNewRecipient() {
  // A fresh record keeps the values of the last edited recipient out of the new entry.
  record_ = RecipientRecord();
  record_.rsRecipients = Globals().alert_recipient.ReadRecipients("ALL");
  if (RunRecipientDialog(1, record_, this) != 1) return;
  if (Globals().alert_recipient.AddRecipient(record_) != 1) return;
  Globals().system_log.LogSystemEvent("Add New Recipient :" + record_.name);
  LoadRecipientList();
}

void CProRecipient::OnModifyRecipient(int row) {
  if (row < 0 || row >= list_->rowCount()) return;
  record_ = RecipientRecord();
  record_.name = CellText(row, kName);
  record_.email = CellText(row, kEmail);
  record_.icq = CellText(row, kIcq);
  record_.mobile = CellText(row, kMobile);
  if (!FindCurrent(record_.name)) return;
  if (RunRecipientDialog(0, record_, this) != 1) return;
  if (Globals().alert_recipient.ModifyRecipient(record_) != 1) return;
  Globals().system_log.LogSystemEvent("Modify Recipient :" + record_.name);
  LoadRecipientList();
}

void CProRecipient::OnDeleteRecipient(int row) {
  if (row < 0 || row >= list_->rowCount()) return;
  // The row gives the name alone; the delete itself goes by recipientId, which FindCurrent has to
  // set first.
  const std::string name = CellText(row, kName);
  if (!FindCurrent(name)) return;
  if (Globals().alert_recipient.DeleteRecipient(std::to_string(record_.recipientId)) != 1) return;
  Globals().system_log.LogSystemEvent("Delete Recipient :" + name);
  LoadRecipientList();
}

}  // namespace console
