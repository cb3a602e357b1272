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
  std::string serviceType;  // as listed: "http", "echo-TCP (7)", "ping ()"
  std::string url;          // a web address without its scheme, or a host
  std::string responseSec, completionSec, throughput, timeoutSec;
};

// The texts of the probe's answer.
struct ProfileTestResult {
  std::string status, responseTime, completionTime, throughput, completionTimeInclude, pollTime;
};

// Runs the probe that the type asks for, on the calling thread: the web probe for the
// web types (scheme "https://" for "https(SSL)"), ping for the ping type, else a TCP
// connect to the type's port. Times go to the engine as whole milliseconds.
void RunProfileTest(const ProfileTestRequest& request, ProfileTestResult& result);

// The text a dialog shows for a result: status and response time, for web types also
// completion time and throughput.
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
