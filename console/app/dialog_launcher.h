// The console's dialog launcher: it alone knows the class of every dialog that the
// pages open through CDialogLauncher (console/core/dialog_launcher.h).
#ifndef QX_CONSOLE_APP_DIALOG_LAUNCHER_H_
#define QX_CONSOLE_APP_DIALOG_LAUNCHER_H_

#include "console/core/dialog_launcher.h"

namespace console::app {

class ConsoleDialogLauncher final : public CDialogLauncher {
 public:
  int RunLoginDialog(const qx::RecordsetPtr& users, int startup, QWidget* owner) override;
  // Chooses the dialog by the record's kind; a kind without one builds nothing.
  int RunProfileSetupDialog(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                            QWidget* owner) override;
  int RunRecipientDialog(int new_recipient, RecipientRecord& record, QWidget* owner) override;
  int RunInputDialog(int new_entry, std::string& value, int mode, QWidget* owner) override;
  int RunReportViewDialog(const std::string& path, QWidget* owner) override;
  int RunFeedbackDialog(QWidget* owner) override;
};

}  // namespace console::app

#endif  // QX_CONSOLE_APP_DIALOG_LAUNCHER_H_
