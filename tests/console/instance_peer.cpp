// A console started by the single-instance tests: the real start-up on the install
// folder given, signing in by itself (at once, or when told), on a desktop with a tray.
// It reports on standard output, one line each: "login" when its login dialog shows,
// "frame" once its frame is up, "ended" when the start-up ended the program, and
// "forward visible=V minimized=M tray=T" each time another copy brought its frame
// forward. Commands on standard input: "login" (sign in now), "minimise", "tray" (the
// tray-icon option on, then minimise), "quit".
//
//   console_instance_peer INSTALL_FOLDER [--login-on-command]
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/app/console_parts.h"
#include "console/core/console_app.h"
#include "console/core/console_globals.h"
#include "console/core/login_dialog.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Signs in on the login dialog when it shows, or when told.
class LoginHand : public QObject {
 public:
  explicit LoginHand(bool wait) : wait_(wait) { qApp->installEventFilter(this); }

  void SignInNow() {
    told_ = true;
    if (dialog_) SignIn();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* dialog = qobject_cast<console::CLoginDlg*>(watched)) {
        dialog_ = dialog;
        Say("login");
        if (!wait_ || told_) QTimer::singleShot(0, this, [this] { SignIn(); });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void SignIn() {
    if (!dialog_) return;
    QTest::keyClicks(dialog_->passwordEdit(), "admin");
    QTest::mouseClick(dialog_->okButton(), Qt::LeftButton);
    dialog_ = nullptr;
  }

  bool wait_;
  bool told_ = false;
  QPointer<console::CLoginDlg> dialog_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  const bool wait = argc > 2 && std::strcmp(argv[2], "--login-on-command") == 0;
  console::app::InstallConsoleParts();
  console::ConsoleGlobals globals;
  console::CConsoleApp console(argv[1], [] { return true; });
  LoginHand hand(wait);

  console::CMainFrame* frame = nullptr;
  QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&commands, &QSocketNotifier::activated, [&] {
    char line[64] = {};
    ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
    if (n <= 0) {
      commands.setEnabled(false);
      return;
    }
    const std::string command(line, std::strcspn(line, "\n"));
    if (command == "login") hand.SignInNow();
    if (frame == nullptr) return;
    if (command == "busy") {
      Say("busy");
      std::string rest;
      while (rest.find("free") == std::string::npos) {
        n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) break;
        rest.append(line, static_cast<size_t>(n));
      }
    }
    if (command == "minimise") globals.state.ShowTrayIcon = 0;
    if (command == "tray") globals.state.ShowTrayIcon = 1;
    if (command == "minimise" || command == "tray") {
      frame->showMinimized();
      QTimer::singleShot(0, frame, [frame] {
        Say("minimised visible=" + std::to_string(frame->isVisible()) +
            " tray=" + std::to_string(frame->trayIcon()->isVisible()));
      });
    }
    if (command == "quit") app.quit();
  });

  if (!console.InitInstance()) {
    Say("ended");
    return 0;
  }
  frame = console.frame();
  QObject::connect(frame->findChild<console::InstanceListener*>(),
                   &console::InstanceListener::raiseRequested, frame, [frame] {
                     Say("forward visible=" + std::to_string(frame->isVisible()) +
                         " minimized=" + std::to_string(frame->isMinimized()) +
                         " tray=" + std::to_string(frame->trayIcon()->isVisible()));
                   });
  Say("frame");
  return app.exec();
}
