/*
 * Keeps repeated faults out of the log: for each subject it remembers the warning that stands and
 * counts identical ones instead of writing them. The count and its time span are told with the
 * next line about that subject: a different warning, a recovery, or the one written when the
 * object ends.
 */
#include "platform/log/once_per_cause.h"

#include <ctime>

#include "platform/log/log.h"

namespace qxlog {
namespace {

std::string LocalTime(OncePerCause::Clock::time_point at) {
  const std::time_t seconds = OncePerCause::Clock::to_time_t(at);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}

}  // namespace

// The lines are written under the lock, so that they stand in the order of the changes.

OncePerCause::OncePerCause(std::function<Clock::time_point()> clock) : clock_(std::move(clock)) {}

// Takes no lock, so no other thread may still be in Fault or Cleared. A warning that never came
// again gets no line.
OncePerCause::~OncePerCause() {
  for (const auto& [subject, standing] : said_) {
    if (standing.again > 0)
      Warning(standing.warning + "; it came again " + std::to_string(standing.again) +
              (standing.again == 1 ? " time" : " times") + " from " + LocalTime(standing.first) +
              " to " + LocalTime(standing.last) + ", and stands");
  }
}

std::string OncePerCause::Repeats(const Standing& standing) {
  if (standing.again == 0) return "";
  return "; the fault said before came again " + std::to_string(standing.again) +
         (standing.again == 1 ? " time" : " times") + " from " + LocalTime(standing.first) +
         " to " + LocalTime(standing.last);
}

bool OncePerCause::Fault(std::string_view subject, std::string_view warning) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = clock_();
  auto found = said_.find(subject);
  std::string repeats;
  if (found == said_.end()) {
    found = said_.emplace(std::string(subject), Standing{}).first;
  } else if (found->second.warning != warning) {
    repeats = Repeats(found->second);
  } else {
    Standing& standing = found->second;
    // The span starts at the first repeat, not at the warning itself: said at 10:00 and met again
    // at 10:05 and 10:10, it reads "2 times from" 10:05 to 10:10.
    if (standing.again++ == 0) standing.first = now;
    standing.last = now;
    return false;
  }
  // This overwrites the old count, so repeats had to be built before it.
  found->second = Standing{std::string(warning), 0, now, now};
  Warning(std::string(warning) + repeats);
  return true;
}

bool OncePerCause::Cleared(std::string_view subject, std::string_view recovery) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = said_.find(subject);
  if (found == said_.end()) return false;
  // Built before the erase, which leaves found invalid.
  const std::string repeats = Repeats(found->second);
  said_.erase(found);
  Info(std::string(recovery) + repeats);
  return true;
}

}  // namespace qxlog
