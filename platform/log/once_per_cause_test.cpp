#include "platform/log/once_per_cause.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace qxlog {
namespace {

// One step of a sequence: a fault (with its warning) or a recovery of a subject, and
// whether a line is said for it.
struct Step {
  const char* subject;
  const char* warning;  // null: the subject works again
  bool said;
  const char* repeats = "";  // what the line adds of the fault it ends
};

TEST(OncePerCause, SaysEachCauseOnceAndAgainWhenItChangesOrGoes) {
  const std::vector<Step> steps = {
      {"journal", "no journal", true},
      {"journal", "no journal", false},  // the same cause, poll after poll
      {"journal", "no journal", false},
      {"services", "no bus", true},  // another subject has its own
      {"journal", "no journal", false},
      {"journal", "unreadable", true,  // the cause changes
       "; the fault said before came again 3 times from 1970/01/01 00:00:00 to 1970/01/01 "
       "00:00:00"},
      {"journal", "no journal", true},  // and changes back
      {"journal", nullptr, true},       // the journal is read again: said once
      {"journal", nullptr, false},
      {"journal", "no journal", true},  // the next fault is said again
      {"services", "no bus", false},
      {"disk", nullptr, false},  // a subject that never failed recovers silently
  };
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  OncePerCause faults([] { return OncePerCause::Clock::from_time_t(0); });
  const std::string prefix = "quolvanix[" + std::to_string(::getpid()) + "] ";
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    testing::internal::CaptureStderr();
    const bool said = step.warning != nullptr ? faults.Fault(step.subject, step.warning)
                                              : faults.Cleared(step.subject, "read again");
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, step.said) << i;
    const std::string expected = !step.said ? ""
                                 : step.warning != nullptr
                                     ? prefix + "warning: " + step.warning + step.repeats + "\n"
                                     : prefix + "info: read again\n";
    EXPECT_EQ(line, expected) << i;
  }
}

// A sequence at times of its own (seconds after 2026/01/02 03:04:00 UTC): repeats are
// counted, and the line that ends the fault (another cause, the recovery, the keeper's
// end) says how often and when it came again.
TEST(OncePerCause, CountsRepeatsAndSaysThemWhenTheFaultEnds) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  struct Timed {
    int at;  // seconds
    const char* subject;
    const char* warning;  // null: the subject works again
    const char* line;     // what is said, empty for nothing
  };
  const std::vector<Timed> steps = {
      {0, "pg", "no answer", "warning: no answer"},
      {5, "pg", "no answer", ""},
      {10, "pg", "no answer", ""},
      {12, "pg", "no answer", ""},
      {15, "pg", nullptr,
       "info: answers again; the fault said before came again 3 times from 2026/01/02 "
       "03:04:05 to 2026/01/02 03:04:12"},
      {20, "pg", "no answer", "warning: no answer"},  // after its end, said again at once
      {25, "pg", "no answer", ""},
      {30, "pg", "refused",
       "warning: refused; the fault said before came again 1 time from "
       "2026/01/02 03:04:25 to 2026/01/02 03:04:25"},
      {35, "pg", nullptr, "info: answers again"},  // the new cause did not come again
      {40, "web", "timed out", "warning: timed out"},
      {41, "web", "timed out", ""},
  };
  const auto epoch = OncePerCause::Clock::from_time_t(1767323040);  // 2026/01/02 03:04:00
  int now = 0;
  const std::string prefix = "quolvanix[" + std::to_string(::getpid()) + "] ";
  {
    OncePerCause faults([&] { return epoch + std::chrono::seconds(now); });
    for (size_t i = 0; i < steps.size(); ++i) {
      const Timed& step = steps[i];
      now = step.at;
      testing::internal::CaptureStderr();
      if (step.warning != nullptr) {
        faults.Fault(step.subject, step.warning);
      } else {
        faults.Cleared(step.subject, "answers again");
      }
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(said, *step.line ? prefix + step.line + "\n" : "") << i;
    }
    testing::internal::CaptureStderr();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            prefix +
                "warning: timed out; it came again 1 time from 2026/01/02 03:04:41 to "
                "2026/01/02 03:04:41, and stands\n");
}

TEST(OncePerCause, ManyThreadsMeetingOneCauseSayItOnce) {
  OncePerCause faults;
  std::vector<int> said(8, 0);
  std::vector<std::thread> threads;
  testing::internal::CaptureStderr();
  for (size_t t = 0; t < said.size(); ++t) {
    threads.emplace_back([&faults, &said, t] {
      for (int poll = 0; poll < 100; ++poll) said[t] += faults.Fault("services", "no bus") ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string lines = testing::internal::GetCapturedStderr();
  int total = 0;
  for (int count : said) total += count;
  EXPECT_EQ(total, 1);
  EXPECT_EQ(lines, "quolvanix[" + std::to_string(::getpid()) + "] warning: no bus\n");
}

}  // namespace
}  // namespace qxlog
