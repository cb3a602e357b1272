// ICMP echo (ping) of an IPv4 host: one request without payload, time-to-live 255, and
// a wait for its one reply. Uses an ICMP datagram socket where the system allows it and
// a raw socket otherwise (needs root or CAP_NET_RAW). Replies are matched by identifier,
// sequence number and source address, so any number of threads may ping at once.
#ifndef QX_PLATFORM_ICMP_ICMP_H_
#define QX_PLATFORM_ICMP_ICMP_H_

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/sync/event.h"

namespace qxicmp {

enum class SocketKind { kDatagram, kRaw };

// The kind of ICMP socket this process can open in its current network namespace:
// datagram when allowed, else raw; nullopt when neither (errno tells why).
std::optional<SocketKind> UsableSocketKind();

enum class EchoStatus {
  kReply,    // the matching echo reply arrived within the wait
  kNoReply,  // nothing matching arrived within the wait
  kStopped,  // the stop signal was set first
  kFailed,   // no socket, or the request could not be sent; `error` tells why
};

struct EchoResult {
  EchoStatus status = EchoStatus::kFailed;
  int error = 0;  // errno of a failure
};

// Sends one echo request to `to` and waits up to `wait` for its reply, giving up early
// when `stop` (may be null) is set.
EchoResult Echo(const in_addr& to, std::chrono::milliseconds wait, const qxsync::Event* stop);

// The Internet checksum of an ICMP message (its checksum field zero), in network order.
uint16_t Checksum(const void* data, size_t size);

}  // namespace qxicmp

#endif  // QX_PLATFORM_ICMP_ICMP_H_
