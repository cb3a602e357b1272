/*
 * Turns calls on four server objects into plain C++ calls that answer a value instead of an
 * HRESULT. Each method declares locals, hands their addresses to the server in a lambda that
 * Invoke runs, and uses them only when Invoke answers true. The monitor probes add a step: Deliver
 * moves their text locals into the caller's outputs after the call. The outcome of the call and
 * the server's own result are separate things, so a 0 from a wrapper can mean a call that failed
 * or a call that ran and answered 0. The clients hold no data beyond the proxy in their base
 * class.
 */
#include "console/core/server_clients.h"

namespace console {
namespace {

// Copies each produced text into its output when the call ran, so that a call that did
// not run leaves the caller's outputs as they were.
void Deliver(bool ran, std::initializer_list<std::pair<std::string*, std::string*>> outputs) {
  // Without this return a failed probe would overwrite the caller's earlier texts with the initial
  // values of the probe's locals.
  if (!ran) return;
  // The pairs hold pointers, so copying a pair is cheap and the move reaches through it to the
  // probe's own local, whose content must not be used afterwards. A null output means that the
  // caller does not want that text; the remaining ones are still delivered.
  for (auto [out, value] : outputs)
    if (out != nullptr) *out = std::move(*value);
}

}  // namespace

// --- CSystemUtilClient ---

CSystemUtilClient::CSystemUtilClient() : ServerClient(qx::kProgIdQXSystem) {}

// An empty answer covers a missing server object, a failed call and an empty text produced by the
// server itself, so a caller that needs the encrypted text must test for it.
std::string CSystemUtilClient::QXENCRYPTRsa(const std::string& text, int insert_blanks) {
  std::string result;
  // Capturing by reference works because Invoke runs the lambda before it returns and does not
  // keep it. The other lambdas of these clients rely on the same rule; a deferred call would have
  // to copy its arguments.
  if (!Invoke("QXENCRYPTRsa",
              [&](qx::IQXSystem& s) { return s.QXENCRYPTRsa(text, insert_blanks, &result); }))
    return "";
  return result;
}

// The condition of ?: is complete before a branch is chosen, so `result` is read only after the
// server had its chance to write it. A caller cannot tell an address answered with 0 from a check
// that did not take place.
int CSystemUtilClient::CheckEmail(const std::string& address) {
  // Starting at 0 gives a defined answer even if a call succeeds without writing its result.
  int32_t result = 0;
  return Invoke("CheckEmail", [&](qx::IQXSystem& s) { return s.CheckEmail(address, &result); })
             ? result
             : 0;
}

// Answers 0 also when the call did not run, so 0 alone does not prove that the host is another
// kind of system.
int CSystemUtilClient::IsWinNT() {
  int32_t result = 0;
  return Invoke("IsWinNT", [&](qx::IQXSystem& s) { return s.IsWinNT(&result); }) ? result : 0;
}

// An empty text stands for an address that could not be obtained; test for it before showing or
// storing the answer.
std::string CSystemUtilClient::GetSelfIP() {
  std::string ip;
  return Invoke("GetSelfIP", [&](qx::IQXSystem& s) { return s.GetSelfIP(&ip); }) ? ip : "";
}

// Splits the one comma-separated text that the server answers into its names, kept in the server's
// order and neither sorted nor checked for duplicates.
std::vector<std::string> CSystemUtilClient::EnumODBCDsn() {
  std::optional<std::string> joined;
  std::vector<std::string> names;
  // Three cases give an empty list: the call did not run, it left the optional without a value, or
  // the text is empty. The value must be tested before it is dereferenced. The last test is needed
  // because the code below adds a piece even when it finds no comma, and would make one empty name
  // out of an empty text.
  if (!Invoke("EnumODBCDsn", [&](qx::IQXSystem& s) { return s.EnumODBCDsn(&joined); }) || !joined ||
      joined->empty())
    return names;
  // "," cannot stand in a data source name.
  size_t start = 0;
  // For "Sales,Stock" the comma is found at 5, substr(0, 5) gives "Sales" and start becomes 6; the
  // next search finds nothing and ends the loop.
  for (size_t end; (end = joined->find(',', start)) != std::string::npos; start = end + 1)
    names.push_back(joined->substr(start, end - start));
  // The piece after the last comma has no comma behind it, so the loop does not add it: "Stock" in
  // the example, or the whole text when there is a single name.
  names.push_back(joined->substr(start));
  return names;
}

// An empty answer is the sign of failure and not a hash, so test it before it replaces a stored
// password.
std::string CSystemUtilClient::HashPassword(const std::string& password) {
  std::string stored;
  return Invoke("HashPassword", [&](qx::IQXSystem& s) { return s.HashPassword(password, &stored); })
             ? stored
             : "";
}

// A check that could not run counts as no match: the answer is then 0, as for a wrong password,
// and the caller cannot tell the two apart.
int CSystemUtilClient::VerifyPassword(const std::string& password, const std::string& stored) {
  int32_t result = 0;
  return Invoke("VerifyPassword",
                [&](qx::IQXSystem& s) { return s.VerifyPassword(password, stored, &result); })
             ? result
             : 0;
}

// --- CAlertClient ---

CAlertClient::CAlertClient() : ServerClient(qx::kProgIdAlert) {}

// All seven arguments have the same type, so two of them swapped would still compile; keep the
// order server, from, subject, body, to, cc, bcc here and in the forwarded call.
int CAlertClient::SendEmail(const std::string& server, const std::string& from,
                            const std::string& subject, const std::string& body,
                            const std::string& to, const std::string& cc, const std::string& bcc) {
  int32_t result = 0;
  return Invoke("SendEmail",
                [&](qx::IAlert& a) {
                  return a.SendEmail(server, from, subject, body, to, cc, bcc, &result);
                })
             ? result
             : 0;
}

// The server's number is passed on as it is, not reduced to 0 or 1; only a call that did not run
// is turned into 0.
int CAlertClient::RUNProgram(const std::string& program, const std::string& parameters) {
  int32_t result = 0;
  return Invoke("RUNProgram",
                [&](qx::IAlert& a) { return a.RUNProgram(program, parameters, &result); })
             ? result
             : 0;
}

// --- CMonitorClient ---

CMonitorClient::CMonitorClient() : ServerClient(qx::kProgIdMonitor) {}

// Thresholds and the time-out travel as text and are neither parsed nor checked here. The texts
// are delivered whenever the call itself succeeded, even if `result` is 0, so a caller can still
// read the status of a probe that answered 0.
int CMonitorClient::HTTPMonitor(const std::string& name, const std::string& url,
                                const std::string& timeout, const std::string& response_threshold,
                                const std::string& completion_threshold,
                                const std::string& throughput_threshold, int include_page_objects,
                                int delete_file, std::string* status, std::string* response_time,
                                std::string* completion_time, std::string* throughput,
                                std::string* completion_time_include, std::string* poll_time) {
  std::string s, rt, ct, tp, cti, pt;
  int32_t result = 0;
  // `ran` is kept because it is needed twice, to decide on the delivery and on the return value;
  // calling Invoke again would repeat the probe.
  bool ran = Invoke("HTTPMonitor", [&](qx::IMonitor& m) {
    return m.HTTPMonitor(name, url, timeout, response_threshold, completion_threshold,
                         throughput_threshold, include_page_objects, delete_file, &s, &rt, &ct, &tp,
                         &cti, &pt, &result);
  });
  // Each output is paired by hand with the local that was passed in its place in the call above. A
  // new output needs a local, an argument and a pair here, or the caller never receives it.
  Deliver(ran, {{status, &s},
                {response_time, &rt},
                {completion_time, &ct},
                {throughput, &tp},
                {completion_time_include, &cti},
                {poll_time, &pt}});
  return ran ? result : 0;
}

// Follows the same steps as HTTPMonitor with three texts; any of the output pointers may be null.
int CMonitorClient::Ping(const std::string& host, const std::string& timeout,
                         const std::string& response_threshold, std::string* status,
                         std::string* response_time, std::string* poll_time) {
  std::string s, rt, pt;
  int32_t result = 0;
  bool ran = Invoke("Ping", [&](qx::IMonitor& m) {
    return m.Ping(host, timeout, response_threshold, &s, &rt, &pt, &result);
  });
  Deliver(ran, {{status, &s}, {response_time, &rt}, {poll_time, &pt}});
  return ran ? result : 0;
}

// The port is passed as text, like the host, and is not checked here for being a number.
int CMonitorClient::PortScan(const std::string& host, const std::string& port,
                             const std::string& timeout, const std::string& response_threshold,
                             std::string* status, std::string* response_time,
                             std::string* poll_time) {
  std::string s, rt, pt;
  int32_t result = 0;
  bool ran = Invoke("PortScan", [&](qx::IMonitor& m) {
    return m.PortScan(host, port, timeout, response_threshold, &s, &rt, &pt, &result);
  });
  Deliver(ran, {{status, &s}, {response_time, &rt}, {poll_time, &pt}});
  return ran ? result : 0;
}

// Sends eight texts of one type to the server, where the time-out comes last, after the
// thresholds, and not near the front as in the other probes that take one.
int CMonitorClient::QuerySQL(const std::string& dsn, const std::string& login,
                             const std::string& password, const std::string& sql,
                             const std::string& response_threshold,
                             const std::string& completion_threshold,
                             const std::string& throughput_threshold, const std::string& timeout,
                             std::string* status, std::string* response_time,
                             std::string* completion_time, std::string* throughput,
                             std::string* poll_time) {
  // These locals start as "NULL" and not empty, so an output that a successful call leaves
  // unwritten reaches the caller as "NULL". When the call fails, Deliver discards them and the
  // caller keeps its old texts.
  std::string s = "NULL", rt = "NULL", ct = "NULL", tp = "NULL", pt = "NULL";
  int32_t result = 0;
  bool ran = Invoke("QuerySQL", [&](qx::IMonitor& m) {
    return m.QuerySQL(dsn, login, password, sql, response_threshold, completion_threshold,
                      throughput_threshold, timeout, &s, &rt, &ct, &tp, &pt, &result);
  });
  Deliver(ran, {{status, &s},
                {response_time, &rt},
                {completion_time, &ct},
                {throughput, &tp},
                {poll_time, &pt}});
  return ran ? result : 0;
}

// The result here is a text and is returned directly; only the poll time goes through an output
// pointer.
std::string CMonitorClient::NTEventLog(const std::string& server, const std::string& log_type,
                                       const std::string& source_name, const std::string& event_id,
                                       const std::string& event_type, std::string* poll_time) {
  std::string pt, result;
  bool ran = Invoke("NTEventLog", [&](qx::IMonitor& m) {
    return m.NTEventLog(server, log_type, source_name, event_id, event_type, &pt, &result);
  });
  Deliver(ran, {{poll_time, &pt}});
  return ran ? result : "";
}

// The status text and the returned number are separate answers, and both come from the server
// unchanged.
int CMonitorClient::QueryNTService(const std::string& server, const std::string& service_name,
                                   std::string* status, std::string* poll_time) {
  std::string s, pt;
  int32_t result = 0;
  bool ran = Invoke("QueryNTService", [&](qx::IMonitor& m) {
    return m.QueryNTService(server, service_name, &s, &pt, &result);
  });
  Deliver(ran, {{status, &s}, {poll_time, &pt}});
  return ran ? result : 0;
}

// The utilization is handed on as the server's text; a caller that wants to compute with it has to
// convert it.
int CMonitorClient::CpuUsage(const std::string& server, std::string* utilization,
                             std::string* poll_time) {
  std::string u, pt;
  int32_t result = 0;
  bool ran =
      Invoke("CpuUsage", [&](qx::IMonitor& m) { return m.CpuUsage(server, &u, &pt, &result); });
  Deliver(ran, {{utilization, &u}, {poll_time, &pt}});
  return ran ? result : 0;
}

int CMonitorClient::MemoryUsage(const std::string& server, std::string* utilization,
                                std::string* poll_time) {
  std::string u, pt;
  int32_t result = 0;
  bool ran = Invoke("MemoryUsage",
                    [&](qx::IMonitor& m) { return m.MemoryUsage(server, &u, &pt, &result); });
  Deliver(ran, {{utilization, &u}, {poll_time, &pt}});
  return ran ? result : 0;
}

// Works on the object that this client's proxy holds, so the start, stop, owner and acknowledge
// calls must go through the same client to reach the same engine.
int CMonitorClient::StartMonitor(int alert_by_sound) {
  int32_t result = 0;
  return Invoke("StartMonitor",
                [&](qx::IMonitor& m) { return m.StartMonitor(alert_by_sound, &result); })
             ? result
             : 0;
}

// Invoke creates the object when there is none, so a stop sent as the first call creates an engine
// object merely to stop it.
int CMonitorClient::StopMonitor() {
  int32_t result = 0;
  return Invoke("StopMonitor", [&](qx::IMonitor& m) { return m.StopMonitor(&result); }) ? result
                                                                                        : 0;
}

// The window handle is only passed through; the client keeps no copy and does not follow the life
// of the window.
int CMonitorClient::SetOwner(window::HWND owner) {
  int32_t result = 0;
  return Invoke("SetOwner", [&](qx::IMonitor& m) { return m.SetOwner(owner, &result); }) ? result
                                                                                         : 0;
}

int CMonitorClient::Acked(int32_t profile_number) {
  int32_t result = 0;
  return Invoke("Acked", [&](qx::IMonitor& m) { return m.Acked(profile_number, &result); }) ? result
                                                                                            : 0;
}

// --- CReportClient ---

CReportClient::CReportClient() : ServerClient(qx::kProgIdReport) {}

// Charts take a window handle as their target, while the report and CSV methods take a file name
// as their first argument. The period is passed as two texts that are not checked here.
int CReportClient::QXGenListingChart(const std::string& name, int show_response,
                                     int show_completion, int show_throughput,
                                     const std::string& start, const std::string& end,
                                     window::HWND chart_window) {
  int32_t result = 0;
  return Invoke("QXGenListingChart",
                [&](qx::IReport& r) {
                  return r.QXGenListingChart(name, show_response, show_completion, show_throughput,
                                             start, end, chart_window, &result);
                })
             ? result
             : 0;
}

int CReportClient::QXGenListingReport(const std::string& html_file, const std::string& name,
                                      int show_response, int show_completion, int show_throughput,
                                      const std::string& start, const std::string& end) {
  int32_t result = 0;
  return Invoke("QXGenListingReport",
                [&](qx::IReport& r) {
                  return r.QXGenListingReport(html_file, name, show_response, show_completion,
                                              show_throughput, start, end, &result);
                })
             ? result
             : 0;
}

// The summary methods add switches for average, minimum and maximum and a grouping number to those
// of the listing. These are neighbouring ints, so a swapped pair compiles without a warning; keep
// the order equal to that of the interface.
int CReportClient::QXGenSummaryChart(const std::string& name, int show_response,
                                     int show_completion, int show_throughput, int show_average,
                                     int show_minimum, int show_maximum, int grouping,
                                     const std::string& start, const std::string& end,
                                     window::HWND chart_window) {
  int32_t result = 0;
  return Invoke("QXGenSummaryChart",
                [&](qx::IReport& r) {
                  return r.QXGenSummaryChart(name, show_response, show_completion, show_throughput,
                                             show_average, show_minimum, show_maximum, grouping,
                                             start, end, chart_window, &result);
                })
             ? result
             : 0;
}

int CReportClient::QXGenSummaryReport(const std::string& html_file, const std::string& name,
                                      int show_response, int show_completion, int show_throughput,
                                      int show_average, int show_minimum, int show_maximum,
                                      int grouping, const std::string& start,
                                      const std::string& end) {
  int32_t result = 0;
  return Invoke("QXGenSummaryReport",
                [&](qx::IReport& r) {
                  return r.QXGenSummaryReport(html_file, name, show_response, show_completion,
                                              show_throughput, show_average, show_minimum,
                                              show_maximum, grouping, start, end, &result);
                })
             ? result
             : 0;
}

// Like the other calls it creates the report object when there is none, so the event may be sent
// to an object that was made just for it.
int CReportClient::QXReportSetEvent() {
  int32_t result = 0;
  return Invoke("QXReportSetEvent", [&](qx::IReport& r) { return r.QXReportSetEvent(&result); })
             ? result
             : 0;
}

int CReportClient::QXGenListingCSV(const std::string& csv_file, const std::string& name,
                                   int show_response, int show_completion, int show_throughput,
                                   const std::string& start, const std::string& end) {
  int32_t result = 0;
  return Invoke("QXGenListingCSV",
                [&](qx::IReport& r) {
                  return r.QXGenListingCSV(csv_file, name, show_response, show_completion,
                                           show_throughput, start, end, &result);
                })
             ? result
             : 0;
}

// Takes the same arguments in the same order as QXGenSummaryReport, only with a CSV file as the
// target; a change to the switches belongs in both.
int CReportClient::QXGenSummaryCSV(const std::string& csv_file, const std::string& name,
                                   int show_response, int show_completion, int show_throughput,
                                   int show_average, int show_minimum, int show_maximum,
                                   int grouping, const std::string& start, const std::string& end) {
  int32_t result = 0;
  return Invoke("QXGenSummaryCSV",
                [&](qx::IReport& r) {
                  return r.QXGenSummaryCSV(csv_file, name, show_response, show_completion,
                                           show_throughput, show_average, show_minimum,
                                           show_maximum, grouping, start, end, &result);
                })
             ? result
             : 0;
}

}  // namespace console
