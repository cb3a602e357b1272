// The engine's judgement of measurements: measured times against thresholds into a
// status word, and the alert slot that a status selects for a kind of profile. Pure
// functions; safe on any thread.
#ifndef QX_ENGINE_STATUS_JUDGE_H_
#define QX_ENGINE_STATUS_JUDGE_H_

#include <cstdint>
#include <string_view>

namespace engine {

// The completion threshold (and time) of a probe that measures no completion.
inline constexpr float kNoCompletion = -1;

// Judges a response time r and a completion time c (seconds) against the time-out T,
// the response threshold R and the completion threshold C (seconds): "NO RESPONSE" when
// r > T, "SLOW RESPONSE" when R < r < T; otherwise, with C = kNoCompletion, "OK"; else
// "NO COMPLETION" when c > T, "SLOW COMPLETION" when C < c < T, else "OK". A value equal
// to the time-out is neither slow nor missing.
std::string_view JudgeTimes(float timeout, float response_threshold, float response_time,
                            float completion_threshold, float completion_time);

// The alert slot (0-5) that status `code` selects for a profile of `service_type`, or -1
// when that status raises no alert for it. The type name is compared exactly: "Windows
// Service", "SQL Query", "CPU Utilization" and "Memory Usage" have slots of their own;
// every other name (web, ping, TCP ports, event log, disk, and those four names in
// another letter case) uses the slots of the web kinds.
int32_t AlertSlotOf(int32_t code, std::string_view service_type);

}  // namespace engine

#endif  // QX_ENGINE_STATUS_JUDGE_H_
