// CMonitor: the Monitor class of the QXMonitor server, the one object through which
// the console reaches the engine. It runs one-shot probes on a probe set of its own and
// holds the polling engine. Used on the thread that created it; a one-shot probe blocks
// that thread up to the probe's time-out.
#ifndef QX_ENGINE_MONITOR_H_
#define QX_ENGINE_MONITOR_H_

#include "common/monitor.h"
#include "engine/probe_set.h"
#include "engine/scheduler/monitor_engine.h"
#include "platform/com/unknown.h"

namespace engine {

class CMonitor : public com::Object<CMonitor, qx::IMonitor, com::ISupportErrorInfo> {
 public:
  // Sets the host folder from the running program.
  CMonitor();

  com::HRESULT HTTPMonitor(const std::string& name, const std::string& url,
                           const std::string& timeout, const std::string& rtt,
                           const std::string& ctt, const std::string& throughput_threshold,
                           int32_t includes, int32_t delete_file_after_monitor, std::string* status,
                           std::string* rt, std::string* ct, std::string* throughput,
                           std::string* includes_completion_time, std::string* last_update_time,
                           int32_t* result) override;
  com::HRESULT Ping(const std::string& host, const std::string& timeout,
                    const std::string& response_time_threshold, std::string* status,
                    std::string* response_time, std::string* last_update_time,
                    int32_t* result) override;
  com::HRESULT PortScan(const std::string& ip_or_host, const std::string& port,
                        const std::string& timeout, const std::string& response_time_threshold,
                        std::string* status, std::string* response_time,
                        std::string* last_update_time, int32_t* result) override;
  com::HRESULT StartMonitor(int32_t alert_by_sound, int32_t* result) override;
  com::HRESULT QuerySQL(const std::string& dsn, const std::string& login, const std::string& pwd,
                        const std::string& sql, const std::string& rtt, const std::string& ctt,
                        const std::string& throughput_threshold, const std::string& timeout,
                        std::string* status, std::string* rt, std::string* ct,
                        std::string* throughput, std::string* last_update_time,
                        int32_t* result) override;
  com::HRESULT NTEventLog(const std::string& server, const std::string& log_type,
                          const std::string& source_name, const std::string& event_id,
                          const std::string& event_type, std::string* last_update_time,
                          std::string* result) override;
  com::HRESULT QueryNTService(const std::string& server, const std::string& service_name,
                              std::string* status, std::string* last_update_time,
                              int32_t* result) override;
  com::HRESULT CpuUsage(const std::string& server, std::string* utilization,
                        std::string* last_update_time, int32_t* result) override;
  com::HRESULT MemoryUsage(const std::string& server, std::string* utilization,
                           std::string* last_update_time, int32_t* result) override;
  com::HRESULT StopMonitor(int32_t* result) override;
  com::HRESULT SetOwner(window::HWND owner, int32_t* result) override;
  com::HRESULT Acked(int32_t index, int32_t* result) override;

  // S_OK for IMonitor.
  com::HRESULT InterfaceSupportsErrorInfo(const com::IID& iid) override;

 private:
  CMonitorEngine engine_;
  CProbeSet probes_;
};

}  // namespace engine

#endif  // QX_ENGINE_MONITOR_H_
