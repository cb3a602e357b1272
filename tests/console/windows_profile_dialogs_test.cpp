// The Windows-service and the CPU and memory profile dialogs: the service list from the
// stand-in service manager on a private bus (as this machine's and, through ssh, as
// another machine's, with names looked up in a hosts file of the test's own), their
// checks as tables, their tests against the stand-in and this machine's /proc, new and
// existing profiles stored through the console's profile client, and the kind switches.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "console/config/cpu_mem_profile_dlg.h"
#include "console/config/net_profile_dlg.h"
#include "console/config/nt_service_profile_dlg.h"
#include "console/config/web_profile_dlg.h"
#include "console/core/console_globals.h"
#include "tests/console/profile_page_support.h"
#include "tests/support/private_bus.h"

namespace {

using console::CCpuMemProfileDlg;
using console::CNTServiceProfileDlg;
using qxconsole_test::SaveScreenshot;

// The longest profile name that both check tables accept and, below it, the shortest they expect
// to be refused: k50 is paired with an empty message, k51 with "Profile Name is too length!".
const std::string k50(50, 'n');
const std::string k51(51, 'n');

// The entries in the order they are shown, so comparing them with a list checks the order too.
// Text typed into the edit field of the box is not among them.
std::vector<std::string> Items(const QComboBox* box) {
  std::vector<std::string> items;
  for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
  return items;
}

// Host names are looked up, on this thread and the processes it starts, only in a hosts
// file of the test's: a mount namespace of the thread's own binds it over the system's.
class PrivateHostsFile {
 public:
  // Moves the calling thread into a mount namespace of its own, which needs the privilege to
  // mount. Nothing is thrown when a step is refused: ready() turns false, and the caller has to
  // check it before relying on any lookup.
  explicit PrivateHostsFile(const std::string& hosts) {
    // Both files have to exist before Bind() runs, since a bind mount needs its source.
    qxtest::WriteFile(dir_.File("hosts"), hosts);
    // With "files" as the only source, a name or address missing from the hosts file fails at once
    // and no name server is asked.
    qxtest::WriteFile(dir_.File("nsswitch.conf"), "hosts: files\n");
    // The order matters: first the separate namespace, then every mount in it made private, and
    // only then the binds. On a shared mount a bind would spread to the namespace the thread came
    // from. The chain stops at the first step that fails.
    ready_ = ::unshare(CLONE_NEWNS) == 0 &&
             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && Bind("hosts") &&
             Bind("nsswitch.conf");
  }
  // The binds go before dir_ does, because members are destroyed after this body. MNT_DETACH takes
  // a mount away even while a file of it is still open. The thread stays in its own namespace
  // afterwards.
  ~PrivateHostsFile() {
    for (const char* file : {"/etc/hosts", "/etc/nsswitch.conf"}) ::umount2(file, MNT_DETACH);
  }
  bool ready() const { return ready_; }

