#include "platform/icmp/icmp.h"

#include <linux/filter.h>
#include <linux/sock_diag.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <random>
#include <system_error>

namespace qxicmp {
namespace {

constexpr int kTimeToLive = 255;
constexpr size_t kEchoSize = sizeof(icmphdr);  // no payload

// The raw-socket option that drops ICMP types before they reach the socket (a set bit
// drops its type); the values are the kernel's interface.
constexpr int kRawIcmpFilter = 1;
struct RawIcmpFilter {
  uint32_t blocked_types;
};

net::Socket OpenSocket(SocketKind kind) {
  int type = (kind == SocketKind::kDatagram ? SOCK_DGRAM : SOCK_RAW) | SOCK_NONBLOCK | SOCK_CLOEXEC;
  return net::Socket(::socket(AF_INET, type, IPPROTO_ICMP));
}

// A datagram socket when allowed, else a raw one. A datagram socket refused for another
// reason (no descriptor, no memory) keeps its errno: a raw one would fail for the same
// reason, or say only that it is not allowed.
net::Socket OpenEchoSocket(SocketKind* kind) {
  *kind = SocketKind::kDatagram;
  net::Socket socket = OpenSocket(*kind);
  if (socket) return socket;
  if (errno != EACCES && errno != EPERM && errno != EPROTONOSUPPORT && errno != ESOCKTNOSUPPORT)
    return socket;
  *kind = SocketKind::kRaw;
  return OpenSocket(*kind);
}

// Lets through to the shared raw socket only echo replies (code 0) whose identifier is
// one of the kIdentifiers from `first`. The kernel hands every raw ICMP socket a copy of
// each ICMP message that arrives; this keeps other programs' pings from the reader. The
// filter sees the packet from its IP header on; a load beyond the packet's end drops it.
bool OnlyOurReplies(int fd, uint16_t first) {
  constexpr uint32_t kAll = UINT32_MAX;  // the return that keeps the whole packet
  // The ICMP type and code as one 16-bit load sees them: echo reply, code 0.
  constexpr uint32_t kEchoReply = ICMP_ECHOREPLY << 8;
  sock_filter code[] = {
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),  // X: the IP header's length
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, offsetof(icmphdr, type)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEchoReply, 0, 5),
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, offsetof(icmphdr, un.echo.id)),
      BPF_STMT(BPF_ALU | BPF_SUB | BPF_K, first),  // the identifier's place in the block
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0xffff),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, Pinger::kIdentifiers, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, kAll),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
  return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

// Makes a raw socket the shared one: replies only, filtered, with room for bursts (5,000
// pings answered at once take about 4 MB).
bool MakeShared(int fd, uint16_t first_identifier, int receive_buffer) {
  if (::setsockopt(fd, IPPROTO_IP, IP_TTL, &kTimeToLive, sizeof kTimeToLive) != 0) return false;
  // Savings: the kernel drops other types before it copies a message for the filter.
  RawIcmpFilter types{~(1u << ICMP_ECHOREPLY)};
  ::setsockopt(fd, SOL_RAW, kRawIcmpFilter, &types, sizeof types);
  if (!OnlyOurReplies(fd, first_identifier)) return false;
  // Beyond net.core.rmem_max where the process may (CAP_NET_ADMIN), else up to it.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &receive_buffer, sizeof receive_buffer) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  // What came before the filter: no request has been sent yet.
  uint8_t packet[1500];
  while (::recv(fd, packet, sizeof packet, 0) >= 0) {
  }
  return true;
}

// Sends the echo request of `key` (identifier high, sequence low) to `to`; 0 or errno.
int SendRequest(int fd, const in_addr& to, uint32_t key) {
  icmphdr request{};
  request.type = ICMP_ECHO;
  request.un.echo.id = htons(static_cast<uint16_t>(key >> 16));
  request.un.echo.sequence = htons(static_cast<uint16_t>(key));
  request.checksum = Checksum(&request, kEchoSize);  // a datagram socket fills its own
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr = to;
  if (::sendto(fd, &request, kEchoSize, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) !=
      static_cast<ssize_t>(kEchoSize))
    return errno;
  return 0;
}

