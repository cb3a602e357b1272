/*
 * Makes one TCP connect to a looked-up address and turns how it went into a probe result. A failed
 * look-up, a bad port and a failed connect end in NoAnswer unless ThrowIfShortage throws first; a
 * connection passes its elapsed time to JudgeAnswer.
 */
#include "engine/probes/port_probe.h"

#include <cmath>

#include "engine/probes/poll_shortage.h"
#include "engine/text_convert.h"
#include "platform/net/address.h"
#include "platform/net/tcp_connect.h"

namespace engine {

CPortProbe::CPortProbe(StopSignal stop) : stop_(std::move(stop)) {}

std::chrono::milliseconds CPortProbe::ConnectDeadline(const std::string& timeout) {
  // A day bounds nonsense such as "1e30"; the system gives up on a connect long before.
  constexpr float kLongest = 86400000;
  float ms = TextToFloat(timeout);
  if (!(ms > 0)) ms = 0;  // negative, zero or not a number
  if (ms > kLongest) ms = kLongest;
  // Rounds down and adds one: "250" and "250.7" both give 251 ms, and "0" gives 1 ms.
  return std::chrono::milliseconds(static_cast<int64_t>(std::floor(ms)) + 1);
}

NetProbeResult CPortProbe::Probe(const std::string& host, const std::string& port,
                                 const std::string& timeout,
                                 const std::string& response_threshold) const {
  int lookup_error = 0;
  std::optional<in_addr> address = net::ResolveHost(host, &lookup_error);
  // Must come before the plain failure below, or a shortage in this process would count as the
  // host's silence.
  if (!address) ThrowIfShortage(lookup_error);
  if (!address) return NoAnswer();
  auto start = std::chrono::steady_clock::now();
  int32_t number = TextToInt(port);
  // Checked before the cast to 16 bits, which would turn 65616 into port 80.
  if (number < 0 || number > 65535) return NoAnswer();
  net::ConnectResult connection = net::ConnectTcp(*address, static_cast<uint16_t>(number),
                                                  ConnectDeadline(timeout), stop_.get());
  if (connection.status == net::ConnectStatus::kFailed) ThrowIfShortage(connection.error);
  if (connection.status != net::ConnectStatus::kConnected) return NoAnswer();
  return JudgeAnswer(timeout, response_threshold, ElapsedMs(start));
}

}  // namespace engine
