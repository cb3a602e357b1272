// Warnings of faults that last: a fault that every attempt meets again is said once per
// cause, not once per attempt, and its repeats are counted and said when it ends. Any
// thread.
#ifndef QX_PLATFORM_LOG_ONCE_PER_CAUSE_H_
#define QX_PLATFORM_LOG_ONCE_PER_CAUSE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace qxlog {

// Keeps, for each subject (what failed: a machine's services, a journal, a data source),
// the warning last said of it and how often it came again since. A subject's fault is
// said when its warning differs from that one (a first fault, or another cause); when the
// subject works again that is said once, and its next fault is said again. The line that
// ends a fault that came again (the recovery, or the warning of another cause) adds
// "; the fault said before came again N times from T1 to T2" (local times
// "%Y/%m/%d %H:%M:%S"); the faults still standing when the keeper ends say their repeats
// then.
class OncePerCause {
 public:
  using Clock = std::chrono::system_clock;

  // `clock` answers the time of each fault (tests drive it).
  explicit OncePerCause(std::function<Clock::time_point()> clock = Clock::now);
  ~OncePerCause();
  OncePerCause(const OncePerCause&) = delete;
  OncePerCause& operator=(const OncePerCause&) = delete;

  // Says `warning` unless it is the one last said of `subject`, which is then counted.
  // True when said.
  bool Fault(std::string_view subject, std::string_view warning);
  // When a fault of `subject` was said last: says `recovery` as information and
  // forgets the fault. True when said.
  bool Cleared(std::string_view subject, std::string_view recovery);

 private:
  struct Standing {
    std::string warning;
    int64_t again = 0;              // times it came again since it was said
    Clock::time_point first, last;  // of those times
  };
  // "; the fault said before came again ..." of `standing`, empty when it did not.
  static std::string Repeats(const Standing& standing);

  const std::function<Clock::time_point()> clock_;
  std::mutex mutex_;
  std::map<std::string, Standing, std::less<>> said_;  // subject -> its standing fault
};

}  // namespace qxlog

#endif  // QX_PLATFORM_LOG_ONCE_PER_CAUSE_H_
