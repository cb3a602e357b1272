#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "tests/support/test_support.h"

namespace qxsync {
namespace {

using std::chrono::milliseconds;

TEST(Event, AutoResetReleasesExactlyOneWaiterPerSignal) {
  Event event(/*manual_reset=*/false, false);
  Event got(/*manual_reset=*/false, false);
  std::atomic<int> released{0};
  std::vector<Thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back("waiter", [&] {
      if (event.Wait(milliseconds(10000))) {
        ++released;
        got.Set();
      }
    });
  for (int round = 1; round <= 3; ++round) {
    event.Set();
    ASSERT_TRUE(got.Wait(milliseconds(10000)));
    EXPECT_EQ(released.load(), round);
    EXPECT_FALSE(event.IsSet()) << "the released waiter consumed the signal";
  }
  for (auto& w : waiters) EXPECT_TRUE(w.JoinFor(milliseconds(10000)));
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet) {
  Event event(/*manual_reset=*/true, false);
  std::atomic<int> released{0};
  std::vector<Thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back("waiter", [&] {
      event.Wait();
      ++released;
    });
  event.Set();
  for (auto& w : waiters) EXPECT_TRUE(w.JoinFor(milliseconds(10000)));
  EXPECT_EQ(released.load(), 4);
  EXPECT_TRUE(event.IsSet());
  EXPECT_TRUE(event.Wait(milliseconds(0)));
  event.Reset();
  EXPECT_FALSE(event.Wait(milliseconds(0)));
}

// The descriptor of a manual-reset event polls readable exactly while the event is set,
// whether it was set before or after the descriptor was asked for, and wakes a poll that
// waits on it.
TEST(Event, DescriptorIsReadableWhileAManualResetEventIsSet) {
  auto readable = [](const Event& event) {
    pollfd entry{event.Descriptor(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
  };
  Event initially(/*manual_reset=*/true, true);
  ASSERT_GE(initially.Descriptor(), 0);
  EXPECT_TRUE(readable(initially));
  initially.Reset();
  EXPECT_FALSE(readable(initially));

  Event event(/*manual_reset=*/true, false);
  ASSERT_GE(event.Descriptor(), 0);
  EXPECT_EQ(event.Descriptor(), event.Descriptor()) << "one descriptor per thread";
  EXPECT_FALSE(readable(event));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Thread setter("setter", [&] {
      std::this_thread::sleep_for(milliseconds(20));
      event.Set();
      event.Set();  // a second set leaves it as one
    });
    pollfd entry{event.Descriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 10000), 1) << "the set did not wake the poll";
    EXPECT_TRUE(setter.JoinFor(milliseconds(10000)));
    EXPECT_TRUE(readable(event));
    event.Reset();
    EXPECT_FALSE(readable(event)) << "a reset leaves it readable";
  }
  EXPECT_EQ(Event(/*manual_reset=*/false, true).Descriptor(), -1);
}

// Threads by the hundred polling one event are spread over its descriptors, and the set
// and the reset reach every one of them. A poll the set ends finds the event set (a loop
// that polls until it is would spin while the set wakes the others).
TEST(Event, EachThreadsDescriptorFollowsTheEvent) {
  constexpr int kThreads = 200;
  // Each poll outlasts the wait for every poller to start, however slow the machine.
  constexpr milliseconds kStarted(60000), kPoll(2 * kStarted);
  Event event(/*manual_reset=*/true, false);
  std::vector<int> fds(kThreads, -1);
  std::atomic<int> asked{0}, woken{0}, woken_unset{0};
  std::vector<Thread> pollers;
  for (int i = 0; i < kThreads; ++i)
    pollers.emplace_back("poller", [&, i] {
      fds[i] = event.Descriptor();
      ++asked;
      pollfd entry{fds[i], POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(kPoll.count())) == 1) {
        ++woken;
        if (!event.IsSet()) ++woken_unset;
      }
    });
  ASSERT_TRUE(qxtest::WaitUntil([&] { return asked == kThreads; }, kStarted, milliseconds(10)))
      << asked << " of " << kThreads << " pollers started";
  event.Set();
  for (Thread& poller : pollers) EXPECT_TRUE(poller.JoinFor(kPoll));
  EXPECT_EQ(woken, kThreads) << "the set did not wake every poll";
  EXPECT_EQ(woken_unset, 0) << "polls woken before the event reads set";
  const std::set<int> distinct(fds.begin(), fds.end());
  EXPECT_FALSE(distinct.contains(-1));
  EXPECT_GT(distinct.size(), 1u) << "all threads share one descriptor";
  EXPECT_LE(distinct.size(), Event::kWaitShards);
  auto readable = [](int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
  };
  event.Reset();
  for (int fd : distinct) EXPECT_FALSE(readable(fd)) << "descriptor " << fd;
  event.Set();
  for (int fd : distinct) EXPECT_TRUE(readable(fd)) << "descriptor " << fd;
}

// The waits of a manual-reset event end at its set, and timed ones run out while it is
// clear, whether they wait on their thread's descriptor or, when none can be made, on a
// condition variable.
TEST(Event, ManualResetWaitsEndAtTheSetWithOrWithoutADescriptor) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "no descriptor free" : "descriptors free");
    Event event(/*manual_reset=*/true, false);
    std::optional<qxtest::FullDescriptorTable> table;
    if (full) {
      table.emplace();
      ASSERT_TRUE(table->full());
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.Wait(milliseconds(30)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(30));
    EXPECT_EQ(event.Descriptor() < 0, full);

    std::atomic<int> released{0};
    std::vector<Thread> waiters;
    for (int i = 0; i < 4; ++i) {
      waiters.emplace_back("waiter", [&event, &released, i] {
        if (i % 2 == 0) {
          event.Wait();
        } else if (!event.Wait(milliseconds(60000))) {
          return;
        }
        ++released;
      });
    }
    event.Set();
    for (auto& w : waiters) EXPECT_TRUE(w.JoinFor(milliseconds(10000)));
    EXPECT_EQ(released.load(), 4);
    EXPECT_TRUE(event.Wait(milliseconds(0)));
    event.Reset();
    EXPECT_FALSE(event.Wait(milliseconds(1)));
  }
}

