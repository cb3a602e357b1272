// CPortProbe: one TCP connect to a host and port, timed and judged against the
// profile's time-out and response threshold. Shared by every worker of a probe set: it
// keeps nothing between calls, so any number of threads may probe at once.
#ifndef QX_ENGINE_PROBES_PORT_PROBE_H_
#define QX_ENGINE_PROBES_PORT_PROBE_H_

#include <chrono>
#include <string>

#include "engine/probes/net_probe.h"

namespace engine {

class CPortProbe {
 public:
  explicit CPortProbe(StopSignal stop);

  // Connects to `host` (dotted address or name) on `port` (decimal) and closes the
  // connection again; nothing is sent. The time counts from after the name look-up to
  // the connection. The connect gives up once the time-out has passed (it could only be
  // judged "NO RESPONSE" then) or the stop is set. A refused, unreachable or silent
  // host, an unknown name and a port outside 0-65535 give "NO RESPONSE" with "NULL".
  // Throws PollNotMade when this process lacks a socket, memory or a local port.
  NetProbeResult Probe(const std::string& host, const std::string& port, const std::string& timeout,
                       const std::string& response_threshold) const;

  // How long a connect may wait for a time-out text (decimal milliseconds): just past
  // the time-out, so that an answer exactly at the time-out still counts.
  static std::chrono::milliseconds ConnectDeadline(const std::string& timeout);

 private:
  StopSignal stop_;
};

}  // namespace engine

#endif  // QX_ENGINE_PROBES_PORT_PROBE_H_
