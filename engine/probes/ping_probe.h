// CPingProbe: one ICMP echo to a host, timed and judged against the profile's time-out
// and response threshold. Shared by every worker of a probe set: it keeps nothing
// between calls, so any number of threads may probe at once.
#ifndef QX_ENGINE_PROBES_PING_PROBE_H_
#define QX_ENGINE_PROBES_PING_PROBE_H_

#include <chrono>
#include <string>

#include "engine/probes/net_probe.h"

namespace engine {

class CPingProbe {
 public:
  // How long an echo waits for its reply, whatever the profile's time-out.
  static constexpr std::chrono::milliseconds kEchoWait{1000};

  // Finds out once whether this process can send echoes at all (logged when not).
  explicit CPingProbe(StopSignal stop);

  // Whether echoes can be sent; a probe that is not ready answers "NO RESPONSE".
  bool ready() const { return ready_; }

  // Pings `host` (dotted address or name). The time counts from before the name
  // look-up to the reply. No reply within kEchoWait, an unknown host or a stop give
  // "NO RESPONSE" with the time "NULL". Throws PollNotMade when this process lacks a
  // socket or memory for the echo.
  NetProbeResult Probe(const std::string& host, const std::string& timeout,
                       const std::string& response_threshold) const;

 private:
  StopSignal stop_;
  bool ready_;
};

}  // namespace engine

#endif  // QX_ENGINE_PROBES_PING_PROBE_H_
