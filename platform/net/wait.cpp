#include "platform/net/wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace net {

WaitResult WaitForSocket(int fd, short events, Clock::time_point deadline,
                         const qxsync::Event* stop) {
  using std::chrono::milliseconds;
  // The stop's descriptor wakes the wait when the stop is set; without one, the wait looks
  // at the stop every kStopCheckInterval.
  const int stop_fd = stop != nullptr ? stop->Descriptor() : -1;
  for (;;) {
    if (stop != nullptr && stop->IsSet()) return WaitResult::kStopped;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return WaitResult::kTimedOut;
    // Round up so that the last slice does not end a hair before the deadline.
    milliseconds left = std::chrono::ceil<milliseconds>(deadline - now);
    if (stop != nullptr && stop_fd < 0) left = std::min(left, kStopCheckInterval);
    left = std::min(left, milliseconds(std::numeric_limits<int>::max()));  // poll's int
    pollfd entries[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    int n = ::poll(entries, stop_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (n > 0 && entries[0].revents != 0) return WaitResult::kReady;
    if (n < 0 && errno != EINTR) return WaitResult::kFailed;
  }
}

}  // namespace net
