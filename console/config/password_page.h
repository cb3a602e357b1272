// CProPassword: the "Password Setup" page, which changes the password of the console's
// one account, "Administrator" (sign-in, unlock and the web console). It checks the
// entries and hands the change to Globals().user; the page keeps no password after a
// successful change. A widget of the user-interface thread.
#ifndef QX_CONSOLE_CONFIG_PASSWORD_PAGE_H_
#define QX_CONSOLE_CONFIG_PASSWORD_PAGE_H_

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace console {

class CProPassword : public QWidget {
  Q_OBJECT

 public:
  explicit CProPassword(QWidget* parent = nullptr);

  // The user name "Administrator" and three empty password entries.
  void OnInitDialog();
  // "Save": checks the entries, changes the password and says how it went.
  void OnSavePassword();

  QLineEdit* userNameEdit() const { return user_name_; }
  QLineEdit* oldPasswordEdit() const { return old_password_; }
  QLineEdit* newPasswordEdit() const { return new_password_; }
  QLineEdit* reenteredPasswordEdit() const { return reentered_password_; }
  QPushButton* saveButton() const { return save_; }

 private:
  QLineEdit* user_name_;
  QLineEdit* old_password_;
  QLineEdit* new_password_;
  QLineEdit* reentered_password_;
  QPushButton* save_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_PASSWORD_PAGE_H_
