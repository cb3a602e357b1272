// Opening TCP connections with a deadline, watching a stop signal, never a connect that
// blocks for the system's own time-out. Safe from any thread; a Socket is owned by one.
#ifndef QX_PLATFORM_NET_TCP_CONNECT_H_
#define QX_PLATFORM_NET_TCP_CONNECT_H_

#include <netinet/in.h>

#include <chrono>
#include <cstdint>

#include "platform/sync/event.h"

namespace net {

// Owns a socket descriptor and closes it.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Close();

 private:
  int fd_ = -1;
};

enum class ConnectStatus {
  kConnected,
  kRefused,   // the host answered that nothing listens on the port
  kTimedOut,  // no answer before the deadline
  kStopped,   // the stop signal was set first
  kFailed,    // any other failure (unreachable, no socket, ...); `error` tells which
};

struct ConnectResult {
  ConnectStatus status = ConnectStatus::kFailed;
  int error = 0;  // errno of a failure
  // The connected socket (non-blocking) when status is kConnected.
  Socket socket;
};

// Connects to address:port within `timeout`, giving up early when `stop` (may be null)
// is set.
ConnectResult ConnectTcp(const in_addr& address, uint16_t port, std::chrono::milliseconds timeout,
                         const qxsync::Event* stop);

}  // namespace net

#endif  // QX_PLATFORM_NET_TCP_CONNECT_H_
