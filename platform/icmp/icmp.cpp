#include "platform/icmp/icmp.h"

#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

#include "platform/net/tcp_connect.h"
#include "platform/net/wait.h"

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

// Identifier and sequence number of the next request of this process. A raw socket
// sees every reply that reaches the host, so each request of the process gets its own
// pair, and the random start keeps other processes' pings apart.
struct RequestId {
  uint16_t identifier;
  uint16_t sequence;
};

RequestId NextRequestId() {
  static const uint32_t base = std::random_device()();
  static std::atomic<uint32_t> next{0};
  uint32_t n = next.fetch_add(1, std::memory_order_relaxed);
  return {static_cast<uint16_t>((base >> 16) + (n >> 16)), static_cast<uint16_t>(base + n)};
}

// Whether a received packet is the reply to our request. Raw sockets deliver the IP
// header first; datagram sockets deliver the ICMP message alone, with the identifier
// the kernel gave the socket (and only replies carrying it).
bool IsOurReply(const uint8_t* packet, size_t size, SocketKind kind, const sockaddr_in& from,
                const in_addr& to, const RequestId& id) {
  if (from.sin_addr.s_addr != to.s_addr) return false;
  if (kind == SocketKind::kRaw) {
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
  if (ntohs(reply.un.echo.sequence) != id.sequence) return false;
  return kind == SocketKind::kDatagram || ntohs(reply.un.echo.id) == id.identifier;
}

EchoResult Failure(int error) { return {EchoStatus::kFailed, error}; }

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

EchoResult Echo(const in_addr& to, std::chrono::milliseconds wait, const qxsync::Event* stop) {
  net::Clock::time_point deadline = net::Clock::now() + wait;
  SocketKind kind;
  net::Socket socket = OpenEchoSocket(&kind);
  if (!socket) return Failure(errno);
  if (::setsockopt(socket.fd(), IPPROTO_IP, IP_TTL, &kTimeToLive, sizeof kTimeToLive) != 0)
    return Failure(errno);
  if (kind == SocketKind::kRaw) {
    RawIcmpFilter filter{~(1u << ICMP_ECHOREPLY)};
    // Only a saving: without the filter every ICMP message is looked at and dropped.
    ::setsockopt(socket.fd(), SOL_RAW, kRawIcmpFilter, &filter, sizeof filter);
  }

  RequestId id = NextRequestId();
  icmphdr request{};
  request.type = ICMP_ECHO;
  request.un.echo.id = htons(id.identifier);
  request.un.echo.sequence = htons(id.sequence);
  request.checksum = Checksum(&request, kEchoSize);  // a datagram socket fills its own
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr = to;
  if (::sendto(socket.fd(), &request, kEchoSize, 0, reinterpret_cast<const sockaddr*>(&peer),
               sizeof peer) != static_cast<ssize_t>(kEchoSize))
    return Failure(errno);

  uint8_t packet[1500];
  for (;;) {
    switch (net::WaitForSocket(socket.fd(), POLLIN, deadline, stop)) {
      case net::WaitResult::kReady:
        break;
      case net::WaitResult::kTimedOut:
        return {EchoStatus::kNoReply, 0};
      case net::WaitResult::kStopped:
        return {EchoStatus::kStopped, 0};
      case net::WaitResult::kFailed:
        return Failure(errno);
    }
    for (;;) {
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      ssize_t n = ::recvfrom(socket.fd(), packet, sizeof packet, 0,
                             reinterpret_cast<sockaddr*>(&from), &from_size);
      if (n < 0) break;  // drained (EAGAIN), or an error queued on the socket: wait on
      if (IsOurReply(packet, static_cast<size_t>(n), kind, from, to, id))
        return {EchoStatus::kReply, 0};
    }
  }
}

}  // namespace qxicmp
