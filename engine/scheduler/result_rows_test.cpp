/*
 * Checks what reaches the window when rows are reset, posted and stopped, and that posted copies
 * do not leak. The fixture gives each test a fresh window whose sink keeps its messages, a poster
 * aimed at that window, a stop signal and a filled row. Replaced global allocation operators count
 * live heap blocks, so a test can compare the count before a post with the count after the copy is
 * gone. The tests read the posted rows back out of the sink.
 */
#include "engine/scheduler/result_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

// Counts the live heap blocks of this program, to see that a posted row is freed by
// its receiver, or by the post when the window is gone.
namespace {
// Atomic because the operators below serve the whole program, whatever thread allocates.
std::atomic<long> g_live_blocks{0};
}  // namespace

void* operator new(std::size_t size) {
  // malloc(0) may return null, which would be mistaken for a failure here, so at least one byte is
  // asked for.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  ++g_live_blocks;
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  --g_live_blocks;
  std::free(p);
}
// Forwards to the unsized form, so that each freed block is counted down once.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace engine {
namespace {

// A window that keeps the messages posted to it until the test drops them. Its storage
// is reserved up front so that taking a message allocates nothing.
struct HoldingSink : window::MessageSink {
  // Sixteen is more than a test here posts (six at most), so the vector does not grow and disturb
  // the block count.
  HoldingSink() { messages.reserve(16); }
  void Post(window::Message message) override { messages.push_back(std::move(message)); }
  intptr_t Send(uint32_t, uintptr_t, intptr_t) override { return 0; }
  std::vector<window::Message> messages;
};

class ResultRows : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_ = std::make_shared<HoldingSink>();
    hwnd_ = window::CreateWindowHandle(sink_);
    poster_.SetOwnerWindow(hwnd_);
    row_.profileId = 7;
    row_.serviceType = "http";
    row_.profileName = "A profile name long enough to live on the heap";
    row_.target = "www.example.org/index.html";
    row_.statusWord = "OK";
    row_.alarmFlag = 1;
  }
  // One test has already destroyed the window by itself, so this can run on a handle that is gone.
  void TearDown() override { window::DestroyWindowHandle(hwnd_); }

  // Gives null when fewer than i + 1 messages have arrived. The row belongs to the held message,
  // so the pointer is dead once the messages are cleared.
  const qx::MonitorResultRow* Posted(size_t i) {
    if (i >= sink_->messages.size()) return nullptr;
    EXPECT_EQ(sink_->messages[i].id, qx::WM_MONITOR_RESULT);
    EXPECT_EQ(sink_->messages[i].wparam, 0u);
    return sink_->messages[i].payload.As<qx::MonitorResultRow>();
  }

  // Declared before the poster, which is built from it: members are initialized in the order of
  // their declaration.
  std::shared_ptr<qxsync::Event> stop_ = std::make_shared<qxsync::Event>(true, false);
  ResultPoster poster_{stop_};
  std::shared_ptr<HoldingSink> sink_;
  window::HWND hwnd_ = 0;
  qx::MonitorResultRow row_;
};

TEST_F(ResultRows, ResetKeepsTheProfileIdentity) {
  // These two start with real values, so that finding "NULL" in them proves the reset wrote it.
  row_.responseTime = "12";
  row_.lastUpdate = "2024/01/02 03:04:05";
  ResetResultRow(row_);
  EXPECT_EQ(row_.profileId, -1);
  EXPECT_EQ(row_.profileName, "A profile name long enough to live on the heap");
  EXPECT_EQ(row_.serviceType, "http");
  EXPECT_EQ(row_.target, "www.example.org/index.html");
  for (const std::string* text : {&row_.responseTime, &row_.completionTime, &row_.throughput,
                                  &row_.statusWord, &row_.completionTimeInclude, &row_.lastUpdate})
    EXPECT_EQ(*text, "NULL");
  EXPECT_EQ(row_.alarmFlag, 0);
}

TEST_F(ResultRows, TheReceiverOwnsAndFreesTheCopy) {
  long before = g_live_blocks;
  poster_.PostResultRow(row_, false);
  // Read before the assertions, so that nothing they allocate is counted.
  long while_held = g_live_blocks;
  ASSERT_EQ(sink_->messages.size(), 1u);
  const qx::MonitorResultRow* copy = Posted(0);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, &row_);
  EXPECT_EQ(copy->profileId, 7);
  EXPECT_EQ(copy->profileName, row_.profileName);
  EXPECT_EQ(copy->statusWord, "OK");
  EXPECT_EQ(copy->alarmFlag, 1);
  EXPECT_GT(while_held, before);
  sink_->messages.clear();  // the receiver is done with the row
  // Clearing destroys the messages but keeps the reserved storage, so the count returns exactly to
  // its earlier value.
  EXPECT_EQ(g_live_blocks, before);
}

TEST_F(ResultRows, APostToAGoneWindowMakesNoCopyOrFreesIt) {
  window::DestroyWindowHandle(hwnd_);
  long before = g_live_blocks;
  // Forced, so that the missing window alone can hold the post back.
  poster_.PostResultRow(row_, true);
  EXPECT_EQ(g_live_blocks, before);
  poster_.SetOwnerWindow(0);
  poster_.PostResultRow(row_, true);
  EXPECT_EQ(g_live_blocks, before);
  EXPECT_TRUE(sink_->messages.empty());
}

TEST_F(ResultRows, OnlyForcedPostsGoOutWhileStopping) {
  stop_->Set();
  poster_.PostResultRow(row_, false);
  EXPECT_TRUE(sink_->messages.empty());
  poster_.PostResultRow(row_, true);
  EXPECT_EQ(sink_->messages.size(), 1u);
}

TEST_F(ResultRows, DisabledRowsArePostedAndResetAtTheStop) {
  ExtraRows extra(poster_);
  extra.AddDisabledRow("Mail", "SMTP", "mail.example.org");
  extra.AddDisabledRow("Disk", "Disk Utilization", "server1");
  // Adding a row posts it at once, without a call to PostAllRows.
  ASSERT_EQ(sink_->messages.size(), 2u);
  const qx::MonitorResultRow* first = Posted(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->profileId, 0);
  EXPECT_EQ(first->profileName, "Mail");
  EXPECT_EQ(first->serviceType, "SMTP");
  EXPECT_EQ(first->target, "mail.example.org");
  EXPECT_EQ(first->statusWord, "DISABLED");
  EXPECT_EQ(first->responseTime, "NULL");
  EXPECT_EQ(first->completionTime, "NULL");
  EXPECT_EQ(first->throughput, "NULL");
  EXPECT_EQ(first->completionTimeInclude, "NULL");
  EXPECT_EQ(first->lastUpdate, "NULL");
  EXPECT_EQ(first->alarmFlag, 0);

  extra.PostAllRows();
  // Both rows went out again: 2 + 2 = 4.
  EXPECT_EQ(sink_->messages.size(), 4u);

  stop_->Set();
  extra.PostAllRows();  // not forced: nothing while stopping
  EXPECT_EQ(sink_->messages.size(), 4u);
  extra.ResetAndPostRows();
  // Forced posts pass although the stop is set: 4 + 2 = 6. Messages 4 and 5 are therefore "Mail"
  // and "Disk", in the order they were added.
  ASSERT_EQ(sink_->messages.size(), 6u);
  EXPECT_EQ(Posted(4)->statusWord, "NULL");
  EXPECT_EQ(Posted(5)->profileName, "Disk");
  // The stored row has changed too, not just the posted copy.
  EXPECT_EQ(extra.Rows().at(0).statusWord, "NULL");
}

}  // namespace
}  // namespace engine
