// The Monitor page under the engine's load: N TCP-port profiles (period 1 s) against a
// loopback listener, monitoring started with the page's Start button, offscreen, for a
// while. Prints the rows the engine posted and the page handled per second and the queue
// left at the end, the event loop's stall (lateness of a 10 ms timer), the time of
// LoadProfiles, of a header sort with every row and 10% of them holding ACK buttons and
// of the stop, the page's memory, and how long the user-interface thread's own writes
// (an acknowledgement, a system-log entry) take while the engine writes.
//
// Each run has an install folder of its own with a copy of the shipped database. A message
// box the page shows (a profile read that fails) is printed and closed.
//
// Usage: monitor_page_bench [seconds] [profiles]   (default 60 5000)
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "common/codes.h"
#include "common/monitor_result_row.h"
#include "console/core/console_globals.h"
#include "console/core/message_window.h"
#include "console/core/monitor_page.h"
#include "console/core/monitor_stop.h"
#include "console/core/window_messages.h"
#include "platform/registry/settings.h"
#include "platform/window/window.h"

namespace {

using qxbench::Fail;
using qxbench::Ms;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5))];
}

// Writes `count` TCP-port profiles on `port` into the database file in one transaction.
void AddProfiles(const std::string& database, int count, int port) {
  sqlite3* db = nullptr;
  if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) Fail("cannot open " + database);
  auto exec = [db](const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
      Fail(sql + ": " + (error != nullptr ? error : "?"));
  };
  exec("begin");
  exec("insert into SERVTYPE (STRFNBR,STCLASS,STPORT,STSERV,STENABLE) values (100001,'U','" +
       std::to_string(port) + "','benchport',1)");
  for (int i = 0; i < count; ++i) {
    const std::string id = std::to_string(i + 1);
    exec("insert into SERVICE (SVRFNBR,STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values (" + id +
         ",100001,'p" + std::to_string(i) + "',1000,1,1)");
    exec("insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) values (" + id + ",1,'127.0.0.1')");
    exec("insert into SERVMETR (SVRFNBR,MDRFNBR,SMVAL) values (" + id + ",1,5000)");
    exec("insert into SERVMETR (SVRFNBR,MDRFNBR,SMVAL) values (" + id + ",2,5000)");
  }
  exec("commit");
  sqlite3_close(db);
}

size_t HeapInUse() { return mallinfo2().uordblks; }

// The page in the owner that the engine posts to; counts the rows it hands on.
class Host : public QWidget {
 public:
  Host()
      : page_(new console::CProMonitor(this)),
        stopper_(new console::CMonitorStopper(this, *page_, window_.handle())) {
    (new QVBoxLayout(this))->addWidget(page_);
    resize(790, 560);
    QObject::connect(page_, &console::CProMonitor::StopMonitorRequested, stopper_,
                     &console::CMonitorStopper::OnStopMonitor, Qt::QueuedConnection);
  }
  console::CProMonitor& page() { return *page_; }
  window::HWND handle() const { return window_.handle(); }
  std::atomic<long> handled{0};

 protected:
  bool event(QEvent* event) override {
    if (console::MessageEvent::Of(event, console::WM_MONITOR_RESULT) != nullptr) {
      QCoreApplication::sendEvent(page_, event);  // as the view hands rows on
      ++handled;
      return true;
    }
    if (console::MessageEvent::Of(event, console::WM_MONITOR_STOPPED) != nullptr) {
      stopper_->OnMonitorStopped();
      return true;
    }
    return QWidget::event(event);
  }

 private:
  console::CProMonitor* page_;
  console::MessageWindow window_{this};
  console::CMonitorStopper* stopper_;
};

