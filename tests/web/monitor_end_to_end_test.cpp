// The live result page end to end: the monitoring engine (a Monitor object made by its
// ProgID) polls a TCP-port profile against a loopback listener and alerts by mail to
// the test SMTP server, while the page host, in the same process on a free loopback
// port, shows what the engine stored and takes the acknowledgement over HTTP. The
// engine's result rows reach a message queue, by which the test knows when a poll was
// stored.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/data/class_alert_recipient.h"
#include "common/data/class_alerts.h"
#include "common/data/class_email_server.h"
#include "common/monitor.h"
#include "common/monitor_result_row.h"
#include "data/data_test_support.h"
#include "tests/alert/alert_test_support.h"
#include "tests/support/peers.h"
#include "tests/support/test_support.h"
#include "tests/web/end_to_end_support.h"

namespace {

using qxdata_test::Create;
using std::chrono_literals::operator""s;
using std::chrono_literals::operator""ms;

// The result page's row of one profile (from its first cell to the row's end).
std::string ResultRow(qxwebtest::Browser& browser, const std::string& name) {
  httplib::Result page = browser.Get("/Monitor/Result.asp?TOP2=YES");
  EXPECT_TRUE(page && page->status == 200);
  if (!page) return "";
  size_t at = page->body.find(">&nbsp;" + name + "</a>");
  if (at == std::string::npos) return "";
  size_t start = page->body.rfind("<tr>", at);
  return page->body.substr(start, page->body.find("</tr>", at) - start);
}

// The three figures of a result row (response time, completion time, throughput), as
// the page shows them: each link's text after its "&nbsp;".
std::vector<std::string> Figures(const std::string& row) {
  std::vector<std::string> texts;
  const std::regex link("&nbsp;([^<]*)</a>");
  for (auto it = std::sregex_iterator(row.begin(), row.end(), link); it != std::sregex_iterator();
       ++it)
    texts.push_back((*it)[1].str());
  // Profile, application type, service type and URL come first.
  if (texts.size() != 7) return {"row: " + row};
  return {texts.begin() + 4, texts.end()};
}

TEST(MonitorEndToEnd, ThePageShowsTheEnginesResultsAndTakesTheAcknowledgement) {
  qxdata_test::InstallFolder folder;
  alerttest::SmtpPeer smtp;
  alerttest::SetNumberSetting("SmtpPort", smtp.port);
  auto mail = Create<qx::IClassEmailServer>(qx::kProgIdClassEmailServer);
  mail->put_ESRFNBR(static_cast<int32_t>(
      folder.Scalar("select ESRFNBR from EMAILSERVER where ESNAME='Default'").ToInt64()));
  mail->put_ESSEADD("127.0.0.1");
  mail->put_ESORIGIN("monitor@x.org");
  ASSERT_EQ(mail->Save(), 1);
  auto recipient = Create<qx::IClassAlertRecipient>(qx::kProgIdClassAlertRecipient);
  recipient->put_ARRFNBR(-1);
  recipient->put_ARNAME("Alice");
  recipient->put_AREMAIL("alice@x.org");
  recipient->put_ARENABLE(1);
  ASSERT_EQ(recipient->Save(), 1);

  // The door: a TCP port polled every four seconds, mail to Alice when it answers no more.
  qxtest::TcpListener listener;
  const int32_t door = qxwebtest::AddDoorProfile(folder, listener.port());
  auto alerts = Create<qx::IClassAlerts>(qx::kProgIdClassAlerts);
  ASSERT_EQ(alerts->AddNew(door, "NO RESPONSE", "TO", "Alice"), 1);

  qxwebtest::InProcessHost host;
  qxwebtest::Browser browser(host.port());
  ASSERT_NO_FATAL_FAILURE(browser.SignIn("admin"));
  EXPECT_EQ(ResultRow(browser, "door"), "") << "no engine ran yet";

  qxwebtest::EngineRows rows;
  com::ComPtr<qx::IMonitor> monitor;
  ASSERT_EQ(com::CreateInstance(qx::kProgIdMonitor, &monitor), com::S_OK);
  int32_t result = 0;
  ASSERT_EQ(monitor->SetOwner(rows.handle(), &result), com::S_OK);
  ASSERT_EQ(monitor->StartMonitor(0, &result), com::S_OK);
  ASSERT_EQ(result, 1);

  ASSERT_TRUE(rows.Next("OK"));
  std::string row = ResultRow(browser, "door");
  EXPECT_NE(row.find("bgcolor=#00FF00 nowrap><font class='DefaultFont'><a href='http://' "
                     "class='MonitorLink' onclick='openMonitorProfile(" +
                     std::to_string(door) + ");return false'>OK</a>"),
            std::string::npos)
      << row;
  EXPECT_EQ(row.find("acknowledge.gif"), std::string::npos) << row;
  const std::vector<std::string> up = Figures(row);
  ASSERT_EQ(up.size(), 3u) << up[0];
  EXPECT_TRUE(std::regex_match(up[0], std::regex("[0-9]+"))) << "response time " << up[0];

  // The door closes: one mail, and the page shows the alert waiting, without a figure
  // of the poll before (the engine's row, which the desktop grid shows, has none).
  listener.Close();
  std::optional<qx::MonitorResultRow> down = rows.Next("NO RESPONSE");
  ASSERT_TRUE(down);
  EXPECT_EQ(down->responseTime, "NULL");
  EXPECT_EQ(Figures(ResultRow(browser, "door")), std::vector<std::string>({"", "", ""}));
  ASSERT_EQ(smtp.process.WaitForLine("MESSAGE"), "MESSAGE 1");
  // One more poll of the closed door alerts nobody.
  ASSERT_TRUE(rows.Next("NO RESPONSE"));
  EXPECT_FALSE(smtp.process.ReadLine(0ms)) << "a second mail before the acknowledgement";

  // Right after a poll the next is four seconds away: acknowledge and look meanwhile. A
  // look that a poll came into (on a slow machine) tells nothing, as that poll alerts
  // again: the look is made again after that alert.
  const std::string alert_stored = "PLACK=1 and SVRFNBR=" + std::to_string(door);
  int mails = 1;
  for (int look = 1;; ++look) {
    row = ResultRow(browser, "door");
    EXPECT_NE(row.find("bgcolor=#FF0000 nowrap"), std::string::npos) << row;
    EXPECT_NE(row.find(">NO RESPONSE</a>"), std::string::npos) << row;
    std::smatch ack;
    ASSERT_TRUE(std::regex_search(row, ack, std::regex("<a href='(acknowledge\\.asp\\?[^']+)'>")))
        << row;
    const std::string link = std::regex_replace(ack[1].str(), std::regex("&amp;"), "&");
    httplib::Result done = browser.Get("/Monitor/" + link);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 302);
    EXPECT_EQ(done->get_header_value("Location"), "/Monitor/Result.asp");
    const int64_t unacknowledged =
        folder.Count("POLLRSLT", "PLACK<>0 and SVRFNBR=" + std::to_string(door));
    row = ResultRow(browser, "door");
    if (rows.waiting() == 0) {
      EXPECT_EQ(unacknowledged, 0);
      EXPECT_EQ(row.find("acknowledge.gif"), std::string::npos) << row;
      break;
    }
    ASSERT_LT(look, 5) << "the engine polled during every look";
    // That alert's mail and its stored flag; the rows of the polls meanwhile are done with.
    ASSERT_EQ(smtp.process.WaitForLine("MESSAGE"), "MESSAGE " + std::to_string(++mails));
    for (int wait = 0; folder.Count("POLLRSLT", alert_stored) == 0; ++wait) {
      ASSERT_LT(wait, 600) << "the alert is not stored";
      std::this_thread::sleep_for(50ms);
    }
    while (rows.waiting() > 0) rows.Next("NO RESPONSE", 0s);
  }

  // The acknowledgement stands until the engine's next alert, which is the next mail.
  ASSERT_EQ(smtp.process.WaitForLine("MESSAGE"), "MESSAGE " + std::to_string(++mails));

  // A link without the page's token changes nothing.
  ASSERT_TRUE(rows.Next("NO RESPONSE"));
  httplib::Result forged = browser.Get("/Monitor/acknowledge.asp?SVRFNBR=" + std::to_string(door));
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 403);
  EXPECT_EQ(folder.Count("POLLRSLT", alert_stored), 1);

  ASSERT_EQ(monitor->StopMonitor(&result), com::S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ResultRow(browser, "door"), "") << "stopped: no latest results";
}

}  // namespace
