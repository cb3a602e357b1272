/*
 * Registers one launcher, static so that it outlives this call, and the function that builds the
 * page table.
 */
#include "console/app/console_parts.h"

#include "console/app/console_pages.h"
#include "console/app/dialog_launcher.h"

namespace console::app {

void InstallConsoleParts() {
  static ConsoleDialogLauncher launcher;
  InstallDialogLauncher(launcher);
  InstallConsolePages(&MakeConsolePages);
}

}  // namespace console::app