// The echo reply in `packet` (from its ICMP header on): its key, or nullopt when it is no
// echo reply.
std::optional<uint32_t> ReplyKey(const uint8_t* packet, size_t size) {
  if (size < sizeof(icmphdr)) return std::nullopt;
  icmphdr reply;
  std::memcpy(&reply, packet, sizeof reply);
  if (reply.type != ICMP_ECHOREPLY || reply.code != 0) return std::nullopt;
  return uint32_t{ntohs(reply.un.echo.id)} << 16 | ntohs(reply.un.echo.sequence);
}

EchoResult Failed(int error) { return {EchoStatus::kFailed, error, 0}; }

// The eventfds that the pingers of this process keep for their next requests.
std::atomic<size_t> idle_descriptors{0};

}  // namespace

uint16_t Checksum(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2)
    sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  if (size % 2 != 0) sum += static_cast<uint32_t>(bytes[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return htons(static_cast<uint16_t>(~sum));
}

std::optional<SocketKind> UsableSocketKind() {
  SocketKind kind;
  net::Socket socket = OpenEchoSocket(&kind);
  if (!socket) return std::nullopt;
  return kind;
}

// A request waiting on the shared socket for its reply.
struct Pinger::Waiter {
  in_addr_t host;         // the pinged host: only its reply counts
  int signal;             // an eventfd, written once when the reply is handed over
  bool answered = false;  // under mutex_
};

uint16_t Pinger::RandomIdentifier() { return static_cast<uint16_t>(std::random_device()()); }

Pinger::Pinger(uint16_t first_identifier, int receive_buffer)
    : first_identifier_(first_identifier), receive_buffer_(receive_buffer) {
  kind_ = UsableSocketKind();
  if (!kind_) error_ = errno;
}

size_t IdleDescriptors() { return idle_descriptors.load(std::memory_order_relaxed); }

// Every Echo has returned: the reader is the only other thread.
Pinger::~Pinger() {
  for (int fd : idle_signals_) ::close(fd);
  idle_descriptors.fetch_sub(idle_signals_.size(), std::memory_order_relaxed);
  if (!reader_.joinable()) return;
  const uint64_t one = 1;
  if (::write(reader_end_.fd(), &one, sizeof one) == sizeof one) {
    reader_.join();
  } else {
    reader_.detach();  // cannot happen to an eventfd; the process ends with it
  }
}

EchoResult Pinger::Echo(const in_addr& to, std::chrono::milliseconds wait,
                        const qxsync::Event* stop) {
  const net::Clock::time_point deadline = net::Clock::now() + wait;
  if (!kind_) return Failed(error_);
  return *kind_ == SocketKind::kRaw ? EchoShared(to, deadline, stop)
                                    : EchoOwnSocket(to, deadline, stop);
}

// Counts a request as waiting from its send to its end.
class Pinger::Waiting {
 public:
  explicit Waiting(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
  ~Waiting() { count_.fetch_sub(1); }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

 private:
  std::atomic<int>& count_;
};

uint32_t Pinger::NextKey() {
  // The sequence number counts the requests and the identifier its rounds, so that a key
  // comes again only after kIdentifiers * 65536 requests.
  const uint32_t n = next_.fetch_add(1, std::memory_order_relaxed);
  const auto identifier = static_cast<uint16_t>(first_identifier_ + (n >> 16) % kIdentifiers);
  return uint32_t{identifier} << 16 | (n & 0xffff);
}

// A datagram socket hands over only replies that carry the identifier the kernel gave it,
// from the ICMP header on.
EchoResult Pinger::EchoOwnSocket(const in_addr& to, net::Clock::time_point deadline,
                                 const qxsync::Event* stop) {
  net::Socket socket = OpenSocket(SocketKind::kDatagram);
  if (!socket) return Failed(errno);
  if (::setsockopt(socket.fd(), IPPROTO_IP, IP_TTL, &kTimeToLive, sizeof kTimeToLive) != 0)
    return Failed(errno);
  const uint32_t key = NextKey();
  if (int error = SendRequest(socket.fd(), to, key); error != 0) return Failed(error);
  Waiting waiting(waiting_count_);
  EchoResult result{EchoStatus::kNoReply, 0, 0};
  uint8_t packet[1500];
  for (;;) {
    for (;;) {
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      ssize_t n = ::recvfrom(socket.fd(), packet, sizeof packet, 0,
                             reinterpret_cast<sockaddr*>(&from), &from_size);
      if (n < 0) break;  // drained (EAGAIN), or an error queued on the socket: wait on
      ++result.wakeups;
      std::optional<uint32_t> reply = ReplyKey(packet, static_cast<size_t>(n));
      if (from.sin_addr.s_addr == to.s_addr && reply && (*reply & 0xffff) == (key & 0xffff)) {
        result.status = EchoStatus::kReply;
        return result;
      }
    }
    switch (net::WaitForSocket(socket.fd(), POLLIN, deadline, stop)) {
      case net::WaitResult::kReady:
        break;
      case net::WaitResult::kTimedOut:
        return result;
      case net::WaitResult::kStopped:
        result.status = EchoStatus::kStopped;
        return result;
      case net::WaitResult::kFailed:
        return Failed(errno);
    }
  }
}

// The request waits on an eventfd of its own, which the reader writes when it reads the
// reply. At its deadline the request takes what the shared socket holds itself, so that
// a reader kept from running does not turn a reply that came in time into none. The
// eventfds are kept for later requests: making one takes a lock of the whole kernel.
EchoResult Pinger::EchoShared(const in_addr& to, net::Clock::time_point deadline,
                              const qxsync::Event* stop) {
  if (!Start()) return Failed(errno);
  Waiter waiter{to.s_addr, -1};
  uint32_t key;
  if (int error = Register(&waiter, &key); error != 0) return Failed(error);
  const uint32_t dropped_before = Dropped();
  EchoResult result{EchoStatus::kNoReply, 0, 0};
  if (int error = SendRequest(shared_.fd(), to, key); error != 0) {
    result = Failed(error);
  } else {
    Waiting waiting(waiting_count_);
    switch (net::WaitForSocket(waiter.signal, POLLIN, deadline, stop)) {
      case net::WaitResult::kReady: {
        uint64_t count;
        if (::read(waiter.signal, &count, sizeof count) == sizeof count) ++result.wakeups;
        break;
      }
      case net::WaitResult::kTimedOut:
        TakeReplies();
        break;
      case net::WaitResult::kStopped:
        result.status = EchoStatus::kStopped;
        break;
      case net::WaitResult::kFailed:
        result = Failed(errno);
        break;
    }
  }
  const bool answered = Unregister(waiter, key, result.wakeups > 0);
  if (answered && result.status != EchoStatus::kStopped) {
    result.status = EchoStatus::kReply;
  } else if (result.status == EchoStatus::kNoReply && Dropped() != dropped_before) {
    result.status = EchoStatus::kRepliesLost;
  }
  return result;
}

int Pinger::Register(Waiter* waiter, uint32_t* key) {
  {
    qx::MutexLock lock(mutex_);
    if (!idle_signals_.empty()) {
      waiter->signal = idle_signals_.back();
      idle_signals_.pop_back();
      idle_descriptors.fetch_sub(1, std::memory_order_relaxed);
      if (Enter(waiter, key)) return 0;
      Keep(waiter->signal);
      return ENOMEM;
    }
  }
  const int made = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (made < 0) return errno;
  qx::MutexLock lock(mutex_);
  try {
    idle_signals_.reserve(signals_made_ + 1);  // so that keeping it later cannot fail
  } catch (const std::bad_alloc&) {
    ::close(made);
    return ENOMEM;
  }
  ++signals_made_;
  waiter->signal = made;
  if (Enter(waiter, key)) return 0;
  Keep(made);
  return ENOMEM;
}

bool Pinger::Enter(Waiter* waiter, uint32_t* key) {
  try {
    // A key still waiting after kIdentifiers * 65536 later requests is passed over.
    do *key = NextKey();
    while (!waiting_.try_emplace(*key, waiter).second);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void Pinger::Keep(int signal) {
  idle_signals_.push_back(signal);
  idle_descriptors.fetch_add(1, std::memory_order_relaxed);
}

// The reply may have been handed over while the request was already ending: then its
// signal is still set, and is cleared before the next request takes it.
bool Pinger::Unregister(const Waiter& waiter, uint32_t key, bool signal_read) {
  qx::MutexLock lock(mutex_);
  waiting_.erase(key);
  if (waiter.answered && !signal_read) {
    uint64_t count;
    if (::read(waiter.signal, &count, sizeof count) < 0) {
      // Cleared already: nothing was left to read.
    }
  }
  Keep(waiter.signal);
  return waiter.answered;
}

bool Pinger::Start() {
  if (started_.load(std::memory_order_acquire)) return true;
  qx::MutexLock lock(start_mutex_);
  if (reader_.joinable()) return true;
  if (!shared_) {
    net::Socket socket = OpenSocket(SocketKind::kRaw);
    if (!socket || !MakeShared(socket.fd(), first_identifier_, receive_buffer_)) return false;
    shared_ = std::move(socket);
  }
  if (!reader_end_) {
    reader_end_ = net::Socket(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!reader_end_) return false;
  }
  try {
    reader_ = std::thread([this, end = reader_end_.fd()] {
      ::pthread_setname_np(::pthread_self(), "qx-icmp-reader");  // for an operator's top -H
      pollfd waits[2] = {{shared_.fd(), POLLIN, 0}, {end, POLLIN, 0}};
      for (;;) {
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
        if (waits[1].revents != 0) return;
        if (waits[0].revents != 0) TakeReplies();
      }
    });
  } catch (const std::system_error& e) {
    errno = e.code().value();
    return false;
  }
  started_.store(true, std::memory_order_release);
  return true;
}

void Pinger::TakeReplies() {
  // An echo reply to a request without payload is an IP header (at most 60 bytes) and an
  // ICMP header; anything longer is cut.
  constexpr int kBatch = 32;
  constexpr size_t kPacket = 128;
  uint8_t packets[kBatch][kPacket];
  sockaddr_in from[kBatch];
  iovec parts[kBatch];
  mmsghdr messages[kBatch];
  for (;;) {
    for (int i = 0; i < kBatch; ++i) {
      parts[i] = {packets[i], kPacket};
      messages[i] = {};
      messages[i].msg_hdr.msg_name = &from[i];
      messages[i].msg_hdr.msg_namelen = sizeof from[i];
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = ::recvmmsg(shared_.fd(), messages, kBatch, MSG_DONTWAIT, nullptr);
    if (n <= 0) return;  // drained
    {
      qx::MutexLock lock(mutex_);
      for (int i = 0; i < n; ++i) HandOver(packets[i], messages[i].msg_len, from[i]);
    }
    if (n < kBatch) return;
  }
}

// The signal is written under mutex_, so that its request, which ends its wait under
// mutex_ too, has not closed it.
void Pinger::HandOver(const uint8_t* packet, size_t size, const sockaddr_in& from) {
  if (size < sizeof(iphdr)) return;
  const size_t header = static_cast<size_t>(packet[0] & 0x0f) * 4;
  if (header < sizeof(iphdr) || size < header) return;
  std::optional<uint32_t> key = ReplyKey(packet + header, size - header);
  auto found = key ? waiting_.find(*key) : waiting_.end();
  if (found == waiting_.end() || found->second->answered ||
      found->second->host != from.sin_addr.s_addr) {
    unclaimed_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  Waiter& waiter = *found->second;
  waiter.answered = true;
  const uint64_t one = 1;
  if (::write(waiter.signal, &one, sizeof one) < 0) {
    // An eventfd written once cannot refuse; the request finds `answered` at its deadline.
  }
}

uint32_t Pinger::Dropped() const {
  uint32_t info[SK_MEMINFO_VARS] = {};
  socklen_t size = sizeof info;
  if (::getsockopt(shared_.fd(), SOL_SOCKET, SO_MEMINFO, info, &size) != 0 ||
      size <= SK_MEMINFO_DROPS * sizeof info[0])
    return 0;
  return info[SK_MEMINFO_DROPS];
}

}  // namespace qxicmp
