// What the ping and TCP port probes share: their result texts and the judgement of an
// answer's time. Pure functions and plain types; safe on any thread.
#ifndef QX_ENGINE_PROBES_NET_PROBE_H_
#define QX_ENGINE_PROBES_NET_PROBE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/stop_signal.h"

namespace engine {

// The outcome of a ping or TCP port probe.
struct NetProbeResult {
  std::string status;        // "OK", "SLOW RESPONSE" or "NO RESPONSE"
  std::string responseTime;  // decimal milliseconds, or "NULL"
  std::string lastUpdate;    // local time at the end of the probe, "%Y/%m/%d %H:%M:%S"
};

// The result of a probe answered after `elapsed_ms`, judged against the time-out and the
// response threshold (decimal milliseconds); an answer judged "NO RESPONSE" reports no
// time.
NetProbeResult JudgeAnswer(std::string_view timeout, std::string_view response_threshold,
                           int64_t elapsed_ms);

// The result of a probe that got no answer.
NetProbeResult NoAnswer();

// Milliseconds since `start` on the monotonic clock.
int64_t ElapsedMs(std::chrono::steady_clock::time_point start);

}  // namespace engine

#endif  // QX_ENGINE_PROBES_NET_PROBE_H_
