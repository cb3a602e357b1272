#include "engine/probes/ping_probe.h"

#include <cerrno>
#include <cstring>

#include "engine/probes/poll_shortage.h"
#include "platform/log/log.h"
#include "platform/net/address.h"

namespace engine {

CPingProbe::CPingProbe(StopSignal stop)
    : stop_(std::move(stop)), pinger_(std::make_unique<qxicmp::Pinger>()) {
  if (!ready()) {
    qxlog::Error(std::string("Ping probes are off: no ICMP socket can be opened (") +
                 std::strerror(pinger_->error()) +
                 "); allow ping sockets through net.ipv4.ping_group_range, or run as root");
  }
}

NetProbeResult CPingProbe::Probe(const std::string& host, const std::string& timeout,
                                 const std::string& response_threshold) const {
  auto start = std::chrono::steady_clock::now();
  if (!ready()) return NoAnswer();
  int lookup_error = 0;
  std::optional<in_addr> address = net::ResolveHost(host, &lookup_error);
  if (!address) ThrowIfShortage(lookup_error);
  if (!address) return NoAnswer();
  qxicmp::EchoResult echo = pinger_->Echo(*address, kEchoWait, stop_.get());
  if (echo.status == qxicmp::EchoStatus::kFailed) ThrowIfShortage(echo.error);
  if (echo.status == qxicmp::EchoStatus::kRepliesLost) {
    throw PollNotMade(
        "the engine's ICMP socket had no room for every echo reply that arrived: this "
        "ping's may have been among those it dropped");
  }
  if (echo.status != qxicmp::EchoStatus::kReply) return NoAnswer();
  return JudgeAnswer(timeout, response_threshold, ElapsedMs(start));
}

}  // namespace engine
