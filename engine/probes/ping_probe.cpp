/*
 * Resolves a host, sends it one echo and sorts the outcome into three kinds: a reply, which is
 * timed and judged; silence, which becomes "NO RESPONSE"; and a want of the engine's or kernel's
 * own resources, which is thrown as PollNotMade so that the host is not blamed for it. Both the
 * look-up and the echo can end in the third kind, so their errors are tested for a shortage before
 * they count as no answer.
 */
#include "engine/probes/ping_probe.h"

#include <cerrno>
#include <cstring>

#include "engine/probes/poll_shortage.h"
#include "platform/log/log.h"
#include "platform/net/address.h"

namespace engine {
namespace {

// The cause of a poll not made because the kernel's neighbour table refused its host.
std::string NeighbourTableFull(const qxicmp::NeighbourTable& table) {
  // The same words for every such poll: they are counted by their cause.
  return "the kernel's neighbour table is full (net.ipv4.neigh.default.gc_thresh3 = " +
         std::to_string(table.limit) +
         " entries): it has no room for this ping's host; raise that setting above the "
         "number of hosts on the engine's links";
}

}  // namespace

CPingProbe::CPingProbe(StopSignal stop)
    : stop_(std::move(stop)), pinger_(std::make_unique<qxicmp::Pinger>()) {
  // Only logged, not thrown: the object stays usable, and Probe then answers without looking up
  // the host.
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
  // Must come before the next line, which would report a look-up that failed for want of a
  // descriptor as a silent host.
  if (!address) ThrowIfShortage(lookup_error);
  if (!address) return NoAnswer();
  qxicmp::EchoResult echo = pinger_->Echo(*address, kEchoWait, stop_.get());
  switch (echo.status) {
    case qxicmp::EchoStatus::kReply:
      // A reply later than the profile's time-out but within kEchoWait gets here too: with a
      // time-out of 200, a reply after 300 ms is left to JudgeAnswer.
      return JudgeAnswer(timeout, response_threshold, ElapsedMs(start));
    case qxicmp::EchoStatus::kNoReply:
    case qxicmp::EchoStatus::kStopped:
      return NoAnswer();
    case qxicmp::EchoStatus::kRepliesLost:
      throw PollNotMade(
          "the engine's ICMP socket had no room for every echo reply that arrived: this "
          "ping's may have been among those it dropped");
    case qxicmp::EchoStatus::kNoSendRoom:
      throw PollNotMade(
          "the engine's raw ICMP sockets have no send room left: echo requests to hosts whose "
          "link addresses do not resolve fill it while the kernel holds them (about 3 s "
          "each)");
    case qxicmp::EchoStatus::kNeighbourTableFull:
      throw PollNotMade(NeighbourTableFull(echo.neighbours));
    case qxicmp::EchoStatus::kFailed:
      // Tested before ThrowIfShortage, which also knows ENOBUFS but would word it as the engine
      // being out of memory.
      if (echo.error == ENOBUFS) {
        throw PollNotMade(
            "the kernel dropped this ping's echo request on its way out for want of room in a "
            "transmit queue (" +
            std::string(std::strerror(ENOBUFS)) + ")");
      }
      ThrowIfShortage(echo.error);
      return NoAnswer();
  }
  return NoAnswer();
}

}  // namespace engine