// The engine's owner: counts each row and hands it to the page's owner.
class CountingSink : public window::MessageSink {
 public:
  explicit CountingSink(window::HWND target) : target_(target) {}
  void Post(window::Message message) override {
    ++posted;
    window::PostMessage(target_, message.id, message.wparam, std::move(message.payload));
  }
  intptr_t Send(uint32_t, uintptr_t, intptr_t) override { return 0; }
  std::atomic<long> posted{0};

 private:
  window::HWND target_;
};

// Prints the text of each message box the page shows (a profile read that fails) and
// closes it, as nobody is there to: a timer of the user-interface thread, which also runs
// in the box's own loop.
class BoxCloser {
 public:
  BoxCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        std::printf("  the page says: %s\n", box->text().toStdString().c_str());
        std::fflush(stdout);
        box->reject();
      }
    });
    timer_.start(100);
  }

 private:
  QTimer timer_;
};

// Runs the event loop until `done` holds.
void Wait(const std::function<bool()>& done) {
  QTimer tick;
  tick.start(20);
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void Run(int seconds, int count) {
  const fs::path folder =
      fs::temp_directory_path() / ("monitor_page_bench." + std::to_string(getpid()));
  fs::create_directories(folder / "Tmp");
  fs::copy_file(QX_SHIPPED_DATABASE, folder / "Quolvanix.mdb",
                fs::copy_options::overwrite_existing);
  const std::string registry = (folder / "registry").string();
  fs::copy_file(std::string(QX_BENCH_BUILD_DIR) + "/registry", registry);
  ::setenv("QUOLVANIX_REGISTRY", registry.c_str(), 1);
  registry::SetSetting("Path", folder.string() + "/");
  qxbench::TcpAnswerer listener;
  AddProfiles((folder / "Quolvanix.mdb").string(), count, listener.port());

  console::ConsoleGlobals globals;
  console::State().g_InstallFolder = folder.string() + "/";
  const size_t heap_before = HeapInUse();
  Host host;
  host.show();
  auto sink = std::make_shared<CountingSink>(host.handle());
  const window::HWND owner = window::CreateWindowHandle(sink);
  bool owned = false;
  globals.engine.SetOwner(owner, &host, [&](int) { owned = true; });
  Wait([&] { return owned; });

  // The rows from the database.
  Clock::time_point t = Clock::now();
  host.page().OnInitDialog();
  const double load_ms = Ms(Clock::now() - t);
  console::CGridCtrl& grid = *host.page().grid();
  if (grid.GetRowCount() != count + 1)
    Fail("the page shows " + std::to_string(grid.GetRowCount() - 1) + " profiles after " +
         std::to_string(static_cast<long>(load_ms)) + " ms of LoadProfiles");

  // Every row with a result, every tenth with an alert, then sorts by a header click.
  console::State().g_Monitoring = 1;
  for (int i = 0; i < count; ++i) {
    qx::MonitorResultRow row;
    row.profileId = i + 1;
    row.serviceType = "benchport";
    row.profileName = "p" + std::to_string(i);
    row.target = "127.0.0.1";
    row.responseTime = std::to_string(i % 97);
    row.statusWord = i % 10 == 0 ? "NO RESPONSE" : "OK";
    row.alarmFlag = i % 10 == 0 ? 1 : 0;
    host.page().OnMonitorResult(row);
  }
  console::State().g_Monitoring = 0;
  QCoreApplication::processEvents();
  const double heap_mb = static_cast<double>(HeapInUse() - heap_before) / (1 << 20);
  std::vector<double> sort_ms;
  for (int column :
       {console::CProMonitor::kColumnResponseTime, console::CProMonitor::kColumnResponseTime,
        console::CProMonitor::kColumnProfile}) {
    t = Clock::now();
    grid.SortOnHeaderClick(column);
    QCoreApplication::processEvents();
    sort_ms.push_back(Ms(Clock::now() - t));
  }
  int buttons = 0;
  for (int row = 1; row < grid.GetRowCount(); ++row)
    buttons += grid.CellButton(row, console::CProMonitor::kColumnAlert) != nullptr;
  host.page().LoadProfiles();  // back to the rows of the database, without buttons

  // Monitoring from the page's button, with a 10 ms timer watching the loop.
  std::vector<double> stall_ms;
  QElapsedTimer since;
  bool watching = false;
  QTimer watch;
  watch.setTimerType(Qt::PreciseTimer);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (watching)
      stall_ms.push_back(std::max(0.0, static_cast<double>(since.nsecsElapsed()) / 1e6 - 10));
    since.restart();
  });
  since.start();
  watch.start(10);

  QPushButton* button = host.page().startStopButton();
  t = Clock::now();
  button->click();
  Wait([&] { return button->text() == "&Stop Monitor"; });
  const double start_ms = Ms(Clock::now() - t);
  // Until every profile has a result of its own.
  Wait([&] { return sink->posted.load() >= 2L * count; });

  // The measured window; every 2 s the user-interface thread writes as the page does.
  std::vector<double> ack_ms, log_ms;
  console::CPollRsltClient results;
  const long posted_before = sink->posted, handled_before = host.handled;
  watching = true;
  const Clock::time_point from = Clock::now();
  QTimer writes;
  QObject::connect(&writes, &QTimer::timeout, [&] {
    Clock::time_point w = Clock::now();
    results.AckPollResult(1 + static_cast<int>(ack_ms.size()) % count);
    ack_ms.push_back(Ms(Clock::now() - w));
    w = Clock::now();
    globals.system_log.LogSystemEvent("Monitor page bench");
    log_ms.push_back(Ms(Clock::now() - w));
  });
  writes.start(2000);
  Wait([&] { return Clock::now() - from >= std::chrono::seconds(seconds); });
  writes.stop();
  watching = false;
  const double window_s = std::chrono::duration<double>(Clock::now() - from).count();
  const long posted = sink->posted - posted_before, handled = host.handled - handled_before;
  const long queue = sink->posted - host.handled;

  t = Clock::now();
  button->click();
  Wait([&] { return button->text() == "&Start Monitor"; });
  const double stop_s = Ms(Clock::now() - t) / 1000;
  window::DestroyWindowHandle(owner);

  std::printf("\nMonitor page, %d TCP-port profiles (period 1 s), %.0f s measured\n", count,
              window_s);
  std::printf("  rows posted / handled   %8.1f / %.1f per s; queue left at the end %ld rows\n",
              posted / window_s, handled / window_s, queue);
  std::printf("  loop stall (10 ms timer) p50 %.2f  p99 %.2f  max %.2f ms  (%zu ticks)\n",
              Percentile(stall_ms, 0.5), Percentile(stall_ms, 0.99), Percentile(stall_ms, 1.0),
              stall_ms.size());
  std::printf("  LoadProfiles            %8.1f ms\n", load_ms);
  std::printf("  header sort, %d rows, %d ACK buttons: %.1f / %.1f / %.1f ms\n", count, buttons,
              sort_ms[0], sort_ms[1], sort_ms[2]);
  std::printf("  start (button to answer) %7.1f ms\n", start_ms);
  std::printf("  stop (button to done)   %8.2f s\n", stop_s);
  std::printf("  page heap               %8.1f MB  (%.0f bytes per row)\n", heap_mb,
              heap_mb * (1 << 20) / count);
  std::printf(
      "  ACK write while polling p50 %.1f  max %.1f ms;  system log p50 %.1f  max %.1f ms\n",
      Percentile(ack_ms, 0.5), Percentile(ack_ms, 1.0), Percentile(log_ms, 0.5),
      Percentile(log_ms, 1.0));
  std::fflush(stdout);
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  BoxCloser closer;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const int count = argc > 2 ? std::atoi(argv[2]) : 5000;
  if (seconds < 1 || count < 1) Fail("usage: monitor_page_bench [seconds] [profiles]");
  Run(seconds, count);
  return 0;
}