TEST(Event, TimedWaitRunsOut) {
  Event event(false, false);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.Wait(milliseconds(30)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(30));
  Event initially(false, true);
  EXPECT_TRUE(initially.Wait(milliseconds(0)));
  EXPECT_FALSE(initially.Wait(milliseconds(0)));
}

TEST(NamedEvent, SameNameIsTheSameEventWhileHeld) {
  auto a = CreateEvent("SaveEvent", false, true);
  auto b = CreateEvent("SaveEvent", true, false);  // opens: mode and state are a's
  EXPECT_EQ(a, b);
  EXPECT_TRUE(b->Wait(milliseconds(0)));
  EXPECT_FALSE(a->Wait(milliseconds(0)));
  EXPECT_EQ(OpenEvent("SaveEvent"), a);
  EXPECT_EQ(OpenEvent("OtherEvent"), nullptr);
  EXPECT_NE(CreateEvent("", false, false), CreateEvent("", false, false));
  a.reset();
  b.reset();
  EXPECT_EQ(OpenEvent("SaveEvent"), nullptr) << "a name lives as long as a holder";
}

TEST(Thread, TimedJoinLeavesALateThreadRunningAndCatchesExceptions) {
  auto release = std::make_shared<Event>(true, false);
  auto finished = std::make_shared<Event>(true, false);
  {
    Thread slow("slow", [release, finished] {
      release->Wait();
      finished->Set();
    });
    EXPECT_FALSE(slow.JoinFor(milliseconds(20)));
    EXPECT_TRUE(slow.Running());
  }  // destroyed while running: left to end by itself
  release->Set();
  EXPECT_TRUE(finished->Wait(milliseconds(10000)));

  Thread thrower("thrower", [] { throw std::runtime_error("boom"); });
  EXPECT_TRUE(thrower.JoinFor(milliseconds(10000)));
  EXPECT_FALSE(thrower.Running());
}

}  // namespace
}  // namespace qxsync
