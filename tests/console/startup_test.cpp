// The console's start-up on a scratch install folder: the install folder in the
// registry, the server check with its registration offer, the login and its dialog.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "common/monitor.h"
#include "console/core/console_app.h"
#include "console/core/dialog_launcher.h"
#include "console/core/login_dialog.h"
#include "console/core/setup_file.h"
#include "platform/com/class_registry.h"
#include "platform/registry/settings.h"
#include "tests/console/console_test_support.h"
#include "tests/support/read_only_path.h"

namespace qxconsole_test {
namespace {

using console::CConsoleApp;
using console::CLoginDlg;

// Types the password into the login dialog and presses its button.
std::function<void(CLoginDlg&)> SignIn(const std::string& password) {
  // The password is captured by value, because the action runs later, when the dialog opens, and
  // the caller's string may be a temporary that is gone by then.
  return [password](CLoginDlg& dialog) {
    // The typing has to come before the click: the button is disabled while the field is empty,
    // and a disabled button ignores the mouse.
    QTest::keyClicks(dialog.passwordEdit(), QString::fromStdString(password));
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
  };
}

// Waits until the process's registry knows `prog_id` (written by a program this test
// does not wait for): each change of the registry's folder is a signal to look again.
void WaitForRegistration(const std::string& prog_id) {
  // The variable must be set, since a std::string cannot be built from a null pointer.
  const std::string file = getenv("QUOLVANIX_REGISTRY");
  // The folder is watched and not the file itself: a file put in place by a rename is a new inode,
  // which a watch on the old one would not report.
  const std::string folder = std::filesystem::path(file).parent_path();
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Both ways of writing the file are covered: a finished file renamed into the folder, and one
  // written in place and closed.
  ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  com::CLSID clsid;
  // The first look-up comes after the watch is set. In the other order a registration written
  // between the two would raise no event, and the wait would run to its limit. A registration that
  // is already there ends the loop without waiting.
  for (int changes = 0; com::Failed(com::CLSIDFromProgID(prog_id, &clsid)); ++changes) {
    pollfd event{watch, POLLIN, 0};
    // The limit of 60 seconds holds for each wait, not for the whole loop. A failed assertion
    // returns from this helper only; the calling test goes on.
    ASSERT_EQ(poll(&event, 1, 60000), 1) << "no registration of " << prog_id;
    char buffer[4096];
    // The queued events are taken out, whatever they name, as the look-up decides. Left unread,
    // they would make the next poll return at once.
    ASSERT_GT(read(watch, buffer, sizeof buffer), 0);
  }
  close(watch);
}

// Each test starts with a Path setting that is not the scratch folder, so a later match with
// install_folder() shows that InitInstance wrote it.
class StartupTest : public ConsoleTest {
 protected:
  StartupTest() { registry::SetSetting("Path", "/elsewhere/"); }
};

// The data server too: one that cannot be made while its database is fine is the
// server's fault, and the offer stands.
TEST_F(StartupTest, AnUnregisteredServerIsOfferedAndTheConsoleEnds) {
  for (const std::string server : {"QXMonitor.so", "QXData.so"}) {
    SCOPED_TRACE(server);
    // The flag true takes the server's registration away, and false puts it back at the end of the
    // pass.
    RunRegsvr(server, true);
    // The globals are made anew after the registry has changed, so that the start below meets the
    // missing server and not an object made earlier.
    RestartGlobals();
    // The driver's list of boxes grows through both passes, so each pass counts from the number it
    // found.
    const size_t before = driver_.boxes().size();
    // The answers are queued first, because the boxes open inside InitInstance. No goes to the
    // registration question and Ok to the restart notice, which follows even though nothing was
    // registered.
    driver_.AnswerBoxes({QMessageBox::No, QMessageBox::Ok});
    CConsoleApp app(install_folder());
    EXPECT_FALSE(app.InitInstance());
    // The two boxes are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(driver_.boxes().size(), before + 2);
    const Box& question = driver_.boxes()[before];
    EXPECT_EQ(question.text, server + " initialize failed! Register " + server + " now?");
    EXPECT_EQ(question.caption, "Quolvanix");
    EXPECT_EQ(question.icon, QMessageBox::Warning);
    EXPECT_EQ(question.buttons, std::vector<std::string>({"Yes", "No"}));
    EXPECT_FALSE(question.owned);
    const Box& restart = driver_.boxes()[before + 1];
    EXPECT_EQ(restart.text, "Please restart Quolvanix!");
    EXPECT_EQ(restart.icon, QMessageBox::Information);
    EXPECT_EQ(restart.buttons, std::vector<std::string>({"OK"}));
    EXPECT_EQ(app.frame(), nullptr) << "no window";
    // Every server was tried, the one after the failing one too.
    EXPECT_GE(globals().report.creation_result(), 0);
    // A COM result below zero is a failure, so zero or more means that the object was made.
    EXPECT_GE(globals().alert.creation_result(), 0);
    // The install folder is published even though the check failed.
    EXPECT_EQ(registry::Setting("Path", ""), install_folder());
    EXPECT_TRUE(std::filesystem::is_directory(install_folder() + "Reports"));
    EXPECT_TRUE(std::filesystem::is_directory(install_folder() + "Tmp"));
    // With the server registered again, the next pass has exactly one server missing, and its
    // first box names that one.
    RunRegsvr(server, false);
  }
}

// A database that cannot be used is named with what is wrong with it, instead of the
// offer to register a data server that is fine; the console then ends.
TEST_F(StartupTest, ADatabaseThatCannotBeUsedIsNamedAndTheConsoleEnds) {
  const std::string database = install_folder() + "Quolvanix.mdb";
  // The good copy serves twice: as the source of the damaged file and to restore the database
  // after each case.
  const std::string kept = install_folder() + "kept.mdb";
  std::filesystem::copy_file(database, kept);
  const struct {
    const char* how;
    std::function<void()> make;
    // The words expected between "cannot be used: " and the final full stop.
    const char* fault;
  } cases[] = {
      {"missing", [&] { std::filesystem::remove(database); }, "it is missing"},
      {"not a database", [&] { qxtest::WriteFile(database, "MZ\x90 not a database\n"); },
       "it is not a database"},
      {"damaged pages",
       [&] {
         // Bytes 100 to 4095 are overwritten (100 + 3996 = 4096) and the length stays the same.
         // The first 100 bytes are kept, so the file still passes as a database and is reported as
         // damaged, unlike the case before it, whose first bytes are wrong.
         std::string bytes = qxtest::ReadFile(kept);
         bytes.replace(100, 3996, std::string(3996, '\xa5'));
         qxtest::WriteFile(database, bytes);
       },
       "it is damaged (database disk image is malformed)"},
      {"a folder in its place",
       [&] {
         // The file has to go first, as a directory cannot be created under a name that a file
         // holds.
         std::filesystem::remove(database);
         std::filesystem::create_directory(database);
       },
       "it is not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // The fault is in place before the globals are made anew, so they meet the bad database from
    // the start.
    c.make();
    RestartGlobals();
    const size_t before = driver_.boxes().size();
    driver_.AnswerBoxes({QMessageBox::Ok});
    {
      // The inner scope ends the application before the database is replaced below.
      CConsoleApp app(install_folder());
      EXPECT_FALSE(app.InitInstance());
      EXPECT_EQ(app.frame(), nullptr);
    }
    // Exactly one more box: the database's fault takes the place of the offer and of the restart
    // notice.
    ASSERT_EQ(driver_.boxes().size(), before + 1) << "no registration offer, no restart box";
    const Box& box = driver_.boxes().back();
    EXPECT_EQ(box.text, "The database " + database + " cannot be used: " + c.fault + ".");
    EXPECT_EQ(box.caption, "Quolvanix");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, std::vector<std::string>({"OK"}));
    EXPECT_FALSE(box.owned);
    // remove_all copes with a file, a folder and nothing at all, which the cases leave behind in
    // turn. The path must be free, because copy_file refuses an existing target.
    std::filesystem::remove_all(database);
    std::filesystem::copy_file(kept, database);
  }
}

// The install folder mounted read-only, and with it the database.
TEST_F(StartupTest, AReadOnlyInstallFolderIsNamedAndTheConsoleEnds) {
  // The guard is declared before the application, so it is destroyed after it: the folder stays
  // read-only for the application's whole life.
  qxtest::ReadOnlyPath read_only(folder_.path());
  driver_.AnswerBoxes({QMessageBox::Ok});
  CConsoleApp app(install_folder());
  EXPECT_FALSE(app.InitInstance());
  ASSERT_EQ(driver_.boxes().size(), 1u);
  EXPECT_EQ(driver_.boxes()[0].text, "The database " + install_folder() +
                                         "Quolvanix.mdb cannot be used: it is read-only "
                                         "(Read-only file system).");
}

// A registry file that cannot be read is named with its first bad line; registering the
// servers into it would mend nothing, so nothing is offered and the console ends.
TEST_F(StartupTest, ARegistryThatCannotBeReadIsNamedWithItsFirstBadLine) {
  const std::string registry_file = getenv("QUOLVANIX_REGISTRY");
  const std::string good = qxtest::ReadFile(registry_file);
  // Each search for a line break followed by a bracket starts after the bracket found before, and
  // adding 1 steps onto the new bracket. In "[a]\n[b]\n[c]" the brackets are found at 0, 4 and 8,
  // so third_key is 8.
  const size_t third_key = good.find("\n[", good.find("\n[", good.find('[') + 1) + 1) + 1;
  // A failed last search gives npos, and npos + 1 wraps to 0, which is the value refused here.
  ASSERT_NE(third_key, std::string::npos + 1);
  const int third_key_line =
      static_cast<int>(std::count(good.begin(), good.begin() + third_key, '\n')) + 1;
  const size_t third_key_end = good.find('\n', third_key);
  // The garbage is built with its length of 10, since it ends in two zero bytes that a C string
  // would lose. The truncated text stops right after the opening quote of the last text value; its
  // expected report is empty, so any line number and reason pass. The bad key line loses its last
  // character, and the report quotes at most 60 characters of what is left: "[c]" would be quoted
  // as "[c".
  const struct {
    const char* how;
    std::string text;
    std::string reported;  // after "<path>: registry line "
  } cases[] = {
      {"garbage bytes", std::string("\x89PNG\r\n\x1a\n\0\0", 10),
       "1: value outside a key: \"\\x89PNG\""},
      {"truncated inside a text", good.substr(0, good.rfind("=s:\"") + 4), ""},
      {"one bad key line", good.substr(0, third_key_end - 1) + good.substr(third_key_end),
       std::to_string(third_key_line) + ": bad key line: \"" +
           good.substr(third_key, std::min<size_t>(60, third_key_end - 1 - third_key))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    qxtest::WriteFile(registry_file, c.text);
    RestartGlobals();
    const size_t before = driver_.boxes().size();
    driver_.AnswerBoxes({QMessageBox::Ok});
    {
      CConsoleApp app(install_folder());
      EXPECT_FALSE(app.InitInstance());
    }
    // An ordinary start writes the Path setting into the registry; this one must not, or the
    // content still to be repaired would be replaced.
    EXPECT_EQ(qxtest::ReadFile(registry_file), c.text) << "left as it was";
    ASSERT_EQ(driver_.boxes().size(), before + 1) << "no registration offer";
    const Box& box = driver_.boxes().back();
    const std::string start =
        "The registry file " + registry_file + " cannot be read: registry line " + c.reported;
    // Only the beginning is compared, so the expected text needs no closing quote and the
    // truncated case can leave its details open.
    EXPECT_EQ(box.text.substr(0, start.size()), start) << box.text;
    EXPECT_NE(box.text.find("\n\nQuolvanix cannot start until the file is repaired."),
              std::string::npos);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, std::vector<std::string>({"OK"}));
    // The next pass starts from the good registry again, with its own text as the only fault.
    qxtest::WriteFile(registry_file, good);
  }
}

TEST_F(StartupTest, YesRegistersTheServerAndTheNextStartPasses) {
  // QXReport.so is the only server missing, so a single Yes is enough for the second start to
  // pass.
  RunRegsvr("QXReport.so", true);
  driver_.AnswerBoxes({QMessageBox::Yes, QMessageBox::Ok});
  {
    CConsoleApp app(install_folder());
    EXPECT_FALSE(app.InitInstance());
  }
  EXPECT_EQ(driver_.texts(),
            std::vector<std::string>({"QXReport.so initialize failed! Register QXReport.so now?",
                                      "Please restart Quolvanix!"}));
  // Restarting before the registration has arrived would meet the missing server a second time.
  WaitForRegistration(qx::kProgIdReport);

  RestartGlobals();
  // The login dialog runs inside InitInstance, so its action has to be queued beforehand.
  driver_.OnDialog<CLoginDlg>(SignIn("admin"));
  CConsoleApp app(install_folder());
  ASSERT_TRUE(app.InitInstance());
  ASSERT_NE(app.frame(), nullptr);
  // The two boxes are those of the first start, as the driver keeps its list across the restart.
  EXPECT_EQ(driver_.boxes().size(), 2u) << "no further box";
}

TEST_F(StartupTest, CancelAtTheLoginEndsTheProgram) {
  driver_.OnDialog<CLoginDlg>(
      [](CLoginDlg& dialog) { QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton); });
  CConsoleApp app(install_folder());
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.frame(), nullptr);
  EXPECT_TRUE(driver_.boxes().empty());
  // A cancelled login is neither reported in a box nor logged, in contrast to a sign-in, which
  // leaves one event.
  EXPECT_TRUE(SystemLogEvents().empty());
}

