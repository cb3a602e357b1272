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
  ByteBudget::RequestResume Next() {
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

TEST(ByteBudget, AnAddressThatDoesNotReadWaitsAloneWhileOthersUseTheHeadroom) {
  ByteBudget budget(Limits(), nullptr);
  std::vector<std::string> resumed;
  auto resume = [&](std::string who) { return [&resumed, who] { resumed.push_back(who); }; };

  ByteBudget::Held slow = budget.HoldAnswer("10.0.0.1", 2 * kMb);
  EXPECT_FALSE(budget.MayAnswer("10.0.0.1", resume("slow")));
  ByteBudget::Held other = budget.HoldAnswer("10.0.0.2", kMb + kMb / 2);
  ByteBudget::Held third = budget.HoldAnswer("10.0.0.3", kMb);
  // 4.5 MB held: over the host's cap, so only an address holding nothing may add, within
  // the headroom.
  EXPECT_FALSE(budget.MayAnswer("10.0.0.2", resume("other")));
  EXPECT_TRUE(budget.MayAnswer("10.0.0.4", resume("new")));
  ByteBudget::Held fourth = budget.HoldAnswer("10.0.0.4", kMb);  // 5.5 MB: past the headroom
  EXPECT_FALSE(budget.MayAnswer("10.0.0.5", resume("late")));
  EXPECT_TRUE(resumed.empty());

  fourth.Reset();  // back to 4.5 MB: one holding nothing may go, the others still wait
  EXPECT_EQ(resumed, std::vector<std::string>({"late"}));
  third.Reset();  // 3.5 MB: under the host's cap; the slow address is still over its own
  EXPECT_EQ(resumed, std::vector<std::string>({"late", "other"}));
  slow.Resize(kMb);
  EXPECT_EQ(resumed, std::vector<std::string>({"late", "other", "slow"}));
  EXPECT_EQ(budget.answer_bytes(), kMb + kMb + kMb / 2);
}

TEST(ByteBudget, OpeningResumesEveryWaiterAndNothingWaitsAfter) {
  ByteBudget budget(Limits(), nullptr);
  Waiters waiters;
  ByteBudget::Held request, queued;
  ASSERT_TRUE(budget.TakeRequest(3 * kMb, request, waiters.Next()));
  EXPECT_FALSE(budget.TakeRequest(kMb, queued, waiters.Next()));
  ByteBudget::Held answer = budget.HoldAnswer("10.0.0.1", 3 * kMb);
  bool page = false;
  EXPECT_FALSE(budget.MayAnswer("10.0.0.1", [&] { page = true; }));

  budget.Open();
  EXPECT_TRUE(waiters.resumed(1));
  EXPECT_TRUE(page);
  EXPECT_TRUE(budget.MayAnswer("10.0.0.1", [] {}));
  EXPECT_TRUE(budget.TakeRequest(10 * kMb, queued, waiters.Next()));
}

TEST(ByteBudget, SaysOnceWhenABurstIsOver) {
  int drained = 0;
  ByteBudget budget(Limits(), [&] { ++drained; });
  { ByteBudget::Held small = budget.HoldAnswer("10.0.0.1", 2 * kMb); }
  EXPECT_EQ(drained, 0);  // no burst
  ByteBudget::Held answer = budget.HoldAnswer("10.0.0.1", 3 * kMb);
  ByteBudget::Held request = budget.HoldRequest(3 * kMb);
  answer.Reset();
  EXPECT_EQ(drained, 0);  // 3 MB still held
  request.Resize(kMb / 2);
  EXPECT_EQ(drained, 1);
  request.Reset();
  EXPECT_EQ(drained, 1);
}

}  // namespace
}  // namespace webhost
