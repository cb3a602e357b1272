#include "console/core/dialog_launcher.h"

#include "console/core/input_dialogs.h"
#include "console/core/login_dialog.h"
#include "console/core/recipient_dialog.h"

namespace console {

int RunLoginDialog(const qx::RecordsetPtr& users, int startup, QWidget* owner) {
  CLoginDlg dialog(users, startup != 0 ? CLoginDlg::kLogin : CLoginDlg::kUnlock, owner);
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

int RunRecipientDialog(int new_recipient, RecipientRecord& record, QWidget* owner) {
  CRecipientDlg dialog(new_recipient, record, owner);
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

int RunInputDialog(int new_entry, std::string& value, int mode, QWidget* owner) {
  CProgramUrlDlg dialog(mode, new_entry, value, owner);
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

}  // namespace console
