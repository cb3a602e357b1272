// The console's side of the setup file (format and file access: common/setup_file.h):
// its three option flags in and out. The console reads them by line position (3, 4, 7:
// AlertBySound, AutoMonitor, ShowTrayIcon), whatever the keys say, and writes all seven
// lines with nothing after the last. Functions of the user-interface thread.
#ifndef QX_CONSOLE_CORE_SETUP_FILE_H_
#define QX_CONSOLE_CORE_SETUP_FILE_H_

#include <string>

#include "common/setup_file.h"
#include "console/core/console_state.h"

namespace console {

using qx::SetupFilePath;

// The file's content for the state's install folder and flags; empty when the install
// folder cannot stand in a line.
std::string SetupFileText(const ConsoleState& state);

// Sets AlertBySound, AutoMonitor and ShowTrayIcon from the file of the state's install
// folder. Without a readable file, or without a flag's line, the flag takes its default
// (qx::SetupDefault): AlertBySound 1, ShowTrayIcon 1, AutoMonitor 0.
void ReadSetupFile(ConsoleState& state);
// Writes the file from the state (creating System/). The new file replaces the old one
// whole, so a reader never sees half a file; false (the old file kept) when it cannot be
// written.
bool WriteSetupFile(const ConsoleState& state);

}  // namespace console

#endif  // QX_CONSOLE_CORE_SETUP_FILE_H_
