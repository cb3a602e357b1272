/*
 * Lets the user enter or edit one alert recipient and checks the values before they reach the
 * caller's record. The constructor fills the fields, and accept runs the checks in turn, stopping
 * at the first failure with a message and the focus on the field concerned. Only when all have
 * passed are the values copied into the record and the dialog closed; storing them is left to the
 * caller. FindRecipientNow reads the list again to look up a recipient by name.
 */
#include "console/core/recipient_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <string_view>

#include "common/sql_text.h"
#include "console/core/console_globals.h"
#include "console/core/data_util.h"
#include "console/core/message_box.h"

namespace console {

namespace {

// Recipient values reach mail headers; names are joined by "," in the alert lists.
bool HoldsLineBreak(std::string_view text) {
  // The explicit length of 3 makes the NUL character part of the set; built from the bare literal,
  // the view would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string TextOf(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

// Lays out the fields and fills them for one of two cases. A new recipient starts empty and
// enabled, with the focus on the name. An existing one shows its stored values, and its name is
// locked, so the focus starts on the email address.
CRecipientDlg::CRecipientDlg(int new_recipient, RecipientRecord& record, QWidget* parent)
    : QDialog(parent),
      new_(new_recipient != 0),
      record_(record),
      name_(new QLineEdit),
      email_(new QLineEdit),
      icq_(new QLineEdit),
      mobile_(new QLineEdit),
      enable_(new QCheckBox("Enable")),
      save_(new QPushButton("Save")),
      cancel_(new QPushButton("Cancel")) {
  setWindowTitle("Alert Recipient Settings");
  auto* fields = new QGridLayout;
  const std::pair<const char*, QLineEdit*> rows[] = {{"Recipient Name", name_},
                                                     {"Email Address", email_},
                                                     {"ICQ Number", icq_},
                                                     {"Mobile", mobile_}};
  int row = 0;
  for (const auto& [label, edit] : rows) {
    fields->addWidget(new QLabel(label), row, 0);
    // The row advances only here, so label and field share one. After the four pairs it is 4, the
    // row of the Enable box.
    fields->addWidget(edit, row++, 1);
  }
  fields->addWidget(enable_, row, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(save_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  setMinimumWidth(380);
  save_->setDefault(true);
  connect(save_, &QPushButton::clicked, this, &CRecipientDlg::accept);
  connect(cancel_, &QPushButton::clicked, this, &CRecipientDlg::reject);

  name_->setEnabled(new_);
  if (new_) {
    enable_->setChecked(true);
    name_->setFocus();
  } else {
    name_->setText(QString::fromStdString(record_.name));
    email_->setText(QString::fromStdString(record_.email));
    icq_->setText(QString::fromStdString(record_.icq));
    mobile_->setText(QString::fromStdString(record_.mobile));
    enable_->setChecked(record_.enabled != 0);
    email_->setFocus();
  }
}

// The dialog stays open because the caller returns without reaching QDialog::accept. The field's
// text is selected so that typing replaces it.
bool CRecipientDlg::Refuse(const char* message, QLineEdit* field) {
  ShowMessage(message, this, kInformationMessage);
  field->setFocus();
  field->selectAll();
  return false;
}

// Filters the recordset by name; if a row is left, the name is taken. Without a recordset no check
// is possible and the name counts as free. The filter stays set afterwards, and accept clears it
// once the name has passed.
bool CRecipientDlg::NameExists(const std::string& name) {
  if (!record_.rsRecipients) return false;
  try {
    record_.rsRecipients->SetFilter("ARNAME=" + qx::QuoteSQL(name));
    return !record_.rsRecipients->IsEof();
  } catch (const com::Error&) {
    ShowDataAccessError();
    return true;  // unchecked: not saved
  }
}

// Replaces the standard accept, so Save closes the dialog only through the last line. The checks
// on the text come first, and the lookup in the recordset runs only after they have passed.
void CRecipientDlg::accept() {
  const std::string name = TextOf(name_);
  const std::string email = TextOf(email_);
  const std::string icq = TextOf(icq_);
  const std::string mobile = TextOf(mobile_);
  if (name.empty()) {
    Refuse("Please input Recipient Name.", name_);
    return;
  }
  if (name.find(',') != std::string::npos) {
    Refuse("A Recipient Name cannot contain a comma.", name_);
    return;
  }
  for (QLineEdit* field : {name_, email_, icq_, mobile_}) {
    if (HoldsLineBreak(TextOf(field))) {
      Refuse("Recipient values cannot contain line breaks.", field);
      return;
    }
  }
  // One way to reach the recipient is enough, so the two checks below skip an empty email or ICQ
  // number.
  if (email.empty() && icq.empty() && mobile.empty()) {
    Refuse("Please input Email or ICQ Number or Mobile", email_);
    return;
  }
  if (!email.empty() && Globals().system_util.CheckEmail(email) != 1) {
    Refuse("Please input a valid Email Address.", email_);
    return;
  }
  if (!icq.empty() && TextToLong(icq) <= 0) {
    Refuse("Please input ICQ Number.", icq_);
    return;
  }
  // Only a new name is looked up; an existing recipient would find its own row.
  if (new_ && NameExists(name)) {
    Refuse("This Recipient Name is existed, please input another one.", name_);
    return;
  }
  if (new_ && record_.rsRecipients) {
    try {
      record_.rsRecipients->SetFilter("");
    } catch (const com::Error&) {
      // The list is read anew before its next use.
    }
  }
  // Written only after every check, so a refused or cancelled dialog leaves the record as it was.
  record_.name = name;
  record_.email = email;
  record_.icq = icq;
  record_.enabled = enable_->isChecked() ? 1 : 0;
  record_.mobile = mobile;
  QDialog::accept();
}

// Returns 1 when the recipient is found in the freshly read list, else 0. A failed read returns 0
// without a message from here, while a missing recipient is reported to the user.
int FindRecipientNow(RecipientRecord& record, const std::string& name, QWidget* owner) {
  CAlertRecipientClient& client = Globals().alert_recipient;
  if (!client.ReadRecipients("ALL")) return 0;
  if (client.FindRecipients(record, name) == 1) return 1;
  ShowMessage("The recipient \"" + name + "\" does not exist any more.", owner,
              kInformationMessage);
  return 0;
}

}  // namespace console
