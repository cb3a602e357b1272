// IMonitor: the monitoring engine QXMonitor (class Monitor, ProgID "QXMonitor.Monitor"):
// one-shot probes for the console's test buttons, the polling engine between
// StartMonitor and StopMonitor, the window that receives result rows, acknowledgement.
// Every method answers S_OK and gives its outcome in its last parameter (E_POINTER for
// a null out argument). Times, thresholds and time-outs are decimal texts of
// milliseconds. The object lives on the thread that created it;
// a one-shot probe blocks its caller up to the probe's time-out.
#ifndef QX_COMMON_MONITOR_H_
#define QX_COMMON_MONITOR_H_

#include <cstdint>
#include <string>

#include "platform/com/unknown.h"
#include "platform/window/window.h"

namespace qx {

inline constexpr com::CLSID kClsidMonitor = com::MakeGuid("{341291B6-5C23-4144-A781-5F5555DF93C0}");
inline constexpr com::Guid kLibidQXMonitor =
    com::MakeGuid("{8E15C41E-3316-4C27-A249-0511D4D48623}");
inline constexpr char kProgIdMonitor[] = "QXMonitor.Monitor";

class IMonitor : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{F5382E7D-E96A-4699-9F2E-4386B20A7452}");

  // Fetches a web page (with its images and embedded objects when `includes` is set).
  virtual com::HRESULT HTTPMonitor(const std::string& name, const std::string& url,
                                   const std::string& timeout, const std::string& rtt,
                                   const std::string& ctt, const std::string& throughput_threshold,
                                   int32_t includes, int32_t delete_file_after_monitor,
                                   std::string* status, std::string* rt, std::string* ct,
                                   std::string* throughput, std::string* includes_completion_time,
                                   std::string* last_update_time, int32_t* result) = 0;
  // One ICMP echo to a host; result 1.
  virtual com::HRESULT Ping(const std::string& host, const std::string& timeout,
                            const std::string& response_time_threshold, std::string* status,
                            std::string* response_time, std::string* last_update_time,
                            int32_t* result) = 0;
  // One TCP connect to a host and port; result 1.
  virtual com::HRESULT PortScan(const std::string& ip_or_host, const std::string& port,
                                const std::string& timeout,
                                const std::string& response_time_threshold, std::string* status,
                                std::string* response_time, std::string* last_update_time,
                                int32_t* result) = 0;
  // Starts polling every enabled profile; non-zero `alert_by_sound` sounds alerts.
  virtual com::HRESULT StartMonitor(int32_t alert_by_sound, int32_t* result) = 0;
  virtual com::HRESULT QuerySQL(const std::string& dsn, const std::string& login,
                                const std::string& pwd, const std::string& sql,
                                const std::string& rtt, const std::string& ctt,
                                const std::string& throughput_threshold, const std::string& timeout,
                                std::string* status, std::string* rt, std::string* ct,
                                std::string* throughput, std::string* last_update_time,
                                int32_t* result) = 0;
  // `result` is "ALERT" when one of the logs holds a matching event (each log is searched
  // whole), "NO RESPONSE" when a log could not be read, else "OK".
  virtual com::HRESULT NTEventLog(const std::string& server, const std::string& log_type,
                                  const std::string& source_name, const std::string& event_id,
                                  const std::string& event_type, std::string* last_update_time,
                                  std::string* result) = 0;
  // result 1 when the service was found, else 0 (status "NO RESPONSE").
  virtual com::HRESULT QueryNTService(const std::string& server, const std::string& service_name,
                                      std::string* status, std::string* last_update_time,
                                      int32_t* result) = 0;
  // result 1 when a sample was taken, else 0.
  virtual com::HRESULT CpuUsage(const std::string& server, std::string* utilization,
                                std::string* last_update_time, int32_t* result) = 0;
  virtual com::HRESULT MemoryUsage(const std::string& server, std::string* utilization,
                                   std::string* last_update_time, int32_t* result) = 0;
  // Stops polling and deletes the latest poll results; result 0 when that delete failed.
  virtual com::HRESULT StopMonitor(int32_t* result) = 0;
  // The window that receives result rows (WM_MONITOR_RESULT); 0 for none.
  virtual com::HRESULT SetOwner(window::HWND owner, int32_t* result) = 0;
  // Clears the alarm flag of the running profile numbered `index`; result 1 when found.
  virtual com::HRESULT Acked(int32_t index, int32_t* result) = 0;
};

}  // namespace qx

#endif  // QX_COMMON_MONITOR_H_
