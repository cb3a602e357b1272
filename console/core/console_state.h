// ConsoleState: the values that the console's frame, view and pages share: the install
// folder, the option flags of the setup file, the Administrator's sort order and the
// monitoring, lock and stop flags. User-interface thread only; State() is the one
// instance of the running console (ConsoleGlobals).
#ifndef QX_CONSOLE_CORE_CONSOLE_STATE_H_
#define QX_CONSOLE_CORE_CONSOLE_STATE_H_

#include <string>

namespace console {

struct ConsoleState {
  // The program's folder, ending in "/"; set first at start-up.
  std::string g_InstallFolder;
  // Option flags, from the setup file (setup_file.h) and the Options page.
  int AutoMonitor = 0;
  int ShowTrayIcon = 0;
  int AlertBySound = 0;
  // The Administrator's monitor sort order (CUserClient::ReadUser).
  std::string g_SortOrder = "Name";
  // Monitoring runs; the console is locked; a stop is under way; a profile was added,
  // changed or deleted since the profiles were last loaded.
  int g_Monitoring = 0;
  int g_Locked = 0;
  int g_Stopping = 0;
  int g_ProfilesChanged = 0;
};

// The running console's state. Only while a ConsoleGlobals exists.
ConsoleState& State();

}  // namespace console

#endif  // QX_CONSOLE_CORE_CONSOLE_STATE_H_
