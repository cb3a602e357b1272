// The console's clients of the non-data servers (ServerClient pattern): the utility
// server (CSystemUtilClient), the alert server (CAlertClient), the engine
// (CMonitorClient) and the report generator (CReportClient). None shows anything: a
// server that cannot be created, or a call that fails, makes a wrapper answer 0 or an
// empty text and leave its outputs as they were; the next call tries to create the
// object again. One object of each class per thread that calls the server; the
// user-interface thread's are in ConsoleGlobals, the engine's one Monitor object lives
// on the EngineThread.
#ifndef QX_CONSOLE_CORE_SERVER_CLIENTS_H_
#define QX_CONSOLE_CORE_SERVER_CLIENTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/alert.h"
#include "common/monitor.h"
#include "common/qx_system.h"
#include "common/report.h"
#include "console/core/server_client.h"
#include "platform/window/window.h"

namespace console {

class CSystemUtilClient : public ServerClient<qx::IQXSystem> {
 public:
  CSystemUtilClient();
  int EnsureSystemUtilClient() { return Ensure(); }

  std::string QXENCRYPTRsa(const std::string& text, int insert_blanks);
  int CheckEmail(const std::string& address);
  int IsWinNT();
  std::string GetSelfIP();
  // The host's ODBC data source names, each cut to 29 bytes; none without an ODBC
  // environment.
  std::vector<std::string> EnumODBCDsn();
  // Stored passwords: the salted hash of `password` (empty when it cannot be made), and
  // 1 when `password` matches `stored`, else 0.
  std::string HashPassword(const std::string& password);
  int VerifyPassword(const std::string& password, const std::string& stored);
};

class CAlertClient : public ServerClient<qx::IAlert> {
 public:
  CAlertClient();
  int EnsureAlertClient() { return Ensure(); }

  int SendEmail(const std::string& server, const std::string& from, const std::string& subject,
                const std::string& body, const std::string& to, const std::string& cc,
                const std::string& bcc);
  int RUNProgram(const std::string& program, const std::string& parameters);
};

// Each probe blocks its caller up to the probe's time-out: call them on a worker thread
// with a client of its own. StartMonitor, StopMonitor, SetOwner and Acked belong to the
// console's one engine object, on the EngineThread.
class CMonitorClient : public ServerClient<qx::IMonitor> {
 public:
  CMonitorClient();
  int EnsureMonitorClient() { return Ensure(); }

  int HTTPMonitor(const std::string& name, const std::string& url, const std::string& timeout,
                  const std::string& response_threshold, const std::string& completion_threshold,
                  const std::string& throughput_threshold, int include_page_objects,
                  int delete_file, std::string* status, std::string* response_time,
                  std::string* completion_time, std::string* throughput,
                  std::string* completion_time_include, std::string* poll_time);
  int Ping(const std::string& host, const std::string& timeout,
           const std::string& response_threshold, std::string* status, std::string* response_time,
           std::string* poll_time);
  int PortScan(const std::string& host, const std::string& port, const std::string& timeout,
               const std::string& response_threshold, std::string* status,
               std::string* response_time, std::string* poll_time);
  int QuerySQL(const std::string& dsn, const std::string& login, const std::string& password,
               const std::string& sql, const std::string& response_threshold,
               const std::string& completion_threshold, const std::string& throughput_threshold,
               const std::string& timeout, std::string* status, std::string* response_time,
               std::string* completion_time, std::string* throughput, std::string* poll_time);
  // The probe's result text ("ALERT", "OK", ...), empty when it did not run.
  std::string NTEventLog(const std::string& server, const std::string& log_type,
                         const std::string& source_name, const std::string& event_id,
                         const std::string& event_type, std::string* poll_time);
  int QueryNTService(const std::string& server, const std::string& service_name,
                     std::string* status, std::string* poll_time);
  int CpuUsage(const std::string& server, std::string* utilization, std::string* poll_time);
  int MemoryUsage(const std::string& server, std::string* utilization, std::string* poll_time);
  int StartMonitor(int alert_by_sound);
  int StopMonitor();
  int SetOwner(window::HWND owner);
  int Acked(int32_t profile_number);
};

class CReportClient : public ServerClient<qx::IReport> {
 public:
  CReportClient();
  int EnsureReportClient() { return Ensure(); }

  int QXGenListingChart(const std::string& name, int show_response, int show_completion,
                        int show_throughput, const std::string& start, const std::string& end,
                        window::HWND chart_window);
  int QXGenListingReport(const std::string& html_file, const std::string& name, int show_response,
                         int show_completion, int show_throughput, const std::string& start,
                         const std::string& end);
  int QXGenSummaryChart(const std::string& name, int show_response, int show_completion,
                        int show_throughput, int show_average, int show_minimum, int show_maximum,
                        int grouping, const std::string& start, const std::string& end,
                        window::HWND chart_window);
  int QXGenSummaryReport(const std::string& html_file, const std::string& name, int show_response,
                         int show_completion, int show_throughput, int show_average,
                         int show_minimum, int show_maximum, int grouping, const std::string& start,
                         const std::string& end);
  int QXReportSetEvent();
  int QXGenListingCSV(const std::string& csv_file, const std::string& name, int show_response,
                      int show_completion, int show_throughput, const std::string& start,
                      const std::string& end);
  int QXGenSummaryCSV(const std::string& csv_file, const std::string& name, int show_response,
                      int show_completion, int show_throughput, int show_average, int show_minimum,
                      int show_maximum, int grouping, const std::string& start,
                      const std::string& end);
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_SERVER_CLIENTS_H_
