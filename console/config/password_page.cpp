/*
 * Builds the password form and carries out the change. OnInitDialog sets the account name and
 * empties the entries; OnSavePassword then checks them in order, asks the user client for the
 * change, and logs and reports it when it succeeds. A refused or failed attempt ends early with
 * its own message and leaves the entries as typed.
 */
#include "console/config/password_page.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <string>

#include "console/core/account_clients.h"
#include "console/core/console_globals.h"
#include "console/core/message_box.h"

namespace console {
namespace {

// Longest password the account takes, in characters.
constexpr qsizetype kMaxPasswordCharacters = 16;

QLineEdit* PasswordEdit() {
  auto* edit = new QLineEdit;
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// The length is counted in Unicode code points, not in QString's UTF-16 units, so a character
// outside the basic plane counts once: 16 such characters fill 32 units and still pass, while 17
// characters of any kind are refused.
bool EmptyOrTooLong(const QString& password) {
  return password.isEmpty() || password.toUcs4().size() > kMaxPasswordCharacters;
}

}  // namespace

CProPassword::CProPassword(QWidget* parent)
    : QWidget(parent),
      user_name_(new QLineEdit),
      old_password_(PasswordEdit()),
      new_password_(PasswordEdit()),
      reentered_password_(PasswordEdit()),
      save_(new QPushButton("Save")) {
  setWindowTitle("Password Setup");
  // The hidden entry still matters: its text is the account name that OnSavePassword passes on, so
  // OnInitDialog must have set it before a save.
  user_name_->setReadOnly(true);
  auto* user_label = new QLabel("User Name");
  user_label->hide();
  user_name_->hide();

  auto* fields = new QFormLayout;
  fields->addRow(user_label, user_name_);
  fields->addRow("Old Password", old_password_);
  fields->addRow("New Password", new_password_);
  fields->addRow("Re-enter New Password", reentered_password_);
  auto* save_row = new QHBoxLayout;
  save_row->addStretch(1);
  save_row->addWidget(save_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(save_row);
  layout->addStretch(1);

  connect(save_, &QPushButton::clicked, this, &CProPassword::OnSavePassword);
  OnInitDialog();
}

void CProPassword::OnInitDialog() {
  user_name_->setText(kAdministrator);
  old_password_->clear();
  new_password_->clear();
  reentered_password_->clear();
}

void CProPassword::OnSavePassword() {
  const QString old_password = old_password_->text();
  const QString new_password = new_password_->text();
  const QString reentered = reentered_password_->text();
  const char* refusal = nullptr;
  // The old password is only checked for being present, with no limit on its length. For the new
  // one, too long and empty get the same message.
  if (old_password.isEmpty())
    refusal = "Please input Old Password.";
  else if (EmptyOrTooLong(new_password))
    refusal = "Please input New Password.";
  else if (EmptyOrTooLong(reentered))
    refusal = "Please input new password at Re-enter New Password textbox.";
  else if (new_password != reentered)
    refusal = "Please input same password at New Password and Re-enter New Password textboxes.";
  if (refusal != nullptr) {
    ShowBox(this, refusal, QMessageBox::NoIcon);
    return;
  }
  ConsoleGlobals& globals = Globals();
  if (globals.user.ChangeUserPassword(old_password.toStdString(), new_password.toStdString(),
                                      user_name_->text().toStdString()) == 0) {
    ShowBox(this, "Password changed failed.", QMessageBox::NoIcon);
    return;
  }
  globals.system_log.LogSystemEvent("Change Password.");
  ShowBox(this, "Password has been changed.", QMessageBox::NoIcon);
  old_password_->clear();
  new_password_->clear();
  reentered_password_->clear();
}

}  // namespace console
