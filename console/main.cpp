// The desktop console: starts from the folder of the program (its install folder), signs
// the Administrator in and runs until the exit check lets it end, or until the session
// asks it to end (Ctrl-C, SIGTERM, SIGHUP), which stops a purge under way and monitoring
// first. Either way the program leaves its event loops, closes the database and folds its
// journal into the file, so that the file alone is the whole database afterwards.
#include <QApplication>

#include "console/app/console_parts.h"
#include "console/core/console_app.h"
#include "console/core/console_globals.h"
#include "console/core/log_purge.h"
#include "console/core/quolvanix_view.h"
#include "console/core/stop_signals.h"
#include "data/qxapi.h"

namespace {

int Run(int argc, char** argv) {
  QApplication app(argc, argv);
  // Dialogs opened while the frame sits in the tray must not end the program.
  app.setQuitOnLastWindowClosed(false);
  console::app::InstallConsoleParts();
  console::ConsoleGlobals globals;
  console::CConsoleApp console(console::ProgramFolder());
  // The signal may come while a modal dialog runs its own loop: exit() ends every loop
  // of the thread (and any a caller starts afterwards), so the program returns from
  // them all and ends as by Exit, its windows, workers and data objects going in order.
  bool stop_asked = false;
  console::StopSignals stop_signals([&](int) {
    stop_asked = true;
    console::CLogPurgeRun::StopAll();
    if (console.frame() != nullptr) console::StopMonitoringAndLogExit();
    QCoreApplication::exit(0);
  });
  console.SetViewMaker([](console::CMainFrame& frame) { new console::CQuolvanixView(frame); });
  if (!console.InitInstance() || stop_asked) return 0;
  QObject::connect(console.frame(), &console::CMainFrame::exited, &app, &QApplication::quit);
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  console::StopSignals::Block();
  const int status = Run(argc, argv);
  // Every connection of the program is closed by now; this folds what another
  // program's connection may have kept in the journal.
  qxdata::FoldJournal();
  return status;
}
