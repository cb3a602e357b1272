#include "web/host/byte_budget.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace webhost {
namespace {

constexpr size_t kMb = 1 << 20;

ByteLimits Limits() {
  ByteLimits limits;
  limits.requests = 3 * kMb;
  limits.answers_per_address = 2 * kMb;
  limits.answers = 4 * kMb;
  limits.answers_headroom = 1 * kMb;
  limits.burst = 5 * kMb;
  limits.quiet = 1 * kMb;
  return limits;
}

// Request waiters, each with the bytes it was given once resumed.
struct Waiters {
  std::vector<std::optional<ByteBudget::Held>> given;
  ByteBudget::Resume Next() {
    const size_t index = given.size();
    given.emplace_back();
    return [this, index](ByteBudget::Held held) { given[index] = std::move(held); };
  }
  bool resumed(size_t index) const { return given[index].has_value(); }
};

TEST(ByteBudget, RequestsBeyondTheCapWaitAndGoInTheirOrder) {
  ByteBudget budget(Limits(), nullptr);
  Waiters waiters;
  ByteBudget::Held first, second, third, fourth;
  ASSERT_TRUE(budget.TakeRequest(2 * kMb, first, waiters.Next()));
  EXPECT_FALSE(budget.TakeRequest(2 * kMb, second, waiters.Next()));
  // A small one does not pass the large one queued before it.
  EXPECT_FALSE(budget.TakeRequest(kMb / 2, third, waiters.Next()));
  EXPECT_EQ(budget.request_bytes(), 2 * kMb);

  first.Resize(kMb);  // a chunked body that turned out smaller
  EXPECT_TRUE(waiters.resumed(1));
  EXPECT_FALSE(waiters.resumed(2));  // 3 MB held: the half is over the cap
  first.Reset();
  EXPECT_TRUE(waiters.resumed(2));
  EXPECT_EQ(budget.request_bytes(), 2 * kMb + kMb / 2);

  // Dropping what was given gives it back.
  waiters.given[1].reset();
  waiters.given[2].reset();
  EXPECT_EQ(budget.request_bytes(), 0u);
  // With nothing held, one request of any size goes.
  EXPECT_TRUE(budget.TakeRequest(10 * kMb, fourth, waiters.Next()));
}

// A page of `address` let run at once that wrote `bytes`, held until it is written.
ByteBudget::Held Page(ByteBudget& budget, const std::string& address, size_t bytes) {
  ByteBudget::Held room;
  EXPECT_TRUE(budget.TakeAnswer(address, room, [](ByteBudget::Held) {})) << address;
  budget.Answered(room, bytes);
  return room;
}

// Pages that waited and were let run, by address, each with the room it was given.
struct Pages {
  // Rooms given back may let others run, which are added here: drop them in rounds.
  ~Pages() {
    while (!resumed.empty()) {
      auto rooms = std::move(resumed);
      resumed.clear();
    }
  }
  std::vector<std::pair<std::string, ByteBudget::Held>> resumed;
  bool Take(ByteBudget& budget, const std::string& address) {
    ByteBudget::Held room;
    return budget.TakeAnswer(address, room, [this, address](ByteBudget::Held given) {
      resumed.emplace_back(address, std::move(given));
    });
  }
  std::vector<std::string> addresses() const {
    std::vector<std::string> all;
    for (const auto& [address, room] : resumed) all.push_back(address);
    return all;
  }
};

// Pages of 512 KB against caps of 2 MB an address, 4 MB the host and 1 MB of headroom.
TEST(ByteBudget, AddressesThatDoNotReadWaitAtTheirShareWhileOthersAreServed) {
  ByteBudget budget(Limits(), nullptr);
  constexpr size_t kPage = kMb / 2;
  Pages waiting;
  std::vector<ByteBudget::Held> first, second;
  // Alone, an address may hold up to its own cap.
  for (int i = 0; i < 4; ++i) first.push_back(Page(budget, "10.0.0.1", kPage));
  EXPECT_FALSE(waiting.Take(budget, "10.0.0.1"));
  // Two share the host's 4 MB; then only an address holding none may add, within the
  // headroom.
  for (int i = 0; i < 4; ++i) second.push_back(Page(budget, "10.0.0.2", kPage));
  EXPECT_FALSE(waiting.Take(budget, "10.0.0.2"));
  ByteBudget::Held third = Page(budget, "10.0.0.3", kPage);
  EXPECT_FALSE(waiting.Take(budget, "10.0.0.3"));
  ByteBudget::Held fourth = Page(budget, "10.0.0.4", kPage);
  EXPECT_FALSE(waiting.Take(budget, "10.0.0.5"));
  EXPECT_EQ(budget.answer_bytes(), 5 * kMb);
  EXPECT_TRUE(waiting.resumed.empty());

  // The first reads its answers, one after another. The fifth (holding none) goes within
  // the headroom, then the first below the ceiling, each with its room; the second holds
  // more than a share and the third waits at the ceiling.
  first.clear();
  EXPECT_EQ(waiting.addresses(), std::vector<std::string>({"10.0.0.5", "10.0.0.1"}));
  EXPECT_EQ(budget.answer_bytes(), 4 * kMb);
}

// Room made at once lets run only as many waiting pages as it holds, judged by what
// pages lately wrote, not every page that waited.
TEST(ByteBudget, RoomMadeAtOnceLetsRunOnlyThePagesItHolds) {
  ByteBudget budget(Limits(), nullptr);
  std::vector<ByteBudget::Held> held;
  for (const char* address : {"10.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.2", "10.0.0.3"}) {
    held.push_back(Page(budget, address, kMb));
  }
  Pages waiting;
  for (int i = 10; i < 20; ++i) {
    EXPECT_FALSE(waiting.Take(budget, "10.0.0." + std::to_string(i)));
  }
  held.resize(1);  // 1 MB left held
  EXPECT_EQ(waiting.resumed.size(), 4u);
  EXPECT_EQ(budget.answer_bytes(), 5 * kMb);
  // A page that wrote less than its room gives the rest to those waiting.
  budget.Answered(waiting.resumed[0].second, kMb / 2);
  EXPECT_EQ(waiting.resumed.size(), 5u);
}

// Many addresses that do not read, taking turns, stop at their shares of the host's cap;
// one more address is still served.
TEST(ByteBudget, ManyAddressesThatDoNotReadLeaveRoomForAnother) {
  ByteBudget budget(Limits(), nullptr);
  std::vector<ByteBudget::Held> held;
  for (bool added = true; added;) {
    added = false;
    for (int address = 1; address <= 8; ++address) {
      const std::string name = "10.0.0." + std::to_string(address);
      ByteBudget::Held room;
      if (!budget.TakeAnswer(name, room, [](ByteBudget::Held) {})) continue;
      budget.Answered(room, kMb / 4);
      held.push_back(std::move(room));
      added = true;
    }
  }
  EXPECT_LE(budget.answer_bytes(), 4 * kMb + kMb / 4);
  ByteBudget::Held room;
  EXPECT_TRUE(budget.TakeAnswer("10.0.0.9", room, [](ByteBudget::Held) {}));
}

TEST(ByteBudget, OpeningResumesEveryWaiterAndNothingWaitsAfter) {
  ByteBudget budget(Limits(), nullptr);
  Waiters waiters;
  ByteBudget::Held request, queued;
  ASSERT_TRUE(budget.TakeRequest(3 * kMb, request, waiters.Next()));
  EXPECT_FALSE(budget.TakeRequest(kMb, queued, waiters.Next()));
  ByteBudget::Held answer = Page(budget, "10.0.0.1", 3 * kMb);
  Pages pages;
  EXPECT_FALSE(pages.Take(budget, "10.0.0.1"));

  budget.Open();
  EXPECT_TRUE(waiters.resumed(1));
  EXPECT_EQ(pages.resumed.size(), 1u);
  EXPECT_TRUE(pages.Take(budget, "10.0.0.1"));
  EXPECT_TRUE(budget.TakeRequest(10 * kMb, queued, waiters.Next()));
}

TEST(ByteBudget, SaysOnceWhenABurstBeginsAndOnceWhenItIsOver) {
  std::vector<bool> told;
  ByteBudget budget(Limits(), [&](bool bursting) { told.push_back(bursting); });
  { ByteBudget::Held small = Page(budget, "10.0.0.1", 2 * kMb); }
  EXPECT_TRUE(told.empty());  // no burst
  ByteBudget::Held answer = Page(budget, "10.0.0.1", 3 * kMb);
  ByteBudget::Held request = budget.HoldRequest(3 * kMb);
  EXPECT_EQ(told, std::vector<bool>({true}));
  answer.Reset();
  EXPECT_EQ(told, std::vector<bool>({true}));  // 3 MB still held
  request.Resize(kMb / 2);
  EXPECT_EQ(told, std::vector<bool>({true, false}));
  request.Reset();
  EXPECT_EQ(told, std::vector<bool>({true, false}));
}

}  // namespace
}  // namespace webhost
