// Test fixture of the desktop console: each test runs the real widgets offscreen
// (QT_QPA_PLATFORM=offscreen, set by the console tests' main) against the real servers,
// on a scratch install folder (a copy of the shipped database, Reports/, Tmp/ and the
// build's regsvr) named in a private registry, with a runtime folder of its own
// (XDG_RUNTIME_DIR) and a fresh ConsoleGlobals. ModalDriver answers and records every
// modal box and runs the test's actions on the dialogs it expects. Every window and
// dialog shown is saved as a PNG under <build>/screenshots/. Main thread only.
#ifndef QX_TESTS_CONSOLE_CONSOLE_TEST_SUPPORT_H_
#define QX_TESTS_CONSOLE_CONSOLE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/core/console_globals.h"
#include "data/data_test_support.h"
#include "tests/support/test_support.h"

namespace qxconsole_test {

// <build>/screenshots/<suite>.<test>-<name>.png of the widget as it is drawn now.
void SaveScreenshot(QWidget* widget, const std::string& name);

// Runs the build's regsvr on a server of the build (file name, "QXLib.so") against the
// process's registry and waits for it; `unregister` removes the registration.
void RunRegsvr(const std::string& server_file, bool unregister);
// The build's server file as installed: <build>/bin/<file>.
std::string BuildServer(const std::string& server_file);

// A modal box as it was shown.
struct Box {
  std::string caption;
  std::string text;
  QMessageBox::Icon icon;
  std::vector<std::string> buttons;  // button texts in the box's order, "&" removed
  std::string default_button;
  bool owned = false;  // shown with an owner window
};

class ModalDriver : public QObject {
 public:
  ModalDriver();
  ~ModalDriver() override;

  // The answers to the next boxes, in order. A box beyond them is answered with its
  // escape button and fails the test.
  void AnswerBoxes(std::vector<QMessageBox::StandardButton> answers);
  // Runs `act` on the next shown dialog of type T (not a message box), inside its modal
  // loop. A dialog that no action expects is rejected and fails the test.
  template <class T>
  void OnDialog(std::function<void(T&)> act) {
    actions_.push_back([act = std::move(act)](QDialog* dialog) {
      T* typed = qobject_cast<T*>(dialog);
      if (typed == nullptr) return false;
      act(*typed);
      return true;
    });
  }

  // Dialogs of type T that show work under way and close themselves: each one shown is
  // saved as a PNG and left alone, however many come.
  template <class T>
  void LeaveOpen() {
    left_open_.push_back([](QDialog* dialog) { return qobject_cast<T*>(dialog) != nullptr; });
  }

  const std::vector<Box>& boxes() const { return boxes_; }
  // The texts of the boxes shown so far.
  std::vector<std::string> texts() const;
  size_t pending_actions() const { return actions_.size(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Handle(QPointer<QDialog> dialog);
  void HandleBox(QMessageBox& box);

  std::vector<Box> boxes_;
  std::deque<QMessageBox::StandardButton> answers_;
  std::deque<std::function<bool(QDialog*)>> actions_;
  std::vector<std::function<bool(QDialog*)>> left_open_;
  int shots_ = 0;
};

// The console's test base: scratch install folder, private registry (through the
// install folder), runtime folder, ModalDriver, ConsoleGlobals.
class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest();
  ~ConsoleTest() override;

  // The install folder, ending in "/".
  std::string install_folder() const { return folder_.path() + "/"; }
  const qxdata_test::InstallFolder& database() const { return folder_; }
  console::ConsoleGlobals& globals() { return *globals_; }
  // Makes a fresh ConsoleGlobals (a new run of the console in this process).
  void RestartGlobals();
  // The system-log events written so far, oldest first.
  std::vector<std::string> SystemLogEvents() const;

  qxtest::TempDir runtime_;
  qxtest::ScopedEnv runtime_env_;
  qxdata_test::InstallFolder folder_;
  ModalDriver driver_;
  std::optional<console::ConsoleGlobals> globals_;
};

// Runs the event loop until `done()` holds; false (a test failure) when it does not
// within a minute, which only a broken console exceeds.
bool WaitUntil(const std::function<bool()>& done);

}  // namespace qxconsole_test

#endif  // QX_TESTS_CONSOLE_CONSOLE_TEST_SUPPORT_H_
