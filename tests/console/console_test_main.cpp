// The main of the console's test programs: the build's registry, widgets drawn offscreen,
// a runtime folder of the process's own, the application object for every case
// and the console's pages and dialog launcher.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "console/app/console_parts.h"
#include "tests/support/test_support.h"

int main(int argc, char** argv) {
  ::setenv("QUOLVANIX_REGISTRY", (qxtest::BuildDir() + "/registry").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qxtest::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  console::app::InstallConsoleParts();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
