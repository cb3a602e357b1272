// Waiting on a socket with a deadline while watching a stop signal, for every network
// wait of the system (none may block without limit). Safe from any thread.
#ifndef QX_PLATFORM_NET_WAIT_H_
#define QX_PLATFORM_NET_WAIT_H_

#include <chrono>

#include "platform/sync/event.h"

namespace net {

using Clock = std::chrono::steady_clock;

// How soon a wait notices that its stop signal was set.
inline constexpr std::chrono::milliseconds kStopCheckInterval{50};

enum class WaitResult {
  kReady,     // the socket shows one of the events asked for (or an error or hang-up)
  kTimedOut,  // the deadline passed first
  kStopped,   // the stop signal was set first
  kFailed,    // poll itself failed (errno tells why)
};

// Waits until `fd` shows one of the poll `events`, the deadline passes, or `stop` (may
// be null) is set. A stop signal already set answers kStopped without waiting.
WaitResult WaitForSocket(int fd, short events, Clock::time_point deadline,
                         const qxsync::Event* stop);

}  // namespace net

#endif  // QX_PLATFORM_NET_WAIT_H_
