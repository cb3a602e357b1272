// ProfileTest: the one-shot test of a profile dialog's "&Test" button. Each press starts
// one worker thread with copies of the values; the worker makes its own engine client
// (a one-shot probe never touches the running engine), runs one probe and posts
// WM_TEST_RESULT to the dialog's window handle with the shared result record as its
// payload. A dialog that has gone lets the post fail: the result is freed unseen.
//
// ProfileTestRunner belongs to the dialog (user-interface thread); the worker touches
// nothing but its copies and the shared result record.
#ifndef QX_CONSOLE_CONFIG_PROFILE_TEST_H_
#define QX_CONSOLE_CONFIG_PROFILE_TEST_H_

#include <chrono>
#include <memory>
#include <string>

#include "platform/sync/thread.h"
#include "platform/window/window.h"

namespace console {

// What a test needs, as the dialog's fields hold it (times in seconds).
struct ProfileTestRequest {
  std::string name;
  std::string serviceType;  // as listed: "http", "echo-TCP (7)", "ping ()", "Memory Usage"
  std::string url;          // a web address without its scheme, or a host
  std::string responseSec, completionSec, throughput, timeoutSec;
  std::string server;       // the computer of a Windows service or of a utilization
  std::string serviceName;  // a Windows service's display name
  std::string utilization;  // the utilization threshold in percent
  // A SQL query's data source, login, password (never written anywhere) and statement.
  std::string dataSource, login, password, sqlStatement;
};

// The texts of the probe's answer.
struct ProfileTestResult {
  std::string status, responseTime, completionTime, throughput, completionTimeInclude, pollTime;
  std::string utilization;  // "85%", or "NULL" when nothing was measured
};

// Runs the probe that the type asks for, on the calling thread: the query for "SQL
// Query"; the service's state for
// "Windows Service"; the processor or memory utilization for "CPU Utilization" and
// "Memory Usage", judged here against the threshold; the web probe for the web types
// (scheme "https://" for "https(SSL)"), ping for the ping type, else a TCP connect to
// the type's port. Times go to the engine as whole milliseconds.
void RunProfileTest(const ProfileTestRequest& request, ProfileTestResult& result);

// The status word of a utilization test: "WIN98 UNSUPPORT" when the system is no NT
// (`is_nt` 0); "CPU BUSY" or "MEMORY LOW" when the measured percent (`utilization`
// without its last character) is above the threshold's leading integer; otherwise "NO
// CONNECTION" for the utilization "NULL", else "OK".
std::string UtilizationTestStatus(const std::string& service_type, int is_nt,
                                  const std::string& utilization, const std::string& threshold);

// The text a dialog shows for a result: the status; for utilization types the
// utilization, for the others the response time, for SQL queries also the completion
// time and for web types the completion time and throughput.
std::string ProfileTestResultText(const std::string& service_type, const ProfileTestResult& result);

class ProfileTestRunner {
 public:
  ProfileTestRunner() = default;
  ProfileTestRunner(const ProfileTestRunner&) = delete;
  ProfileTestRunner& operator=(const ProfileTestRunner&) = delete;

  // Starts one worker that fills `result` and then posts WM_TEST_RESULT, carrying
  // `result`, to `target` (also when the probe failed: the texts then stay empty).
  void Start(const ProfileTestRequest& request, std::shared_ptr<ProfileTestResult> result,
             window::HWND target);
  bool Running() const { return worker_.Running(); }
  // Waits at most `limit` for a running worker, then leaves it to end by itself.
  void Leave(std::chrono::milliseconds limit);

 private:
  qxsync::Thread worker_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_PROFILE_TEST_H_
