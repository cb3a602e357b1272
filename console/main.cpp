// The desktop console: starts from the folder of the program (its install folder), signs
// the Administrator in and runs until the exit check lets it end.
#include <QApplication>

#include "console/core/console_app.h"
#include "console/core/console_globals.h"
#include "console/core/quolvanix_view.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Dialogs opened while the frame sits in the tray must not end the program.
  app.setQuitOnLastWindowClosed(false);
  console::ConsoleGlobals globals;
  console::CConsoleApp console(console::ProgramFolder());
  console.SetViewMaker([](console::CMainFrame& frame) { new console::CQuolvanixView(frame); });
  if (!console.InitInstance()) return 0;
  QObject::connect(console.frame(), &console::CMainFrame::exited, &app, &QApplication::quit);
  return app.exec();
}
