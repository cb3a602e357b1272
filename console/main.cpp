// The desktop console: starts from the folder of the program (its install folder), signs
// the Administrator in and runs until the exit check lets it end, or until the session
// asks it to end (Ctrl-C, SIGTERM, SIGHUP), which stops a purge under way and monitoring
// first. Either way the program leaves its event loops, closes the database and folds its
// journal into the file as far as the other programs' reads let it, so that the file
// alone is the whole database once the last program has ended. A database of an older
// build is rebuilt once before the console opens it.
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMetaObject>
#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include "console/app/console_parts.h"
#include "console/core/console_app.h"
#include "console/core/console_globals.h"
#include "console/core/log_purge.h"
#include "console/core/quolvanix_view.h"
#include "console/core/stop_signals.h"
#include "data/qxapi.h"

namespace {

// The one-time rebuild of a database of an older build (qxdata::RebuildOlderDatabase),
// before the console opens the database: it runs on a thread of its own while a note
// window says what the console waits for. A stop signal meanwhile ends the program as the
// signal's default would: nothing of the console runs yet, and the database stays as it
// was before the rebuild.
void RebuildOlderDatabase(const std::string& database) {
  QLabel note;
  note.setWindowTitle("Quolvanix");
  note.setWordWrap(true);
  note.setMargin(24);
  note.setMinimumWidth(420);
  QEventLoop loop;
  std::thread rebuild([&] {
    qxdata::RebuildOlderDatabase(database, [&](const std::string& text) {
      QMetaObject::invokeMethod(
          &note,
          [&note, text = QString::fromStdString(text)] {
            note.setText(text);
            note.show();
          },
          Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  console::StopSignals stop([](int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  });
  loop.exec();
  rebuild.join();
}

int Run(int argc, char** argv) {
  QApplication app(argc, argv);
  // The database the console opens once it has named its folder in the registry.
  const std::string database = qxdata::DataSourceIn(console::ProgramFolder());
  RebuildOlderDatabase(database);
  const std::unique_ptr<ado::Connection> database_open = qxdata::KeepDatabaseOpen(database);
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
  // Every connection of the program is closed by now; this folds what it can of the
  // journal without waiting for the other programs' reads.
  qxdata::FoldJournal();
  return status;
}
