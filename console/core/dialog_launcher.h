// CDialogLauncher: the one way to open the console's modal dialogs (the login, profile,
// recipient, input and feedback dialogs and the report viewer). Each operation builds its
// dialog on the stack, hands it its inputs (which belong to the caller), runs it with
// exec() and answers 1 when it ended with OK, else 0 (the report viewer: always 1).
//
// The dialogs live on the floors above this one, so the console's top floor (console/app)
// makes the one launcher and installs it at start-up; the pages and dialogs of every floor
// call it through the functions below. User-interface thread only.
#ifndef QX_CONSOLE_CORE_DIALOG_LAUNCHER_H_
#define QX_CONSOLE_CORE_DIALOG_LAUNCHER_H_

#include <QWidget>
#include <string>

#include "common/data/data_class.h"
#include "console/core/alert_clients.h"
#include "console/core/profile_edit_record.h"

namespace console {

class CDialogLauncher {
 public:
  virtual ~CDialogLauncher() = default;

  virtual int RunLoginDialog(const qx::RecordsetPtr& users, int startup, QWidget* owner) = 0;
  virtual int RunProfileSetupDialog(bool is_new, ProfileEditRecord& record,
                                    std::string& pending_name, QWidget* owner) = 0;
  virtual int RunRecipientDialog(int new_recipient, RecipientRecord& record, QWidget* owner) = 0;
  virtual int RunInputDialog(int new_entry, std::string& value, int mode, QWidget* owner) = 0;
  virtual int RunReportViewDialog(const std::string& path, QWidget* owner) = 0;
  virtual int RunFeedbackDialog(QWidget* owner) = 0;
};

// Makes `launcher` the console's one launcher; it must outlive every dialog it opens.
void InstallDialogLauncher(CDialogLauncher& launcher);
// The installed launcher; the program ends with a message when none is installed.
CDialogLauncher& DialogLauncher();

// The login dialog on `users` (CUserClient::ReadUser): `startup` 1 to sign in at
// start-up, 0 to unlock the console.
inline int RunLoginDialog(const qx::RecordsetPtr& users, int startup, QWidget* owner = nullptr) {
  return DialogLauncher().RunLoginDialog(users, startup, owner);
}

// The profile dialog of the record's kind, for a new profile (`is_new`) or the record's
// existing one. `pending_name` is the name typed so far for a new profile, kept across a
// kind switch. 1 when the dialog (the last of a kind-switch chain) ended with "&Save";
// 0 otherwise and for a kind without a dialog.
inline int RunProfileSetupDialog(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                                 QWidget* owner) {
  return DialogLauncher().RunProfileSetupDialog(is_new, record, pending_name, owner);
}

// The recipient dialog: `new_recipient` 1 for a new recipient, 0 to change the record's.
inline int RunRecipientDialog(int new_recipient, RecipientRecord& record,
                              QWidget* owner = nullptr) {
  return DialogLauncher().RunRecipientDialog(new_recipient, record, owner);
}

// The URL or program dialog of the alert entry pages: `mode` 0 HTTP, 1 command line;
// `new_entry` 1 starts empty, 0 from `value`, which receives the saved entry.
inline int RunInputDialog(int new_entry, std::string& value, int mode, QWidget* owner = nullptr) {
  return DialogLauncher().RunInputDialog(new_entry, value, mode, owner);
}

// The report viewer on the HTML file at `path`, until the user closes it.
inline int RunReportViewDialog(const std::string& path, QWidget* owner = nullptr) {
  return DialogLauncher().RunReportViewDialog(path, owner);
}

// The feedback form.
inline int RunFeedbackDialog(QWidget* owner = nullptr) {
  return DialogLauncher().RunFeedbackDialog(owner);
}

}  // namespace console

#endif  // QX_CONSOLE_CORE_DIALOG_LAUNCHER_H_
