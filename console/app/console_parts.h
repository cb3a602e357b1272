// The console's top floor: the one place that knows every page and every dialog. It
// hands the floors below what they show and open (the main view's page table and the
// dialog launcher) through the interfaces they declare.
#ifndef QX_CONSOLE_APP_CONSOLE_PARTS_H_
#define QX_CONSOLE_APP_CONSOLE_PARTS_H_

namespace console::app {

// Installs the console's pages (ConsolePages) and its one dialog launcher
// (DialogLauncher); run on the user-interface thread before the first window is built.
void InstallConsoleParts();

}  // namespace console::app

#endif  // QX_CONSOLE_APP_CONSOLE_PARTS_H_
