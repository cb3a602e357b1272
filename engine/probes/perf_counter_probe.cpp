/*
 * Samples CPU load or memory in use as a percentage text and judges such texts against a
 * threshold. SampleCpu and SampleMemory pick the local or the SNMP source by IsThisComputer and
 * pass value and error to Outcome, which builds the result and keeps the fault record.
 * JudgeUtilization stands apart and works on the flag and text that a sample yields.
 */
#include "engine/probes/perf_counter_probe.h"

#include "common/codes.h"
#include "engine/probes/poll_shortage.h"
#include "engine/probes/server_name.h"
#include "engine/text_convert.h"
#include "platform/com/variant.h"
#include "platform/log/log.h"
#include "platform/perf/local_counters.h"
#include "platform/perf/snmp_counters.h"

namespace engine {
namespace {

constexpr char kProcStat[] = "/proc/stat";

perf::SnmpAgent AgentOf(const std::string& server) {
  // Built anew for each remote sample, so the community setting is looked up every time. 161 is
  // the standard SNMP agent port.
  return {server, 161, PollSetting("SnmpReadCommunity", "public")};
}

UtilizationResult NotReady() { return {0, std::string(qx::kWordNull), com::Date::Now().ToText()}; }

}  // namespace

std::string_view JudgeUtilization(std::string_view service_type, int32_t is_nt, int32_t sampled,
                                  std::string_view utilization, std::string_view threshold) {
  if (is_nt == 0) return qx::kWordWin98Unsupport;
  if (sampled == 0) return qx::kWordNoResponse;
  // Drops the final "%", so "85%" against "80" compares 85 > 80. The empty case is handled first
  // because size() - 1 would wrap around.
  std::string_view value = utilization.substr(0, utilization.empty() ? 0 : utilization.size() - 1);
  if (TextToInt(value) > TextToInt(threshold)) {
    return qx::EqualsNoCase(service_type, qx::kServiceCpu) ? qx::kWordCpuBusy : qx::kWordMemoryLow;
  }
  return qx::EqualsNoCase(utilization, qx::kWordNull) ? qx::kWordNoResponse : qx::kWordOk;
}

CPerfCounterProbe::CPerfCounterProbe(bool ready, StopSignal stop)
    : ready_(ready), stop_(std::move(stop)) {}

UtilizationResult CPerfCounterProbe::Outcome(bool sampled, int percent, const std::string& what,
                                             const std::string& server,
                                             const std::string& error) const {
  UtilizationResult result;
  result.sampled = sampled ? 1 : 0;
  result.utilization = sampled ? FormatInt(percent) + "%" : std::string(qx::kWordNull);
  result.lastUpdate = com::Date::Now().ToText();
  // Cleared and Fault must get the same subject, or a recovery would not match its fault. Measure
  // and machine are both part of it, as in "CPU load of this machine".
  const std::string subject =
      what + " of " + (server.empty() ? std::string("this machine") : server);
  if (sampled) {
    // A sample cut short by the stop signal takes neither branch: it returns "NULL" and leaves the
    // fault record as it was.
    faults_.Cleared(subject, subject + ": measured again");
  } else if (!IsStopRequested(stop_)) {
    // Comes before Fault because it may throw: a shortage in this process must not be recorded as
    // a fault of the measured machine.
    ThrowIfOutOfDescriptors();
    faults_.Fault(subject, subject + ": " + error);
  }
  return result;
}

UtilizationResult CPerfCounterProbe::SampleCpu(const std::string& server,
                                               std::chrono::milliseconds interval) const {
  // A probe that is not ready returns before Outcome, so it reports no fault.
  if (!ready_) return NotReady();
  int percent = 0;
  std::string error;
  bool sampled =
      IsThisComputer(server)
          ? perf::SampleCpu(kProcStat, interval, stop_.get(), &percent, &error)
          : perf::SampleRemoteCpu(AgentOf(server), interval, stop_.get(), &percent, &error);
  return Outcome(sampled, percent, "CPU load", server, error);
}

UtilizationResult CPerfCounterProbe::SampleMemory(const std::string& server) const {
  if (!ready_) return NotReady();
  int percent = 0;
  std::string error;
  // Only the remote read is given the stop signal; the local one runs to its end.
  bool sampled =
      IsThisComputer(server)
          ? perf::ReadMemoryInUse(perf::kMeminfoPath, perf::kOvercommitPath, &percent, &error)
          : perf::ReadRemoteMemory(AgentOf(server), stop_.get(), &percent, &error);
  return Outcome(sampled, percent, "memory in use", server, error);
}

}  // namespace engine
