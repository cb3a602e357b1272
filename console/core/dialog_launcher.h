// CDialogLauncher: the one way to open the console's modal dialogs. Each operation
// builds its dialog on the stack, hands it its inputs (which belong to the caller),
// runs it with exec() and answers 1 when it ended with OK, else 0. User-interface
// thread only. Later pages add their dialogs here.
#ifndef QX_CONSOLE_CORE_DIALOG_LAUNCHER_H_
#define QX_CONSOLE_CORE_DIALOG_LAUNCHER_H_

#include <QWidget>

#include "common/data/data_class.h"

namespace console {

// The login dialog on `users` (CUserClient::ReadUser): `startup` 1 to sign in at
// start-up, 0 to unlock the console.
int RunLoginDialog(const qx::RecordsetPtr& users, int startup, QWidget* owner = nullptr);

}  // namespace console

#endif  // QX_CONSOLE_CORE_DIALOG_LAUNCHER_H_
