// The SMTP Server page: its settings against the scratch database, and its test mail
// through the real alert server to a real SMTP server (aiosmtpd) on loopback, also while
// the page's group is not on show in the main view.
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/config/smtp_server_page.h"
#include "console/core/main_frame.h"
#include "console/core/message_box.h"
#include "console/core/quolvanix_view.h"
#include "tests/alert/alert_test_support.h"
#include "tests/console/console_test_support.h"
#include "tests/support/peers.h"

namespace qxconsole_test {
namespace {

using console::CProEmailServer;

// Drives the mail settings page as a user would, by filling its two fields and clicking its
// buttons, and reads the results from the message boxes kept by driver_, the EMAILSERVER row, the
// system log and the receiving SMTP peer. The fixture seeds one row and then builds a page; the
// cases that need the main view use the page the view makes instead. Saving goes to the database,
// while a test mail runs in the background with the typed values, so its outcome has to be waited
// for. Port and time-out come from settings that a case sets before it sends.
constexpr char kAdmin[] = "admin@example.org";
// Holds the address of kAdmin written out, so the two must change together. This text and kNotSent
// are expected both in the box and in the system log.
constexpr char kSent[] = "Testing Email has been sent to admin@example.org. Please verify.";
constexpr char kNotSent[] = "Email Server error. Testing Email cannot be sent.";
constexpr char kSaved[] = "Email Server settings updated.";

// A port on 127.0.0.1 that refuses connections: bound, never listening.
class RefusingPort {
 public:
  // With no listen() on the socket, a connection to the port is refused at once instead of timing
  // out. Keeping it bound stops another program from taking the port meanwhile, and SOCK_CLOEXEC
  // keeps started child processes from inheriting it.
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    port_ = qxtest::BindLoopback(fd_);
  }
  // Gives the port up again, so the object has to outlive the sends that count on a refusal.
  ~RefusingPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// Each case's settings (SmtpPort, SmtpTimeout) go into the private registry of its
// install folder.
class SmtpPageTest : public ConsoleTest {
 protected:
  // Leaves exactly one known row, and does so before the page is built, so that the page finds
  // these values when it loads.
  SmtpPageTest() {
    database().Execute("delete from EMAILSERVER");
    database().Execute(
        "insert into EMAILSERVER (ESRFNBR,ESNAME,ESSETYP,ESSEADD,ESORIGIN) values "
        "(1,'Default','SMTP','mail.old','old@example.org')");
    page_ = std::make_unique<CProEmailServer>();
  }

  // Takes the page as an argument because the main view cases work on the view's page, not on
  // page_. The text is set in the fields only; nothing is stored until Save.
  static void Type(CProEmailServer& page, const std::string& originator,
                   const std::string& server) {
    page.originatorEdit()->setText(QString::fromStdString(originator));
    page.serverEdit()->setText(QString::fromStdString(server));
  }
  void Type(const std::string& originator, const std::string& server) {
    Type(*page_, originator, server);
  }
  void Save() { QTest::mouseClick(page_->saveButton(), Qt::LeftButton); }
  // The field goes into the SQL as it is, so pass a column name. There is no where clause: the
  // answer is clear only while the table holds a single row.
  std::string Stored(const std::string& field) const {
    return database().Scalar("select " + field + " from EMAILSERVER").ToText();
  }
  // Presses "Send Test", checks the button while the mail goes, runs `meanwhile` and
  // waits for the outcome box; its text.
  std::string SendTest(
      CProEmailServer& page, const std::function<void()>& meanwhile = [] {}) {
    // The wait goes by the number of boxes, not by their text, since a case may get the same text
    // several times in a row and an older box must not end the wait.
    const size_t before = driver_.boxes().size();
    QTest::mouseClick(page.sendTestButton(), Qt::LeftButton);
    EXPECT_EQ(page.sendTestButton()->text(), "Sending...");
    EXPECT_FALSE(page.sendTestButton()->isEnabled());
    // Runs after the click and before the wait, so whatever it does happens while the outcome is
    // still to come.
    meanwhile();
    // A wait that runs out gives an empty text, which matches neither kSent nor kNotSent, so the
    // caller's comparison fails as well.
    if (!WaitUntil([&] { return driver_.boxes().size() > before; })) return "";
    EXPECT_EQ(page.sendTestButton()->text(), "Send Test");
    EXPECT_TRUE(page.sendTestButton()->isEnabled());
    EXPECT_EQ(driver_.boxes().back().icon, QMessageBox::NoIcon);
    return driver_.boxes().back().text;
  }
  std::string SendTest() { return SendTest(*page_); }

