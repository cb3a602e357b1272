#include "console/core/dialog_launcher.h"

#include "console/core/login_dialog.h"

namespace console {

int RunLoginDialog(const qx::RecordsetPtr& users, int startup, QWidget* owner) {
  CLoginDlg dialog(users, startup != 0 ? CLoginDlg::kLogin : CLoginDlg::kUnlock, owner);
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

}  // namespace console
