// A profile dialog's test while the engine monitors: the test's own probe answers, and
// the engine's rows keep arriving on the Monitor page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <string>

#include "console/config/net_profile_dlg.h"
#include "console/core/console_globals.h"
#include "console/core/message_window.h"
#include "console/core/window_messages.h"
#include "tests/console/profile_page_support.h"
#include "tests/support/peers.h"

namespace {

using console::State;
using qxconsole_test::WaitUntil;

// Counts the engine's rows that reach a window.
class RowCounter : public QObject {
 public:
  // It is only ever counted up, so the test compares it with an earlier reading instead of
  // resetting it.
  int rows = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (console::MessageEvent::Of(event, console::WM_MONITOR_RESULT) != nullptr) ++rows;
    // The base filter returns false, so a counted event still goes on to the watched window.
    return QObject::eventFilter(watched, event);
  }
};

class ProfileTestWhileMonitoring : public qxconsole_test::ProfilePageFixture {};

TEST_F(ProfileTestWhileMonitoring, TheTestAnswersAndTheRunGoesOn) {
  qxtest::TcpListener listener;
  const std::string port = std::to_string(listener.port());
  AddPortProfile("polled", "polled-test", listener.port());
  ShowPage();
  RowCounter counter;
  // Installed before monitoring starts, so the first rows are counted too.
  host().installEventFilter(&counter);

  engine_started_ = true;
  QTest::mouseClick(page().startStopButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return page().startStopButton()->text() == "&Stop Monitor"; }));
  ASSERT_TRUE(WaitUntil([&] { return counter.rows >= 2; }));

  // This names the same service and port as the "polled" profile, so the dialog's probe and the
  // engine both connect to the one listener.
  console::ProfileEditRecord record =
      NewRecord(console::kProfileKindNet, "polled-test (" + port + ")");
  console::CNetProfileDlg dialog(true, record, pending_name_);
  dialog.nameEdit()->setText("tested");
  dialog.hostEdit()->setText("127.0.0.1");
  dialog.show();
  dialog.testButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return !driver().boxes().empty(); }));
  // The first 26 characters end just before the measured time, which differs from run to run: 10
  // for "Status: OK", 1 for the line break and 15 for "Response Time: ".
  EXPECT_EQ(driver().texts()[0].substr(0, 26), "Status: OK\nResponse Time: ");
  const int at_result = counter.rows;
  // Counts from the moment the result box was seen: with 5 rows by then, it waits for 7.
  ASSERT_TRUE(WaitUntil([&] { return counter.rows >= at_result + 2; }));
  EXPECT_EQ(State().g_Monitoring, 1);
  EXPECT_EQ(page().grid()->GetItemText(RowOf("polled"), console::CProMonitor::kColumnStatus), "OK");
  host().removeEventFilter(&counter);
}

}  // namespace
