/*
 * Gives console tests their scratch surroundings and answers modal dialogs while the code under
 * test is blocked in them. ModalDriver filters the events of the whole application: a modal
 * dialog's Show event queues a zero timer, and Handle() then answers a message box from answers_
 * or passes another dialog to the next entry of actions_. Answers and actions must therefore be
 * queued before the call that opens the dialog, and both queues must be empty when the driver is
 * destroyed. ConsoleTest holds the driver beside the scratch folder and the globals that point at
 * it.
 */
#include "tests/console/console_test_support.h"

#include <spawn.h>
#include <sys/wait.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

extern char** environ;

namespace qxconsole_test {
namespace {

// Parameterised tests have "/" in their names, which would act as a folder separator in the PNG
// path, so it becomes "_". Outside a running test there is no test info and the name is "outside".
std::string TestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return "outside";
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

std::string ButtonText(QAbstractButton* button) {
  return button == nullptr ? "" : button->text().remove('&').toStdString();
}

}  // namespace

void SaveScreenshot(QWidget* widget, const std::string& name) {
  const std::string folder = qxtest::BuildDir() + "/screenshots";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + TestName() + "-" + name + ".png";
  EXPECT_TRUE(widget->grab().save(QString::fromStdString(path))) << path;
}

std::string BuildServer(const std::string& server_file) {
  return qxtest::BuildDir() + "/bin/" + server_file;
}

// A failed ASSERT leaves this function, not the calling test, which goes on with its next line.
void RunRegsvr(const std::string& server_file, bool unregister) {
  std::string program = qxtest::BuildDir() + "/bin/regsvr";
  std::string library = BuildServer(server_file);
  std::string flag = "-u";
  // The entries point into the local strings, which outlive the child because waitpid() comes
  // before the return. posix_spawn needs the closing null, and environ hands the child the
  // registry path that main set.
  std::vector<char*> argv = {program.data()};
  if (unregister) argv.push_back(flag.data());
  argv.push_back(library.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "regsvr " << server_file;
}

// --- ModalDriver ---

ModalDriver::ModalDriver() { qApp->installEventFilter(this); }

// An answer or action left over means that an expected dialog never came, so the test fails even
// if its own checks passed.
ModalDriver::~ModalDriver() {
  qApp->removeEventFilter(this);
  EXPECT_TRUE(answers_.empty()) << answers_.size() << " box answers left unused";
  EXPECT_TRUE(actions_.empty()) << actions_.size() << " dialog actions left unused";
}

void ModalDriver::AnswerBoxes(std::vector<QMessageBox::StandardButton> answers) {
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

std::vector<std::string> ModalDriver::texts() const {
  std::vector<std::string> texts;
  for (const Box& box : boxes_) texts.push_back(box.text);
  return texts;
}

bool ModalDriver::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show) {
    auto* dialog = qobject_cast<QDialog*>(watched);
    // At Show time exec() may not have entered its loop yet, so nothing is clicked here.
    if (dialog != nullptr && dialog->isWindow() && dialog->isModal()) {
      // Handled once the dialog runs its own loop.
      QTimer::singleShot(0, this, [this, target = QPointer<QDialog>(dialog)] { Handle(target); });
    }
  }
  return QObject::eventFilter(watched, event);
}

void ModalDriver::Handle(QPointer<QDialog> dialog) {
  // The dialog may have been closed or deleted before the timer fired; QPointer is null in the
  // second case.
  if (!dialog || !dialog->isVisible()) return;
  if (auto* box = qobject_cast<QMessageBox*>(dialog.data())) {
    HandleBox(*box);
    return;
  }
  std::string kind = dialog->metaObject()->className();
  // "console::CMySheet" has its last colon at 8, so the name starts at 9. Without a colon npos + 1
  // wraps to 0 and the whole name stays.
  kind = kind.substr(kind.rfind(':') + 1);  // without its namespace
  SaveScreenshot(dialog, std::to_string(++shots_) + "-" + kind);
  // Checked before the actions, so a progress dialog does not use up one meant for a later dialog.
  for (const auto& left_open : left_open_)
    if (left_open(dialog)) return;
  if (!actions_.empty()) {
    // Taken off the queue before it runs, because an action can open a further dialog, whose
    // Handle() must find the next action in front. An action for another type is used up too, and
    // the dialog is rejected as unexpected.
    std::function<bool(QDialog*)> action = std::move(actions_.front());
    actions_.pop_front();
    if (action(dialog)) return;
  }
  ADD_FAILURE() << "unexpected dialog " << dialog->metaObject()->className() << " \""
                << dialog->windowTitle().toStdString() << "\"";
  dialog->reject();
}

void ModalDriver::HandleBox(QMessageBox& box) {
  // Recorded before a button is pressed, since the press closes the box.
  Box shown{box.windowTitle().toStdString(), box.text().toStdString(), box.icon(), {}, "",
            box.parentWidget() != nullptr};
  for (QAbstractButton* button : box.buttons()) shown.buttons.push_back(ButtonText(button));
  shown.default_button = ButtonText(box.defaultButton());
  boxes_.push_back(shown);
  SaveScreenshot(&box, std::to_string(++shots_) + "-box");

  QAbstractButton* press = nullptr;
  if (!answers_.empty()) {
    press = box.button(answers_.front());
    answers_.pop_front();
    EXPECT_NE(press, nullptr) << "the box \"" << shown.text << "\" has not the button asked";
  } else if (box.buttons().size() == 1) {
    // A box with a single button leaves no choice, so it needs no queued answer.
    press = box.buttons().front();
  } else {
    ADD_FAILURE() << "no answer for the box \"" << shown.text << "\"";
  }
  // Some way out is always taken, even after a failure: an open box would block the test in its
  // modal loop.
  if (press == nullptr) press = box.escapeButton();
  if (press != nullptr) {
    press->click();
  } else {
    box.done(0);
  }
}

// --- ConsoleTest ---

ConsoleTest::ConsoleTest() : runtime_env_("XDG_RUNTIME_DIR", runtime_.path()) {
  namespace fs = std::filesystem;
  fs::create_directory(folder_.path() + "/Reports");
  fs::create_directory(folder_.path() + "/Tmp");
  fs::create_symlink(qxtest::BuildDir() + "/bin/regsvr", folder_.path() + "/regsvr");
  for (const char* server : {"QXData.so", "QXLib.so", "QXAlert.so", "QXMonitor.so", "QXReport.so"})
    fs::create_symlink(BuildServer(server), folder_.path() + "/" + server);
  // Made after the folder is laid out, then pointed at it.
  globals_.emplace();
  globals_->state.g_InstallFolder = install_folder();
}

ConsoleTest::~ConsoleTest() { globals_.reset(); }

void ConsoleTest::RestartGlobals() {
  globals_.reset();
  globals_.emplace();
  globals_->state.g_InstallFolder = install_folder();
}

std::vector<std::string> ConsoleTest::SystemLogEvents() const {
  return qxdata_test::Rows(folder_.Open("select SLEVENT from SYSLOG order by SLRFNBR"),
                           {"SLEVENT"});
}

// The condition is tested before the time, so one that already holds returns true without handling
// an event. Each wait sleeps until an event comes; the timer ends it within about a second.
bool WaitUntil(const std::function<bool()>& done) {
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer bound;  // wakes the loop to notice the bound
  bound.start(1000);
  while (!done()) {
    if (elapsed.elapsed() > 60000) {
      ADD_FAILURE() << "the awaited event did not come";
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace qxconsole_test
