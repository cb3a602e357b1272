// CPerfCounterProbe: the probe of the "CPU Utilization" and "Memory Usage" profiles. It
// measures the CPU load or the memory in use of this computer (/proc) or of another
// (its SNMP agent, community from the setting "SnmpReadCommunity", default "public") as
// a percentage text. It keeps nothing between calls, so the workers of one probe set may
// all run it at once.
#ifndef QX_ENGINE_PROBES_PERF_COUNTER_PROBE_H_
#define QX_ENGINE_PROBES_PERF_COUNTER_PROBE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/stop_signal.h"
#include "platform/log/once_per_cause.h"

namespace engine {

// The outcome of one sample.
struct UtilizationResult {
  int32_t sampled = 0;      // 1 when a value was measured
  std::string utilization;  // "%d%%" of the value, or "NULL"
  std::string lastUpdate;   // local time "%Y/%m/%d %H:%M:%S"
};

// The status of a utilization poll. On a host that cannot measure (`is_nt` 0): "WIN98
// UNSUPPORT". A poll that took no sample is "NO RESPONSE", whatever its threshold says.
// Otherwise the value (the utilization text without its "%") above the threshold is
// "CPU BUSY" for a "CPU Utilization" profile and "MEMORY LOW" for any other; a value
// that equals the threshold or is below it is "OK".
std::string_view JudgeUtilization(std::string_view service_type, int32_t is_nt, int32_t sampled,
                                  std::string_view utilization, std::string_view threshold);

class CPerfCounterProbe {
 public:
  // A probe that is not `ready` (a host that cannot measure) measures nothing. `stop`
  // ends running samples early (null: nothing can).
  CPerfCounterProbe(bool ready, StopSignal stop);

  bool ready() const { return ready_; }

  // The CPU load of `server` over `interval`. The server is this computer when
  // IsThisComputer says so, any other text names the machine whose agent is asked.
  UtilizationResult SampleCpu(const std::string& server, std::chrono::milliseconds interval) const;
  // The memory in use of `server`, 0 to 100: here what perf::ReadMemoryInUse measures
  // (the commit ratio only where the kernel enforces the commit limit), on another
  // machine the used share of virtual memory.
  UtilizationResult SampleMemory(const std::string& server) const;
  // Both: why a sample failed is said once while the same fault lasts for the same
  // measure and machine (qxlog::OncePerCause); a sample that failed while this process
  // had no descriptor to spare is no poll: throws PollNotMade (poll_shortage.h).

 private:
  UtilizationResult Outcome(bool sampled, int percent, const std::string& what,
                            const std::string& server, const std::string& error) const;

  bool ready_;
  StopSignal stop_;
  mutable qxlog::OncePerCause faults_;
};

}  // namespace engine

#endif  // QX_ENGINE_PROBES_PERF_COUNTER_PROBE_H_
