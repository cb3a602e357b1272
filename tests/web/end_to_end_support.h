// What the end-to-end tests of the web console share: the page host in the test's own
// process on a free loopback port, a browser's side of the conversation with it (session
// cookie, the pages' request-forgery token), the result rows that the monitoring engine
// reports to its owner window, and the TCP-port profile that those tests poll. Used from
// the test's main thread; the host serves from a thread of its own.
#ifndef QX_TESTS_WEB_END_TO_END_SUPPORT_H_
#define QX_TESTS_WEB_END_TO_END_SUPPORT_H_

#include <httplib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/monitor_result_row.h"
#include "data/data_test_support.h"
#include "platform/window/window.h"
#include "web/host/host_server.h"

namespace qxwebtest {

class InProcessHost {
 public:
  InProcessHost();
  ~InProcessHost();
  int port() const { return port_; }

 private:
  webhost::HostServer server_;
  int port_ = 0;
  std::thread thread_;
};

class Browser {
 public:
  explicit Browser(int port) : client_("127.0.0.1", port) {
    // Limits far above any answer's time (a first page loads the site's libraries), so
    // that a busy machine fails nothing.
    client_.set_read_timeout(300, 0);
    client_.set_write_timeout(300, 0);
  }

  // Signs in as Administrator through the sign-in page (a test failure when refused).
  void SignIn(const std::string& password);
  httplib::Result Get(const std::string& path);
  // Posts the fields form-encoded with the token of the latest page that carried one
  // (a form's field or a link's query).
  httplib::Result Post(const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& fields);

 private:
  httplib::Headers Headers() const;
  void Remember(const httplib::Response& answer);

  httplib::Client client_;
  std::string cookie_;
  std::string token_;  // of the latest page that carried one
};

// The engine's rows, as its owner window receives them.
class EngineRows {
 public:
  EngineRows() : handle_(window::CreateWindowHandle(queue_)) {}
  ~EngineRows() { window::DestroyWindowHandle(handle_); }
  window::HWND handle() const { return handle_; }

  // The next row whose status is `status`, within `limit`.
  std::optional<qx::MonitorResultRow> Next(const std::string& status,
                                           std::chrono::seconds limit = std::chrono::seconds(30));
  size_t waiting() const { return queue_->size(); }

 private:
  std::shared_ptr<window::MessageQueue> queue_ = std::make_shared<window::MessageQueue>();
  window::HWND handle_;
};

// Adds the service type "door-test" on `port` and the profile "door" of that type on
// 127.0.0.1, polled every three seconds (thresholds of five seconds); answers the
// profile's number (0, and a test failure, when it was not stored).
int32_t AddDoorProfile(const qxdata_test::InstallFolder& folder, int port);

}  // namespace qxwebtest

#endif  // QX_TESTS_WEB_END_TO_END_SUPPORT_H_
