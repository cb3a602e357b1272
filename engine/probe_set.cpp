/*
 * Runs one test per call on the probe members and spreads each result structure over the caller's
 * output texts. The members serve call after call, except for the web test, which builds a new
 * probe each time. The return value differs by test: a constant 1 for ping, port, web and SQL, a
 * flag for services and utilization, and the status text itself for event logs. Outputs are
 * written only after the probe has returned, so an exception from it leaves them as they were.
 * None of the output pointers is checked here.
 */
#include "engine/probe_set.h"

#include "common/codes.h"
#include "engine/probes/http_probe.h"
#include "platform/com/error.h"
#include "platform/com/variant.h"
#include "platform/log/log.h"

namespace engine {
namespace {

// The 1 means that the test was made, whatever its status says: "NO RESPONSE" returns 1 as well.
// The overload for utilization below is chosen by the type of the result.
int32_t Hand(NetProbeResult result, std::string* status, std::string* response_time,
             std::string* last_update) {
  *status = std::move(result.status);
  *response_time = std::move(result.responseTime);
  *last_update = std::move(result.lastUpdate);
  return 1;
}

// The utilization of a host that cannot measure: "NULL" at the utility client's time.
int32_t NotMeasured(CSystemUtilProxy& util, std::string* utilization, std::string* last_update) {
  *utilization = qx::kWordNull;
  // The time is asked of the utility client first; if that throws, the local clock fills in, so
  // *last_update gets a value either way.
  try {
    *last_update = util.GetCurTime();
  } catch (const com::Error& e) {
    qxlog::Error("the utility server cannot tell the time: " + e.description());
    *last_update = com::Date::Now().ToText();
  }
  return 0;
}

int32_t Hand(UtilizationResult result, std::string* utilization, std::string* last_update) {
  *utilization = std::move(result.utilization);
  *last_update = std::move(result.lastUpdate);
  // Unlike the overload above, this one can return 0, when no sample was taken.
  return result.sampled;
}

}  // namespace

// perfProbe is built from an answer of systemUtil, so systemUtil must be declared before it in the
// class: members are initialised in the order of declaration, not of this list. The event log and
// service probes get no stop signal and cannot be told through it to end early.
CProbeSet::CProbeSet(StopSignal stop, WebProbeUse web_use)
    : sqlProbe(stop),
      pingProbe(stop),
      portProbe(stop),
      eventLogProbe(),
      serviceProbe(),
      perfProbe(systemUtil.CanMeasure() != 0, stop),
      stop_(stop),
      webUse_(web_use) {}

// Returns 1 even when the host is silent; callers have to look at *status.
int32_t CProbeSet::RunPing(const std::string& host, const std::string& timeout,
                           const std::string& response_threshold, std::string* status,
                           std::string* response_time, std::string* last_update) const {
  return Hand(pingProbe.Probe(host, timeout, response_threshold), status, response_time,
              last_update);
}

int32_t CProbeSet::RunPortScan(const std::string& host, const std::string& port,
                               const std::string& timeout, const std::string& response_threshold,
                               std::string* status, std::string* response_time,
                               std::string* last_update) const {
  return Hand(portProbe.Probe(host, port, timeout, response_threshold), status, response_time,
              last_update);
}

int32_t CProbeSet::RunHttpMonitor(const std::string& name, const std::string& url,
                                  const std::string& timeout, const std::string& response_threshold,
                                  const std::string& completion_threshold,
                                  const std::string& throughput_threshold, int32_t includes,
                                  int32_t /*delete_file_after_monitor*/, std::string* status,
                                  std::string* response_time, std::string* completion_time,
                                  std::string* throughput, std::string* completion_time_include,
                                  std::string* last_update) const {
  // The folder depends on both the profile's name and the use of this set, so one-shot tests and
  // polls are told apart there. The probe lives for this call only, while webFaults_ belongs to
  // the set and carries over from one web test to the next.
  CHttpProbe probe(ProfileTempFolder(webUse_, name), stop_, &webFaults_);
  // Any non-zero includes, a negative one too, turns the option on.
  HttpProbeResult result = probe.Run({name, url, timeout, response_threshold, completion_threshold,
                                      throughput_threshold, includes != 0});
  *status = std::move(result.status);
  *response_time = std::move(result.responseTime);
  *completion_time = std::move(result.completionTime);
  *throughput = std::move(result.throughput);
  *completion_time_include = std::move(result.completionTimeInclude);
  *last_update = std::move(result.lastUpdate);
  return 1;
}

int32_t CProbeSet::RunQuerySql(const std::string& data_source, const std::string& login,
                               const std::string& password, const std::string& statement,
                               const std::string& response_threshold,
                               const std::string& completion_threshold,
                               const std::string& throughput_threshold, const std::string& timeout,
                               std::string* status, std::string* response_time,
                               std::string* completion_time, std::string* throughput,
                               std::string* last_update) const {
  // The braces fill the request by position, and all eight fields are texts, so two swapped
  // arguments would still compile.
  SqlProbeResult result =
      sqlProbe.Probe({data_source, login, password, statement, response_threshold,
                      completion_threshold, throughput_threshold, timeout});
  *status = std::move(result.status);
  *response_time = std::move(result.responseTime);
  *completion_time = std::move(result.completionTime);
  *throughput = std::move(result.throughput);
  *last_update = std::move(result.lastUpdate);
  return 1;
}

// The mark is handed to the search by reference and belongs to the caller. Keeping one between
// calls lets polls look for newer events only, while a new mark of 0 searches the log whole.
std::string CProbeSet::RunNtEventLog(const std::string& server, const std::string& log_type,
                                     const std::string& source_name, const std::string& event_id,
                                     const std::string& event_type, std::string* last_update,
                                     EventLogMark& mark) {
  std::string status =
      eventLogProbe.Search(server, log_type, source_name, event_id, event_type, mark);
  *last_update = com::Date::Now().ToText();
  return status;
}

int32_t CProbeSet::RunQueryNtService(const std::string& server, const std::string& service_name,
                                     std::string* status, std::string* last_update) const {
  ServiceProbeResult result = serviceProbe.Probe(server, service_name);
  *status = std::move(result.status);
  *last_update = std::move(result.lastUpdate);
  // Zero means that the service was not found; *status and *last_update are filled in that case
  // too.
  return result.found;
}

int32_t CProbeSet::RunCpuUsage(const std::string& server, std::string* utilization,
                               std::string* last_update, CSystemUtilProxy* util) {
  // A caller may bring its own utility client; with null the set uses its own. The choice governs
  // the check and the time below, while perfProbe takes the sample in both cases.
  CSystemUtilProxy& caller = util != nullptr ? *util : systemUtil;
  // Asked anew on each call, because the answer of the client passed in may differ from the one
  // perfProbe was built with.
  if (caller.CanMeasure() == 0) return NotMeasured(caller, utilization, last_update);
  // Processor use is a rate and needs a span to measure over, here 1000 ms.
  return Hand(perfProbe.SampleCpu(server, std::chrono::milliseconds(1000)), utilization,
              last_update);
}

int32_t CProbeSet::RunMemoryUsage(const std::string& server, std::string* utilization,
                                  std::string* last_update, CSystemUtilProxy* util) {
  CSystemUtilProxy& caller = util != nullptr ? *util : systemUtil;
  if (caller.CanMeasure() == 0) return NotMeasured(caller, utilization, last_update);
  // Memory use is a level, so no interval is passed, in contrast to the processor sample.
  return Hand(perfProbe.SampleMemory(server), utilization, last_update);
}

}  // namespace engine
