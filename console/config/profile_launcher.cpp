/*
 * Picks the dialog class from record.kind and runs it to its end. A dialog's kind switch calls
 * back into this function with the changed record, so calls nest, one per switch.
 */
#include "console/config/profile_launcher.h"

#include "console/config/cpu_mem_profile_dlg.h"
#include "console/config/disk_profile_dlg.h"
#include "console/config/event_log_profile_dlg.h"
#include "console/config/net_profile_dlg.h"
#include "console/config/nt_service_profile_dlg.h"
#include "console/config/sql_profile_dlg.h"
#include "console/config/web_profile_dlg.h"

namespace console {

int RunProfileSetupDialog(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                          QWidget* owner) {
  // The temporary dialog lives until the return expression is complete, so it is destroyed before
  // the caller goes on.
  auto run = [](QDialog&& dialog) { return dialog.exec() == QDialog::Accepted ? 1 : 0; };
  // The kind is read once, on entry, so the caller sets it beforehand.
  switch (record.kind) {
    case kProfileKindWeb:
      return run(CWebProfileDlg(is_new, record, pending_name, owner));
    case kProfileKindNet:
      return run(CNetProfileDlg(is_new, record, pending_name, owner));
    case kProfileKindEventLog:
      return run(CEventLogProfileDlg(is_new, record, pending_name, owner));
    case kProfileKindSql:
      return run(CSqlProfileDlg(is_new, record, pending_name, owner));
    case kProfileKindDisk:
      return run(CDiskProfileDlg(is_new, record, pending_name, owner));
    case kProfileKindService:
      return run(CNTServiceProfileDlg(is_new, record, pending_name, owner));
    case kProfileKindCpuMemory:
      return run(CCpuMemProfileDlg(is_new, record, pending_name, owner));
    default:
      // To the caller this looks the same as a cancelled dialog, so nothing is written.
      return 0;
  }
}

}  // namespace console
