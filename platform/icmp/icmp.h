// ICMP echo (ping) of IPv4 hosts: one request without payload, time-to-live 255, and a
// wait for its one reply. A Pinger sends the echoes of one network namespace: each over an
// ICMP datagram socket of its own where the system allows them, else over raw sockets
// (root or CAP_NET_RAW) that the Pinger opens and sets up once each: one that receives
// every reply, which a reader thread takes and gives to the request it answers (by
// identifier, sequence number and source), and one or more that send. A request to a host
// whose link address does not resolve waits in the kernel, charged to the socket that
// sent it, until the resolution fails (about 3 s): when those requests spend a send
// socket's room, the Pinger opens another, so that a link of hosts switched off costs the
// others no request. Any number of threads may ping at once, a request that gets no answer
// waits without waking for the others' replies, and a request takes no lock of the whole
// kernel (opening a socket or attaching a socket filter would).
#ifndef QX_PLATFORM_ICMP_ICMP_H_
#define QX_PLATFORM_ICMP_ICMP_H_

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// The kernel's IPv4 neighbour table (the link addresses of the hosts on the links), as
// every network namespace shares it.
struct NeighbourTable {
  uint64_t entries = 0;   // entries now
  uint64_t limit = 0;     // the most it holds: net.ipv4.neigh.default.gc_thresh3
  uint64_t refusals = 0;  // entries it has refused so far for want of room
};

// The table as the kernel tells it now (any namespace may ask); nullopt when it does not.
std::optional<NeighbourTable> ReadNeighbourTable();

// Whether the table refuses new entries: `now` at its limit, or refusing more than at
// `before`, an earlier reading.
bool RefusesEntries(const NeighbourTable& now, const std::optional<NeighbourTable>& before);

// Whether a send refused with `error` (its socket had room) was refused for the host's
// entry in the table, read `now` and `before` as for RefusesEntries. Linux refuses such a
// send with ENOBUFS from 6.6 on, and with EINVAL before ("No header cache and no
// neighbour!" in its log); either error may also have other causes, which a table that
// refuses no entries tells apart.
bool RefusedForNeighbourEntry(int error, const NeighbourTable& now,
                              const std::optional<NeighbourTable>& before);

enum class EchoStatus {
  kReply,    // the matching echo reply arrived within the wait
  kNoReply,  // nothing matching arrived within the wait
  kStopped,  // the stop signal was set first
  // Nothing matching arrived, and the receiving raw socket dropped replies for want of
  // room while the request waited: its own may have been among them.
  kRepliesLost,
  // Not sent: the send room of every raw socket the Pinger may open is taken by requests
  // the kernel still holds (they wait for link addresses that do not resolve).
  kNoSendRoom,
  // Not sent: the kernel's neighbour table has no room for the host's entry (`neighbours`
  // tells how full it is).
  kNeighbourTableFull,
  // Not sent or no wait: no socket, thread or signal, or the kernel refused the request;
  // `error` says why (ENOBUFS: it was dropped on its way out, a full transmit queue).
  kFailed,
};

struct EchoResult {
  EchoStatus status = EchoStatus::kFailed;
  int error = 0;  // errno of a failure
  // How often the request's wait woke for something the system handed it, its reply
  // included: every wake-up but the reply's was for nothing.
  int wakeups = 0;
  NeighbourTable neighbours;  // with kNeighbourTableFull
};

struct PingerOptions {
  // Raw requests take their identifiers from `first_identifier` to `first_identifier` +
  // Pinger::kIdentifiers - 1 (wrapping); a random first keeps other processes' pings apart.
  uint16_t first_identifier;
  // Room for replies in the receiving socket that the reader has not taken yet (capped at
  // net.core.rmem_max unless the process may exceed it).
  int receive_buffer;
  // Each send socket's room (capped at net.core.wmem_max unless the process may exceed it;
  // the kernel refuses a request once twice this much is unsent), and the most send
  // sockets the Pinger opens.
  int send_buffer;
  int send_sockets;
  // Called on the reader thread only, for tests that hold it: before each read of the
  // receiving socket (whose descriptor it is given), and between a read that took replies
  // and their hand-over.
  std::function<void(int)> before_read;
  std::function<void()> before_hand_over;

  PingerOptions();
};

// Sends the echo requests of one network namespace and hands each its reply. Echo is safe
// from any number of threads at once; every Echo has returned before the Pinger ends.
class Pinger {
 public:
  // Raw requests take their identifiers from this many after the first.
  static constexpr uint16_t kIdentifiers = 16;

  // The defaults of PingerOptions. 5,000 pings answered at once take about 4 MB of the
  // receiving socket. A request waiting for a link address holds 832 bytes of its send
  // socket, and a host switched off and pinged each second has three waiting: a socket
  // with the common most room (net.core.wmem_max 212,992 bytes: 1,024 requests) sends to
  // some 340 such hosts, and 64 sockets to more than the kernel's neighbour table holds
  // by default (1,024 hosts).
  static constexpr int kReceiveBuffer = 8 << 20;
  static constexpr int kSendBuffer = 4 << 20;
  static constexpr int kSendSockets = 64;

