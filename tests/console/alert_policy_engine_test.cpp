// The alert policy made on the console's pages drives the real engine: a profile on a
// refused port gets its "NO RESPONSE" alerts only through the Email, HTTP Request,
// Command-line and SNMP Trap pages, and the engine mails, requests, runs and traps as
// set, to peers of the test on loopback. Shares the engine's temporary folder with the
// other engine cases: one case at a time.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <string>

#include "console/config/alert_entry_pages.h"
#include "console/config/recipient_method_pages.h"
#include "console/core/console_globals.h"
#include "console/core/input_dialogs.h"
#include "tests/alert/alert_test_support.h"
#include "tests/console/alert_page_support.h"
#include "tests/support/peers.h"

namespace {

using console::CAddressDlg;
using console::CProAlertSettings;
using console::CProgramUrlDlg;
using qxconsole_test::ClickRow;
using qxconsole_test::RowWith;
using qxconsole_test::WaitUntil;

class AlertPolicyEngineTest : public qxconsole_test::AlertPageFixture {
 protected:
  // Runs before the base fixture is torn down, so the engine has stopped while the policy page
  // still exists. It also runs when a failed ASSERT has left the test early.
  ~AlertPolicyEngineTest() override {
    if (started_) globals().engine.StopMonitorAndWait();
  }
  // Adds an entry on an entry page through its input dialog.
  template <class Dialog>
  void AddThroughDialog(console::CAlertEntryPage& page, std::function<void(Dialog&)> fill) {
    // Handler and load count both come before the click, which opens the dialog and may already
    // bring the reload.
    driver_.OnDialog<Dialog>(std::move(fill));
    const int loads = page.loads();
    QTest::mouseClick(page.newButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitForReload(page, loads));
  }
  bool started_ = false;
};

TEST_F(AlertPolicyEngineTest, TheEngineAlertsAsThePagesSetIt) {
  // The peers listen on ports of their own, and those ports are written to the settings before the
  // engine starts.
  alerttest::SmtpPeer smtp;
  alerttest::SetNumberSetting("SmtpPort", smtp.port);
  alerttest::TrapReceiver traps("public");
  alerttest::SetNumberSetting("SnmpTrapPort", traps.port);
  qxtest::HttpPeer web;
  qxtest::RecordingProgram program;

  console::CEmailServerClient& servers = globals().email_server;
  qx::RecordsetPtr row = servers.ReadEmailServer("ALL");
  ASSERT_TRUE(row && !row->IsEof());
  // Sends the mail to the peer on loopback and sets the sender; "-1" keeps the stored name and
  // type.
  ASSERT_EQ(servers.SaveEmailServer(static_cast<int32_t>(row->Value("ESRFNBR").ToInt64()),
                                    "127.0.0.1", "monitor@x.org", "-1", "-1"),
            1);
  AddRecipient("Ann", "ann@x.org");
  AddRecipient("Bob", "bob@x.org");
  // Nothing listens on a free port, so the engine's connection is refused, and that is what leads
  // to NO RESPONSE.
  const int port = qxtest::FreeTcpPort();
  // The service type has to exist before the profile that uses it. The profile names it with its
  // port, as in "door-test (4000)" for port 4000.
  ASSERT_EQ(globals().service_type.AddUserServiceType(std::to_string(port), "door-test", 1), 1);
  const int32_t door = AddProfile("door", "door-test (" + std::to_string(port) + ")");

  ShowPolicy();
  SelectProfile("door");
  const int row_no_response = RowOf("NO RESPONSE");
  // RowOf answers 0 for a missing label, which would be the header row here and index -1 in the
  // check of GridRows below.
  ASSERT_GT(row_no_response, 0);
  WithMethodPage<console::CProAlertByEmail>(
      row_no_response, CProAlertSettings::kColumnEmail, [&](console::CProAlertByEmail& page) {
        // The index picks the assignment list: the first one stores Ann as "TO", the second stores
        // Bob as "CC".
        for (auto [name, index] : {std::pair{"Ann", 0}, std::pair{"Bob", 1}}) {
          ClickRow(*page.recipientList(), RowWith(*page.recipientList(), name));
          QTest::mouseClick(page.methodLists()[index].assign, Qt::LeftButton);
        }
      });
  WithMethodPage<console::CProAlertByHttp>(
      row_no_response, CProAlertSettings::kColumnHttpRequest, [&](console::CProAlertByHttp& page) {
        AddThroughDialog<CProgramUrlDlg>(page, [&](CProgramUrlDlg& dialog) {
          dialog.locationEdit()->setText(QString::fromStdString(web.base + "/hook"));
          dialog.parametersEdit()->setText("profile=door");
          QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        });
      });
  WithMethodPage<console::CProAlertByProgram>(
      row_no_response, CProAlertSettings::kColumnCommandLine,
      [&](console::CProAlertByProgram& page) {
        AddThroughDialog<CProgramUrlDlg>(page, [&](CProgramUrlDlg& dialog) {
          dialog.locationEdit()->setText(QString::fromStdString(program.path));
          // The blank matters: the program receives two arguments, as its recorded output shows
          // further down.
          dialog.parametersEdit()->setText("door down");
          QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        });
      });
  WithMethodPage<console::CProSnmpTrap>(
      row_no_response, CProAlertSettings::kColumnSnmpTrap, [&](console::CProSnmpTrap& page) {
        AddThroughDialog<CAddressDlg>(page, [](CAddressDlg& dialog) {
          dialog.addressEdit()->setText("127.0.0.1");
          QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        });
      });
  // GridRows leaves out the header, hence the - 1. A "*" marks a method that has entries: the four
  // pages used above are set, while columns 2 and 4 stay "-".
  EXPECT_EQ(GridRows()[row_no_response - 1], "NO RESPONSE|*|-|*|-|*|*");
  EXPECT_EQ(Entries(door, "TO") + " " + Entries(door, "CC"), "NO RESPONSE=Ann NO RESPONSE=Bob");
  qxconsole_test::SaveScreenshot(policy().window(), "policy-set");

  bool running = false;
  // Set before the start, so the destructor stops the engine even if the wait below fails.
  started_ = true;
  // The callback writes to the local `running`, which the wait below watches.
  globals().engine.StartMonitor(1, &policy(), [&running](int) { running = true; });
  ASSERT_TRUE(WaitUntil([&] { return running; }));

  // The engine checks the profile in its own time, hence the long limit. The number in the line is
  // the one used to ask for sender, recipients and text.
  ASSERT_EQ(smtp.process.WaitForLine("MESSAGE", std::chrono::seconds(60)), "MESSAGE 1");
  EXPECT_EQ(smtp.From(1), "monitor@x.org");
  // One message goes to both recipients, not one message for each.
  EXPECT_EQ(smtp.Recipients(1), "ann@x.org\nbob@x.org\n");
  const std::string mail = smtp.Data(1);
  // The headers keep the two lists apart, although both addresses were plain recipients in the
  // check above.
  EXPECT_NE(mail.find("To: <ann@x.org>\r\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("Cc: <bob@x.org>\r\n"), std::string::npos) << mail;
  // Stored with a "+" between address and parameters, but requested with a "?": "/hook" and
  // "profile=door" become "/hook?profile=door".
  EXPECT_EQ(web.process.ReadLine(std::chrono::seconds(60)), "REQUEST GET /hook?profile=door");
  // Each argument is recorded in brackets on its own line; nothing after "stdin:" means that the
  // program got no input.
  EXPECT_EQ(program.fifo.ReadAll(std::chrono::seconds(60)), "[door]\n[down]\nstdin:");
  std::optional<std::string> trap = traps.process.WaitForLine("TRAP ", std::chrono::seconds(60));
  // The result is empty when no trap came in time, so it is checked before it is read.
  ASSERT_TRUE(trap);
  EXPECT_NE(trap->find("door"), std::string::npos) << *trap;
}

}  // namespace