 private:
  // A file is bound over a file, so /etc must already have one of that name; otherwise the mount
  // fails and ready() is false.
  bool Bind(const std::string& file) {
    const std::string target = "/etc/" + file;
    return ::mount(dir_.File(file).c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }

  qxtest::TempDir dir_;
  // True only when the namespace, the private propagation and both binds succeeded.
  bool ready_ = false;
};

class WindowsProfileDialogsTest : public qxconsole_test::ProfilePageFixture {
 protected:
  // Opens the service list as a click on its arrow does, and closes it again.
  static void OpenList(CNTServiceProfileDlg& dialog) {
    // The fetch happens inside showPopup(): the tests read the entries, or the failure's empty
    // list, right after this helper returns. Only the warning box comes later.
    dialog.serviceNameBox()->showPopup();
    dialog.serviceNameBox()->hidePopup();
  }
  // Waits for `warnings` boxes after the first `shown`, and for every warning that the
  // lists opened so far queued: a timer of the warnings' delay started now fires after
  // all of them, however late the loop runs. The boxes after the first `shown`.
  std::vector<std::string> BoxesOnceTheWarningsCame(size_t shown, size_t warnings) {
    // The receiver of the timer. Should the wait give up early, destroying it cancels the shot,
    // which would otherwise write to a queued_came that is gone.
    QObject context;
    bool queued_came = false;
    QTimer::singleShot(console::kServiceCheckFailedDelayMs, &context,
                       [&queued_came] { queued_came = true; });
    // Both conditions are needed. With warnings = 0 the count is met from the start, and only the
    // timer gives an unwanted box the time to appear; with warnings = 1 the box itself must have
    // been recorded as well.
    EXPECT_TRUE(qxconsole_test::WaitUntil(
        [&] { return queued_came && driver().boxes().size() >= shown + warnings; }));
    // Everything after the first `shown` is returned, not just `warnings` of them, so a surplus
    // box makes the caller's comparison fail. With shown = 2 and three texts recorded, the result
    // holds the third alone.
    std::vector<std::string> texts = driver().texts();
    return {texts.begin() + static_cast<long>(shown), texts.end()};
  }

