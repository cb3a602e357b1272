#include "console/config/recipient_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "console/core/console_globals.h"
#include "console/core/dialog_launcher.h"
#include "console/core/message_box.h"
#include "console/core/recipient_dialog.h"
#include "platform/com/error.h"

namespace console {

namespace {

constexpr int kListId = 1006;
enum Column { kName = 0, kEmail = 1, kIcq = 2, kMobile = 3, kEnabled = 4 };

}  // namespace

CProRecipient::CProRecipient(QWidget* parent)
    : QWidget(parent),
      list_(new CDataListCtrl(kListId)),
      new_(new QPushButton("New")),
      edit_(new QPushButton("Edit")),
      delete_(new QPushButton("Delete")) {
  setWindowTitle("Recipient Settings");
  list_->SetGridLines(true);
  list_->SetEmptyAsNull(false);
  list_->AddColumn("Name", 100);
  list_->AddColumn("Email", 150);
  list_->AddColumn("ICQ", 150);
  list_->AddColumn("Mobile", 150);
  list_->AddColumn("Enabled", 60);
  new_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(new_);
  buttons->addWidget(edit_);
  buttons->addWidget(delete_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);

  connect(list_, &CDataListCtrl::listSelect, this,
          [this](int /*control_id*/, int selected) { EnableEntryButtons(selected != 0); });
  connect(list_, &CDataListCtrl::listNew, this, &CProRecipient::OnNewRecipient);
  connect(list_, &CDataListCtrl::listModify, this, &CProRecipient::OnModifyRecipient);
  connect(list_, &CDataListCtrl::listDelete, this,
          [this](int /*control_id*/, int row) { OnDeleteRecipient(row); });
  connect(new_, &QPushButton::clicked, list_, &CDataListCtrl::BeginNewEntry);
  connect(edit_, &QPushButton::clicked, list_, &CDataListCtrl::BeginModifyEntry);
  connect(delete_, &QPushButton::clicked, list_, &CDataListCtrl::ConfirmDeleteEntry);
  EnableEntryButtons(false);
}

void CProRecipient::OnInitDialog() {
  EnableEntryButtons(false);
  LoadRecipientList();
}

void CProRecipient::EnableEntryButtons(bool on) {
  edit_->setEnabled(on);
  delete_->setEnabled(on);
}

void CProRecipient::LoadRecipientList() {
  qx::RecordsetPtr recipients = Globals().alert_recipient.ReadRecipients("ALL");
  try {
    list_->FillFromRecordset(recipients, {"ARNAME", "AREMAIL", "ARICQ", "ARMOBILE", "ARENABLE"},
                             false, true, kEnabled, -1, false);
  } catch (const com::Error&) {
    ShowBox(this, kDataAccessError, QMessageBox::Critical);
  }
  EnableEntryButtons(false);  // the rows are new: none is selected
}

std::string CProRecipient::CellText(int row, int column) const {
  QTableWidgetItem* cell = list_->item(row, column);
  return cell != nullptr ? cell->text().toStdString() : "";
}

bool CProRecipient::FindCurrent(const std::string& name) {
  if (FindRecipientNow(record_, name, this) == 1) return true;
  LoadRecipientList();
  return false;
}

void CProRecipient::OnNewRecipient() {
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
  const std::string name = CellText(row, kName);
  if (!FindCurrent(name)) return;
  if (Globals().alert_recipient.DeleteRecipient(std::to_string(record_.recipientId)) != 1) return;
  Globals().system_log.LogSystemEvent("Delete Recipient :" + name);
  LoadRecipientList();
}

}  // namespace console
