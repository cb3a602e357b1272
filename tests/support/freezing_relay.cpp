/*
 * Pairs each client taken on a loopback port with a new connection to the target port, and copies
 * bytes both ways from a single thread that sleeps in poll. The test's thread steers it through
 * flags under mutex_ and a pipe that interrupts the poll. Freezing leaves a pair's sockets open
 * but drops them from the polled set, so unread bytes stay in the kernel. While the serving thread
 * runs, it alone adds, removes and closes connections.
 */
#include "tests/support/freezing_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/peers.h"

namespace qxtest {
namespace {

// A connection to `port` of 127.0.0.1; -1 when it cannot be made.
int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

// A send may take only part of the data, so it repeats until all is out. MSG_NOSIGNAL turns a
// closed peer into a false return instead of a SIGPIPE that would end the process.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The thread starts last because Serve uses the listener and the pipe at once.
FreezingRelay::FreezingRelay(int target_port) : target_port_(target_port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  port_ = BindLoopback(listener_);
  EXPECT_EQ(::listen(listener_, 64), 0);
  EXPECT_EQ(::pipe2(wake_, O_CLOEXEC), 0);
  thread_ = std::thread([this] { Serve(); });
}

FreezingRelay::~FreezingRelay() {
  // An empty write end tells the thread to end.
  ::close(wake_[1]);
  // Once the thread has ended nothing else touches connections_, so the closing below needs no
  // lock.
  thread_.join();
  for (const Connection& c : connections_) {
    ::close(c.client);
    ::close(c.server);
  }
  ::close(listener_);
  ::close(wake_[0]);
}

void FreezingRelay::Freeze() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    FreezeAllLocked();
  }
  // The thread stops watching the frozen connections.
  char byte = 0;
  // The poll has no timeout and may be waiting on a set built before the freeze; the byte makes
  // Serve build a new one.
  EXPECT_EQ(::write(wake_[1], &byte, 1), 1);
}

// Arms a single freeze. No wake is needed, because Pass looks at the flag when bytes arrive.
void FreezingRelay::FreezeWhenAClientSpeaks() {
  std::lock_guard<std::mutex> lock(mutex_);
  freeze_when_spoken_ = true;
}

// Clears only the relay's own flag, which new connections copy; the flag in each existing
// connection stays set.
void FreezingRelay::Heal() {
  std::lock_guard<std::mutex> lock(mutex_);
  frozen_ = false;
}

bool FreezingRelay::WaitUntilFrozen(std::chrono::milliseconds patience) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, patience, [this] { return frozen_; });
}

// Counts connections that have since ended too, but not clients for whom the target could not be
// reached.
int FreezingRelay::taken() {
  std::lock_guard<std::mutex> lock(mutex_);
  return taken_;
}

void FreezingRelay::FreezeAllLocked() {
  frozen_ = true;
  for (Connection& c : connections_) c.frozen = true;
  changed_.notify_all();
}

void FreezingRelay::Serve() {
  for (;;) {
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    // With connection 0 frozen and 1 open, watched is {1} and fds[2] and fds[3] are the client and
    // server of connection 1.
    std::vector<size_t> watched;  // the connection of each pair of fds after the first two
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 0; i < connections_.size(); ++i) {
        if (connections_[i].frozen) continue;
        fds.push_back({connections_[i].client, POLLIN, 0});
        fds.push_back({connections_[i].server, POLLIN, 0});
        watched.push_back(i);
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) {
      char bytes[64];
      // One read takes up to 64 waiting wake bytes; zero means the write end was closed. After a
      // wake the other results are dropped, as they may concern connections frozen meanwhile.
      if (::read(wake_[0], bytes, sizeof bytes) <= 0) return;
      continue;
    }
    std::vector<size_t> ended;
    for (size_t k = 0; k < watched.size(); ++k) {
      Connection& c = connections_[watched[k]];
      bool open = true;
      if (fds[2 + 2 * k].revents != 0) open = Pass(c, true);
      if (open && fds[3 + 2 * k].revents != 0) open = Pass(c, false);
      if (!open) ended.push_back(watched[k]);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Indices in ended ascend, so erasing runs from the back: for {1, 3}, erasing 1 first would
      // move connection 3 to place 2.
      for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
        ::close(connections_[*it].client);
        ::close(connections_[*it].server);
        connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(*it));
      }
    }
    if (fds[1].revents != 0) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      int server = ConnectLoopback(target_port_);
      if (server < 0) {
        ::close(client);
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      // A connection taken during a freeze starts frozen, so it is open to the client but never
      // watched.
      connections_.push_back({client, server, frozen_, false});
      ++taken_;
      changed_.notify_all();
    }
  }
}

bool FreezingRelay::Pass(Connection& connection, bool from_client) {
  char buffer[65536];
  ssize_t n = ::recv(from_client ? connection.client : connection.server, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  {
    // The lock covers only the flags and is released before the write, which can block. The freeze
    // is decided here, after the read, so a client's first bytes are held back.
    std::lock_guard<std::mutex> lock(mutex_);
    if (from_client && !connection.clientSpoke) {
      connection.clientSpoke = true;
      if (freeze_when_spoken_) {
        freeze_when_spoken_ = false;
        FreezeAllLocked();
      }
    }
    // Bytes read as the relay froze are held for ever.
    if (connection.frozen) return true;
  }
  return WriteAll(from_client ? connection.server : connection.client, buffer,
                  static_cast<size_t>(n));
}

}  // namespace qxtest