TEST_F(StartupTest, ASignInShowsTheFrameAndIsLogged) {
  // The file is written from the fresh state before the start, and the expectations at the end
  // look at the state after it.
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
  // Reads the account at the moment of the call, so a test that changes the password has to do so
  // before calling this.
  qx::RecordsetPtr Users() { return globals().user.ReadUser(console::kAdministrator); }
};

TEST_F(LoginDialogTest, TheHintShowsExactlyWhileTheDefaultPasswordIsStored) {
  // The hint depends on both values: "other" gives no hint while the default is "admin", and gives
  // one when the setting is "other" too.
  const struct {
    const char* stored;   // the password the account has
    const char* setting;  // DefaultAdminPassword, empty for its default
    bool hint;
  } cases[] = {{"admin", "", true}, {"other", "", false}, {"other", "other", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // The default is written out even where the case leaves it empty, so that no value of an
    // earlier pass remains.
    registry::SetSetting("DefaultAdminPassword", *c.setting ? c.setting : "admin");
    // The column holds a hash and not the password, so the dialog has to compare hashes. The
    // statement has no condition and changes the row of every user.
    database().Execute("update QXUSER set URPASS='" + globals().system_util.HashPassword(c.stored) +
                       "'");
    CLoginDlg dialog(Users(), CLoginDlg::kLogin);
    // A child widget counts as visible only when its window is shown, so without this the hint
    // would look hidden in each case.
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
    // The button follows the text at each change: one letter enables it, and deleting that letter
    // disables it again.
    QTest::keyClicks(dialog.passwordEdit(), "a");
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    QTest::keyClick(dialog.passwordEdit(), Qt::Key_Backspace);
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    SaveScreenshot(&dialog, c.mode == CLoginDlg::kLogin ? "login" : "unlock");
  }
}

// Every widget the dialog makes goes with it, also the hidden ones.
TEST_F(LoginDialogTest, TheDialogLeavesNoWidgetBehind) {
  // Each dialog is destroyed at the end of its pass, and its children with it. A widget made
  // without a parent would remain in the application's list and raise the count.
  const qsizetype before = QApplication::allWidgets().size();
  for (int mode : {CLoginDlg::kLogin, CLoginDlg::kUnlock}) {
    CLoginDlg dialog(Users(), mode);
    dialog.show();
  }
  EXPECT_EQ(QApplication::allWidgets().size(), before);
}

TEST_F(LoginDialogTest, AWrongPasswordEmptiesTheFieldAndKeepsTheDialog) {
  driver_.OnDialog<CLoginDlg>([this](CLoginDlg& dialog) {
    // The click returns after the box has been answered, so the checks that follow see the dialog
    // as the refusal left it.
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
    // The right password ends the dialog; RunLoginDialog would not return while it stays open.
    SignIn("admin")(dialog);
  });
  // The result is 1 after a successful login and 0 after Cancel, as the next test shows.
  EXPECT_EQ(console::RunLoginDialog(Users(), 1), 1);
}

TEST_F(LoginDialogTest, WithoutTheUtilityServerNoPasswordMatches) {
  // The account is read while all servers are still there; only the comparison of the password
  // runs without the utility object.
  qx::RecordsetPtr users = Users();
  RunRegsvr("QXLib.so", true);
  RestartGlobals();  // a run whose utility object was never made
  driver_.OnDialog<CLoginDlg>([](CLoginDlg& dialog) {
    // The password is the right one, yet it is refused, because without the utility object it
    // cannot be hashed for the comparison.
    SignIn("admin")(dialog);
    // The refusal leaves the dialog open, so it has to be cancelled for the call below to return.
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
  });
  EXPECT_EQ(console::RunLoginDialog(users, 1), 0);
  EXPECT_EQ(driver_.texts(), std::vector<std::string>({"Incorrect Password."}));
  RunRegsvr("QXLib.so", false);
}

}  // namespace
}  // namespace qxconsole_test
