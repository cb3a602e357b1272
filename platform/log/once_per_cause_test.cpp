#include "platform/log/once_per_cause.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
};

TEST(OncePerCause, SaysEachCauseOnceAndAgainWhenItChangesOrGoes) {
  const std::vector<Step> steps = {
      {"journal", "no journal", true},
      {"journal", "no journal", false},  // the same cause, poll after poll
      {"journal", "no journal", false},
      {"services", "no bus", true},  // another subject has its own
      {"journal", "no journal", false},
      {"journal", "unreadable", true},  // the cause changes
      {"journal", "no journal", true},  // and changes back
      {"journal", nullptr, true},       // the journal is read again: said once
      {"journal", nullptr, false},
      {"journal", "no journal", true},  // the next fault is said again
      {"services", "no bus", false},
      {"disk", nullptr, false},  // a subject that never failed recovers silently
  };
  OncePerCause faults;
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
                                     ? prefix + "warning: " + step.warning + "\n"
                                     : prefix + "info: read again\n";
    EXPECT_EQ(line, expected) << i;
  }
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
