/*
 * Runs one probe for a profile dialog and turns its answer into text. ProfileTestRunner::Start
 * moves RunProfileTest to a worker thread, which fills the shared result and then posts it to the
 * dialog; ProfileTestResultText later picks the lines that suit the type. Both choose by
 * KindOfServiceType first and tell web types from other types by the base name, so a new kind
 * needs a branch in each.
 */
#include "console/config/profile_test.h"

#include <utility>

#include "common/codes.h"
#include "console/config/profile_rules.h"
#include "console/core/data_util.h"
#include "console/core/profile_edit_record.h"
#include "console/core/server_clients.h"
#include "console/core/window_messages.h"
#include "platform/log/log.h"

namespace console {

namespace {

constexpr char kWordNoConnection[] = "NO CONNECTION";

}  // namespace

void RunProfileTest(const ProfileTestRequest& request, ProfileTestResult& result) {
  // The engine takes times as text in milliseconds: "0.5" becomes "500". The throughput passes
  // through the same scaling.
  auto ms = [](const std::string& text) { return std::to_string(Milliseconds(text)); };
  CMonitorClient monitor;
  const int kind = KindOfServiceType(request.serviceType);
  if (kind == kProfileKindSql) {
    // The time-out comes last here but first in the HTTPMonitor and Ping calls below. All of these
    // arguments are strings, so a swapped pair would still compile.
    monitor.QuerySQL(request.dataSource, request.login, request.password, request.sqlStatement,
                     ms(request.responseSec), ms(request.completionSec), ms(request.throughput),
                     ms(request.timeoutSec), &result.status, &result.responseTime,
                     &result.completionTime, &result.throughput, &result.pollTime);
  } else if (kind == kProfileKindService) {
    monitor.QueryNTService(request.server, request.serviceName, &result.status, &result.pollTime);
  } else if (kind == kProfileKindCpuMemory) {
    if (qx::EqualsNoCase(request.serviceType, qx::kServiceCpu))
      monitor.CpuUsage(request.server, &result.utilization, &result.pollTime);
    else
      monitor.MemoryUsage(request.server, &result.utilization, &result.pollTime);
    // This must follow the probe, because the verdict is drawn from the utilization the probe has
    // just written.
    result.status = UtilizationTestStatus(request.serviceType, CSystemUtilClient().IsWinNT(),
                                          result.utilization, request.utilization);
  } else if (IsWebServiceType(request.serviceType)) {
    // The request's address carries no scheme, so the type alone decides between the two.
    const std::string scheme =
        qx::EqualsNoCase(AppTypeDisplayText(request.serviceType), qx::kServiceHttps) ? "https://"
                                                                                     : "http://";
    monitor.HTTPMonitor(request.name, scheme + request.url, ms(request.timeoutSec),
                        ms(request.responseSec), ms(request.completionSec), ms(request.throughput),
                        1, 1, &result.status, &result.responseTime, &result.completionTime,
                        &result.throughput, &result.completionTimeInclude, &result.pollTime);
  } else if (ServiceTypeBaseName(request.serviceType) == "PING") {
    monitor.Ping(request.url, ms(request.timeoutSec), ms(request.responseSec), &result.status,
                 &result.responseTime, &result.pollTime);
  } else {
    monitor.PortScan(request.url, TestPortOf(request.serviceType), ms(request.timeoutSec),
                     ms(request.responseSec), &result.status, &result.responseTime,
                     &result.pollTime);
  }
}

std::string UtilizationTestStatus(const std::string& service_type, int is_nt,
                                  const std::string& utilization, const std::string& threshold) {
  if (is_nt == 0) return std::string(qx::kWordWin98Unsupport);
  // Drops the percent sign: "85%" becomes "85". The test for empty keeps size() - 1 from wrapping
  // around on an empty text.
  const std::string_view measured =
      std::string_view(utilization).substr(0, utilization.empty() ? 0 : utilization.size() - 1);
  // Strictly above: 85 against a threshold of 85 is still OK. The utilization "NULL" arrives here
  // as "NUL", which reads as 0, so with a threshold of 1 or more it goes on to the check for a
  // missing connection.
  if (TextToLong(threshold) < TextToLong(measured))
    return std::string(qx::EqualsNoCase(service_type, qx::kServiceCpu) ? qx::kWordCpuBusy
                                                                       : qx::kWordMemoryLow);
  if (qx::EqualsNoCase(utilization, qx::kWordNull)) return kWordNoConnection;
  return std::string(qx::kWordOk);
}

std::string ProfileTestResultText(const std::string& service_type,
                                  const ProfileTestResult& result) {
  switch (KindOfServiceType(service_type)) {
    case kProfileKindService:
      return "Status: " + result.status + "\n";
    case kProfileKindCpuMemory:
      return "Status: " + result.status + "\n" + "Utilization: " + result.utilization + "\n";
    default:
      break;
  }
  std::string text =
      "Status: " + result.status + "\n" + "Response Time: " + result.responseTime + "  msec\n";
  // SQL queries get the completion time but no throughput line; that one is for web types alone.
  if (IsWebServiceType(service_type) || KindOfServiceType(service_type) == kProfileKindSql)
    text += "Completion Time: " + result.completionTime + "  msec\n";
  if (IsWebServiceType(service_type)) text += "Throughput: " + result.throughput + " kbps\n";
  return text;
}

void ProfileTestRunner::Start(const ProfileTestRequest& request,
                              std::shared_ptr<ProfileTestResult> result, window::HWND target) {
  // The worker owns a copy of the request and a share of the result, so it can outlive the dialog
  // and this runner. It writes the result without a lock; the dialog should read it only once the
  // message has come.
  worker_ = qxsync::Thread("profile test", [request, result = std::move(result), target] {
    // Catching everything lets the post below run after a throw too, so the dialog is not left
    // waiting. The log line names the profile only and keeps the login and password out.
    try {
      RunProfileTest(request, *result);
    } catch (...) {
      qxlog::Error("console: the profile test of " + request.name + " failed");
    }
    // A dialog that has closed lets the post fail; the result is then freed here.
    window::PostMessage(target, WM_TEST_RESULT, 0, window::Payload::Of(result));
  });
}

void ProfileTestRunner::Leave(std::chrono::milliseconds limit) {
  // The wait is bounded so that a slow probe cannot hold up the user-interface thread beyond the
  // limit. Replacing the thread object then makes the runner let go of the worker.
  if (worker_.Running()) worker_.JoinFor(limit);
  worker_ = qxsync::Thread();
}

}  // namespace console
