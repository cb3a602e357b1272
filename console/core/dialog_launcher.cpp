/*
 * Holds a pointer to the installed launcher without owning it; asking for the launcher before one
 * is installed ends the program.
 */
#include "console/core/dialog_launcher.h"

#include <QtGlobal>

namespace console {
namespace {

CDialogLauncher* g_launcher = nullptr;

}  // namespace

void InstallDialogLauncher(CDialogLauncher& launcher) { g_launcher = &launcher; }

CDialogLauncher& DialogLauncher() {
  if (g_launcher == nullptr) qFatal("The console's dialog launcher is not installed");
  return *g_launcher;
}

}  // namespace console
