// Warnings of faults that last: a fault that every attempt meets again is said once per
// cause, not once per attempt. Any thread.
#ifndef QX_PLATFORM_LOG_ONCE_PER_CAUSE_H_
#define QX_PLATFORM_LOG_ONCE_PER_CAUSE_H_

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace qxlog {

// Keeps, for each subject (what failed: a machine's services, a journal), the warning
// last said of it. A subject's fault is said when its warning differs from that one (a
// first fault, or another cause); when the subject works again that is said once, and
// its next fault is said again.
class OncePerCause {
 public:
  // Says `warning` unless it is the one last said of `subject`. True when said.
  bool Fault(std::string_view subject, std::string_view warning);
  // When a fault of `subject` was said last: says `recovery` as information and
  // forgets the fault. True when said.
  bool Cleared(std::string_view subject, std::string_view recovery);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> said_;  // subject -> its standing warning
};

}  // namespace qxlog

#endif  // QX_PLATFORM_LOG_ONCE_PER_CAUSE_H_
