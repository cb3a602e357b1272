// The console's start-up on a scratch install folder: the install folder in the
// registry, the server check with its registration offer, the login and its dialog.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "common/monitor.h"
#include "console/core/console_app.h"
#include "console/core/dialog_launcher.h"
#include "console/core/login_dialog.h"
#include "console/core/setup_file.h"
#include "platform/com/class_registry.h"
#include "platform/registry/settings.h"
#include "tests/console/console_test_support.h"

namespace qxconsole_test {
namespace {

using console::CConsoleApp;
using console::CLoginDlg;

// Types the password into the login dialog and presses its button.
std::function<void(CLoginDlg&)> SignIn(const std::string& password) {
  return [password](CLoginDlg& dialog) {
    QTest::keyClicks(dialog.passwordEdit(), QString::fromStdString(password));
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
  };
}

// Waits until the process's registry knows `prog_id` (written by a program this test
// does not wait for): each change of the registry's folder is a signal to look again.
void WaitForRegistration(const std::string& prog_id) {
  const std::string file = getenv("QUOLVANIX_REGISTRY");
  const std::string folder = std::filesystem::path(file).parent_path();
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  com::CLSID clsid;
  for (int changes = 0; com::Failed(com::CLSIDFromProgID(prog_id, &clsid)); ++changes) {
    pollfd event{watch, POLLIN, 0};
    ASSERT_EQ(poll(&event, 1, 60000), 1) << "no registration of " << prog_id;
    char buffer[4096];
    ASSERT_GT(read(watch, buffer, sizeof buffer), 0);
  }
  close(watch);
}

class StartupTest : public ConsoleTest {
 protected:
  StartupTest() { registry::SetSetting("Path", "/elsewhere/"); }
};

TEST_F(StartupTest, AnUnregisteredServerIsOfferedAndTheConsoleEnds) {
  RunRegsvr("QXMonitor.so", true);
  driver_.AnswerBoxes({QMessageBox::No, QMessageBox::Ok});
  CConsoleApp app(install_folder());
  EXPECT_FALSE(app.InitInstance());
  ASSERT_EQ(driver_.boxes().size(), 2u);
  const Box& question = driver_.boxes()[0];
  EXPECT_EQ(question.text, "QXMonitor.so initialize failed! Register QXMonitor.so now?");
  EXPECT_EQ(question.caption, "Quolvanix");
  EXPECT_EQ(question.icon, QMessageBox::Warning);
  EXPECT_EQ(question.buttons, std::vector<std::string>({"Yes", "No"}));
  EXPECT_FALSE(question.owned);
  const Box& restart = driver_.boxes()[1];
  EXPECT_EQ(restart.text, "Please restart Quolvanix!");
  EXPECT_EQ(restart.icon, QMessageBox::Information);
  EXPECT_EQ(restart.buttons, std::vector<std::string>({"OK"}));
  EXPECT_EQ(app.frame(), nullptr) << "no window";
  // Every server was tried, the one after the failing one too.
  EXPECT_GE(globals().report.creation_result(), 0);
  EXPECT_GE(globals().alert.creation_result(), 0);
  // The install folder is published even though the check failed.
  EXPECT_EQ(registry::Setting("Path", ""), install_folder());
  EXPECT_TRUE(std::filesystem::is_directory(install_folder() + "Reports"));
  EXPECT_TRUE(std::filesystem::is_directory(install_folder() + "Tmp"));
  RunRegsvr("QXMonitor.so", false);
}

TEST_F(StartupTest, YesRegistersTheServerAndTheNextStartPasses) {
  RunRegsvr("QXReport.so", true);
  driver_.AnswerBoxes({QMessageBox::Yes, QMessageBox::Ok});
  {
    CConsoleApp app(install_folder());
    EXPECT_FALSE(app.InitInstance());
  }
  EXPECT_EQ(driver_.texts(),
            std::vector<std::string>({"QXReport.so initialize failed! Register QXReport.so now?",
                                      "Please restart Quolvanix!"}));
  WaitForRegistration(qx::kProgIdReport);

  RestartGlobals();
  driver_.OnDialog<CLoginDlg>(SignIn("admin"));
  CConsoleApp app(install_folder());
  ASSERT_TRUE(app.InitInstance());
  ASSERT_NE(app.frame(), nullptr);
  EXPECT_EQ(driver_.boxes().size(), 2u) << "no further box";
}

TEST_F(StartupTest, CancelAtTheLoginEndsTheProgram) {
  driver_.OnDialog<CLoginDlg>(
      [](CLoginDlg& dialog) { QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton); });
  CConsoleApp app(install_folder());
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.frame(), nullptr);
  EXPECT_TRUE(driver_.boxes().empty());
  EXPECT_TRUE(SystemLogEvents().empty());
}

