/*
 * Turns a measured answer time, or the lack of one, into the texts of a NetProbeResult. ElapsedMs
 * yields the milliseconds that JudgeAnswer weighs; NoAnswer covers the case without any.
 */
#include "engine/probes/net_probe.h"

#include "common/codes.h"
#include "engine/status_judge.h"
#include "engine/text_convert.h"
#include "platform/com/variant.h"

namespace engine {

NetProbeResult JudgeAnswer(std::string_view timeout, std::string_view response_threshold,
                           int64_t elapsed_ms) {
  NetProbeResult result;
  // JudgeTimes gets seconds, so 300 ms is weighed as 0.3; the float cast keeps the fraction that
  // integer division would drop.
  result.status = JudgeTimes(TextToFloat(timeout) / 1000, TextToFloat(response_threshold) / 1000,
                             static_cast<float>(elapsed_ms) / 1000, kNoCompletion, kNoCompletion);
  // An answer after 300 ms against a time-out of 200 therefore reports "NULL", not 300.
  bool answered = result.status != qx::kWordNoResponse && result.status != qx::kWordNoCompletion;
  result.responseTime = answered ? std::to_string(elapsed_ms) : std::string(qx::kWordNull);
  result.lastUpdate = com::Date::Now().ToText();
  return result;
}

NetProbeResult NoAnswer() {
  return {std::string(qx::kWordNoResponse), std::string(qx::kWordNull), com::Date::Now().ToText()};
}

int64_t ElapsedMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace engine
