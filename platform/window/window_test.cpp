/*
 * Checks delivery through window handles: who frees a payload, what a destroyed handle answers,
 * the order of posts, and the synchronous path of sends. The fixture gives each test a fresh queue
 * behind a new handle, and payload ownership is followed through a counter of live objects.
 */
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/sync/thread.h"

namespace window {
namespace {

using std::chrono::milliseconds;

// Counts live copies, to see who frees a payload.
struct Counted {
  // Moved-from objects count too until they are destroyed, so zero means that every temporary and
  // every payload is gone.
  static inline std::atomic<int> live{0};
  int value;
  explicit Counted(int v) : value(v) { ++live; }
  Counted(const Counted& o) : value(o.value) { ++live; }
  Counted(Counted&& o) noexcept : value(o.value) { ++live; }
  ~Counted() { --live; }
};

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = std::make_shared<MessageQueue>();
    hwnd_ = CreateWindowHandle(queue_);
  }
  void TearDown() override { DestroyWindowHandle(hwnd_); }

  std::shared_ptr<MessageQueue> queue_;
  HWND hwnd_ = 0;
};

TEST_F(Window, ReceiverOwnsAndFreesThePayload) {
  ASSERT_TRUE(IsWindow(hwnd_));
  ASSERT_TRUE(PostMessage(hwnd_, WM_USER + 200, 7, Payload::Of(Counted(42))));
  // The temporaries of the post died with its statement; the one left is in the queued message.
  EXPECT_EQ(Counted::live.load(), 1);
  {
    auto message = queue_->Take(milliseconds(1000));
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->id, WM_USER + 200);
    EXPECT_EQ(message->wparam, 7u);
    ASSERT_NE(message->payload.As<Counted>(), nullptr);
    EXPECT_EQ(message->payload.As<Counted>()->value, 42);
    EXPECT_EQ(message->payload.As<std::string>(), nullptr);
  }
  EXPECT_EQ(Counted::live.load(), 0);
}

TEST_F(Window, PostToAGoneWindowFreesThePayload) {
  // TearDown destroys this handle a second time, which finds no entry and does nothing.
  DestroyWindowHandle(hwnd_);
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_FALSE(PostMessage(hwnd_, WM_USER + 200, 0, Payload::Of(Counted(1))));
  EXPECT_EQ(Counted::live.load(), 0);
  EXPECT_FALSE(PostMessage(0, WM_USER, 0, Payload::Of(Counted(2))));
  EXPECT_EQ(Counted::live.load(), 0);
  EXPECT_EQ(SendMessage(hwnd_, WM_USER, 0, 0), 0);
  HWND next = CreateWindowHandle(queue_);
  EXPECT_NE(next, hwnd_) << "handles are not reused";
  DestroyWindowHandle(next);
}

TEST_F(Window, MessagesOfOnePosterKeepTheirOrder) {
  constexpr int kPosters = 4, kEach = 500;
  std::vector<qxsync::Thread> posters;
  for (int p = 0; p < kPosters; ++p)
    posters.emplace_back("poster", [this, p] {
      for (int i = 0; i < kEach; ++i) PostMessage(hwnd_, WM_USER + p, static_cast<uintptr_t>(i), {});
    });
  for (auto& t : posters) t.Join();
  // Starts at -1 so that each poster's first message, with wparam 0, passes the check for last +
  // 1.
  std::vector<int> last(kPosters, -1);
  for (int n = 0; n < kPosters * kEach; ++n) {
    auto message = queue_->Take(milliseconds(1000));
    ASSERT_TRUE(message.has_value());
    // The id carries the poster: WM_USER + 2 gives p = 2. Posters may interleave in the queue, so
    // order is checked for each one separately.
    int p = static_cast<int>(message->id - WM_USER);
    EXPECT_EQ(static_cast<int>(message->wparam), last[p] + 1);
    last[p] = static_cast<int>(message->wparam);
  }
  EXPECT_EQ(queue_->size(), 0u);
}

struct Echo : MessageSink {
  void Post(Message) override {}
  intptr_t Send(uint32_t id, uintptr_t wparam, intptr_t lparam) override {
    return static_cast<intptr_t>(id + wparam) + lparam;
  }
};

TEST(SendMessage, CallsTheSinkAtOnce) {
  HWND hwnd = CreateWindowHandle(std::make_shared<Echo>());
  // WM_USER is 1024, so the id is 1326 and the echoed sum 1326 + 1 + 10 = 1337, which shows that
  // all three arguments reach the sink.
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 302, 1, 10), static_cast<intptr_t>(WM_USER + 302 + 1 + 10));
  DestroyWindowHandle(hwnd);
}

}  // namespace
}  // namespace window
