// CPingProbe: one ICMP echo to a host, timed and judged against the profile's time-out
// and response threshold. Shared by every worker of a probe set: it keeps nothing of a
// call for the next, so any number of threads may probe at once; its pinger (the network
// namespace of the probe's construction) sends every echo.
#ifndef QX_ENGINE_PROBES_PING_PROBE_H_
#define QX_ENGINE_PROBES_PING_PROBE_H_

#include <chrono>
#include <memory>
#include <string>

#include "engine/probes/net_probe.h"
#include "platform/icmp/icmp.h"

namespace engine {

class CPingProbe {
 public:
  // How long an echo waits for its reply, whatever the profile's time-out.
  static constexpr std::chrono::milliseconds kEchoWait{1000};

  // Finds out once whether this process can send echoes at all (logged when not).
  explicit CPingProbe(StopSignal stop);

  // Whether echoes can be sent; a probe that is not ready answers "NO RESPONSE".
  bool ready() const { return pinger_->kind().has_value(); }

  // Pings `host` (dotted address or name). The time counts from before the name
  // look-up to the reply. No reply within kEchoWait, an unknown host or a stop give
  // "NO RESPONSE" with the time "NULL". Throws PollNotMade when the echo was not sent
  // (this process lacks a socket or memory for it, the engine's raw sockets have no send
  // room, or the kernel refused it: no room in its neighbour table or a transmit queue),
  // or when its reply may have been dropped for want of room in the engine's own socket.
  NetProbeResult Probe(const std::string& host, const std::string& timeout,
                       const std::string& response_threshold) const;

 private:
  StopSignal stop_;
  std::unique_ptr<qxicmp::Pinger> pinger_;
};

}  // namespace engine

#endif  // QX_ENGINE_PROBES_PING_PROBE_H_
