// CLoginDlg: asks for the Administrator's password, at start-up (login mode) and to
// unlock the console (unlock mode). The typed password is checked against the stored
// one of the Administrator's row in the given user rows; a hint says when the account
// still has the default password (never the password itself). User-interface thread
// only; opened through RunLoginDialog (dialog_launcher.h).
#ifndef QX_CONSOLE_CORE_LOGIN_DIALOG_H_
#define QX_CONSOLE_CORE_LOGIN_DIALOG_H_

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "common/data/data_class.h"

namespace console {

inline constexpr char kDefaultPasswordHint[] =
    "The Administrator account still has its default password.\n"
    "Please change it on the Password Setup page.";

class CLoginDlg : public QDialog {
  Q_OBJECT

 public:
  enum Mode { kUnlock = 0, kLogin = 1 };
  // `users`: the user rows (CUserClient::ReadUser); held while the dialog exists.
  CLoginDlg(qx::RecordsetPtr users, int mode, QWidget* parent = nullptr);

  QLineEdit* passwordEdit() const { return password_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* hintLabel() const { return hint_; }

  void accept() override;  // the Login/Unlock button and Enter

 private:
  // True when `password` is the stored password of the Administrator's row.
  bool Matches(const std::string& password);
  void OnChangePassword();

  qx::RecordsetPtr users_;
  QLineEdit* password_;
  QLineEdit* login_name_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QLabel* hint_;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_LOGIN_DIALOG_H_
