#include "platform/icmp/icmp.h"

#include <linux/filter.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>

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

// Identifier and sequence number of the next request of this process. The identifier
// counts the requests, so that no two of the requests that wait together share one;
// the sequence number counts the identifier's rounds, so that a pair comes again only
// after 2^32 requests; the random start keeps other processes' pings apart.
void NextRequestId(uint16_t* identifier, uint16_t* sequence) {
  static const uint32_t base = std::random_device()();
  static std::atomic<uint32_t> next{0};
  uint32_t n = next.fetch_add(1, std::memory_order_relaxed);
  *identifier = static_cast<uint16_t>(base + n);
  *sequence = static_cast<uint16_t>((base >> 16) + (n >> 16));
}

// Lets through to a raw socket only the echo reply from `from` with the identifier and
// sequence number given. The kernel hands every raw ICMP socket a copy of each ICMP
// message that arrives; without this filter every waiting request would wake for each
// reply to any other, and a request that gets no answer would wake for all of them. The
// filter sees the packet from its IP header on; a load beyond the packet's end drops it.
bool OnlyTheReply(int fd, const in_addr& from, uint16_t identifier, uint16_t sequence) {
  constexpr uint32_t kAll = UINT32_MAX;  // the return that keeps the whole packet
  // The ICMP type and code as one 16-bit load sees them: echo reply, code 0.
  constexpr uint32_t kEchoReply = ICMP_ECHOREPLY << 8;
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(iphdr, saddr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(from.s_addr), 0, 6),
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),  // X: the IP header's length
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, offsetof(icmphdr, type)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kEchoReply, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_IND, offsetof(icmphdr, un.echo.id)),  // and the sequence
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t{identifier} << 16 | sequence, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kAll),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
  return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

// Drops what a socket took before its filter was attached (it cannot be the reply to a
// request not yet sent).
void Drain(int fd) {
  uint8_t packet[1500];
  while (::recv(fd, packet, sizeof packet, 0) >= 0) {
  }
}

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

EchoRequest::EchoRequest(const in_addr& to) : socket_(OpenEchoSocket(&kind_)), to_(to) {
  if (!socket_) {
    error_ = errno;
    return;
  }
  NextRequestId(&identifier_, &sequence_);
  if (::setsockopt(socket_.fd(), IPPROTO_IP, IP_TTL, &kTimeToLive, sizeof kTimeToLive) != 0) {
    error_ = errno;
    return;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr = to_;
  if (kind_ == SocketKind::kRaw) {
    RawIcmpFilter types{~(1u << ICMP_ECHOREPLY)};
    // Savings: the kernel drops other types, and a connected raw socket passes over
    // what comes from other hosts, before it copies a message for the socket's filter.
    ::setsockopt(socket_.fd(), SOL_RAW, kRawIcmpFilter, &types, sizeof types);
    if (::connect(socket_.fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 ||
        !OnlyTheReply(socket_.fd(), to_, identifier_, sequence_)) {
      error_ = errno;
      return;
    }
    Drain(socket_.fd());
  }

  icmphdr request{};
  request.type = ICMP_ECHO;
  request.un.echo.id = htons(identifier_);
  request.un.echo.sequence = htons(sequence_);
  request.checksum = Checksum(&request, kEchoSize);  // a datagram socket fills its own
  if (::sendto(socket_.fd(), &request, kEchoSize, 0, reinterpret_cast<const sockaddr*>(&peer),
               sizeof peer) != static_cast<ssize_t>(kEchoSize))
    error_ = errno;
}

// Raw sockets deliver the IP header first; datagram sockets deliver the ICMP message
// alone, with the identifier the kernel gave the socket (and only replies carrying it).
bool EchoRequest::IsReply(const uint8_t* packet, size_t size, const sockaddr_in& from) const {
  if (from.sin_addr.s_addr != to_.s_addr) return false;
  if (kind_ == SocketKind::kRaw) {
    if (size < sizeof(iphdr)) return false;
    size_t header = static_cast<size_t>(reinterpret_cast<const iphdr*>(packet)->ihl) * 4;
    if (header < sizeof(iphdr) || size < header) return false;
    packet += header;
    size -= header;
  }
  if (size < sizeof(icmphdr)) return false;
  icmphdr reply;
  std::memcpy(&reply, packet, sizeof reply);
  if (reply.type != ICMP_ECHOREPLY || reply.code != 0) return false;
  if (ntohs(reply.un.echo.sequence) != sequence_) return false;
  return kind_ == SocketKind::kDatagram || ntohs(reply.un.echo.id) == identifier_;
}

EchoResult EchoRequest::Wait(net::Clock::time_point deadline, const qxsync::Event* stop) {
  if (!socket_ || error_ != 0) return {EchoStatus::kFailed, error_};
  uint8_t packet[1500];
  for (;;) {
    for (;;) {
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      ssize_t n = ::recvfrom(socket_.fd(), packet, sizeof packet, 0,
                             reinterpret_cast<sockaddr*>(&from), &from_size);
      if (n < 0) break;  // drained (EAGAIN), or an error queued on the socket: wait on
      ++datagrams_read_;
      if (IsReply(packet, static_cast<size_t>(n), from)) return {EchoStatus::kReply, 0};
    }
    switch (net::WaitForSocket(socket_.fd(), POLLIN, deadline, stop)) {
      case net::WaitResult::kReady:
        break;
      case net::WaitResult::kTimedOut:
        return {EchoStatus::kNoReply, 0};
      case net::WaitResult::kStopped:
        return {EchoStatus::kStopped, 0};
      case net::WaitResult::kFailed:
        return {EchoStatus::kFailed, errno};
    }
  }
}

EchoResult Echo(const in_addr& to, std::chrono::milliseconds wait, const qxsync::Event* stop) {
  const net::Clock::time_point deadline = net::Clock::now() + wait;
  EchoRequest request(to);
  return request.Wait(deadline, stop);
}

}  // namespace qxicmp
