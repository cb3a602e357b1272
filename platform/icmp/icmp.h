// ICMP echo (ping) of IPv4 hosts: one request without payload, time-to-live 255, and a
// wait for its one reply. A Pinger sends the echoes of the network namespace it was made
// in: each over an ICMP datagram socket of its own where the system allows them, else all
// over one raw socket (needs root or CAP_NET_RAW) that the Pinger opens and filters once.
// A reader thread takes what the raw socket is handed and gives each reply to the request
// it answers (by identifier, sequence number and source). Either way any number of threads
// may ping at once, a request that gets no answer waits without waking for the others'
// replies, and a request takes no lock of the whole kernel (attaching a socket filter
// would: the kernel compiles it).
#ifndef QX_PLATFORM_ICMP_ICMP_H_
#define QX_PLATFORM_ICMP_ICMP_H_

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/mutex.h"
#include "platform/net/tcp_connect.h"
#include "platform/net/wait.h"
#include "platform/sync/event.h"

namespace qxicmp {

enum class SocketKind { kDatagram, kRaw };

// The kind of ICMP socket this process can open in the calling thread's network
// namespace: datagram when allowed, else raw; nullopt when neither (errno tells why).
std::optional<SocketKind> UsableSocketKind();

enum class EchoStatus {
  kReply,    // the matching echo reply arrived within the wait
  kNoReply,  // nothing matching arrived within the wait
  kStopped,  // the stop signal was set first
  // Nothing matching arrived, and the shared raw socket dropped replies for want of room
  // while the request waited: its own may have been among them.
  kRepliesLost,
  kFailed,  // no socket, thread or signal, or the request could not be sent; `error` says why
};

struct EchoResult {
  EchoStatus status = EchoStatus::kFailed;
  int error = 0;  // errno of a failure
  // How often the request's wait woke for something the system handed it, its reply
  // included: every wake-up but the reply's was for nothing.
  int wakeups = 0;
};

// Sends the echo requests of one network namespace and hands each its reply. Echo is safe
// from any number of threads at once; every Echo has returned before the Pinger ends.
class Pinger {
 public:
  // Raw requests take their identifiers from this many after the first.
  static constexpr uint16_t kIdentifiers = 16;

  // Room for replies in the shared raw socket that the reader has not taken yet.
  static constexpr int kReceiveBuffer = 8 << 20;

  // Finds out which socket the calling thread's network namespace allows. With raw
  // sockets, the first Echo opens the shared one in its own thread's namespace (those of
  // every later Echo go out from there), with `receive_buffer` bytes of room (capped at
  // net.core.rmem_max unless the process may exceed it), and starts the reader; the next
  // Echo tries again when it could not. The raw requests' identifiers are
  // `first_identifier` to `first_identifier` + kIdentifiers - 1 (wrapping); a random first
  // keeps other processes' pings apart. A Pinger that never pings holds nothing.
  explicit Pinger(uint16_t first_identifier = RandomIdentifier(),
                  int receive_buffer = kReceiveBuffer);
  ~Pinger();
  Pinger(const Pinger&) = delete;
  Pinger& operator=(const Pinger&) = delete;

  // The socket kind its echoes use; nullopt when it can send none (error() says why).
  std::optional<SocketKind> kind() const { return kind_; }
  int error() const { return error_; }

  // Sends one echo request to `to` and waits up to `wait` for its reply, giving up early
  // when `stop` (may be null) is set.
  EchoResult Echo(const in_addr& to, std::chrono::milliseconds wait, const qxsync::Event* stop);

  // Requests sent and waiting for their replies now.
  int waiting() const { return waiting_count_.load(std::memory_order_relaxed); }
  // Echo replies the shared raw socket handed over that no waiting request took: a
  // second or late reply, or one from another host than the request's.
  uint64_t unclaimed() const { return unclaimed_.load(std::memory_order_relaxed); }

  static uint16_t RandomIdentifier();

 private:
  struct Waiter;
  class Waiting;

  EchoResult EchoOwnSocket(const in_addr& to, net::Clock::time_point deadline,
                           const qxsync::Event* stop);
  EchoResult EchoShared(const in_addr& to, net::Clock::time_point deadline,
                        const qxsync::Event* stop);
  // The identifier and sequence number of the next request, as one key (identifier high).
  uint32_t NextKey();
  // Opens the shared raw socket and starts the reader unless done; false (errno set) when
  // it cannot.
  bool Start() QX_EXCLUDES(start_mutex_);
  // Gives `waiter` a signal (one kept, else a new eventfd) and enters it under a new key;
  // 0, or errno when it cannot.
  int Register(Waiter* waiter, uint32_t* key) QX_EXCLUDES(mutex_);
  // Enters `waiter` under the next free key; false when there is no memory for it.
  bool Enter(Waiter* waiter, uint32_t* key) QX_REQUIRES(mutex_);
  // Keeps a signal for a later request (room for it was reserved when it was made).
  void Keep(int signal) QX_REQUIRES(mutex_);
  // Takes `waiter` out and keeps its signal for the next request; whether it was answered.
  bool Unregister(const Waiter& waiter, uint32_t key, bool signal_read) QX_EXCLUDES(mutex_);
  // Takes every reply the shared socket holds and hands each to the request it answers.
  void TakeReplies() QX_EXCLUDES(mutex_);
  void HandOver(const uint8_t* packet, size_t size, const sockaddr_in& from) QX_REQUIRES(mutex_);
  // The replies the shared socket has dropped so far for want of room.
  uint32_t Dropped() const;

  const uint16_t first_identifier_;
  const int receive_buffer_;
  std::optional<SocketKind> kind_;
  int error_ = 0;
  std::atomic<uint32_t> next_{0};
  std::atomic<uint64_t> unclaimed_{0};
  std::atomic<int> waiting_count_{0};

  qx::Mutex mutex_;
  std::unordered_map<uint32_t, Waiter*> waiting_ QX_GUARDED_BY(mutex_);  // by key
  std::vector<int> idle_signals_ QX_GUARDED_BY(mutex_);  // eventfds kept, room for every one made
  size_t signals_made_ QX_GUARDED_BY(mutex_) = 0;

  qx::Mutex start_mutex_;
  // Set under start_mutex_ once the shared socket is open and the reader runs; shared_ is
  // not written again until the Pinger ends, and is read only by those that saw it set.
  std::atomic<bool> started_{false};
  net::Socket shared_;                                  // the raw socket of every raw request
  net::Socket reader_end_ QX_GUARDED_BY(start_mutex_);  // an eventfd that ends the reader
  std::thread reader_ QX_GUARDED_BY(start_mutex_);
};

// The descriptors that the pingers of this process keep between their requests (a signal
// for each raw request that waited at once), so that whoever budgets the process's
// descriptors counts them; a request's own is in use only while it runs. Takes no lock.
size_t IdleDescriptors();

// The Internet checksum of an ICMP message (its checksum field zero), in network order.
uint16_t Checksum(const void* data, size_t size);

}  // namespace qxicmp

#endif  // QX_PLATFORM_ICMP_ICMP_H_
