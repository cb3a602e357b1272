#include "platform/icmp/icmp.h"

#include <linux/filter.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <random>
#include <string_view>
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

// Makes a raw socket the receiving one: replies only, filtered, with room for bursts.
bool MakeReceiver(int fd, uint16_t first_identifier, int receive_buffer) {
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

// Makes a raw socket a send socket: it blocks every ICMP type, so the kernel copies it
// no reply, and it is told when the kernel drops a request on its way out (without
// IP_RECVERR a raw socket is not: a request refused a neighbour entry would read as a
// host that does not answer). What else reaches it (ICMP errors, which IP_RECVERR also
// queues, and types beyond those a filter names) finds the least room, and no one reads
// it.
bool MakeSender(int fd, int send_buffer) {
  RawIcmpFilter none{UINT32_MAX};
  const int on = 1, least = 0;
  if (::setsockopt(fd, IPPROTO_IP, IP_TTL, &kTimeToLive, sizeof kTimeToLive) != 0 ||
      ::setsockopt(fd, SOL_RAW, kRawIcmpFilter, &none, sizeof none) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &least, sizeof least) != 0)
    return false;
  // Beyond net.core.wmem_max where the process may (CAP_NET_ADMIN), else up to it.
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &send_buffer, sizeof send_buffer) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
  return true;
}

// Whether `fd` was refused for want of send room: the kernel refuses a request once
// twice the socket's send buffer is unsent, and frees a request only as it leaves or is
// dropped, so a socket still holding more than its buffer was refused for it.
bool SendRoomSpent(int fd) {
  uint32_t info[SK_MEMINFO_VARS] = {};
  socklen_t size = sizeof info;
  return ::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &size) == 0 &&
         size > SK_MEMINFO_SNDBUF * sizeof info[0] &&
         info[SK_MEMINFO_WMEM_ALLOC] >= info[SK_MEMINFO_SNDBUF];
}

// The errors of a send refused for the host's entry in the neighbour table: ENOBUFS from
// Linux 6.6 on, EINVAL before.
bool NeighbourEntryError(int error) { return error == ENOBUFS || error == EINVAL; }

// The most refusals of the neighbour table that this process has read (kNone before the
// first reading), and when a reading last showed the table refusing.
constexpr uint64_t kNone = UINT64_MAX;
std::atomic<uint64_t> refusals_read{kNone};
std::atomic<int64_t> refused_at{0};  // steady clock, ns; 0: never
// Requests refused together read the table one after another, and only the first may
// find its refusals grown: a refusal seen this lately counts for the others.
constexpr std::chrono::seconds kRefusedLately{2};

// The neighbour table when a send refused with `error` was refused for the host's entry:
// the table refuses entries now, or has since the reading before or lately.
std::optional<NeighbourTable> RefusingNeighbours(int error) {
  if (!NeighbourEntryError(error)) return std::nullopt;
  std::optional<NeighbourTable> now = ReadNeighbourTable();
  if (!now) return std::nullopt;
  const int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  uint64_t before = refusals_read.load(std::memory_order_relaxed);
  while ((before == kNone || now->refusals > before) &&
         !refusals_read.compare_exchange_weak(before, now->refusals, std::memory_order_relaxed)) {
  }
  std::optional<NeighbourTable> earlier;
  if (before != kNone) earlier = NeighbourTable{0, 0, before};
  if (RefusedForNeighbourEntry(error, *now, earlier)) {
    refused_at.store(at, std::memory_order_relaxed);
    return now;
  }
  const int64_t refused = refused_at.load(std::memory_order_relaxed);
  if (refused != 0 && at - refused < std::chrono::nanoseconds(kRefusedLately).count()) return now;
  return std::nullopt;
}

EchoResult Failed(int error) { return {EchoStatus::kFailed, error, 0, {}}; }

