// The console's engine thread and the exit check against the real engine. The engine
// keeps its downloads in Tmp/ beside this program, the same for every case, and every
// stop empties it: the cases run one at a time.
#include <pthread.h>
#include <signal.h>

#include <QEventLoop>
#include <QObject>
#include <algorithm>

#include "common/codes.h"
#include "console/core/console_app.h"
#include "console/core/message_window.h"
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
            std::vector<std::string>({"Exit Quolvanix Win Console", "Exit Quolvanix Win Console"}));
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
  EXPECT_EQ(SystemLogEvents(), std::vector<std::string>({"Exit Quolvanix Win Console"}));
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
