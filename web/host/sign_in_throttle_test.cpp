#include "web/host/sign_in_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace webhost {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// The throttle's clock is the test's own, so that the window passes without waiting.
class SignInThrottleTest : public ::testing::Test {
 protected:
  SignInThrottle throttle_{[this] { return now_; }};
  std::chrono::steady_clock::time_point now_{};
};

// A script of steps, one a word: "+5m" or "+1s" moves the clock on; "a" is a check from
// address a that is let through, "!a" one that is refused; "~a" releases the last
// check let through from a (it matched).
struct Case {
  const char* name;
  const char* steps;
};

const Case kCases[] = {
    {"five checks within the window stop the sixth", "a a a a a !a +14m !a"},
    {"each address is counted alone", "a a a a a !a b"},
    {"a check that matched no longer counts", "a a a a a ~a a !a"},
    {"the oldest check leaves the window after fifteen minutes",
     "a +5m a a a a +9m +59s !a +1s a !a +5m a"},
    {"a refused check is not counted", "a a a a +10m a !a !a +5m a a a a !a"},
    {"releasing another address's check changes nothing", "a a a a b a ~b !a"},
};

TEST_F(SignInThrottleTest, CountsRefusedChecksPerAddressWithinTheWindow) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::chrono::steady_clock::time_point now{};
    SignInThrottle throttle([&] { return now; });
    std::map<std::string, std::vector<SignInThrottle::Reservation>> reserved;
    std::istringstream steps(c.steps);
    for (std::string step; steps >> step;) {
      SCOPED_TRACE(step);
      if (step[0] == '+') {
        const int amount = std::stoi(step.substr(1));
        now += step.back() == 'm' ? minutes(amount) : seconds(amount);
      } else if (step[0] == '~') {
        auto& own = reserved[step.substr(1)];
        ASSERT_FALSE(own.empty());
        throttle.Release(step.substr(1), own.back());
        own.pop_back();
      } else {
        const bool expected = step[0] != '!';
        const std::string address = expected ? step : step.substr(1);
        SignInThrottle::Reservation reservation;
        const bool let_through = throttle.Reserve(address, &reservation);
        EXPECT_EQ(let_through, expected);
        if (let_through) reserved[address].push_back(reservation);
      }
    }
  }
}

std::string Address(size_t i) { return "2001:db8::" + std::to_string(i); }

// Uses up the checks of `address`.
void Exhaust(SignInThrottle& throttle, const std::string& address) {
  SignInThrottle::Reservation reservation;
  for (int i = 0; i < SignInThrottle::kMaxFailures; ++i)
    ASSERT_TRUE(throttle.Reserve(address, &reservation)) << address;
}

TEST_F(SignInThrottleTest, WhenFullTheAddressUnusedLongestIsForgotten) {
  // Every address has failed within the window; past the cap, the first ones go.
  constexpr size_t kBeyond = 100;
  constexpr size_t kAll = SignInThrottle::kMaxAddresses + kBeyond;
  for (size_t i = 0; i < kAll; ++i) Exhaust(throttle_, Address(i));

  // Checked newest first: a refused check adds no address, so the count is not
  // disturbed until the forgotten addresses are reached.
  size_t remembered = 0;
  size_t misplaced = 0;  // forgotten while newer, or remembered while older
  for (size_t i = kAll; i-- > 0;) {
    SignInThrottle::Reservation reservation;
    bool refused = !throttle_.Reserve(Address(i), &reservation);
    remembered += refused;
    misplaced += refused != (i >= kBeyond);
  }
  EXPECT_EQ(remembered, SignInThrottle::kMaxAddresses);
  EXPECT_EQ(misplaced, 0u);
}

TEST_F(SignInThrottleTest, AnAddressThatKeepsTryingStaysRefusedWhileOthersFillTheTable) {
  const std::string guesser = "192.0.2.7";
  Exhaust(throttle_, guesser);
  SignInThrottle::Reservation reservation;
  for (size_t i = 0; i < 2 * SignInThrottle::kMaxAddresses; ++i) {
    ASSERT_TRUE(throttle_.Reserve(Address(i), &reservation));
    if (i % 1000 == 0) {
      ASSERT_FALSE(throttle_.Reserve(guesser, &reservation)) << i;
    }
  }
  EXPECT_FALSE(throttle_.Reserve(guesser, &reservation));
}

}  // namespace
}  // namespace webhost