// What a request refused with `error` reads, when its socket had room to send it. ENOBUFS
// then comes of the neighbour table's room for the host's entry, or of the link's
// transmit queue on the request's way out; EINVAL of the table's room on kernels before
// 6.6.
EchoResult Refused(int error) {
  if (std::optional<NeighbourTable> table = RefusingNeighbours(error))
    return {EchoStatus::kNeighbourTableFull, error, 0, *table};
  return Failed(error);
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

// The descriptors that the pingers of this process keep for their next requests.
std::atomic<size_t> kept_descriptors{0};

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

std::optional<NeighbourTable> ReadNeighbourTable() {
  net::Socket socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!socket) return std::nullopt;
  const timeval limit{1, 0};  // the kernel answers at once; a bound all the same
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  struct {
    nlmsghdr header;
    ndtmsg table;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETNEIGHTBL;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.table.ndtm_family = AF_INET;
  if (::send(socket.fd(), &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request))
    return std::nullopt;
  // The dump holds each IPv4 table (one: ARP's) and its parameters for each device.
  std::optional<NeighbourTable> found;
  alignas(nlmsghdr) char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    auto size = static_cast<unsigned int>(n);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, size);
         message = NLMSG_NEXT(message, size)) {
      if (message->nlmsg_type == NLMSG_DONE) return found;
      if (message->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      if (message->nlmsg_type != RTM_NEWNEIGHTBL ||
          message->nlmsg_len < NLMSG_LENGTH(sizeof(ndtmsg)))
        continue;
      NeighbourTable table;
      bool named = false, limited = false;
      auto left = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(ndtmsg)));
      for (auto* field = reinterpret_cast<rtattr*>(static_cast<char*>(NLMSG_DATA(message)) +
                                                   NLMSG_ALIGN(sizeof(ndtmsg)));
           RTA_OK(field, left); field = RTA_NEXT(field, left)) {
        const auto* data = static_cast<const char*>(RTA_DATA(field));
        const size_t length = RTA_PAYLOAD(field);
        switch (field->rta_type) {
          case NDTA_NAME:
            named = std::string_view(data, strnlen(data, length)) == "arp_cache";
            break;
          case NDTA_THRESH3:
            if (length >= sizeof(uint32_t)) {
              uint32_t limit_value;
              std::memcpy(&limit_value, data, sizeof limit_value);
              table.limit = limit_value;
              limited = true;
            }
            break;
          case NDTA_CONFIG:
            if (length >= offsetof(ndt_config, ndtc_entries) + sizeof(uint32_t)) {
              uint32_t entries;
              std::memcpy(&entries, data + offsetof(ndt_config, ndtc_entries), sizeof entries);
              table.entries = entries;
            }
            break;
          case NDTA_STATS:
            if (length >= offsetof(ndt_stats, ndts_table_fulls) + sizeof(uint64_t))
              std::memcpy(&table.refusals, data + offsetof(ndt_stats, ndts_table_fulls),
                          sizeof table.refusals);
            break;
          default:
            break;
        }
      }
      if (named && limited) found = table;
    }
  }
}

bool RefusesEntries(const NeighbourTable& now, const std::optional<NeighbourTable>& before) {
  return (now.limit > 0 && now.entries >= now.limit) || (before && now.refusals > before->refusals);
}

bool RefusedForNeighbourEntry(int error, const NeighbourTable& now,
                              const std::optional<NeighbourTable>& before) {
  return NeighbourEntryError(error) && RefusesEntries(now, before);
}

// A request waiting on the receiving socket for its reply.
struct Pinger::Waiter {
  in_addr_t host;         // the pinged host: only its reply counts
  int signal;             // an eventfd, written once when the reply is handed over
  bool answered = false;  // under mutex_
};

uint16_t Pinger::RandomIdentifier() { return static_cast<uint16_t>(std::random_device()()); }

PingerOptions::PingerOptions()
    : first_identifier(Pinger::RandomIdentifier()),
      receive_buffer(Pinger::kReceiveBuffer),
      send_buffer(Pinger::kSendBuffer),
      send_sockets(Pinger::kSendSockets) {}

Pinger::Pinger(PingerOptions options) : options_(std::move(options)) {
  kind_ = UsableSocketKind();
  if (!kind_) error_ = errno;
}

size_t KeptDescriptors() { return kept_descriptors.load(std::memory_order_relaxed); }

