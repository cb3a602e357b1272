#include "platform/net/wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace net {

WaitResult WaitForSocket(int fd, short events, Clock::time_point deadline,
                         const qxsync::Event* stop) {
  using std::chrono::milliseconds;
  for (;;) {
    if (stop != nullptr && stop->IsSet()) return WaitResult::kStopped;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return WaitResult::kTimedOut;
    // Round up so that the last slice does not end a hair before the deadline.
    milliseconds left = std::chrono::ceil<milliseconds>(deadline - now);
    if (stop != nullptr) left = std::min(left, kStopCheckInterval);
    pollfd entry{fd, events, 0};
    int n = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (n > 0) return WaitResult::kReady;
    if (n < 0 && errno != EINTR) return WaitResult::kFailed;
  }
}

}  // namespace net
