/*
 * Turns a request for a dialog into a modal run and a plain int. Each method builds the dialog for
 * its arguments, passing on the caller's owner window, and blocks until it closes. Run reduces the
 * outcome to 1 for accepted and 0 for anything else; the report view alone ignores it.
 */
#include "console/app/dialog_launcher.h"

#include "console/config/cpu_mem_profile_dlg.h"
#include "console/config/disk_profile_dlg.h"
#include "console/config/event_log_profile_dlg.h"
#include "console/config/net_profile_dlg.h"
#include "console/config/nt_service_profile_dlg.h"
#include "console/config/sql_profile_dlg.h"
#include "console/config/web_profile_dlg.h"
#include "console/core/feedback_dlg.h"
#include "console/core/input_dialogs.h"
#include "console/core/login_dialog.h"
#include "console/core/recipient_dialog.h"
#include "console/logs/report_view_dlg.h"

namespace console::app {
namespace {

// Binds to a temporary, which lives until the caller's full expression ends, so the dialog
// outlasts exec and is destroyed once the result is known.
int Run(QDialog&& dialog) { return dialog.exec() == QDialog::Accepted ? 1 : 0; }

}  // namespace

int ConsoleDialogLauncher::RunLoginDialog(const qx::RecordsetPtr& users, int startup,
                                          QWidget* owner) {
  return Run(CLoginDlg(users, startup != 0 ? CLoginDlg::kLogin : CLoginDlg::kUnlock, owner));
}

int ConsoleDialogLauncher::RunProfileSetupDialog(bool is_new, ProfileEditRecord& record,
                                                 std::string& pending_name, QWidget* owner) {
  // The kind selects the dialog, so it must be set even for a new profile. An unknown kind shows
  // nothing and returns 0, which the caller cannot tell from a cancel.
  switch (record.kind) {
    case kProfileKindWeb:
      return Run(CWebProfileDlg(is_new, record, pending_name, owner));
    case kProfileKindNet:
      return Run(CNetProfileDlg(is_new, record, pending_name, owner));
    case kProfileKindEventLog:
      return Run(CEventLogProfileDlg(is_new, record, pending_name, owner));
    case kProfileKindSql:
      return Run(CSqlProfileDlg(is_new, record, pending_name, owner));
    case kProfileKindDisk:
      return Run(CDiskProfileDlg(is_new, record, pending_name, owner));
    case kProfileKindService:
      return Run(CNTServiceProfileDlg(is_new, record, pending_name, owner));
    case kProfileKindCpuMemory:
      return Run(CCpuMemProfileDlg(is_new, record, pending_name, owner));
    default:
      return 0;
  }
}

int ConsoleDialogLauncher::RunRecipientDialog(int new_recipient, RecipientRecord& record,
                                              QWidget* owner) {
  return Run(CRecipientDlg(new_recipient, record, owner));
}

int ConsoleDialogLauncher::RunInputDialog(int new_entry, std::string& value, int mode,
                                          QWidget* owner) {
  // The dialog takes mode before new_entry, the reverse of this method's order; both are ints, so
  // a swap would still compile.
  return Run(CProgramUrlDlg(mode, new_entry, value, owner));
}

int ConsoleDialogLauncher::RunReportViewDialog(const std::string& path, QWidget* owner) {
  CReportViewDlg dialog(path, owner);
  dialog.exec();
  // Viewing has nothing to accept, so the result is 1 however the window was closed.
  return 1;
}

int ConsoleDialogLauncher::RunFeedbackDialog(QWidget* owner) { return Run(CFeedbackDlg(owner)); }

}  // namespace console::app