// Every Echo has returned: the reader is the only other thread.
Pinger::~Pinger() {
  for (int fd : idle_signals_) ::close(fd);
  const int senders = send_count_.load(std::memory_order_relaxed);
  kept_descriptors.fetch_sub(idle_signals_.size() + (senders > 1 ? senders - 1 : 0),
                             std::memory_order_relaxed);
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
  const auto identifier =
      static_cast<uint16_t>(options_.first_identifier + (n >> 16) % kIdentifiers);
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
  // A socket of its own has room for its one request.
  if (int error = SendRequest(socket.fd(), to, key); error != 0) return Refused(error);
  Waiting waiting(waiting_count_);
  EchoResult result{EchoStatus::kNoReply, 0, 0, {}};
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
// reply. At its deadline the request takes what the receiving socket holds itself, so
// that a reader kept from running does not turn a reply that came in time into none. The
// eventfds are kept for later requests: making one takes a lock of the whole kernel.
EchoResult Pinger::EchoShared(const in_addr& to, net::Clock::time_point deadline,
                              const qxsync::Event* stop) {
  if (!Start()) return Failed(errno);
  Waiter waiter{to.s_addr, -1};
  uint32_t key;
  if (int error = Register(&waiter, &key); error != 0) return Failed(error);
  const uint32_t dropped_before = Dropped();
  EchoResult result = Send(to, key);
  if (result.status == EchoStatus::kNoReply) {
    Waiting waiting(waiting_count_);
    switch (net::WaitForSocket(waiter.signal, POLLIN, deadline, stop)) {
      case net::WaitResult::kReady: {
        uint64_t count;
        if (::read(waiter.signal, &count, sizeof count) == sizeof count) ++result.wakeups;
        break;
      }
      case net::WaitResult::kTimedOut:
        TakeReplies(false);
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

// Each request starts its search at the next socket in turn, so that the sockets share
// the requests (and their locks), and tries the others when its first has no room.
EchoResult Pinger::Send(const in_addr& to, uint32_t key) {
  const int in_turn = send_count_.load(std::memory_order_acquire);
  const auto from =
      static_cast<int>(next_sender_.fetch_add(1, std::memory_order_relaxed) % in_turn);
  int count = in_turn;
  for (int tried = 0;; ++tried) {
    if (tried == count) {
      if (int error = AddSendSocket(&count); error != 0) return Failed(error);
      if (tried == count) return {EchoStatus::kNoSendRoom, ENOBUFS, 0, {}};
    }
    const int fd = senders_[tried < in_turn ? (from + tried) % in_turn : tried].fd();
    const int error = SendRequest(fd, to, key);
    if (error == 0) return {EchoStatus::kNoReply, 0, 0, {}};
    if (error != ENOBUFS || !SendRoomSpent(fd)) return Refused(error);
  }
}

int Pinger::AddSendSocket(int* count) {
  qx::MutexLock lock(start_mutex_);
  const int open = send_count_.load(std::memory_order_relaxed);
  const int most = std::clamp(options_.send_sockets, 1, kSendSockets);
  if (open > *count || open >= most) {
    *count = open;
    return 0;
  }
  if (!OpenSendSocket()) return errno;
  *count = open + 1;
  return 0;
}

bool Pinger::OpenSendSocket() {
  const int open = send_count_.load(std::memory_order_relaxed);
  net::Socket socket = OpenSocket(SocketKind::kRaw);
  if (!socket || !MakeSender(socket.fd(), options_.send_buffer)) return false;
  senders_[open] = std::move(socket);
  if (open > 0) kept_descriptors.fetch_add(1, std::memory_order_relaxed);
  send_count_.store(open + 1, std::memory_order_release);
  return true;
}

int Pinger::Register(Waiter* waiter, uint32_t* key) {
  {
    qx::MutexLock lock(mutex_);
    if (!idle_signals_.empty()) {
      waiter->signal = idle_signals_.back();
      idle_signals_.pop_back();
      kept_descriptors.fetch_sub(1, std::memory_order_relaxed);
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
  kept_descriptors.fetch_add(1, std::memory_order_relaxed);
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
  if (!receiver_) {
    net::Socket socket = OpenSocket(SocketKind::kRaw);
    if (!socket || !MakeReceiver(socket.fd(), options_.first_identifier, options_.receive_buffer))
      return false;
    receiver_ = std::move(socket);
  }
  if (send_count_.load(std::memory_order_relaxed) == 0 && !OpenSendSocket()) return false;
  if (!reader_end_) {
    reader_end_ = net::Socket(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!reader_end_) return false;
  }
  try {
    reader_ = std::thread([this, end = reader_end_.fd()] {
      ::pthread_setname_np(::pthread_self(), "qx-icmp-reader");  // for an operator's top -H
      pollfd waits[2] = {{receiver_.fd(), POLLIN, 0}, {end, POLLIN, 0}};
      for (;;) {
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
        if (waits[1].revents != 0) return;
        if (waits[0].revents != 0) TakeReplies(true);
      }
    });
  } catch (const std::system_error& e) {
    errno = e.code().value();
    return false;
  }
  started_.store(true, std::memory_order_release);
  return true;
}

// The read and the hand-over of what it took are one step under mutex_: a request at its
// deadline that reads the socket itself then finds every reply read before its own read
// handed over. An error pending on the socket ends a read before the replies queued
// behind it (and a read that fails after taking some replies leaves its error pending):
// the read that reports it clears it, so the next one goes on to the replies.
void Pinger::TakeReplies(bool by_reader) {
  // An echo reply to a request without payload is an IP header (at most 60 bytes) and an
  // ICMP header; anything longer is cut.
  constexpr int kBatch = 32;
  constexpr size_t kPacket = 128;
  // Errors read in a row before the replies are left to the next read: each error comes
  // of something that happened, so the socket cannot report them without end.
  constexpr int kErrorsInARow = 8;
  uint8_t packets[kBatch][kPacket];
  sockaddr_in from[kBatch];
  iovec parts[kBatch];
  mmsghdr messages[kBatch];
  for (int errors = 0;;) {
    for (int i = 0; i < kBatch; ++i) {
      parts[i] = {packets[i], kPacket};
      messages[i] = {};
      messages[i].msg_hdr.msg_name = &from[i];
      messages[i].msg_hdr.msg_namelen = sizeof from[i];
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    if (by_reader && options_.before_read) options_.before_read(receiver_.fd());
    qx::MutexLock lock(mutex_);
    const int n = ::recvmmsg(receiver_.fd(), messages, kBatch, MSG_DONTWAIT, nullptr);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && ++errors < kErrorsInARow) continue;
    if (n <= 0) return;  // drained
    errors = 0;
    if (by_reader && options_.before_hand_over) options_.before_hand_over();
    for (int i = 0; i < n; ++i) HandOver(packets[i], messages[i].msg_len, from[i]);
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
  if (::getsockopt(receiver_.fd(), SOL_SOCKET, SO_MEMINFO, info, &size) != 0 ||
      size <= SK_MEMINFO_DROPS * sizeof info[0])
    return 0;
  return info[SK_MEMINFO_DROPS];
}

}  // namespace qxicmp
