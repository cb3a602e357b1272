// The console's engine thread and the exit check against the real engine. The engine
// keeps its downloads in Tmp/ beside this program, the same for every case, and every
// stop empties it: the cases run one at a time.
#include <pthread.h>
#include <signal.h>

#include <QEventLoop>
#include <QObject>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/codes.h"
#include "console/core/console_app.h"
#include "console/core/main_frame.h"
#include "console/core/message_window.h"
#include "console/core/monitor_page.h"
#include "console/core/quolvanix_view.h"
#include "console/core/stop_dialog.h"
#include "console/core/stop_signals.h"
#include "console/core/window_messages.h"
#include "tests/console/console_test_support.h"

namespace qxconsole_test {
namespace {

// The engine's owner window: keeps the rows it is sent.
class Owner : public QObject {
 public:
  bool event(QEvent* e) override {
    if (auto* m = console::MessageEvent::Of(e, console::WM_MONITOR_RESULT)) {
      if (auto* row = m->payload<qx::MonitorResultRow>()) rows.push_back(*row);
      return true;
    }
    return QObject::event(e);
  }
  bool Has(const std::string& profile, const std::string& status) const {
    for (const auto& row : rows)
      if (row.profileName == profile && row.statusWord == status) return true;
    return false;
  }
  std::vector<qx::MonitorResultRow> rows;
  console::MessageWindow window{this};
};

class EngineTest : public ConsoleTest {
 protected:
  EngineTest() {
    // A disabled profile: the engine posts its row at once and polls nothing.
    database().AddProfile(3, qx::kServiceTypeHttp, "Shop");
    database().Execute("update SERVICE set SVENABLE=0");
  }