TEST_F(StartupTest, ASignInShowsTheFrameAndIsLogged) {
  console::WriteSetupFile(globals().state);  // tray icon off, automatic monitoring off
  driver_.OnDialog<CLoginDlg>(SignIn("admin"));
  CConsoleApp app(install_folder());
  ASSERT_TRUE(app.InitInstance());
  ASSERT_NE(app.frame(), nullptr);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(app.frame()));
  SaveScreenshot(app.frame(), "frame");
  EXPECT_EQ(SystemLogEvents(), std::vector<std::string>({"Login successfully"}));
  EXPECT_EQ(globals().state.ShowTrayIcon, 0);
  EXPECT_EQ(globals().state.AlertBySound, 0);
  EXPECT_EQ(globals().state.g_SortOrder, "Name");
}

class LoginDialogTest : public ConsoleTest {
 protected:
  qx::RecordsetPtr Users() { return globals().user.ReadUser(console::kAdministrator); }
};

TEST_F(LoginDialogTest, TheHintShowsExactlyWhileTheDefaultPasswordIsStored) {
  const struct {
    const char* stored;   // the password the account has
    const char* setting;  // DefaultAdminPassword, empty for its default
    bool hint;
  } cases[] = {{"admin", "", true}, {"other", "", false}, {"other", "other", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    registry::SetSetting("DefaultAdminPassword", *c.setting ? c.setting : "admin");
    database().Execute("update QXUSER set URPASS='" + globals().system_util.HashPassword(c.stored) +
                       "'");
    CLoginDlg dialog(Users(), CLoginDlg::kLogin);
    dialog.show();
    EXPECT_EQ(dialog.hintLabel()->isVisible(), c.hint);
    EXPECT_EQ(dialog.hintLabel()->text().indexOf(c.stored), -1) << "never the password";
    SaveScreenshot(&dialog, c.hint ? "hint" : "no-hint");
  }
}

TEST_F(LoginDialogTest, ModesNameTheDialogAndItsButton) {
  const struct {
    int mode;
    const char* title;
    const char* button;
  } cases[] = {{CLoginDlg::kLogin, "Quolvanix - Login", "&Login"},
               {CLoginDlg::kUnlock, "Quolvanix - Unlock", "&Unlock"}};
  for (const auto& c : cases) {
    CLoginDlg dialog(Users(), c.mode);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), c.title);
    EXPECT_EQ(dialog.okButton()->text(), c.button);
    EXPECT_EQ(dialog.passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog.okButton()->isEnabled()) << "disabled while empty";
    QTest::keyClicks(dialog.passwordEdit(), "a");
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    QTest::keyClick(dialog.passwordEdit(), Qt::Key_Backspace);
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    SaveScreenshot(&dialog, c.mode == CLoginDlg::kLogin ? "login" : "unlock");
  }
}

// Every widget the dialog makes goes with it, also the hidden ones.
TEST_F(LoginDialogTest, TheDialogLeavesNoWidgetBehind) {
  const qsizetype before = QApplication::allWidgets().size();
  for (int mode : {CLoginDlg::kLogin, CLoginDlg::kUnlock}) {
    CLoginDlg dialog(Users(), mode);
    dialog.show();
  }
  EXPECT_EQ(QApplication::allWidgets().size(), before);
}

TEST_F(LoginDialogTest, AWrongPasswordEmptiesTheFieldAndKeepsTheDialog) {
  driver_.OnDialog<CLoginDlg>([this](CLoginDlg& dialog) {
    SignIn("wrong")(dialog);
    ASSERT_EQ(driver_.boxes().size(), 1u);
    const Box& box = driver_.boxes()[0];
    EXPECT_EQ(box.text, "Incorrect Password.");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(box.owned);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.passwordEdit()->text().isEmpty());
    EXPECT_EQ(dialog.focusWidget(), dialog.passwordEdit());
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    SignIn("admin")(dialog);
  });
  EXPECT_EQ(console::RunLoginDialog(Users(), 1), 1);
}

TEST_F(LoginDialogTest, WithoutTheUtilityServerNoPasswordMatches) {
  qx::RecordsetPtr users = Users();
  RunRegsvr("QXLib.so", true);
  RestartGlobals();  // a run whose utility object was never made
  driver_.OnDialog<CLoginDlg>([](CLoginDlg& dialog) {
    SignIn("admin")(dialog);
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
  });
  EXPECT_EQ(console::RunLoginDialog(users, 1), 0);
  EXPECT_EQ(driver_.texts(), std::vector<std::string>({"Incorrect Password."}));
  RunRegsvr("QXLib.so", false);
}

}  // namespace
}  // namespace qxconsole_test
