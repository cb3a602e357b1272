// The desktop console: starts from the folder of the program (its install folder), signs
// the Administrator in and runs until the exit check lets it end, or until the session
// asks it to end (Ctrl-C, SIGTERM, SIGHUP), which stops monitoring first.
#include <unistd.h>

#include <QApplication>

#include "console/app/console_parts.h"
#include "console/core/console_app.h"
#include "console/core/console_globals.h"
#include "console/core/quolvanix_view.h"
#include "console/core/stop_signals.h"

int main(int argc, char** argv) {
  console::StopSignals::Block();
  QApplication app(argc, argv);
  // Dialogs opened while the frame sits in the tray must not end the program.
  app.setQuitOnLastWindowClosed(false);
  console::app::InstallConsoleParts();
  console::ConsoleGlobals globals;
  console::CConsoleApp console(console::ProgramFolder());
  // The signal may come while a modal dialog runs its own loop, so the process ends
  // here, once the engine has stopped; everything it wrote is in the database by then.
  console::StopSignals stop_signals([&](int) {
    if (console.frame() != nullptr) console::StopMonitoringAndLogExit();
    ::_exit(0);
  });
  console.SetViewMaker([](console::CMainFrame& frame) { new console::CQuolvanixView(frame); });
  if (!console.InitInstance()) return 0;
  QObject::connect(console.frame(), &console::CMainFrame::exited, &app, &QApplication::quit);
  return app.exec();
}
