// CProbeSet: one probe of each kind and a utility client, as one set. The Monitor
// object has a set for its one-shot calls; the engine has one that all its workers
// share (the probes keep nothing between calls but the faults they have said, so that
// each cause is said once per set). The utility client belongs to the thread that built
// the set. A probe that the engine could not make for want of its own resources (a
// descriptor, memory, a thread or helper, room) throws PollNotMade (poll_shortage.h) out of
// its Run method instead of answering.
#ifndef QX_ENGINE_PROBE_SET_H_
#define QX_ENGINE_PROBE_SET_H_

#include <cstdint>
#include <string>

#include "engine/probes/event_log_probe.h"
#include "engine/probes/net_probe.h"
#include "engine/probes/perf_counter_probe.h"
#include "engine/probes/ping_probe.h"
#include "engine/probes/port_probe.h"
#include "engine/probes/service_probe.h"
#include "engine/probes/sql_probe.h"
#include "engine/probes/temp_folder.h"
#include "engine/system_util_proxy.h"
#include "platform/log/once_per_cause.h"

namespace engine {

class CProbeSet {
 public:
  // `stop` ends running probes early (null: none); `web_use` keeps the pages of
  // one-shot tests apart from those of polls. Creates the utility object.
  explicit CProbeSet(StopSignal stop, WebProbeUse web_use = WebProbeUse::kPoll);
  CProbeSet(const CProbeSet&) = delete;
  CProbeSet& operator=(const CProbeSet&) = delete;

  // Pings a host; the texts of NetProbeResult into the out arguments. Answers 1.
  int32_t RunPing(const std::string& host, const std::string& timeout,
                  const std::string& response_threshold, std::string* status,
                  std::string* response_time, std::string* last_update) const;
  // Connects to a host's TCP port; the texts of NetProbeResult into the out arguments.
  // Answers 1.
  int32_t RunPortScan(const std::string& host, const std::string& port, const std::string& timeout,
                      const std::string& response_threshold, std::string* status,
                      std::string* response_time, std::string* last_update) const;
  // Probes a web page in the profile's temporary folder (CHttpProbe); `includes`
  // non-zero fetches its objects too; `delete_file_after_monitor` is accepted and has
  // no effect. The texts of HttpProbeResult into the out arguments. Answers 1.
  int32_t RunHttpMonitor(const std::string& name, const std::string& url,
                         const std::string& timeout, const std::string& response_threshold,
                         const std::string& completion_threshold,
                         const std::string& throughput_threshold, int32_t includes,
                         int32_t delete_file_after_monitor, std::string* status,
                         std::string* response_time, std::string* completion_time,
                         std::string* throughput, std::string* completion_time_include,
                         std::string* last_update) const;
  // Runs a statement on an ODBC data source (CSqlProbe); the texts of SqlProbeResult
  // into the out arguments. Answers 1.
  int32_t RunQuerySql(const std::string& data_source, const std::string& login,
                      const std::string& password, const std::string& statement,
                      const std::string& response_threshold,
                      const std::string& completion_threshold,
                      const std::string& throughput_threshold, const std::string& timeout,
                      std::string* status, std::string* response_time, std::string* completion_time,
                      std::string* throughput, std::string* last_update) const;

  // Searches event logs (CEventLogProbe::Search) for an event newer than `mark`. Answers
  // "ALERT", "OK" or "NO RESPONSE"; the local time at the end into `last_update`.
  std::string RunNtEventLog(const std::string& server, const std::string& log_type,
                            const std::string& source_name, const std::string& event_id,
                            const std::string& event_type, std::string* last_update,
                            EventLogMark& mark);
  // The state of a service (CServiceProbe) into the out arguments. Answers 1 when the
  // service was found, else 0.
  int32_t RunQueryNtService(const std::string& server, const std::string& service_name,
                            std::string* status, std::string* last_update) const;
  // The CPU load over 1000 ms, or the memory in use, of `server` (CPerfCounterProbe).
  // `util` is the calling thread's utility client (null: the set's own): on a host that
  // it says cannot measure, the utilization is "NULL" and the last update its time
  // text. Answers 1 when a value was measured, else 0.
  int32_t RunCpuUsage(const std::string& server, std::string* utilization, std::string* last_update,
                      CSystemUtilProxy* util = nullptr);
  int32_t RunMemoryUsage(const std::string& server, std::string* utilization,
                         std::string* last_update, CSystemUtilProxy* util = nullptr);

  CSystemUtilProxy systemUtil;
  const CSqlProbe sqlProbe;
  const CPingProbe pingProbe;
  const CPortProbe portProbe;
  const CEventLogProbe eventLogProbe;
  const CServiceProbe serviceProbe;
  const CPerfCounterProbe perfProbe;  // made last, ready when systemUtil can measure

 private:
  const StopSignal stop_;
  const WebProbeUse webUse_;
  mutable qxlog::OncePerCause webFaults_;  // of the web probes, by address
};

}  // namespace engine

#endif  // QX_ENGINE_PROBE_SET_H_