  // Declared first because the manager and the address below are built from it; destruction runs
  // the other way round, so the bus goes last.
  qxtest::PrivateBus bus_;
  // Each entry is a unit, its description and its state. They are deliberately out of alphabetical
  // order, so that the sorted list expected in kListed cannot come from merely keeping this order.
  qxtest::ServiceManagerStandIn manager_{bus_,
                                         {
                                             {"zulu.service", "Zulu Keeper", "active"},
                                             {"alpha.service", "Alpha Daemon", "active"},
                                             {"beta.service", "Beta Worker", "inactive"},
                                         }};
  // This machine's system bus is the private one.
  qxtest::ScopedEnv system_bus_{"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()};
};

const std::vector<std::string> kListed = {"Alpha Daemon", "Beta Worker", "Zulu Keeper"};

// Follows one dialog through an empty computer, a fetch, a reopening without a fetch, and a fetch
// that fails. The dialog compares the computer's text with the last one listed successfully, so
// "NULL" and "localhost" count as different although both mean this machine.
TEST_F(WindowsProfileDialogsTest, ServiceListIsFetchedOncePerComputer) {
  console::ProfileEditRecord record = NewRecord(console::kProfileKindService, "Windows Service");
  CNTServiceProfileDlg dialog(true, record, pending_name_);
  dialog.show();
  // An empty computer fetches nothing.
  dialog.serverEdit()->setText("");
  OpenList(dialog);
  EXPECT_EQ(dialog.serviceNameBox()->count(), 0);
  EXPECT_EQ(dialog.lastListedHost(), "");

  dialog.serverEdit()->setText("NULL");
  dialog.serviceNameBox()->setEditText("typed first");
  // Taken once and used for both waits below: the first must find no box after this count, the
  // second exactly one.
  const size_t shown = driver().boxes().size();
  OpenList(dialog);
  EXPECT_EQ(Items(dialog.serviceNameBox()), kListed);
  EXPECT_EQ(dialog.lastListedHost(), "NULL");
  // Adding the first entry to an empty combo box selects it, which would replace the typed text;
  // filling the list has to preserve it.
  EXPECT_EQ(dialog.serviceNameBox()->currentText(), "typed first");
  // An override cursor holds for the whole application until it is restored, so the fetch must not
  // leave one behind.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // The same computer again: no fetch, so a manager gone meanwhile is not noticed.
  qxtest::ScopedEnv gone("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + bus_.socket_path() + ".gone");
  OpenList(dialog);
  EXPECT_EQ(Items(dialog.serviceNameBox()), kListed);
  EXPECT_TRUE(BoxesOnceTheWarningsCame(shown, 0).empty());

  // Another text for this machine fetches again: now the manager fails.
  dialog.serverEdit()->setText("localhost");
  OpenList(dialog);
  // A failed fetch drops the entries of the computer listed before, yet leaves the typed text
  // alone.
  EXPECT_EQ(dialog.serviceNameBox()->count(), 0);
  EXPECT_EQ(dialog.serviceNameBox()->currentText(), "typed first");
  EXPECT_EQ(BoxesOnceTheWarningsCame(shown, 1),
            std::vector<std::string>{console::kServiceListFailed});
  EXPECT_EQ(driver().boxes().back().icon, QMessageBox::Warning);
  EXPECT_EQ(driver().boxes().back().buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(driver().boxes().back().owned);
  // Only a successful fetch is remembered; after the failure this is still "NULL", not
  // "localhost".
  EXPECT_EQ(dialog.lastListedHost(), "NULL");
  SaveScreenshot(&dialog, "service-list-failed");

  // The typed name serves.
  dialog.nameEdit()->setText("typed service");
  // Saving does not need the service to be in the list, which is empty at this point.
  dialog.saveButton()->click();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(record.service.serviceName, "typed first");
  EXPECT_EQ(record.service.server, "localhost");
}

// The computer's text becomes the host that ssh is given: a name is passed on as typed, an address
// is first turned into its name, and an address without a name fails.
TEST_F(WindowsProfileDialogsTest, ServiceListOfAnotherComputer) {
  // Has to be in place before the first lookup, and before the dialog starts any process that
  // should inherit the namespace.
  PrivateHostsFile hosts("127.0.0.1 localhost\n192.0.2.7 far-host\n");
  ASSERT_TRUE(hosts.ready());
  // Leads to the same private bus, which is why the other computer is expected to list the same
  // services as this one.
  qxtest::SshStandIn ssh(bus_);
  console::ProfileEditRecord record = NewRecord(console::kProfileKindService, "Windows Service");
  CNTServiceProfileDlg dialog(true, record, pending_name_);
  dialog.show();
  const size_t shown = driver().boxes().size();

  // Four dotted parts that are no address make a host name.
  dialog.serverEdit()->setText("a.b.c.d");
  OpenList(dialog);
  EXPECT_EQ(Items(dialog.serviceNameBox()), kListed);
  // The line breaks on both sides make this match a whole argument, not a part of a longer one.
  EXPECT_NE(ssh.Arguments().find("\na.b.c.d\n"), std::string::npos) << ssh.Arguments();
  // The process id tells one ssh run from the next: unchanged after reopening means no new run,
  // changed for the next computer means a new one.
  const pid_t first = ssh.Pid();
  OpenList(dialog);
  EXPECT_EQ(ssh.Pid(), first);  // fetched once

  // An address is looked up to its host name.
  dialog.serverEdit()->setText("192.0.2.7");
  OpenList(dialog);
  EXPECT_NE(ssh.Pid(), first);
  EXPECT_NE(ssh.Arguments().find("\nfar-host\n"), std::string::npos) << ssh.Arguments();
  EXPECT_EQ(Items(dialog.serviceNameBox()), kListed);
  EXPECT_TRUE(BoxesOnceTheWarningsCame(shown, 0).empty());

  // An address without a name: the warning, and an empty list.
  dialog.serverEdit()->setText("192.0.2.8");
  OpenList(dialog);
  EXPECT_EQ(dialog.serviceNameBox()->count(), 0);
  EXPECT_EQ(BoxesOnceTheWarningsCame(shown, 1),
            std::vector<std::string>{console::kServiceListFailed});
  // The text as typed is kept, not the name "far-host" it was resolved to.
  EXPECT_EQ(dialog.lastListedHost(), "192.0.2.7");
}

// Each case spoils or stretches one field of a dialog that would otherwise save, so the outcome
// can be put down to that field alone.
TEST_F(WindowsProfileDialogsTest, ServiceChecks) {
  struct Case {
    const char* what;
    std::function<void(CNTServiceProfileDlg&)> type;
    // Empty where the save is expected to go through.
    std::string message;
  };
  // Takes the getter of a field and gives back a step that fills it. Both are captured by value,
  // because the step runs long after this call has returned.
  auto set = [](QLineEdit* (CNTServiceProfileDlg::*edit)() const, std::string text) {
    return [edit, text](CNTServiceProfileDlg& d) {
      (d.*edit)()->setText(QString::fromStdString(text));
    };
  };
  using D = CNTServiceProfileDlg;
  // The limits appear as pairs on either side: 50 and 51 characters for the name and the computer,
  // 0.5 and 1 for the poll period.
  const std::vector<Case> cases = {
      {"no type", [](D& d) { d.serviceTypeBox()->setCurrentIndex(-1); },
       "Please select Service Type."},
      {"no name", set(&D::nameEdit, ""), "Please input Profile Name."},
      {"a quote", set(&D::nameEdit, "a'b"),
       "The name:a'b include invalid character(s) \" ' \".\nPlease use another one."},
      {"50 characters", set(&D::nameEdit, k50), ""},
      {"51 characters", set(&D::nameEdit, k51), "Profile Name is too length!"},
      {"no computer", set(&D::serverEdit, ""), "Please input Computer Name/IP."},
      {"computer of 50 characters", set(&D::serverEdit, std::string(50, 'c')), ""},
      {"computer of 51 characters", set(&D::serverEdit, std::string(51, 'c')),
       "Computer Name/IP is too length!"},
      {"no service", [](D& d) { d.serviceNameBox()->setEditText(""); },
       "Please select Windows Service Name."},
      {"poll 0.5", set(&D::pollEdit, "0.5"), "Please input availd Poll Period."},
      {"poll abc", set(&D::pollEdit, "abc"), "Please input availd Poll Period."},
      {"poll 1", set(&D::pollEdit, "1"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console::ProfileEditRecord record = NewRecord(console::kProfileKindService, "Windows Service");
    D dialog(true, record, pending_name_);
    dialog.nameEdit()->setText("valid");
    dialog.serviceNameBox()->setEditText("Alpha Daemon");
    // Runs after the valid values are filled in, so that it overrides one of them.
    c.type(dialog);
    dialog.show();
    // No check moves the focus.
    ExpectSaveOutcome(dialog, dialog.pollEdit(), c.message, dialog.pollEdit(),
                      QMessageBox::Information);
  }
}

// Takes a profile from the dialog into the record, from there into the database, and back through
// the page's edit button. The dialog only fills the record; the test stores it with AddProfile().
TEST_F(WindowsProfileDialogsTest, ServiceProfileNewTestedAndExisting) {
  console::ProfileEditRecord record = NewRecord(console::kProfileKindService, "Windows Service");
  pending_name_ = "typed before";
  {
    CNTServiceProfileDlg dialog(true, record, pending_name_);
    EXPECT_EQ(dialog.windowTitle(), "Profile Setup : WIN > Windows Service");
    EXPECT_EQ(Items(dialog.serviceTypeBox()),
              (std::vector<std::string>{"CPU Utilization", "Memory Usage", "Windows Event Log",
                                        "Windows Service"}));
    EXPECT_EQ(dialog.serviceTypeBox()->currentText(), "Windows Service");
    EXPECT_EQ(dialog.appTypeBox()->currentText(), "WIN");
    EXPECT_EQ(dialog.nameEdit()->text(), "typed before");
    EXPECT_EQ(dialog.serverEdit()->text().toStdString(),
              console::Globals().system_util.GetSelfIP());
    EXPECT_EQ(dialog.serviceNameBox()->currentText(), "");
    EXPECT_EQ(dialog.pollEdit()->text(), "30");
    EXPECT_TRUE(dialog.enabledCheck()->isChecked());
    dialog.show();
    SaveScreenshot(&dialog, "service-new");

    dialog.serverEdit()->setText("NULL");
    // The entries exist only once the list has been opened, so this must precede Choose().
    OpenList(dialog);
    Choose(dialog.serviceNameBox(), "Alpha Daemon");
    EXPECT_EQ(PressTest(dialog), "Status: RUNNING\n");
    Choose(dialog.serviceNameBox(), "Beta Worker");
    EXPECT_EQ(PressTest(dialog), "Status: STOPPED\n");
    dialog.serviceNameBox()->setEditText("No Such Service");
    EXPECT_EQ(PressTest(dialog), "Status: NO RESPONSE\n");
    SaveScreenshot(&dialog, "service-tested");

    Choose(dialog.serviceNameBox(), "Beta Worker");
    dialog.nameEdit()->setText("beta watch");
    // The fraction is cut off, not rounded: 30.9 reaches the record as "30", and so the database
    // and the edited dialog.
    dialog.pollEdit()->setText("30.9");
    dialog.enabledCheck()->setChecked(false);
    dialog.saveButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(record.service.pollSec, "30");
  // This dialog has no field for it, so the test sets it here; the 1 is still in the list row
  // after the edit below.
  record.collectData = 1;
  ASSERT_EQ(console::Globals().service.AddProfile(record), 1);
  EXPECT_EQ(Number("select STRFNBR from SERVICE where SVNAME='beta watch'"), 65538);

  // Changed from the page: the stored values come back.
  MakePage();
  ClickRow("beta watch");
  // Registered before the click, since the dialog opens and closes while the click is being
  // handled.
  driver().OnDialog<CNTServiceProfileDlg>([](CNTServiceProfileDlg& dialog) {
    EXPECT_TRUE(dialog.nameEdit()->isReadOnly());
    EXPECT_FALSE(dialog.serviceTypeBox()->isEnabled());
    EXPECT_FALSE(dialog.appTypeBox()->isEnabled());
    EXPECT_EQ(dialog.nameEdit()->text(), "beta watch");
    EXPECT_EQ(dialog.serverEdit()->text(), "NULL");
    EXPECT_EQ(dialog.serviceNameBox()->currentText(), "Beta Worker");
    EXPECT_EQ(dialog.pollEdit()->text(), "30");
    EXPECT_FALSE(dialog.enabledCheck()->isChecked());
    SaveScreenshot(&dialog, "service-existing");
    // The one value changed, so the rest of the row shows what saving an existing profile keeps.
    dialog.enabledCheck()->setChecked(true);
    dialog.saveButton()->click();
  });
  QTest::mouseClick(profiles().editButton(), Qt::LeftButton);
  EXPECT_EQ(SystemLogEvents().back(), "Modify Service:beta watch");
  // The last two fields are Collect Data and Enabled.
  EXPECT_EQ(ListRows(),
            std::vector<std::string>{"beta watch|WIN|Windows Service|NULL|30|NULL|1|1"});
}

// The limits differ from those of the service dialog: the computer may have 255 characters instead
// of 50, and a poll period of 0 passes.
TEST_F(WindowsProfileDialogsTest, CpuMemoryChecks) {
  struct Case {
    const char* what;
    std::function<void(CCpuMemProfileDlg&)> type;
    std::string message;
    // True for the quote case alone; the other cases omit it and expect the focus to stay on the
    // poll field.
    bool focusName = false;
  };
  using D = CCpuMemProfileDlg;
  auto set = [](QLineEdit* (D::*edit)() const, std::string text) {
    return [edit, text](D& d) { (d.*edit)()->setText(QString::fromStdString(text)); };
  };
  // Shared by the threshold cases: 1 and 100 are accepted, while 0, 101, letters and an empty
  // field bring this message.
  const std::string util = "Please input Utilization Threshold.(0~100).";
  const std::vector<Case> cases = {
      {"no type", [](D& d) { d.serviceTypeBox()->setCurrentIndex(-1); },
       "Please select Service Type."},
      {"no name", set(&D::nameEdit, ""), "Please input Profile Name."},
      {"a quote: the name focused", set(&D::nameEdit, "a\"b"),
       "The name:a\"b include invalid character(s) \" ' \".\nPlease use another one.", true},
      {"50 characters", set(&D::nameEdit, k50), ""},
      {"51 characters", set(&D::nameEdit, k51), "Profile Name is too length!"},
      {"no computer", set(&D::serverEdit, ""), "Please input Computer Name/IP."},
      {"computer of 255 characters", set(&D::serverEdit, std::string(255, 'c')), ""},
      {"computer of 256 characters", set(&D::serverEdit, std::string(256, 'c')),
       "Computer Name/IP is too length!"},
      {"no poll", set(&D::pollEdit, ""), "Please input Polling Period."},
      {"poll abc", set(&D::pollEdit, "abc"), "Please input Polling Period."},
      {"poll 0", set(&D::pollEdit, "0"), ""},
      {"threshold 0", set(&D::utilizationEdit, "0"), util},
      {"threshold 101", set(&D::utilizationEdit, "101"), util},
      {"threshold abc", set(&D::utilizationEdit, "abc"), util},
      {"no threshold", set(&D::utilizationEdit, ""), util},
      {"threshold 100", set(&D::utilizationEdit, "100"), ""},
      {"threshold 1", set(&D::utilizationEdit, "1"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record names no type; the dialog then starts on "CPU Utilization".
    console::ProfileEditRecord record = NewRecord(console::kProfileKindCpuMemory, "");
    D dialog(true, record, pending_name_);
    dialog.nameEdit()->setText("valid");
    c.type(dialog);
    dialog.show();
    ExpectSaveOutcome(dialog, dialog.pollEdit(), c.message,
                      c.focusName ? static_cast<QWidget*>(dialog.nameEdit()) : dialog.pollEdit());
  }
}

// The test measures this machine: the status follows the measured value and the
// threshold.
TEST_F(WindowsProfileDialogsTest, CpuAndMemoryTestsOnThisMachine) {
  // Relaxed order is enough, as the flag guards no other data.
  std::atomic<bool> busy = true;
  std::thread burner([&busy] {
    while (busy.load(std::memory_order_relaxed)) {
    }
  });
  // The whole text has to match: the first group is the status, the second the measured
  // percentage.
  const std::regex report("Status: ([A-Z ]+)\nUtilization: (\\d+)%\n");
  for (const char* type : {"CPU Utilization", "Memory Usage"}) {
    for (const char* threshold : {"100", "1"}) {
      SCOPED_TRACE(std::string(type) + " " + threshold);
      console::ProfileEditRecord record = NewRecord(console::kProfileKindCpuMemory, type);
      CCpuMemProfileDlg dialog(true, record, pending_name_);
      dialog.nameEdit()->setText("measured");
      dialog.serverEdit()->setText("NULL");
      dialog.utilizationEdit()->setText(threshold);
      const std::string text = PressTest(dialog);
      std::smatch match;
      ASSERT_TRUE(std::regex_match(text, match, report)) << text;
      // The threshold itself is not yet over: 37% is over 1 but not over 100, and even a full 100%
      // stays OK at a threshold of 100.
      const bool over = std::stoi(match[2]) > std::stoi(threshold);
      const std::string busy_word = type[0] == 'C' ? "CPU BUSY" : "MEMORY LOW";
      EXPECT_EQ(match[1], over ? busy_word : "OK") << text;
      // The busy thread keeps the processor over 1 percent, and its use never passes
      // 100. Memory in use is whatever the machine holds: only the status is checked.
      if (type[0] == 'C') {
        EXPECT_EQ(over, std::string(threshold) == "1") << text;
      }
    }
  }
  // Cleared before the join, which would otherwise wait forever.
  busy = false;
  burner.join();
}

// One dialog class serves both types, so switching between them changes the open dialog in place
// instead of ending it.
TEST_F(WindowsProfileDialogsTest, CpuProfileSwitchedToMemoryAndExisting) {
  console::ProfileEditRecord record = NewRecord(console::kProfileKindCpuMemory, "");
  {
    CCpuMemProfileDlg dialog(true, record, pending_name_);
    EXPECT_EQ(dialog.windowTitle(), "Profile Setup: WIN > CPU Utilization");
    EXPECT_EQ(dialog.serviceTypeBox()->currentText(), "CPU Utilization");
    EXPECT_EQ(dialog.appTypeBox()->currentText(), "WIN");
    EXPECT_EQ(dialog.serverEdit()->text().toStdString(),
              console::Globals().system_util.GetSelfIP());
    EXPECT_EQ(dialog.pollEdit()->text(), "30");
    EXPECT_EQ(dialog.utilizationEdit()->text(), "80");
    EXPECT_TRUE(dialog.collectDataCheck()->isChecked());
    EXPECT_TRUE(dialog.enabledCheck()->isChecked());
    dialog.show();
    SaveScreenshot(&dialog, "cpu-new");
    dialog.nameEdit()->setText("memory watch");
    Choose(dialog.serviceTypeBox(), "Memory Usage");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle(), "Profile Setup: WIN > Memory Usage");
    // The switch hands over the typed name even though no other dialog opens.
    EXPECT_EQ(pending_name_, "memory watch");
    dialog.serverEdit()->setText("127.0.0.1");
    // Cut to a whole number like the poll period: 80 is what the database and the edited dialog
    // show.
    dialog.utilizationEdit()->setText("80.5");
    dialog.collectDataCheck()->setChecked(false);
    dialog.saveButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
  }
  // The record began with an empty type, so this comes from the choice made in the dialog.
  EXPECT_EQ(record.serviceType, "Memory Usage");
  ASSERT_EQ(console::Globals().service.AddProfile(record), 1);
  // The new profile's key as a subquery, used to find its rows in the two tables below.
  const std::string profile = "(select SVRFNBR from SERVICE where SVNAME='memory watch')";
  EXPECT_EQ(Number("select STRFNBR from SERVICE where SVNAME='memory watch'"), 65541);
  EXPECT_EQ(Number("select PDRFNBR from SERVPARA where SVRFNBR=" + profile), 14);
  EXPECT_EQ(Number("select SMVAL from SERVMETR where SVRFNBR=" + profile), 80);

  MakePage();
  ClickRow("memory watch");
  driver().OnDialog<CCpuMemProfileDlg>([](CCpuMemProfileDlg& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Profile Setup: WIN > Memory Usage");
    EXPECT_EQ(dialog.serviceTypeBox()->currentText(), "Memory Usage");
    EXPECT_FALSE(dialog.serviceTypeBox()->isEnabled());
    EXPECT_FALSE(dialog.appTypeBox()->isEnabled());
    EXPECT_TRUE(dialog.nameEdit()->isReadOnly());
    EXPECT_EQ(dialog.serverEdit()->text(), "127.0.0.1");
    EXPECT_EQ(dialog.utilizationEdit()->text(), "80");
    EXPECT_FALSE(dialog.collectDataCheck()->isChecked());
    SaveScreenshot(&dialog, "memory-existing");
    dialog.pollEdit()->setText("60");
    dialog.saveButton()->click();
  });
  QTest::mouseClick(profiles().editButton(), Qt::LeftButton);
  EXPECT_EQ(SystemLogEvents().back(), "Modify Service:memory watch");
  EXPECT_EQ(ListRows(),
            std::vector<std::string>{"memory watch|WIN|Memory Usage|127.0.0.1|60|NULL|0|1"});
}

// New profiles: the type boxes switch among the Windows types and to NET and WEB, each
// dialog starting with the name typed so far; the last one's outcome ends the chain.
TEST_F(WindowsProfileDialogsTest, KindSwitchesKeepTheTypedName) {
  // The handlers below are queued in the order the dialogs are to open, and nothing runs until the
  // click on New at the end. Each checks the name its predecessor typed, types another, and
  // switches on.
  MakePage();
  driver().OnDialog<console::CWebProfileDlg>([](console::CWebProfileDlg& dialog) {
    dialog.nameEdit()->setText("one");
    Choose(dialog.appTypeBox(), "WIN");
  });
  driver().OnDialog<CNTServiceProfileDlg>([](CNTServiceProfileDlg& dialog) {
    EXPECT_EQ(dialog.nameEdit()->text(), "one");
    dialog.nameEdit()->setText("two");
    Choose(dialog.serviceTypeBox(), "CPU Utilization");
  });
  driver().OnDialog<CCpuMemProfileDlg>([](CCpuMemProfileDlg& dialog) {
    EXPECT_EQ(dialog.nameEdit()->text(), "two");
    EXPECT_EQ(dialog.windowTitle(), "Profile Setup: WIN > CPU Utilization");
    dialog.nameEdit()->setText("three");
    Choose(dialog.serviceTypeBox(), "Windows Service");
  });
  driver().OnDialog<CNTServiceProfileDlg>([](CNTServiceProfileDlg& dialog) {
    EXPECT_EQ(dialog.nameEdit()->text(), "three");
    dialog.nameEdit()->setText("four");
    Choose(dialog.serviceTypeBox(), "Memory Usage");
  });
  // The type picked in the service dialog carries over: this one opens on Memory Usage, not on its
  // default.
  driver().OnDialog<CCpuMemProfileDlg>([](CCpuMemProfileDlg& dialog) {
    EXPECT_EQ(dialog.nameEdit()->text(), "four");
    EXPECT_EQ(dialog.windowTitle(), "Profile Setup: WIN > Memory Usage");
    dialog.nameEdit()->setText("five");
    Choose(dialog.appTypeBox(), "NET");
  });
  driver().OnDialog<console::CNetProfileDlg>([](console::CNetProfileDlg& dialog) {
    EXPECT_EQ(dialog.nameEdit()->text(), "five");
    dialog.nameEdit()->setText("six");
    Choose(dialog.appTypeBox(), "WIN");
  });
  // Coming back to WIN from another kind leads to the service dialog, not to the Memory Usage
  // dialog that was left.
  driver().OnDialog<CNTServiceProfileDlg>([](CNTServiceProfileDlg& dialog) {
    EXPECT_EQ(dialog.nameEdit()->text(), "six");
    Choose(dialog.serviceTypeBox(), "CPU Utilization");
  });
  // From here on no name is typed, so "six" has to survive each further switch untouched.
  driver().OnDialog<CCpuMemProfileDlg>([](CCpuMemProfileDlg& dialog) {
    EXPECT_EQ(dialog.nameEdit()->text(), "six");
    Choose(dialog.appTypeBox(), "WEB");
  });
  driver().OnDialog<console::CWebProfileDlg>([](console::CWebProfileDlg& dialog) {
    EXPECT_EQ(dialog.nameEdit()->text(), "six");
    Choose(dialog.appTypeBox(), "WIN");
  });
  // The only dialog that is saved. It fills in the computer and the service but not the name,
  // which must have come through the chain.
  driver().OnDialog<CNTServiceProfileDlg>([](CNTServiceProfileDlg& dialog) {
    dialog.serverEdit()->setText("NULL");
    dialog.serviceNameBox()->setEditText("Zulu Keeper");
    dialog.saveButton()->click();
  });
  // The entire chain of dialogs runs within this click.
  QTest::mouseClick(profiles().newButton(), Qt::LeftButton);
  // A switch that opened no dialog, or the wrong one, would leave handlers waiting.
  EXPECT_EQ(driver().pending_actions(), 0u);
  // The service dialog has no Collect Data: the record's stays as it was (none yet).
  EXPECT_EQ(ListRows(), std::vector<std::string>{"six|WIN|Windows Service|NULL|30|NULL|0|1"});
  EXPECT_EQ(SystemLogEvents().back(), "Add New Service:six");
}

}  // namespace
