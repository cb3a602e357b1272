// The profile dialogs' "&Test" button against real peers on loopback: the web peer over
// http and https, a TCP listener and a refused port, ping of 127.0.0.1, and a dialog
// closed while its test waits on a silent server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <regex>
#include <string>

#include "console/config/net_profile_dlg.h"
#include "console/config/web_profile_dlg.h"
#include "console/core/console_globals.h"
#include "engine/probes/http_probe.h"
#include "platform/registry/settings.h"
#include "tests/console/profile_page_support.h"
#include "tests/support/peers.h"

namespace {

using console::CNetProfileDlg;
using console::CWebProfileDlg;
using qxconsole_test::SaveScreenshot;
using qxconsole_test::WaitUntil;

class ProfileTestButtonTest : public qxconsole_test::ProfilePageFixture {
 protected:
  std::string TestWeb(const std::string& type, const std::string& url,
                      const std::string& response = "10") {
    console::ProfileEditRecord record = NewRecord(console::kProfileKindWeb, type);
    CWebProfileDlg dialog(true, record, pending_name_);
    dialog.nameEdit()->setText(QString::fromStdString("web " + std::to_string(++tests_)));
    dialog.urlEdit()->setText(QString::fromStdString(url));
    dialog.responseEdit()->setText(QString::fromStdString(response));
    dialog.throughputEdit()->setText("0.001");  // the peer's pages are small
    return PressTest(dialog);
  }
  std::string TestNet(const std::string& type, const std::string& host) {
    console::ProfileEditRecord record = NewRecord(console::kProfileKindNet, type);
    CNetProfileDlg dialog(true, record, pending_name_);
    dialog.nameEdit()->setText(QString::fromStdString("net " + std::to_string(++tests_)));
    dialog.hostEdit()->setText(QString::fromStdString(host));
    const std::string text = PressTest(dialog);
    SaveScreenshot(&dialog, "net-" + std::to_string(tests_));
    return text;
  }
  static bool Matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
  }

  int tests_ = 0;
};

const char kWebResult[] =
    "Status: %s\nResponse Time: \\d+  msec\nCompletion Time: \\d+  msec\nThroughput: [0-9.]+ "
    "kbps\n";

std::string WebResult(const std::string& status) {
  std::string pattern = kWebResult;
  return pattern.replace(pattern.find("%s"), 2, status);
}

TEST_F(ProfileTestButtonTest, WebOverHttpAndHttps) {
  qxtest::TempDir root, tls;
  qxtest::WebProbePeer http(root.path());
  qxtest::WebProbePeer https(root.path(), tls.path());
  const std::string host = "127.0.0.1:";
  std::string text = TestWeb("http", host + http.port + "/fast");
  EXPECT_TRUE(Matches(text, WebResult("OK"))) << text;
  text = TestWeb("http", host + http.port + "/slow-head?ms=600", "0.2");
  EXPECT_TRUE(Matches(text, WebResult("SLOW RESPONSE"))) << text;
  text = TestWeb("http", host + http.port + "/status?code=404");
  EXPECT_TRUE(Matches(text, "Status: NO RESPONSE\nResponse Time: [\\s\\S]*")) << text;

  // https: the scheme comes from the type; the peer's authority from the setting.
  registry::SetSetting(engine::kHttpsCaFileSetting, tls.File("ca.pem"));
  text = TestWeb("https(SSL)", host + https.port + "/fast");
  EXPECT_TRUE(Matches(text, WebResult("OK"))) << text;
  registry::SetSetting(engine::kHttpsCaFileSetting, "");
  text = TestWeb("https(SSL)", host + https.port + "/fast");
  EXPECT_TRUE(Matches(text, "Status: NO RESPONSE\nResponse Time: [\\s\\S]*")) << text;
}

TEST_F(ProfileTestButtonTest, PortsAndPing) {
  qxtest::TcpListener listener;
  ASSERT_EQ(console::Globals().service_type.AddUserServiceType(std::to_string(listener.port()),
                                                               "listening", 1),
            1);
  const int refused = qxtest::FreeTcpPort();
  ASSERT_EQ(
      console::Globals().service_type.AddUserServiceType(std::to_string(refused), "refused", 1), 1);
  std::string text = TestNet("listening (" + std::to_string(listener.port()) + ")", "127.0.0.1");
  EXPECT_TRUE(Matches(text, "Status: OK\nResponse Time: \\d+  msec\n")) << text;
  text = TestNet("refused (" + std::to_string(refused) + ")", "127.0.0.1");
  EXPECT_TRUE(Matches(text, "Status: NO RESPONSE\nResponse Time: [^\n]*  msec\n")) << text;
  text = TestNet("ping ()", "127.0.0.1");
  EXPECT_TRUE(Matches(text, "Status: OK\nResponse Time: \\d+  msec\n")) << text;
}

// Cancel while the test waits on a server that never answers: the dialog ends without
// waiting for the probe, the cursor is back, and the late result is freed unseen.
TEST_F(ProfileTestButtonTest, ClosingLeavesAWaitingTestBehind) {
  qxtest::TcpListener silent;
  std::weak_ptr<console::ProfileTestResult> late;
  {
    console::ProfileEditRecord record = NewRecord(console::kProfileKindWeb, "http");
    CWebProfileDlg dialog(true, record, pending_name_);
    dialog.nameEdit()->setText("silent");
    dialog.urlEdit()->setText(
        QString::fromStdString("127.0.0.1:" + std::to_string(silent.port()) + "/"));
    dialog.show();
    dialog.testButton()->click();
    late = dialog.lastTestResult();
    ASSERT_FALSE(late.expired());
    dialog.cancelButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The probe still waits for its 30 s time-out: the dialog did not wait for it.
    EXPECT_FALSE(late.expired());
  }
  silent.Close();  // the probe ends now
  EXPECT_TRUE(WaitUntil([&] { return late.expired(); }));
  EXPECT_TRUE(driver().boxes().empty());
}

}  // namespace
