// CDialogLauncher: the one way to open the console's modal dialogs. Each operation
// builds its dialog on the stack, hands it its inputs (which belong to the caller),
// runs it with exec() and answers 1 when it ended with OK, else 0. User-interface
// thread only. Later pages add their dialogs here.
#ifndef QX_CONSOLE_CORE_DIALOG_LAUNCHER_H_
#define QX_CONSOLE_CORE_DIALOG_LAUNCHER_H_

#include <QWidget>

#include <string>

#include "common/data/data_class.h"
#include "console/core/alert_clients.h"

namespace console {

// The login dialog on `users` (CUserClient::ReadUser): `startup` 1 to sign in at
// start-up, 0 to unlock the console.
int RunLoginDialog(const qx::RecordsetPtr& users, int startup, QWidget* owner = nullptr);

// The recipient dialog: `new_recipient` 1 for a new recipient, 0 to change the record's.
int RunRecipientDialog(int new_recipient, RecipientRecord& record, QWidget* owner = nullptr);

// The URL or program dialog of the alert entry pages: `mode` 0 HTTP, 1 command line;
// `new_entry` 1 starts empty, 0 from `value`, which receives the saved entry.
int RunInputDialog(int new_entry, std::string& value, int mode, QWidget* owner = nullptr);

}  // namespace console

#endif  // QX_CONSOLE_CORE_DIALOG_LAUNCHER_H_