  // Finds out which socket the calling thread's network namespace allows. With raw
  // sockets, the first Echo opens the receiving socket and one send socket, and starts the
  // reader; the next Echo tries again when it could not. Every Echo must come from a
  // thread of that namespace (the sockets opened later are opened there). A Pinger that
  // never pings holds nothing.
  explicit Pinger(PingerOptions options = {});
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
  // Echo replies the receiving raw socket handed over that no waiting request took: a
  // second or late reply, or one from another host than the request's.
  uint64_t unclaimed() const { return unclaimed_.load(std::memory_order_relaxed); }
  // The raw sockets it sends from now.
  int send_sockets() const { return send_count_.load(std::memory_order_acquire); }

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
  // Opens the receiving socket and the first send socket and starts the reader unless
  // done; false (errno set) when it cannot.
  bool Start() QX_EXCLUDES(start_mutex_);
  // Sends the request of `key` from a send socket with room, opening one more when none
  // has; kNoReply once it is sent.
  EchoResult Send(const in_addr& to, uint32_t key) QX_EXCLUDES(start_mutex_);
  // Opens one more send socket unless another thread has since `*count` were open, or the
  // Pinger has its most; `*count` is then the number open. 0, or errno when it cannot.
  int AddSendSocket(int* count) QX_EXCLUDES(start_mutex_);
  // Opens the next send socket and counts it (those beyond the first among the kept
  // descriptors); false (errno set) when it cannot.
  bool OpenSendSocket() QX_REQUIRES(start_mutex_);
  // Gives `waiter` a signal (one kept, else a new eventfd) and enters it under a new key;
  // 0, or errno when it cannot.
  int Register(Waiter* waiter, uint32_t* key) QX_EXCLUDES(mutex_);
  // Enters `waiter` under the next free key; false when there is no memory for it.
  bool Enter(Waiter* waiter, uint32_t* key) QX_REQUIRES(mutex_);
  // Keeps a signal for a later request (room for it was reserved when it was made).
  void Keep(int signal) QX_REQUIRES(mutex_);
  // Takes `waiter` out and keeps its signal for the next request; whether it was answered.
  bool Unregister(const Waiter& waiter, uint32_t key, bool signal_read) QX_EXCLUDES(mutex_);
  // Takes every reply the receiving socket holds and hands each to the request it
  // answers; `by_reader` on the reader thread, whose hooks it calls.
  void TakeReplies(bool by_reader) QX_EXCLUDES(mutex_);
  void HandOver(const uint8_t* packet, size_t size, const sockaddr_in& from) QX_REQUIRES(mutex_);
  // The replies the receiving socket has dropped so far for want of room.
  uint32_t Dropped() const;

  const PingerOptions options_;
  std::optional<SocketKind> kind_;
  int error_ = 0;
  std::atomic<uint32_t> next_{0};
  std::atomic<uint64_t> unclaimed_{0};
  std::atomic<int> waiting_count_{0};

  // Held from a read of the receiving socket to the hand-over of what it took, so that a
  // request at its deadline, which reads under it too, finds every reply read before.
  qx::Mutex mutex_;
  std::unordered_map<uint32_t, Waiter*> waiting_ QX_GUARDED_BY(mutex_);  // by key
  std::vector<int> idle_signals_ QX_GUARDED_BY(mutex_);  // eventfds kept, room for every one made
  size_t signals_made_ QX_GUARDED_BY(mutex_) = 0;

  qx::Mutex start_mutex_;
  // Set under start_mutex_ once the receiving socket and the first send socket are open
  // and the reader runs; receiver_ is not written again until the Pinger ends, and is read
  // only by those that saw it set.
  std::atomic<bool> started_{false};
  net::Socket receiver_;
  // The first send_count_ are open. One is written under start_mutex_ before send_count_
  // counts it, and not again until the Pinger ends.
  std::array<net::Socket, kSendSockets> senders_;
  std::atomic<int> send_count_{0};
  std::atomic<uint32_t> next_sender_{0};                // where the next request starts its search
  net::Socket reader_end_ QX_GUARDED_BY(start_mutex_);  // an eventfd that ends the reader
  std::thread reader_ QX_GUARDED_BY(start_mutex_);
};

// The descriptors that the pingers of this process keep between their requests (a signal
// for each raw request that waited at once, every send socket but the first), so that
// whoever budgets the process's descriptors counts them; a request's own is in use only
// while it runs. Takes no lock.
size_t KeptDescriptors();

// The Internet checksum of an ICMP message (its checksum field zero), in network order.
uint16_t Checksum(const void* data, size_t size);

}  // namespace qxicmp

#endif  // QX_PLATFORM_ICMP_ICMP_H_
