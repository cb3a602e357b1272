// Window messages across threads: a row posted to a window's handle from another thread
// arrives as an event of the message's number on the window's thread, and every payload
// is freed once: after handling, when posted after the window went, and when still
// queued as the window goes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <optional>
#include <thread>

#include "console/core/message_window.h"
#include "console/core/window_messages.h"
#include "tests/console/console_test_support.h"

namespace qxconsole_test {
namespace {

using console::MessageEvent;
using console::MessageWindow;

// Counts the payloads alive.
struct Counted {
  static inline std::atomic<int> alive{0};
  explicit Counted(int v) : value(v) { ++alive; }
  Counted(const Counted& other) : value(other.value) { ++alive; }
  Counted(Counted&& other) noexcept : value(other.value) { ++alive; }
  ~Counted() { --alive; }
  int value;
};

// A window that takes WM_MONITOR_RESULT rows and counted payloads.
class Receiver : public QObject {
 public:
  bool event(QEvent* e) override {
    if (auto* m = MessageEvent::Of(e, console::WM_MONITOR_RESULT)) {
      if (auto* row = m->payload<qx::MonitorResultRow>()) rows.push_back(*row);
      thread_ok = thread_ok && QThread::currentThread() == thread();
      return true;
    }
    if (auto* m = MessageEvent::Of(e, console::WM_TEST_RESULT)) {
      if (auto* c = m->payload<Counted>()) counted.push_back(c->value);
      return true;
    }
    return QObject::event(e);
  }
  std::vector<qx::MonitorResultRow> rows;
  std::vector<int> counted;
  bool thread_ok = true;
  MessageWindow window{this};
};

TEST(MessageWindowTest, ARowPostedFromAnotherThreadArrivesAsItsEvent) {
  Receiver receiver;
  qx::MonitorResultRow row;
  row.profileId = 5;
  row.profileName = "Shop";
  std::thread poster([handle = receiver.window.handle(), row] {
    EXPECT_TRUE(
        window::PostMessage(handle, console::WM_MONITOR_RESULT, 0, window::Payload::Of(row)));
  });
  poster.join();
  ASSERT_TRUE(WaitUntil([&] { return !receiver.rows.empty(); }));
  EXPECT_EQ(receiver.rows[0].profileName, "Shop");
  EXPECT_EQ(receiver.rows[0].profileId, 5);
  EXPECT_TRUE(receiver.thread_ok);
}

TEST(MessageWindowTest, EveryPayloadIsFreedOnce) {
  window::HWND gone = 0;
  {
    Receiver receiver;
    gone = receiver.window.handle();
    std::thread poster([gone] {
      for (int i = 0; i < 3; ++i)
        window::PostMessage(gone, console::WM_TEST_RESULT, 0, window::Payload::Of(Counted(i)));
    });
    poster.join();
    ASSERT_TRUE(WaitUntil([&] { return receiver.counted.size() == 3; }));
    EXPECT_EQ(receiver.counted, std::vector<int>({0, 1, 2}));
    EXPECT_EQ(Counted::alive, 0) << "handled payloads are freed";

    // Still queued when the window goes.
    std::thread late([gone] {
      for (int i = 0; i < 4; ++i)
        window::PostMessage(gone, console::WM_TEST_RESULT, 0, window::Payload::Of(Counted(i)));
    });
    late.join();
    EXPECT_EQ(Counted::alive, 4);
  }
  EXPECT_EQ(Counted::alive, 0) << "queued payloads die with their window";
  // Posted after the window went.
  std::thread after([gone] {
    EXPECT_FALSE(
        window::PostMessage(gone, console::WM_TEST_RESULT, 0, window::Payload::Of(Counted(9))));
  });
  after.join();
  EXPECT_EQ(Counted::alive, 0);
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace qxconsole_test