  // Starts the real engine with `owner` as its window and waits for the profile's row.
  void Start(Owner& owner) {
    int owner_set = -1, started = -1;
    globals().engine.SetOwner(owner.window.handle(), &owner, [&](int r) { owner_set = r; });
    globals().engine.StartMonitor(1, &owner, [&](int r) { started = r; });
    ASSERT_TRUE(WaitUntil([&] { return started != -1; }));
    EXPECT_EQ(owner_set, 1);
    EXPECT_EQ(started, 1);
    globals().state.g_Monitoring = 1;
    ASSERT_TRUE(WaitUntil([&] { return owner.Has("Shop", "DISABLED"); }));
  }
};

TEST_F(EngineTest, RowsReachTheOwnerAndTheStopReturnsWhileTheLoopRuns) {
  Owner owner;
  Start(owner);
  int stopped = -1;
  bool loop_ran = false;
  globals().engine.StopMonitor(&owner, [&](int r) { stopped = r; });
  // The call returned at once; the loop keeps serving the window meanwhile.
  QMetaObject::invokeMethod(
      &owner, [&] { loop_ran = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(WaitUntil([&] { return stopped != -1; }));
  EXPECT_TRUE(loop_ran);
  EXPECT_EQ(stopped, 1);
  EXPECT_TRUE(WaitUntil([&] { return owner.Has("Shop", "NULL"); })) << "the stop re-posts the rows";
}

TEST_F(EngineTest, AnOutcomeForAWindowThatWentIsDropped) {
  int calls = 0;
  {
    Owner owner;
    globals().engine.Acked(-1, &owner, [&](int) { ++calls; });
  }
  Owner other;
  int acked = -1;
  globals().engine.Acked(-1, &other, [&](int r) { acked = r; });
  ASSERT_TRUE(WaitUntil([&] { return acked != -1; }));
  EXPECT_EQ(acked, 0) << "no running profile has the number -1";
  EXPECT_EQ(calls, 0);
}

TEST_F(EngineTest, TheExitCheck) {
  const struct {
    const char* name;
    int locked, stopping, monitoring;
    std::optional<QMessageBox::StandardButton> answer;
    const char* text;
    bool leaves;
  } cases[] = {
      {"locked", 1, 0, 0, QMessageBox::Ok, "Please Unlock Console first!", false},
      {"stopping", 0, 1, 0, QMessageBox::Ok,
       "Quolvanix is stopping Monitor, please wait for a moment!", false},
      {"monitoring, Cancel", 0, 0, 1, QMessageBox::Cancel,
       "Exit Quolvanix Window Console will stop all monitoring activities. Are you sure exit "
       "Quolvanix?",
       false},
      {"monitoring, OK", 0, 0, 1, QMessageBox::Ok,
       "Exit Quolvanix Window Console will stop all monitoring activities. Are you sure exit "
       "Quolvanix?",
       true},
      {"idle", 0, 0, 0, std::nullopt, nullptr, true},
  };
  Owner owner;
  QWidget caller;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    console::ConsoleState& state = globals().state;
    if (c.monitoring && state.g_Monitoring == 0) Start(owner);
    state.g_Locked = c.locked;
    state.g_Stopping = c.stopping;
    const size_t boxes = driver_.boxes().size();
    if (c.answer) driver_.AnswerBoxes({*c.answer});
    owner.rows.clear();
    EXPECT_EQ(console::ExitCheck(&caller), c.leaves);
    if (c.text != nullptr) {
      ASSERT_EQ(driver_.boxes().size(), boxes + 1);
      const Box& box = driver_.boxes().back();
      EXPECT_EQ(box.text, c.text);
      EXPECT_EQ(box.caption, "Quolvanix");
      if (c.monitoring) {
        EXPECT_EQ(box.icon, QMessageBox::Question);
        EXPECT_EQ(box.buttons, std::vector<std::string>({"OK", "Cancel"}));
        EXPECT_EQ(box.default_button, "Cancel");
        EXPECT_TRUE(box.owned);
      }
    } else {
      EXPECT_EQ(driver_.boxes().size(), boxes);
    }
    if (c.monitoring && c.leaves) {
      // The engine stopped before the check answered: its reset rows are on their way.
      EXPECT_TRUE(WaitUntil([&] { return owner.Has("Shop", "NULL"); }));
    }
  }
  EXPECT_EQ(SystemLogEvents(),
            std::vector<std::string>(
                {"Stop Monitor.", "Exit Quolvanix Win Console", "Exit Quolvanix Win Console"}));
}

TEST_F(EngineTest, TheExitOnAStopSignalStopsMonitoringWithoutAQuestion) {
  Owner owner;
  Start(owner);
  owner.rows.clear();
  const size_t boxes = driver_.boxes().size();
  console::StopMonitoringAndLogExit();
  EXPECT_EQ(driver_.boxes().size(), boxes);
  EXPECT_EQ(globals().state.g_Monitoring, 0);
  EXPECT_TRUE(WaitUntil([&] { return owner.Has("Shop", "NULL"); })) << "the engine stopped";
  EXPECT_EQ(SystemLogEvents(),
            std::vector<std::string>({"Stop Monitor.", "Exit Quolvanix Win Console"}));
}

// Each way out of the console, from a console idle, monitoring, stopped before or (for a
// stop signal, which may come inside the stop dialog's loop) stopping: the same lines,
// a stop logged once and only when monitoring ran, nothing more when the window goes.
TEST_F(EngineTest, EveryWayOutWritesTheSameLines) {
  enum class Before { kIdle, kMonitoring, kStopped, kStopping };
  using Leave = std::function<void(console::CMainFrame&, console::CQuolvanixView&)>;
  const Leave exit_button = [](console::CMainFrame&, console::CQuolvanixView& view) {
    QTest::mouseClick(view.sideButton(console::SideButton::kExit), Qt::LeftButton);
  };
  const Leave exit_unload = [](console::CMainFrame&, console::CQuolvanixView& view) {
    view.action(console::ID_EXIT_UNLOAD)->trigger();
  };
  const Leave tray_exit = [](console::CMainFrame&, console::CQuolvanixView& view) {
    view.action(console::ID_EXIT_TRAY)->trigger();
  };
  const Leave window_close = [](console::CMainFrame& frame, console::CQuolvanixView&) {
    frame.close();
  };
  // What the program's handler of SIGINT, SIGTERM and SIGHUP runs before it ends.
  const Leave stop_signal = [](console::CMainFrame&, console::CQuolvanixView&) {
    console::StopMonitoringAndLogExit();
  };
  const struct {
    const char* way;
    Leave leave;
    Before before;
  } cases[] = {
      {"Exit button", exit_button, Before::kIdle},
      {"Exit button", exit_button, Before::kMonitoring},
      {"Exit button", exit_button, Before::kStopped},
      {"Exit && Unload", exit_unload, Before::kIdle},
      {"Exit && Unload", exit_unload, Before::kMonitoring},
      {"tray's Exit", tray_exit, Before::kIdle},
      {"tray's Exit", tray_exit, Before::kMonitoring},
      {"window close", window_close, Before::kIdle},
      {"window close", window_close, Before::kMonitoring},
      {"stop signal", stop_signal, Before::kIdle},
      {"stop signal", stop_signal, Before::kMonitoring},
      {"stop signal", stop_signal, Before::kStopping},
  };
  const std::string exit = "Exit Quolvanix Win Console";
  for (const auto& c : cases) {
    static constexpr const char* kBefore[] = {"idle", "monitoring", "stopped before", "stopping"};
    SCOPED_TRACE(std::string(c.way) + ", " + kBefore[static_cast<int>(c.before)]);
    const size_t logged = SystemLogEvents().size();
    auto frame = std::make_unique<console::CMainFrame>([] { return false; });
    auto* view = new console::CQuolvanixView(*frame);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    view->ShowPageGroup(console::PageGroup::kMonitor);
    auto* page = dynamic_cast<console::CProMonitor*>(view->page(console::PageId::kMonitor));
    ASSERT_NE(page, nullptr);
    QPushButton* button = page->startStopButton();
    auto button_reads = [button](const char* text) {
      return WaitUntil([button, text] { return button->text() == text; });
    };
    if (c.before != Before::kIdle) {
      QTest::mouseClick(button, Qt::LeftButton);
      ASSERT_TRUE(button_reads("&Stop Monitor"));
    }
    if (&c == &cases[1]) SaveScreenshot(frame.get(), "monitoring-before-the-exit");
    const size_t boxes = driver_.boxes().size();
    if (c.before == Before::kStopped) {
      driver_.OnDialog<console::CStopDlg>([](console::CStopDlg&) {});
      QTest::mouseClick(button, Qt::LeftButton);
      ASSERT_TRUE(button_reads("&Start Monitor"));
    }
    if (c.before == Before::kStopping) {
      driver_.OnDialog<console::CStopDlg>([&](console::CStopDlg&) { c.leave(*frame, *view); });
      QTest::mouseClick(button, Qt::LeftButton);
      // The stop's own completion comes after the exit has ended it.
      ASSERT_TRUE(button_reads("&Start Monitor"));
    } else {
      // Every way but the signal asks before it stops monitoring.
      const bool asks = c.before == Before::kMonitoring && std::string(c.way) != "stop signal";
      if (asks) driver_.AnswerBoxes({QMessageBox::Ok});
      c.leave(*frame, *view);
      EXPECT_EQ(driver_.boxes().size(), boxes + (asks ? 1 : 0));
    }
    EXPECT_EQ(globals().state.g_Monitoring, 0);
    EXPECT_EQ(globals().state.g_Stopping, 0);
    frame.reset();  // the program's end
    const std::vector<std::string> all = SystemLogEvents();
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(logged),
                                         all.end());
    if (c.before == Before::kIdle)
      EXPECT_EQ(lines, std::vector<std::string>({exit}));
    else
      EXPECT_EQ(lines, std::vector<std::string>({"Begin Monitor.", "Stop Monitor.", exit}));
  }
}

TEST_F(EngineTest, StopSignalsReachTheLoopRunning) {
  // Blocked in this thread only: a signal sent to it stays pending for the descriptor.
  console::StopSignals::Block();
  std::vector<int> received;
  QEventLoop loop;
  console::StopSignals stop_signals([&](int signal) {
    received.push_back(signal);
    if (received.size() == 3) loop.quit();
  });
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) pthread_kill(pthread_self(), signal);
  loop.exec();
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, std::vector<int>({SIGHUP, SIGINT, SIGTERM}));
}

}  // namespace
}  // namespace qxconsole_test
