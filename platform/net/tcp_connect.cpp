/*
 * Opens TCP connections with a non-blocking connect and keeps the descriptor in a move-only owner.
 * ConnectTcp fixes one deadline at the start, begins the connect, lets WaitForSocket watch the
 * deadline and the stop signal, and then asks the socket how the attempt ended. Failed, stopped
 * and late attempts close the descriptor through the local Socket's destructor; success moves it
 * into the result.
 */
#include "platform/net/tcp_connect.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/net/wait.h"

namespace net {

Socket::~Socket() { Close(); }

Socket::Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Socket::Close() {
  // fd_ becomes -1 before the close, so a second Close, or the destructor afterwards, does
  // nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

namespace {

ConnectResult Failure(int error) {
  ConnectResult result;
  result.status = error == ECONNREFUSED ? ConnectStatus::kRefused : ConnectStatus::kFailed;
  result.error = error;
  return result;
}

}  // namespace

ConnectResult ConnectTcp(const in_addr& address, uint16_t port, std::chrono::milliseconds timeout,
                         const qxsync::Event* stop) {
  Clock::time_point deadline = Clock::now() + timeout;
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return Failure(errno);

  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr = address;
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    if (errno != EINPROGRESS) return Failure(errno);
    switch (WaitForSocket(socket.fd(), POLLOUT, deadline, stop)) {
      case WaitResult::kReady:
        break;
      case WaitResult::kTimedOut: {
        ConnectResult result;
        result.status = ConnectStatus::kTimedOut;
        result.error = ETIMEDOUT;
        return result;
      }
      case WaitResult::kStopped: {
        ConnectResult result;
        result.status = ConnectStatus::kStopped;
        return result;
      }
      case WaitResult::kFailed:
        return Failure(errno);
    }
    // A writable socket only shows that the attempt is over, not that it succeeded. SO_ERROR holds
    // the outcome, for example ECONNREFUSED, which Failure turns into kRefused.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return Failure(errno);
    if (error != 0) return Failure(error);
  }
  ConnectResult result;
  result.status = ConnectStatus::kConnected;
  result.socket = std::move(socket);
  return result;
}

}  // namespace net
