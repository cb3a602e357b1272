/*
 * Turns measured times into a status word by a fixed order of tests, the first match winning, and
 * maps a status code to an alert slot by the kind of service. Neither function keeps any state.
 */
#include "engine/status_judge.h"

#include "common/codes.h"

namespace engine {

std::string_view JudgeTimes(float timeout, float response_threshold, float response_time,
                            float completion_threshold, float completion_time) {
  if (response_time > timeout) return qx::kWordNoResponse;
  if (response_time > response_threshold && response_time < timeout) return qx::kWordSlowResponse;
  // An exact float comparison is enough, as -1 has an exact representation and is passed through
  // uncomputed.
  if (completion_threshold == kNoCompletion) return qx::kWordOk;
  if (completion_time > timeout) return qx::kWordNoCompletion;
  if (completion_time > completion_threshold && completion_time < timeout)
    return qx::kWordSlowCompletion;
  return qx::kWordOk;
}

int32_t AlertSlotOf(int32_t code, std::string_view service_type) {
  using namespace qx;
  if (service_type == kServiceWindowsService) {
    switch (code) {
      case kStatusRunning:
        return 0;
      case kStatusStopped:
        return 1;
      case kStatusPaused:
        return 2;
      case kStatusPending:
        return 3;
      case kStatusNoResponse:
        return 4;
      default:
        return -1;
    }
  }
  if (service_type == kServiceCpu || service_type == kServiceMemory) {
    // Each of the two kinds answers to its own status alone: low memory on a CPU profile gives -1.
    int32_t busy = service_type == kServiceCpu ? kStatusCpuBusy : kStatusMemoryLow;
    if (code == busy) return 0;
    return code == kStatusNoResponse ? 1 : -1;
  }
  // Other codes of an SQL profile go on to the shared rule below, where codes 1 to 5 give slots 0
  // to 4.
  if (service_type == kServiceSqlQuery && code == kStatusSqlError) return 5;
  // The web kinds and SQL: one slot per time or throughput status, in code order.
  return code >= kStatusSlowResponse && code <= kStatusLowThroughput ? code - 1 : -1;
}

}  // namespace engine
