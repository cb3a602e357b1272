// Fixture of the Monitor page's tests: the page in an owner that stands where the main
// view puts it (the owner's window handle takes the engine's rows and hands them to the
// page, and runs the stop), profiles saved through the console's profile client, rows
// posted to the owner's handle as the engine posts them, and readers of the grid. Main
// thread only.
#ifndef QX_TESTS_CONSOLE_MONITOR_PAGE_SUPPORT_H_
#define QX_TESTS_CONSOLE_MONITOR_PAGE_SUPPORT_H_

#include <QColor>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/monitor_result_row.h"
#include "console/core/message_window.h"
#include "console/core/monitor_page.h"
#include "console/core/monitor_stop.h"
#include "tests/console/console_test_support.h"

namespace qxconsole_test {

// The page's owner: its window handle is the engine's owner window.
class MonitorPageHost : public QWidget {
 public:
  MonitorPageHost();
  console::CProMonitor& page() { return *page_; }
  console::CMonitorStopper& stopper() { return *stopper_; }
  window::HWND handle() const { return window_.handle(); }

 protected:
  bool event(QEvent* event) override;

 private:
  console::CProMonitor* page_;
  console::MessageWindow window_{this};
  console::CMonitorStopper* stopper_;
};

class MonitorPageFixture : public ConsoleTest {
 protected:
  MonitorPageFixture();
  ~MonitorPageFixture() override;

  // Builds the owner, registers its handle with the engine and shows the page (whose
  // initialisation loads the profiles while idle).
  void ShowPage();
  MonitorPageHost& host() { return *host_; }
  console::CProMonitor& page() { return host_->page(); }
  ModalDriver& driver() { return driver_; }

  // A NET profile of the listed service type `type` ("echo-TCP (7)") on `target`, saved
  // through the console's profile client: its number.
  int32_t AddNetProfile(const std::string& name, const std::string& type, const std::string& target,
                        bool enabled = true);
  // A user-defined TCP type `name` on `port` and a profile of it on 127.0.0.1, polled
  // every second: its number.
  int32_t AddPortProfile(const std::string& name, const std::string& type_name, int port,
                         bool enabled = true);
  // A result row of profile `name`; its service type and target are those it was
  // saved with (an unknown name: `type` and 10.0.0.9).
  qx::MonitorResultRow Result(int32_t id, const std::string& name, const std::string& status,
                              const std::string& response = "NULL", const std::string& type = "",
                              int alarm = 0, const std::string& completion = "NULL",
                              const std::string& throughput = "NULL") const;
  // Posts a row to the owner's handle as the engine does.
  void Post(const qx::MonitorResultRow& row);
  // Lets every message posted so far be handled.
  void Settle();

  // "name|app|type|url|status|response|completion|throughput|alert" of each grid row.
  std::vector<std::string> Rows() const;
  // The grid row of a profile name (compared without case); 0 when none.
  int RowOf(const std::string& name) const;
  QColor StatusColour(int row) const;
  // A latest result of the profile with acknowledgement flag `ack`.
  void AddLatestResult(int32_t profile, int ack);
  // The PLACK values of the profile's latest results, joined by ",".
  std::string AckFlags(int32_t profile) const;
  int32_t Number(const std::string& select) const;

  // Set by a case that starts the engine: the fixture stops it at the end.
  bool engine_started_ = false;

 private:
  std::map<std::string, std::pair<std::string, std::string>> saved_;  // type and target
  std::unique_ptr<MonitorPageHost> host_;
};

}  // namespace qxconsole_test

#endif  // QX_TESTS_CONSOLE_MONITOR_PAGE_SUPPORT_H_
