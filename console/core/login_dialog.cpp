/*
 * Builds a password dialog that is accepted only when the typed text verifies against the
 * kAdministrator row. Matches does the checking for two callers: the constructor passes it the
 * default password to decide whether the hint shows, and accept passes it the typed text. Each
 * check filters the rows in users_ and then lifts the filter.
 */
#include "console/core/login_dialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/qx_system.h"
#include "common/sql_text.h"
#include "console/core/account_clients.h"
#include "console/core/console_globals.h"
#include "console/core/message_box.h"
#include "platform/com/error.h"
#include "platform/registry/settings.h"

namespace console {

CLoginDlg::CLoginDlg(qx::RecordsetPtr users, int mode, QWidget* parent)
    : QDialog(parent),
      users_(std::move(users)),
      password_(new QLineEdit),
      login_name_(new QLineEdit(kAdministrator, this)),
      ok_(new QPushButton(mode == kLogin ? "&Login" : "&Unlock")),
      cancel_(new QPushButton("Cancel")),
      hint_(new QLabel(kDefaultPasswordHint)) {
  setWindowTitle(mode == kLogin ? "Quolvanix - Login" : "Quolvanix - Unlock");
  password_->setEchoMode(QLineEdit::Password);
  login_name_->hide();
  ok_->setDefault(true);
  // The field starts empty; OnChangePassword enables the button with the first character.
  ok_->setEnabled(false);
  hint_->setWordWrap(true);
  hint_->setStyleSheet("color: #a00000;");

  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel("Password:"), 0, 0);
  fields->addWidget(password_, 0, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  // Installing the layout on the dialog makes it the parent of the widgets created without one, so
  // it deletes them.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(hint_);
  layout->addWidget(line);
  layout->addLayout(buttons);
  setMinimumWidth(360);

  connect(password_, &QLineEdit::textChanged, this, &CLoginDlg::OnChangePassword);
  connect(ok_, &QPushButton::clicked, this, &CLoginDlg::accept);
  connect(cancel_, &QPushButton::clicked, this, &CLoginDlg::reject);

  const std::string default_password =
      registry::Setting(qx::kSettingDefaultAdminPassword, qx::kDefaultAdminPassword);
  // Matches also answers false when the rows are missing or cannot be read, so the hint stays
  // hidden then.
  hint_->setVisible(Matches(default_password));
  password_->setFocus();
}

bool CLoginDlg::Matches(const std::string& password) {
  if (!users_) return false;
  std::string stored;
  try {
    users_->SetFilter("URLOGIN=" + qx::QuoteSQL(kAdministrator));
    // Without such a row `stored` stays empty, which the last line treats as no match.
    if (!users_->IsEof()) stored = users_->Value("URPASS").ToText();
    users_->SetFilter("");
  } catch (const com::Error&) {
    // A failed read counts as a mismatch, so accept reports it as an incorrect password.
    return false;
  }
  return !stored.empty() && Globals().system_util.VerifyPassword(password, stored) == 1;
}

void CLoginDlg::OnChangePassword() { ok_->setEnabled(!password_->text().isEmpty()); }

void CLoginDlg::accept() {
  if (password_->text().isEmpty()) return;
  if (Matches(password_->text().toStdString())) {
    // The base version closes the dialog; an unqualified call would recurse.
    QDialog::accept();
    return;
  }
  ShowMessage("Incorrect Password.", this, kErrorMessage);
  // Clearing fires textChanged, which disables the button again.
  password_->clear();
  password_->setFocus();
}

}  // namespace console
