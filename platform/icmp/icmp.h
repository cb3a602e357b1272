// ICMP echo (ping) of an IPv4 host: one request without payload, time-to-live 255, and
// a wait for its one reply. Uses an ICMP datagram socket where the system allows it and
// a raw socket otherwise (needs root or CAP_NET_RAW). Each request has a socket of its
// own that takes only its reply (by identifier, sequence number and source address), so
// any number of threads may ping at once and a request that gets no answer waits without
// waking for the others' replies.
#ifndef QX_PLATFORM_ICMP_ICMP_H_
#define QX_PLATFORM_ICMP_ICMP_H_

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/net/tcp_connect.h"
#include "platform/net/wait.h"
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

// One echo request and the wait for its reply. Requests may wait at once on any threads;
// one object is used by one thread at a time.
class EchoRequest {
 public:
  // Opens the request's socket and sends the request to `to`; a failure is Wait's answer.
  explicit EchoRequest(const in_addr& to);
  EchoRequest(const EchoRequest&) = delete;
  EchoRequest& operator=(const EchoRequest&) = delete;

  // Takes what the socket holds and waits until `deadline` for the reply, giving up early
  // when `stop` (may be null) is set.
  EchoResult Wait(net::Clock::time_point deadline, const qxsync::Event* stop);

  // The datagrams the socket has handed over so far, the reply among them: every other
  // one was a wake-up for nothing.
  int datagrams_read() const { return datagrams_read_; }

 private:
  bool IsReply(const uint8_t* packet, size_t size, const sockaddr_in& from) const;

  SocketKind kind_ = SocketKind::kDatagram;  // set as socket_ opens: declared before it
  net::Socket socket_;
  int error_ = 0;  // errno of a failure to open or send
  in_addr to_;
  uint16_t identifier_ = 0;
  uint16_t sequence_ = 0;
  int datagrams_read_ = 0;
};

// Sends one echo request to `to` and waits up to `wait` for its reply, giving up early
// when `stop` (may be null) is set.
EchoResult Echo(const in_addr& to, std::chrono::milliseconds wait, const qxsync::Event* stop);

// The Internet checksum of an ICMP message (its checksum field zero), in network order.
uint16_t Checksum(const void* data, size_t size);

}  // namespace qxicmp

#endif  // QX_PLATFORM_ICMP_ICMP_H_