  // Destroyed before the ConsoleTest base, so driver_ is still there while the page goes down.
  std::unique_ptr<CProEmailServer> page_;
};

TEST_F(SmtpPageTest, SaveChecksTheFieldsAndWritesOnlyServerAndOriginator) {
  page_->show();
  SaveScreenshot(page_.get(), "read");
  EXPECT_EQ(page_->originatorEdit()->text(), "old@example.org");
  EXPECT_EQ(page_->serverEdit()->text(), "mail.old");
  EXPECT_TRUE(page_->saveButton()->isDefault());
  // The refused originators have no @, no dot after the @, nothing before the @, and two @ signs.
  // In the first entry both fields are bad, and the originator's message must win. The last one
  // has a good originator, so that the server check is reached.
  const struct {
    const char* originator;
    const char* server;
    const char* message;
  } refusals[] = {
      // The originator is looked at before the server.
      {"nobody", "", "Please input a valid Originator Email."},
      {"admin@localhost", "mail.new", "Please input a valid Originator Email."},
      {"@example.org", "mail.new", "Please input a valid Originator Email."},
      {"a@b@example.org", "mail.new", "Please input a valid Originator Email."},
      {kAdmin, "", "Please input Email Server Hostname or IP."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.originator);
    Type(r.originator, r.server);
    Save();
    EXPECT_EQ(driver_.texts().back(), r.message);
    EXPECT_EQ(driver_.boxes().back().icon, QMessageBox::NoIcon);
    // A refused save must leave both columns alone, also the one whose new value was fine, such as
    // mail.new beside a bad originator.
    EXPECT_EQ(Stored("ESORIGIN"), "old@example.org");
    EXPECT_EQ(Stored("ESSEADD"), "mail.old");
  }
  Type(kAdmin, "mail.new");
  Save();
  SaveScreenshot(page_.get(), "saved");
  EXPECT_EQ(driver_.texts().back(), kSaved);
  EXPECT_EQ(driver_.boxes().back().icon, QMessageBox::NoIcon);
  // The save has to change the seeded row, not add a second one; name and type keep their seeded
  // values because the page does not write them.
  EXPECT_EQ(database().Count("EMAILSERVER"), 1);
  EXPECT_EQ(Stored("ESSEADD"), "mail.new");
  EXPECT_EQ(Stored("ESORIGIN"), kAdmin);
  EXPECT_EQ(Stored("ESNAME"), "Default");
  EXPECT_EQ(Stored("ESSETYP"), "SMTP");
  EXPECT_TRUE(SystemLogEvents().empty()) << "saving writes no log entry";
}

TEST_F(SmtpPageTest, ASaveTheDatabaseRefusesSaysSo) {
  // The trigger fires on updates only, so the case relies on a save over an existing row being an
  // UPDATE. The abort undoes the statement and leaves mail.old in place.
  database().Execute(
      "create trigger refuse_smtp before update on EMAILSERVER "
      "begin select raise(abort, 'refused'); end");
  Type(kAdmin, "mail.new");
  Save();
  // Two boxes in this order: the general data access error, then the page's own message. The texts
  // are compared letter for letter, so a change of wording has to be made here too.
  EXPECT_EQ(driver_.texts(), std::vector<std::string>({console::kDataAccessError,
                                                       "Email Server settings updated falied."}));
  EXPECT_EQ(Stored("ESSEADD"), "mail.old");
}

TEST_F(SmtpPageTest, WithoutARowTheFirstSaveMakesItAndTheNextChangesIt) {
  database().Execute("delete from EMAILSERVER");
  // A new page is needed because the fixture's was built while the row still existed.
  page_ = std::make_unique<CProEmailServer>();
  EXPECT_TRUE(page_->originatorEdit()->text().isEmpty());
  EXPECT_TRUE(page_->serverEdit()->text().isEmpty());
  Type(kAdmin, "mail.new");
  Save();
  Type(kAdmin, "mail.newer");
  Save();
  EXPECT_EQ(driver_.texts(), std::vector<std::string>({kSaved, kSaved}));
  // The first save inserts the row with mail.new and the second must find it again: still one row,
  // now with mail.newer. A second insert would give 2.
  EXPECT_EQ(database().Count("EMAILSERVER"), 1);
  EXPECT_EQ(Stored("ESSEADD"), "mail.newer");
  EXPECT_EQ(Stored("ESORIGIN"), kAdmin);
}

TEST_F(SmtpPageTest, TheTestMailGoesFromAndToTheOriginatorWhileAnotherGroupIsOnShow) {
  alerttest::SmtpPeer peer;
  alerttest::SetNumberSetting("SmtpPort", peer.port);
  console::CMainFrame frame([] { return false; });
  auto* view = new console::CQuolvanixView(frame);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  // The page is opened through its menu action before it is asked for; the cast then gives null if
  // it is absent or of another class, and the assertion stops the case before it is used.
  view->action(console::ID_SMTP_SERVER)->trigger();
  auto* page = qobject_cast<CProEmailServer*>(view->page(console::PageId::kSmtpServer));
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(view->sheet()->currentWidget(), page);
  // The page shows the values stored; the test mail uses those typed.
  EXPECT_EQ(page->originatorEdit()->text(), "old@example.org");
  Type(*page, kAdmin, "127.0.0.1");
  // The alert log is opened between the click and the wait, so the outcome arrives while the mail
  // page is not the current one and must still bring up its box.
  EXPECT_EQ(SendTest(*page, [&] { view->action(console::ID_REPORT_ALERT_LOG)->trigger(); }), kSent);
  EXPECT_NE(view->sheet()->indexOf(view->page(console::PageId::kAlertLog)), -1);
  EXPECT_EQ(peer.From(1), kAdmin);
  // The peer lists one recipient per line, so this also shows that the mail went to nobody else.
  EXPECT_EQ(peer.Recipients(1), std::string(kAdmin) + "\n");
  const std::string data = peer.Data(1);
  EXPECT_NE(data.find("Subject: Test Email\r\n"), std::string::npos) << data;
  // The empty line ends the mail's headers, so the text is matched at the very start of the body.
  EXPECT_NE(data.find("\r\n\r\nThis is a test."), std::string::npos) << data;
  EXPECT_EQ(SystemLogEvents(), std::vector<std::string>({kSent}));
  EXPECT_EQ(Stored("ESSEADD"), "mail.old") << "a test saves nothing";
  view->action(console::ID_SMTP_SERVER)->trigger();
  SaveScreenshot(&frame, "after-success");
}

TEST_F(SmtpPageTest, AMailThatCannotGoIsShownAndLoggedEachTime) {
  RefusingPort refusing;
  qxtest::SilentServer silent;
  page_->show();
  // Unlike Save, a test with an empty server is not stopped by the field check: it is tried, and
  // fails with the same text as the others.
  Type(kAdmin, "");
  EXPECT_EQ(SendTest(), kNotSent);
  alerttest::SetNumberSetting("SmtpPort", refusing.port());
  Type(kAdmin, "127.0.0.1");
  EXPECT_EQ(SendTest(), kNotSent);
  // A server that never answers: the alert server's time-out ends the wait.
  alerttest::SetNumberSetting("SmtpPort", silent.port());
  alerttest::SetNumberSetting("SmtpTimeout", 1);
  EXPECT_EQ(SendTest(), kNotSent);
  SaveScreenshot(page_.get(), "after-failure");
  // Three identical entries, one for each attempt: a repeated failure is not folded into the
  // earlier one.
  EXPECT_EQ(SystemLogEvents(), std::vector<std::string>({kNotSent, kNotSent, kNotSent}));
}

TEST_F(SmtpPageTest, WhileAServerIsSilentTheConsoleIsUsableAndClosesCleanly) {
  auto silent = std::make_unique<qxtest::SilentServer>();
  alerttest::SetNumberSetting("SmtpPort", silent->port());
  // Longer than the case: only the server's end ends the mail.
  alerttest::SetNumberSetting("SmtpTimeout", 3600);
  // Drops the fixture's page so that the view's page is the only one in this case.
  page_.reset();
  auto frame = std::make_unique<console::CMainFrame>([] { return false; });
  auto* view = new console::CQuolvanixView(*frame);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  view->action(console::ID_SMTP_SERVER)->trigger();
  auto* page = qobject_cast<CProEmailServer*>(view->page(console::PageId::kSmtpServer));
  ASSERT_NE(page, nullptr);
  Type(*page, kAdmin, "127.0.0.1");
  // Clicked directly and not through SendTest, which would wait for an outcome that cannot come
  // while the server stays silent.
  QTest::mouseClick(page->sendTestButton(), Qt::LeftButton);
  QTest::mouseClick(page->saveButton(), Qt::LeftButton);
  view->action(console::ID_REPORT_ALERT_LOG)->trigger();
  EXPECT_EQ(view->sheet()->currentWidget(), view->page(console::PageId::kAlertLog));
  view->action(console::ID_SMTP_SERVER)->trigger();
  // Lets queued events run, so that a mail ending too early would show its box before the next
  // check; only the save's box may be there.
  QCoreApplication::processEvents();
  EXPECT_EQ(driver_.texts(), std::vector<std::string>({kSaved}));
  EXPECT_EQ(Stored("ESSEADD"), "127.0.0.1");
  EXPECT_EQ(page->sendTestButton()->text(), "Sending...") << "the mail is still on its way";
  EXPECT_FALSE(page->sendTestButton()->isEnabled());
  SaveScreenshot(frame.get(), "sending");
  // The server goes as the console closes; the page waits for its worker, whose outcome
  // has nowhere to go.
  silent.reset();
  frame.reset();
  // Delivers what the worker may have posted before it ended, so an outcome box that wrongly
  // survived the page would be caught by the next check.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(driver_.texts(), std::vector<std::string>({kSaved}));
  const std::vector<std::string> events = SystemLogEvents();  // the closing view's own
  // Counts only the failure text, because closing the view writes log entries of its own and the
  // log is not empty.
  EXPECT_EQ(std::count(events.begin(), events.end(), kNotSent), 0);
}

}  // namespace
}  // namespace qxconsole_test
