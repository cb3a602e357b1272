#include "engine/probes/ping_probe.h"

#include <cerrno>
#include <cstring>

#include "platform/icmp/icmp.h"
#include "platform/log/log.h"

namespace engine {

CPingProbe::CPingProbe(StopSignal stop, NameResolver resolve)
    : stop_(std::move(stop)), resolve_(resolve), ready_(qxicmp::UsableSocketKind().has_value()) {
  if (!ready_) {
    qxlog::Error(std::string("Ping probes are off: no ICMP socket can be opened (") +
                 std::strerror(errno) +
                 "); allow ping sockets through net.ipv4.ping_group_range, or run as root");
  }
}

NetProbeResult CPingProbe::Probe(const std::string& host, const std::string& timeout,
                                 const std::string& response_threshold) const {
  auto start = std::chrono::steady_clock::now();
  if (!ready_) return NoAnswer();
  std::optional<in_addr> address = FindHost(host, resolve_);
  if (!address) return NoAnswer();
  qxicmp::EchoResult echo = qxicmp::Echo(*address, kEchoWait, stop_.get());
  if (echo.status != qxicmp::EchoStatus::kReply) return NoAnswer();
  return JudgeAnswer(timeout, response_threshold, ElapsedMs(start));
}

}  // namespace engine
