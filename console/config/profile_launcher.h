// RunProfileSetupDialog: opens the profile dialog of the record's kind, modally, for a
// new profile (`is_new`) or the record's existing one. `pending_name` is the name typed
// so far for a new profile, kept across a kind switch. Answers 1 when the dialog (the
// last of a kind-switch chain) ended with "&Save", else 0; kinds without a dialog here
// answer 0. User-interface thread only.
#ifndef QX_CONSOLE_CONFIG_PROFILE_LAUNCHER_H_
#define QX_CONSOLE_CONFIG_PROFILE_LAUNCHER_H_

#include <QWidget>
#include <string>

#include "console/core/profile_edit_record.h"

namespace console {

int RunProfileSetupDialog(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                          QWidget* owner);

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_PROFILE_LAUNCHER_H_
