/*
 * Builds an alert page from a layout: a list of recipients beside one list per alert method, with
 * buttons that move a name between them. Adding or removing a name changes the alerts of the
 * current selection and then hands that selection to OnAlertSelect again. LoadLists fills the
 * method lists first, because the recipient list shows just those whom none of them holds. Rows
 * are identified by the name in column 0, and the lists by their control ids, which must differ
 * within a page.
 */
#include "console/config/recipient_method_pages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/codes.h"
#include "common/sql_text.h"
#include "console/core/console_globals.h"
#include "console/core/dialog_launcher.h"
#include "console/core/message_box.h"
#include "console/core/recipient_dialog.h"
#include "platform/com/error.h"

namespace console {

namespace {

// OnListSelect uses this id to tell the recipient list from the method lists, so no method in a
// layout may use it.
constexpr int kRecipientListId = 1014;
constexpr int kNameWidth = 80;
constexpr int kAddressWidth = 150;
constexpr int kEnabledWidth = 60;
constexpr int kMethodWidth = 180;

// The text of column 0 of the list's selected row; empty when none is selected.
std::string SelectedName(const CDataListCtrl* list) {
  const int row = list->FirstSelectedRow();
  // A table cell that was never filled has no item, hence the null check before its text is read.
  if (row < 0 || list->item(row, 0) == nullptr) return "";
  return list->item(row, 0)->text().toStdString();
}

CDataListCtrl* MakeList(int id) {
  auto* list = new CDataListCtrl(id);
  list->SetGridLines(true);
  list->SetEmptyAsNull(false);
  return list;
}

}  // namespace

CRecipientMethodPage::CRecipientMethodPage(const Layout& layout, QWidget* parent)
    : CAlertMethodPage(layout.title, parent),
      address_field_(layout.addressField),
      recipients_(MakeList(kRecipientListId)),
      new_recipient_(new QPushButton("New Recipient")),
      edit_(new QPushButton("Edit")),
      delete_(new QPushButton("Delete")) {
  recipients_->AddColumn("Name", kNameWidth);
  recipients_->AddColumn(layout.addressColumn, kAddressWidth);
  recipients_->AddColumn(layout.enabledColumn, kEnabledWidth);
  recipients_->setMinimumWidth(kNameWidth + kAddressWidth + kEnabledWidth + 4);

  auto* lists = new QGridLayout;
  int row = 0;
  // Each method takes one grid row: its two buttons in column 0, its list in column 1. The row
  // number advances only with the second widget, so both land on the same row.
  for (const Layout::Method& method : layout.methods) {
    MethodList entry{method.method, MakeList(method.list_id), new QPushButton(method.assign),
                     new QPushButton("<<")};
    entry.list->AddColumn(method.column, kMethodWidth);
    entry.list->deleteLocked = true;  // the Delete key deletes recipients, not entries
    entry.list->setMinimumWidth(kMethodWidth + 4);
    // Both buttons start disabled, since nothing is selected yet; OnListSelect turns them on.
    entry.assign->setEnabled(false);
    entry.remove->setEnabled(false);
    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(entry.assign);
    buttons->addWidget(entry.remove);
    buttons->addStretch(1);
    lists->addLayout(buttons, row, 0);
    lists->addWidget(entry.list, row++, 1);
    // The handlers keep the index, not a reference to the entry: this entry is local to the loop,
    // and methods_ may move its elements while it grows.
    const size_t index = methods_.size();
    // The result is applied after the call, so it has the last word on the buttons. A press with
    // no recipient selected gives 0 and turns them off.
    connect(entry.assign, &QPushButton::clicked, this,
            [this, index] { EnableRecipientButtons(AddToMethodList(index) == 1); });
    connect(entry.remove, &QPushButton::clicked, this, [this, index] {
      methods_[index].remove->setEnabled(RemoveFromMethodList(index) == 1);
    });
    connect(entry.list, &CDataListCtrl::listSelect, this, &CRecipientMethodPage::OnListSelect);
    connect(entry.list, &CDataListCtrl::listNew, this, &CRecipientMethodPage::OnNewRecipient);
    methods_.push_back(entry);
  }

  // Hidden but still wired: EnableRecipientButtons goes on switching them with the assign buttons,
  // so showing them again needs no other change.
  edit_->hide();
  delete_->hide();
  edit_->setEnabled(false);
  delete_->setEnabled(false);
  auto* columns = new QHBoxLayout;
  columns->addWidget(recipients_, 1);
  columns->addLayout(lists);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(new_recipient_);
  buttons->addWidget(edit_);
  buttons->addWidget(delete_);
  buttons->addStretch(1);
  // The widgets were made without a parent. Putting the layouts into this one, which is set on the
  // page, makes the page their owner, and it deletes them with itself.
  auto* page = new QVBoxLayout(this);
  page->addLayout(columns, 1);
  page->addLayout(buttons);

  connect(recipients_, &CDataListCtrl::listSelect, this, &CRecipientMethodPage::OnListSelect);
  connect(recipients_, &CDataListCtrl::listNew, this, &CRecipientMethodPage::OnNewRecipient);
  connect(recipients_, &CDataListCtrl::listDelete, this,
          [this](int /*control_id*/, int row) { OnDeleteRecipient(row); });
  // A double click on a recipient changes nothing here (listModify is not connected).
  connect(new_recipient_, &QPushButton::clicked, recipients_, &CDataListCtrl::BeginNewEntry);
  connect(edit_, &QPushButton::clicked, recipients_, &CDataListCtrl::BeginModifyEntry);
  connect(delete_, &QPushButton::clicked, recipients_, &CDataListCtrl::ConfirmDeleteEntry);
}

// The order is fixed: the method lists must hold their new rows before the filter is built from
// them. If the recipients cannot be read, the function ends early and leaves the recipient list
// and the buttons as they were.
void CRecipientMethodPage::LoadLists() {
  for (const MethodList& entry : methods_) FillMethodList(entry.list, entry.method, false);
  qx::RecordsetPtr recipients = Globals().alert_recipient.ReadRecipients("ALL");
  if (!recipients) return;  // the client showed why
  // Recipients with an address for this page that no method list holds yet.
  std::string filter = address_field_ + "<>''";
  // Each listed name adds one exclusion. With "Ann" in the first e-mail list, the filter becomes
  // AREMAIL<>'' and ARNAME<>'Ann'. A name in one list thus cannot be picked for another list of
  // the page.
  for (const MethodList& entry : methods_) {
    for (int row = 0; row < entry.list->rowCount(); ++row) {
      if (QTableWidgetItem* name = entry.list->item(row, 0))
        filter += " and ARNAME<>" + qx::QuoteSQL(name->text().toStdString());
    }
  }
  // Setting the filter and reading the rows can both throw. After the box the function still goes
  // on to disable the buttons.
  try {
    recipients->SetFilter(filter);
    // ARNAME has to stay first, because SelectedName and OnDeleteRecipient take the name from
    // column 0.
    recipients_->FillFromRecordset(recipients, {"ARNAME", address_field_, "ARENABLE"}, false, true,
                                   2, -1, false);
  } catch (const com::Error&) {
    ShowBox(this, kDataAccessError, QMessageBox::Critical);
  }
  EnableRecipientButtons(false);
  for (const MethodList& entry : methods_) entry.remove->setEnabled(false);
}

// A recipient can go to any method, so its selection switches all assign buttons. A row in a
// method list switches only the remove button beside that list. The value 0 means that nothing is
// selected.
void CRecipientMethodPage::OnListSelect(int control_id, int selected) {
  if (control_id == kRecipientListId) {
    EnableRecipientButtons(selected != 0);
    return;
  }
  for (const MethodList& entry : methods_)
    if (entry.list->controlId() == control_id) entry.remove->setEnabled(selected != 0);
}

void CRecipientMethodPage::EnableRecipientButtons(bool on) {
  edit_->setEnabled(on);
  delete_->setEnabled(on);
  for (const MethodList& entry : methods_) entry.assign->setEnabled(on);
}

int CRecipientMethodPage::AddToMethodList(size_t index) {
  // A copy of the text, so it stays valid for the log and the refresh even when the rows are
  // rebuilt.
  const std::string name = SelectedName(recipients_);
  if (name.empty()) return 0;
  const AlertSelection& selection = CurrentSelection();
  const std::string& method = methods_[index].method;
  // Any answer but 1 ends here: nothing is logged and the lists stay as they are.
  if (Globals().alerts.AddAlert(selection.profileNumber, selection.statusText, method, name) != 1)
    return 0;
  LogChange("Add new", method, name);
  OnAlertSelect(CurrentSelection());
  return 1;
}

// Mirrors AddToMethodList, but takes the name from the method's own list. The alert is named by
// profile number, status text, method and recipient, so the same recipient's entry under another
// method is a different one.
int CRecipientMethodPage::RemoveFromMethodList(size_t index) {
  const std::string name = SelectedName(methods_[index].list);
  if (name.empty()) return 0;
  const AlertSelection& selection = CurrentSelection();
  const std::string& method = methods_[index].method;
  if (Globals().alerts.RemoveAlert(selection.profileNumber, selection.statusText, method, name) !=
      1)
    return 0;
  LogChange("Delete", method, name);
  OnAlertSelect(CurrentSelection());
  return 1;
}

void CRecipientMethodPage::OnNewRecipient() {
  // The record is shared with OnDeleteRecipient and is cleared first, so that nothing of an
  // earlier recipient appears in the dialog.
  record_ = RecipientRecord();
  record_.rsRecipients = Globals().alert_recipient.ReadRecipients("ALL");
  // A dialog that ends with anything but 1 adds nothing. The page is refreshed only after
  // AddRecipient has succeeded too.
  if (RunRecipientDialog(1, record_, this) != 1) return;
  if (Globals().alert_recipient.AddRecipient(record_) == 1) OnSetActive();
}

void CRecipientMethodPage::OnDeleteRecipient(int row) {
  if (row < 0 || recipients_->item(row, 0) == nullptr) return;
  const std::string name = recipients_->item(row, 0)->text().toStdString();
  // The number that bears the name now: the list may be older than the table.
  if (FindRecipientNow(record_, name, this) != 1) {
    // When the name cannot be resolved to a number, nothing is deleted, but the page is refreshed
    // all the same, since its row may be out of date.
    OnSetActive();
    return;
  }
  // Deletes by the number just looked up, not by the name in the row. If this fails, the page is
  // not refreshed.
  if (Globals().alert_recipient.DeleteRecipient(std::to_string(record_.recipientId)) == 1)
    OnSetActive();
}

// --- The two pages ---

CProAlertByEmail::CProAlertByEmail(QWidget* parent)
    : CRecipientMethodPage({"Email",
                            "AREMAIL",
                            "Email",
                            "Enabled",
                            {{"TO", "Email: TO", "&TO>>", 1021},
                             {"CC", "Email: CC", "&CC>>", 1022},
                             {"BCC", "Email: BCC", "&BCC>>", 1023}}},
                           parent) {}

// A page with a single method. Its list id 1021 also occurs on the e-mail page, which does no
// harm, because OnListSelect compares ids only among the lists of its own page.
CProAlertByIcq::CProAlertByIcq(QWidget* parent)
    : CRecipientMethodPage(
          {"ICQ", "ARICQ", "ICQ Number", "Enable", {{"ICQ", "Alert By ICQ", "&TO>>", 1021}}},
          parent) {}

}  // namespace console
