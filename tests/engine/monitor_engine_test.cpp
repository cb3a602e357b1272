// The monitoring engine end to end: a Monitor object made by its ProgID polls the
// profiles of a copy of the shipped database (added through the data layer) against real
// peers on loopback: an HTTP server, TCP listeners, ping, SQLite through the ODBC driver,
// the stand-in service manager on a private bus, this machine's CPU and memory; alerts go
// through the real alert server to the test SMTP server and snmptrapd. A message queue
// is the owner window.
//
// The engine's temporary folder is Tmp/ beside this program, the same for every case,
// and every stop empties it: the cases run one at a time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/codes.h"
#include "common/data/class_alert_recipient.h"
#include "common/data/class_alerts.h"
#include "common/data/class_email_server.h"
#include "common/data/class_poll_rslt.h"
#include "common/data/class_service.h"
#include "common/data/service_type_classes.h"
#include "common/monitor.h"
#include "common/monitor_result_row.h"
#include "data/data_test_support.h"
#include "platform/registry/settings.h"
#include "platform/sync/event.h"
#include "platform/window/window.h"
#include "tests/alert/alert_test_support.h"
#include "tests/support/holding_vfs.h"
#include "tests/support/odbc_sources.h"
#include "tests/support/peers.h"
#include "tests/support/private_bus.h"
#include "tests/support/sql_servers.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using qxdata_test::Create;
using qxtest::WaitUntil;
using Row = qx::MonitorResultRow;
using Clock = std::chrono::steady_clock;
using std::chrono_literals::operator""s;
using std::chrono_literals::operator""ms;

constexpr char kNull[] = "NULL";

bool IsDecimal(const std::string& text) { return std::regex_match(text, std::regex(R"(\d+)")); }
bool IsLocalTime(const std::string& text) {
  return std::regex_match(text, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"));
}

// A window that receives the engine's rows, read profile by profile: the rows of each
// profile are taken in the order they came, whatever came for other profiles between.
class Owner {
 public:
  Owner() : handle_(window::CreateWindowHandle(queue_)) {}
  ~Owner() { window::DestroyWindowHandle(handle_); }
  window::HWND handle() const { return handle_; }

  // The next row of profile `name` that `match` accepts, waiting up to `timeout` in
  // all; the rows of that profile passed over are used up.
  std::optional<Row> WaitFor(const std::string& name, const std::function<bool(const Row&)>& match,
                             std::chrono::milliseconds timeout = 20s) {
    const Clock::time_point end = Clock::now() + timeout;
    std::deque<Row>& waiting = unread_[name];
    for (;;) {
      while (!waiting.empty()) {
        Row row = std::move(waiting.front());
        waiting.pop_front();
        if (match(row)) return row;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (!Receive(std::max(left, 0ms))) return std::nullopt;
    }
  }
  // The next row of profile `name` whose status is `status` (any status when empty).
  std::optional<Row> WaitFor(const std::string& name, const std::string& status = "") {
    return WaitFor(name, [&](const Row& r) { return status.empty() || r.statusWord == status; });
  }
  // Takes every row that has arrived; answers those, without waiting.
  std::vector<Row> Drain() {
    size_t first = rows.size();
    while (Receive(0ms)) {
    }
    return std::vector<Row>(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.end());
  }

  std::vector<Row> rows;  // every row received, in order
  // Whether the engine may tell that results cannot be saved, and what it told, in order.
  bool saves_expected = false;
  std::vector<qx::ResultSaveState> saves;

 private:
  // Takes one message; false when none came within `timeout`.
  bool Receive(std::chrono::milliseconds timeout) {
    std::optional<window::Message> message = queue_->Take(timeout);
    if (!message) return false;
    if (saves_expected && message->id == qx::WM_MONITOR_SAVE) {
      if (const auto* save = message->payload.As<qx::ResultSaveState>()) saves.push_back(*save);
      return true;
    }
    EXPECT_EQ(message->id, qx::WM_MONITOR_RESULT);
    if (const Row* row = message->payload.As<Row>()) {
      rows.push_back(*row);
      unread_[row->profileName].push_back(*row);
    }
    return true;
  }

  std::shared_ptr<window::MessageQueue> queue_ = std::make_shared<window::MessageQueue>();
  window::HWND handle_;
  std::map<std::string, std::deque<Row>> unread_;
};

class MonitorEngine : public ::testing::Test {
 protected:
  // Saves a profile through a data object of its own; answers its number.
  int32_t Add(int32_t type, const std::string& name, bool collect,
              const std::function<void(qx::IClassService&)>& describe, bool enabled = true) {
    auto service = Create<qx::IClassService>(qx::kProgIdClassService);
    service->put_SVRFNBR(-1);
    service->put_STRFNBR(type);
    service->put_SVNAME(name);
    service->put_SVPOLL(0);  // polled every second
    service->put_SVDATA(collect ? 1 : 0);
    service->put_SVENABLE(enabled ? 1 : 0);
    describe(*service);
    EXPECT_EQ(service->Save(), 1) << service->GetLastError();
    return Number("select SVRFNBR from SERVICE where SVNAME='" + name + "'");
  }

  // A TCP-port profile of the user service type `type_name` on `port`.
  int32_t AddPortProfile(const std::string& name, const std::string& type_name, int port,
                         bool collect = false) {
    auto types = Create<qx::IClassUserServiceType>(qx::kProgIdClassUserServiceType);
    types->put_STSERV(type_name);
    types->put_STPORT(std::to_string(port));
    types->put_STENABLE(1);
    types->Add();
    int32_t type = Number("select STRFNBR from SERVTYPE where STSERV='" + type_name + "'");
    return Add(type, name, collect, [](qx::IClassService& s) {
      s.put_URL("127.0.0.1");
      s.put_ResponseTime(5000);
      s.put_TimeOut(5000);
    });
  }

  void Alert(int32_t profile, const std::string& status, const std::string& method,
             const std::string& parameter) {
    ASSERT_EQ(alerts_->AddNew(profile, status, method, parameter), 1) << alerts_->GetLastError();
  }

  // Mail goes to `smtp`, traps to `traps`; the recipient Alice reads alice@x.org.
  void AlertPeers(const alerttest::SmtpPeer& smtp, const alerttest::TrapReceiver& traps) {
    alerttest::SetNumberSetting("SmtpPort", smtp.port);
    alerttest::SetNumberSetting("SnmpTrapPort", traps.port);
    auto settings = Create<qx::IClassEmailServer>(qx::kProgIdClassEmailServer);
    settings->put_ESRFNBR(Number("select ESRFNBR from EMAILSERVER where ESNAME='Default'"));
    settings->put_ESSEADD("127.0.0.1");
    settings->put_ESORIGIN("monitor@x.org");
    ASSERT_EQ(settings->Save(), 1) << settings->GetLastError();
    auto recipient = Create<qx::IClassAlertRecipient>(qx::kProgIdClassAlertRecipient);
    recipient->put_ARRFNBR(-1);
    recipient->put_ARNAME("Alice");
    recipient->put_AREMAIL("alice@x.org");
    recipient->put_ARENABLE(1);
    ASSERT_EQ(recipient->Save(), 1) << recipient->GetLastError();
  }

  int32_t Number(const std::string& select) const {
    return static_cast<int32_t>(folder_.Scalar(select).ToInt64());
  }

  // A Monitor object monitoring for `owner`.
  com::ComPtr<qx::IMonitor> Start(const Owner& owner) {
    com::ComPtr<qx::IMonitor> monitor;
    EXPECT_EQ(com::CreateInstance(qx::kProgIdMonitor, &monitor), com::S_OK);
    if (!monitor) return monitor;
    int32_t result = -5;
    EXPECT_EQ(monitor->SetOwner(owner.handle(), &result), com::S_OK);
    EXPECT_EQ(monitor->StartMonitor(0, &result), com::S_OK);
    EXPECT_EQ(result, 1);
    return monitor;
  }

  static int32_t Stop(qx::IMonitor& monitor) {
    int32_t result = -5;
    EXPECT_EQ(monitor.StopMonitor(&result), com::S_OK);
    return result;
  }

  static int32_t Acked(qx::IMonitor& monitor, int32_t profile) {
    int32_t result = -5;
    EXPECT_EQ(monitor.Acked(profile, &result), com::S_OK);
    return result;
  }

  // "MTRFNBR SSRFNBR PLACK" of each latest result of a profile, by metric.
  std::vector<std::string> LatestResults(int32_t profile) const {
    return qxdata_test::Rows(folder_.Open("select MTRFNBR, SSRFNBR, PLACK from POLLRSLT where "
                                          "SVRFNBR=" +
                                          std::to_string(profile) + " order by MTRFNBR"),
                             {"MTRFNBR", "SSRFNBR", "PLACK"});
  }

  qxdata_test::InstallFolder folder_;
  com::ComPtr<qx::IClassAlerts> alerts_ = Create<qx::IClassAlerts>(qx::kProgIdClassAlerts);
};

// The engine's temporary folder: Tmp/ beside the running program.
std::string TempFolder() {
  return fs::read_symlink("/proc/self/exe").parent_path().string() + "/Tmp";
}

TEST_F(MonitorEngine, PollsEveryKindAndStopsWithinTheLimits) {
  qxtest::HttpPeer web;
  qxtest::TcpListener listener;
  qxtest::PrivateBus bus;
  qxtest::ServiceManagerStandIn manager(bus, {{"alpha.service", "Alpha Daemon", "active"}});
  qxtest::ScopedEnv system_bus("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
  qxtest::OdbcSources sources;
  sources.Add("Inventory", sources.File("inventory.db"));
  const std::string host = web.base.substr(std::string("http://").size());

  auto page = [&](const std::string& path, int32_t timeout) {
    return [=](qx::IClassService& s) {
      s.put_URL(host + path);
      s.put_ResponseTime(timeout / 2);
      s.put_CompletionTime(timeout);
      s.put_Throughput(0);
      s.put_TimeOut(timeout);
    };
  };
  const int32_t shop = Add(qx::kServiceTypeHttp, "shop", true, page("/page", 10000));
  const int32_t hang = Add(qx::kServiceTypeHttp, "hang", false, page("/silent", 60000));
  const int32_t port = AddPortProfile("port", "echo-test", listener.port(), true);
  const int32_t ping_type = Number("select STRFNBR from SERVTYPE where STSERV='ping'");
  const int32_t ping = Add(ping_type, "ping", false, [](qx::IClassService& s) {
    s.put_URL("127.0.0.1");
    s.put_ResponseTime(5000);
    s.put_TimeOut(5000);
  });
  const int32_t sql = Add(qx::kServiceTypeSqlQuery, "inventory", false, [](qx::IClassService& s) {
    s.put_DSN("Inventory");
    s.put_SQL("select 1");
    s.put_ResponseTime(5000);
    s.put_CompletionTime(10000);
    s.put_Throughput(0);
    s.put_TimeOut(10000);
  });
  const int32_t daemon = Add(qx::kServiceTypeWindowsService, "daemon", true, [](auto& s) {
    s.put_ServiceServerName("127.0.0.1");
    s.put_NTServiceName("Alpha Daemon");
  });
  const int32_t cpu = Add(qx::kServiceTypeCpu, "cpu", true, [](auto& s) {
    s.put_CPUServerName("127.0.0.1");
    s.put_Utilization(100);
  });
  // A machine that overcommits may hold more memory than its commit limit: a threshold
  // that no share reaches keeps the memory profile OK.
  const int32_t memory = Add(qx::kServiceTypeMemory, "memory", false, [](auto& s) {
    s.put_MemServerName("127.0.0.1");
    s.put_Utilization(1000000);
  });
  const int32_t disk =
      Add(qx::kServiceTypeDisk, "disk", true, [](auto& s) { s.put_DiskServerName("127.0.0.1"); });
  const int32_t off_id =
      Add(qx::kServiceTypeHttp, "off", true, page("/off", 10000), /*enabled=*/false);

  Owner owner;
  com::ComPtr<qx::IMonitor> monitor = Start(owner);
  ASSERT_TRUE(monitor);

  // Each profile first shows as loaded; the disabled one as such.
  const std::map<std::string, int32_t> polled = {
      {"shop", shop},     {"port", port}, {"ping", ping},    {"inventory", sql},
      {"daemon", daemon}, {"cpu", cpu},   {"memory", memory}};
  std::map<std::string, int32_t> loaded = polled;
  loaded.insert({{"hang", hang}, {"disk", disk}});
  for (const auto& [name, id] : loaded) {
    std::optional<Row> row = owner.WaitFor(name, "MONITORING ...");
    ASSERT_TRUE(row) << name;
    EXPECT_EQ(row->profileId, id) << name;
    EXPECT_EQ(row->responseTime, kNull) << name;
  }
  std::optional<Row> off = owner.WaitFor("off", "DISABLED");
  ASSERT_TRUE(off);
  EXPECT_EQ(off->profileId, 0);
  EXPECT_EQ(off->target, host + "/off");

  // Then real results.
  const std::map<std::string, std::string> statuses = {
      {"shop", "OK"},        {"port", "OK"}, {"ping", "OK"},  {"inventory", "OK"},
      {"daemon", "RUNNING"}, {"cpu", "OK"},  {"memory", "OK"}};
  std::map<std::string, Row> results;
  for (const auto& [name, status] : statuses) {
    std::optional<Row> row =
        owner.WaitFor(name, [](const Row& r) { return r.statusWord != "MONITORING ..."; });
    ASSERT_TRUE(row) << name;
    EXPECT_EQ(row->statusWord, status) << name;
    EXPECT_EQ(row->profileId, polled.at(name)) << name;
    EXPECT_TRUE(IsLocalTime(row->lastUpdate)) << name << " " << row->lastUpdate;
    EXPECT_EQ(row->alarmFlag, 0) << name;
    results[name] = *row;
  }
  EXPECT_EQ(results["shop"].target, host + "/page") << "shown without the scheme";
  EXPECT_TRUE(IsDecimal(results["shop"].responseTime)) << results["shop"].responseTime;
  EXPECT_TRUE(IsDecimal(results["shop"].completionTime)) << results["shop"].completionTime;
  EXPECT_TRUE(IsDecimal(results["port"].responseTime)) << results["port"].responseTime;
  EXPECT_TRUE(IsDecimal(results["inventory"].responseTime));
  EXPECT_EQ(results["daemon"].target, "127.0.0.1");
  EXPECT_EQ(results["daemon"].responseTime, kNull);
  EXPECT_TRUE(std::regex_match(results["cpu"].responseTime, std::regex(R"(\d+%)")))
      << results["cpu"].responseTime;
  EXPECT_TRUE(std::regex_match(results["memory"].responseTime, std::regex(R"(\d+%)")));

  EXPECT_EQ(Acked(*monitor, off_id), 0) << "a disabled profile is not running";
  EXPECT_EQ(Acked(*monitor, daemon), 1);

  // A second poll of the web page replaces its latest results.
  ASSERT_TRUE(owner.WaitFor("shop", "OK"));
  // Metrics 1 response, 2 completion, 4 throughput; 0 "UNKNOWN" carries the status of a
  // poll that measured nothing.
  EXPECT_EQ(LatestResults(shop), (std::vector<std::string>{"1 6 0", "2 6 0", "4 6 0"}));
  EXPECT_EQ(LatestResults(port), (std::vector<std::string>{"1 6 0"}));
  EXPECT_EQ(LatestResults(daemon), (std::vector<std::string>{"0 11 0"}));
  // The poll log keeps the polls of the profiles that collect data, and only those: a
  // service's poll measures nothing to keep.
  std::set<int32_t> logged;
  for (const std::string& id :
       qxdata_test::Rows(folder_.Open("select distinct SVRFNBR from POLLLOG"), {"SVRFNBR"}))
    logged.insert(std::stoi(id));
  EXPECT_EQ(logged, (std::set<int32_t>{shop, port, cpu}));
  EXPECT_GE(folder_.Count("POLLLOG", "SVRFNBR=" + std::to_string(shop) + " and MTRFNBR=1"), 2);

  // The silent page holds its probe; the stop ends it within the limits all the same.
  ASSERT_TRUE(web.process.WaitForLine("REQUEST GET /silent"));
  ASSERT_TRUE(fs::exists(TempFolder() + "/shop"));
  owner.Drain();
  const Clock::time_point before = Clock::now();
  EXPECT_EQ(Stop(*monitor), 1);
  EXPECT_LT(Clock::now() - before, 10500ms);

  // Every row once more, reset.
  std::map<std::string, Row> last;
  for (const Row& row : owner.Drain()) last[row.profileName] = row;
  for (const auto& [name, id] : loaded) {
    ASSERT_TRUE(last.count(name)) << name;
    const Row& row = last[name];
    EXPECT_EQ(row.profileId, id) << name;
    EXPECT_EQ(row.statusWord, kNull) << name;
    for (const std::string* text :
         {&row.responseTime, &row.completionTime, &row.throughput, &row.completionTimeInclude})
      EXPECT_EQ(*text, kNull) << name;
    EXPECT_EQ(row.alarmFlag, 0) << name;
  }
  ASSERT_TRUE(last.count("off"));
  EXPECT_EQ(last["off"].statusWord, kNull);
  EXPECT_TRUE(fs::is_empty(TempFolder()));
  EXPECT_EQ(folder_.Count("POLLRSLT"), 0);

  // Started again, the engine polls again.
  int32_t result = -5;
  ASSERT_EQ(monitor->StartMonitor(0, &result), com::S_OK);
  EXPECT_EQ(result, 1);
  ASSERT_TRUE(owner.WaitFor("port", "MONITORING ..."));
  ASSERT_TRUE(owner.WaitFor("port", "OK"));
  ASSERT_TRUE(owner.WaitFor("shop", "OK"));
  // A console's one-shot test may be saving a page in Tmp/.test/ while the engine stops.
  fs::create_directories(TempFolder() + "/.test/shop");
  qxtest::WriteFile(TempFolder() + "/.test/shop/page.html", "saved");
  // A link in Tmp/ goes with the rest; what it points to stays.
  qxtest::TempDir outside;
  qxtest::WriteFile(outside.File("keep.txt"), "precious");
  fs::create_directory_symlink(outside.path(), TempFolder() + "/elsewhere");
  EXPECT_EQ(Stop(*monitor), 1);
  EXPECT_EQ(qxtest::ReadFile(TempFolder() + "/.test/shop/page.html"), "saved");
  EXPECT_EQ(qxtest::ReadFile(outside.File("keep.txt")), "precious");
  fs::remove_all(TempFolder() + "/.test");
  EXPECT_TRUE(fs::is_empty(TempFolder()));
}

// Service and event-log profiles of this machine made as the web console makes them
// (Computer Name empty), on a machine where neither the service manager nor a journal
// can be read: every poll answers "NO RESPONSE" with the empty target, and standard
// error says each cause once, whatever the number of polls and profiles that meet it.
TEST_F(MonitorEngine, EachCauseOfAnUnreadableMachineIsSaidOnce) {
  qxtest::TempDir journal;  // holds no journal file
  registry::SetSetting("EventLogDirectory", journal.path());
  qxtest::ScopedEnv no_bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + journal.File("no-bus"));
  for (const char* name : {"daemon", "cron"}) {
    Add(qx::kServiceTypeWindowsService, name, false, [&](qx::IClassService& s) {
      s.put_ServiceServerName("");
      s.put_NTServiceName(std::string(name) + " service");
    });
  }
  Add(qx::kServiceTypeEventLog, "events", false, [](qx::IClassService& s) {
    s.put_EventServerName("");
    s.put_LogType("ALL");
    s.put_SourceName("shop");
    s.put_EventID("");
    s.put_EventType("ALL");
  });

  Owner owner;
  testing::internal::CaptureStderr();
  com::ComPtr<qx::IMonitor> monitor = Start(owner);
  int polls = 0;
  for (int poll = 0; poll < 4 && monitor; ++poll) {
    for (const char* name : {"daemon", "cron", "events"}) {
      std::optional<Row> row = owner.WaitFor(name, "NO RESPONSE");
      if (!row) continue;
      EXPECT_EQ(row->target, "") << name;
      ++polls;
    }
  }
  if (monitor) {
    EXPECT_EQ(Stop(*monitor), 1);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(polls, 12);
  std::vector<std::string> warnings;
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("] warning: ");
    if (at != std::string::npos) warnings.push_back(line.substr(at + 11));
  }
  ASSERT_EQ(warnings.size(), 2u) << said;
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings[0], "event log search: no readable journal file in " + journal.path());
  EXPECT_EQ(warnings[1].rfind("services of this machine: ", 0), 0u) << warnings[1];
}

TEST_F(MonitorEngine, AlertsOnceUntilAcknowledged) {
  alerttest::SmtpPeer smtp;
  alerttest::TrapReceiver traps("public");
  AlertPeers(smtp, traps);
  qxtest::TcpListener listener;
  const int32_t door = AddPortProfile("door", "door-test", listener.port());
  Alert(door, "NO RESPONSE", "TO", "Alice");
  Alert(door, "NO RESPONSE", "SNMPTRAP", "127.0.0.1");
  // A query slower than its threshold: an alert with a measurement for the alarm log.
  qxtest::OdbcSources sources;
  sources.Add("Slow", sources.File("slow.db"));
  const int32_t slow = Add(qx::kServiceTypeSqlQuery, "slow", false, [](qx::IClassService& s) {
    s.put_DSN("Slow");
    s.put_SQL("select 1");
    s.put_ResponseTime(1);  // a connect counts 10 ms at least
    s.put_CompletionTime(10000);
    s.put_TimeOut(10000);
  });
  Alert(slow, "SLOW RESPONSE", "PROGRAM", "/bin/true");

  Owner owner;
  com::ComPtr<qx::IMonitor> monitor = Start(owner);
  ASSERT_TRUE(monitor);
  ASSERT_TRUE(owner.WaitFor("door", "OK"));

  // The door goes down: one mail and one trap.
  listener.Close();
  std::optional<Row> down = owner.WaitFor("door", "NO RESPONSE");
  ASSERT_TRUE(down);
  EXPECT_EQ(down->alarmFlag, 1);
  ASSERT_EQ(smtp.process.WaitForLine("MESSAGE"), "MESSAGE 1");
  EXPECT_EQ(smtp.Recipients(1), "alice@x.org\n");
  EXPECT_NE(smtp.Data(1).find("Status:NO RESPONSE"), std::string::npos) << smtp.Data(1);
  std::optional<std::string> trap = traps.process.WaitForLine("TRAP ");
  ASSERT_TRUE(trap);
  EXPECT_NE(trap->find("Quolvanix Alert  Service Name: door Status: NO RESPONSE"),
            std::string::npos)
      << *trap;
  // The latest results are the failed poll's alone: its status, no figure of the poll
  // before.
  EXPECT_EQ(LatestResults(door), (std::vector<std::string>{"0 3 1"}));

  // Nothing more while it is not acknowledged; the row keeps its flag.
  for (int poll = 0; poll < 2; ++poll) {
    std::optional<Row> row = owner.WaitFor("door");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->statusWord, "NO RESPONSE");
    EXPECT_EQ(row->alarmFlag, 1);
  }
  EXPECT_FALSE(smtp.process.ReadLine(0ms));
  EXPECT_FALSE(traps.process.ReadLine(0ms));

  // Acknowledged through the Monitor object: the next poll alerts again.
  EXPECT_EQ(Acked(*monitor, door), 1);
  ASSERT_EQ(smtp.process.WaitForLine("MESSAGE"), "MESSAGE 2");
  ASSERT_TRUE(traps.process.WaitForLine("TRAP "));
  ASSERT_TRUE(owner.WaitFor("door", [](const Row& r) { return r.alarmFlag == 1; }));

  // Acknowledged in the database, as the web console does: again.
  auto results = Create<qx::IClassPollRslt>(qx::kProgIdClassPollRslt);
  results->put_SVRFNBR(door);
  ASSERT_EQ(results->Ack(), 1) << results->GetLastError();
  ASSERT_EQ(smtp.process.WaitForLine("MESSAGE"), "MESSAGE 3");
  ASSERT_TRUE(traps.process.WaitForLine("TRAP "));

  // The slow query alerted once, with its two times in the alarm log.
  std::optional<Row> slow_row = owner.WaitFor("slow", "SLOW RESPONSE");
  ASSERT_TRUE(slow_row);
  EXPECT_EQ(slow_row->alarmFlag, 1);
  EXPECT_EQ(qxdata_test::Rows(folder_.Open("select MTRFNBR, SSRFNBR from ALARMLOG where SVRFNBR=" +
                                           std::to_string(slow)),
                              {"MTRFNBR", "SSRFNBR"}),
            (std::vector<std::string>{"1 1", "2 1"}));
  // A running profile that is not an alert's, and numbers of none, acknowledge nothing.
  EXPECT_EQ(Acked(*monitor, slow), 1);
  EXPECT_EQ(Acked(*monitor, 0), 0);
  EXPECT_EQ(Acked(*monitor, 99999), 0);
  EXPECT_EQ(Stop(*monitor), 1);
  EXPECT_EQ(Acked(*monitor, door), 0) << "stopped";
  // Each of the door's three alerts is in the alarm log, without a metric ("UNKNOWN", 0).
  EXPECT_EQ(qxdata_test::Rows(folder_.Open("select MTRFNBR, SSRFNBR from ALARMLOG where SVRFNBR=" +
                                           std::to_string(door)),
                              {"MTRFNBR", "SSRFNBR"}),
            (std::vector<std::string>{"0 3", "0 3", "0 3"}));
}

TEST_F(MonitorEngine, AnAlertTheDatabaseMissedIsNotRepeated) {
  alerttest::SmtpPeer smtp;
  alerttest::TrapReceiver traps("public");
  AlertPeers(smtp, traps);
  qxtest::TcpListener closed;
  closed.Close();
  const int32_t door = AddPortProfile("door", "door-test", closed.port());
  Alert(door, "NO RESPONSE", "SNMPTRAP", "127.0.0.1");
  // An acknowledged result of an earlier run, and a database that refuses to record an
  // alert as waiting.
  folder_.Execute("insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values (" +
                  std::to_string(door) + ",'2024-01-01 00:00:00',0,3,0,0)");
  folder_.Execute(
      "create trigger refuse_alarms before insert on POLLRSLT when new.PLACK=1 "
      "begin select raise(abort, 'disk full'); end");

  Owner owner;
  com::ComPtr<qx::IMonitor> monitor = Start(owner);
  ASSERT_TRUE(monitor);
  std::optional<Row> down = owner.WaitFor("door", "NO RESPONSE");
  ASSERT_TRUE(down);
  EXPECT_EQ(down->alarmFlag, 1);
  ASSERT_TRUE(traps.process.WaitForLine("TRAP "));
  for (int poll = 0; poll < 2; ++poll) {
    std::optional<Row> row = owner.WaitFor("door");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->alarmFlag, 1);
  }
  EXPECT_FALSE(traps.process.ReadLine(0ms)) << "alerted again";
  EXPECT_EQ(LatestResults(door), (std::vector<std::string>{"0 3 0"})) << "the write failed";

  // An acknowledgement still lets the next alert go out.
  EXPECT_EQ(Acked(*monitor, door), 1);
  ASSERT_TRUE(traps.process.WaitForLine("TRAP "));
  EXPECT_EQ(Stop(*monitor), 1);
}

TEST_F(MonitorEngine, AWorkerThatOutlivesTheStopChangesNothing) {
  // Alert mail to a server that never answers holds the worker in the mail exchange for
  // four seconds, longer than the stop waits; the trap goes out after it.
  qxtest::SilentServer silent_smtp;
  alerttest::TrapReceiver traps("public");
  alerttest::SetNumberSetting("SmtpTimeout", 4);
  alerttest::SmtpPeer unused_smtp;
  AlertPeers(unused_smtp, traps);
  alerttest::SetNumberSetting("SmtpPort", silent_smtp.port());
  qxtest::TcpListener listener;
  qxtest::TcpListener closed;
  closed.Close();
  const int32_t mailer = AddPortProfile("mailer", "mailer-test", closed.port());
  Alert(mailer, "NO RESPONSE", "TO", "Alice");
  Alert(mailer, "NO RESPONSE", "SNMPTRAP", "127.0.0.1");
  const int32_t clock = AddPortProfile("clock", "clock-test", listener.port());

  Owner owner;
  com::ComPtr<qx::IMonitor> monitor = Start(owner);
  ASSERT_TRUE(monitor);
  ASSERT_TRUE(owner.WaitFor("mailer", "MONITORING ..."));
  // The stop comes once the mailer's worker waits for the mail server.
  ASSERT_TRUE(silent_smtp.WaitForTaken(1, 60s)) << "no alert mail was begun";
  const Clock::time_point before = Clock::now();
  EXPECT_EQ(Stop(*monitor), 1);
  EXPECT_LT(Clock::now() - before, 10500ms);
  std::optional<Row> reset = owner.WaitFor("mailer", kNull);
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->profileId, mailer);
  EXPECT_EQ(reset->alarmFlag, 0);
  EXPECT_EQ(folder_.Count("POLLRSLT"), 0);

  // The next start does not wait for it, and it does not disturb the new run.
  folder_.Execute("update SERVICE set SVENABLE=0 where SVRFNBR=" + std::to_string(mailer));
  int32_t result = -5;
  ASSERT_EQ(monitor->StartMonitor(0, &result), com::S_OK);
  ASSERT_TRUE(owner.WaitFor("mailer", "DISABLED"));
  ASSERT_TRUE(owner.WaitFor("clock", "OK"));
  // The late worker's alert ends (its trap still goes out), then the worker.
  ASSERT_TRUE(traps.process.WaitForLine("TRAP "));
  ASSERT_TRUE(owner.WaitFor("clock", "OK"));
  ASSERT_TRUE(owner.WaitFor("clock", "OK"));
  for (const Row& row : owner.rows) {
    if (row.profileName == "mailer") {
      EXPECT_TRUE(row.statusWord == "MONITORING ..." || row.statusWord == kNull ||
                  row.statusWord == "DISABLED")
          << "posted by the late worker: " << row.statusWord;
    }
  }
  EXPECT_EQ(folder_.Count("POLLRSLT", "SVRFNBR=" + std::to_string(mailer)), 0);
  EXPECT_EQ(LatestResults(clock), (std::vector<std::string>{"1 6 0"}));
  EXPECT_EQ(Stop(*monitor), 1);
}

// Standard error into a file while the object lives, read through a descriptor opened
// beforehand (so that it can be read while no descriptor is free).
class StderrFile {
 public:
  StderrFile() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int out = ::open(dir_.File("stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    in_ = ::open(dir_.File("stderr").c_str(), O_RDONLY);
    ::dup2(out, STDERR_FILENO);
    ::close(out);
  }
  ~StderrFile() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(in_);
  }
  std::string Text() const {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::pread(in_, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
      text.append(buffer, static_cast<size_t>(n));
    return text;
  }

 private:
  qxtest::TempDir dir_;
  int saved_ = -1, in_ = -1;
};

// The host started at a low soft limit: the engine raises it to the hard one. Then every
// descriptor of the process is taken for a while: the profile's polls are not made, its
// row keeps reading OK, and standard error says why once, with a count at the stop; once
// descriptors are free it polls again.
TEST_F(MonitorEngine, APollTheEngineCannotMakeChangesNoProfile) {
  qxtest::TcpListener listener;
  const int32_t held = AddPortProfile("held", "held-test", listener.port(), /*collect=*/true);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlim_t hard = limit.rlim_max;
  limit.rlim_cur = std::min<rlim_t>(hard, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

  Owner owner;
  StderrFile said;
  com::ComPtr<qx::IMonitor> monitor = Start(owner);
  ASSERT_TRUE(monitor);
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, hard);
  ASSERT_TRUE(owner.WaitFor("held", "OK"));
  const std::string not_made =
      "a poll not made: the engine is out of descriptors (Too many open files)";
  {
    qxtest::FullDescriptorTable table;
    ASSERT_TRUE(table.full());
    EXPECT_TRUE(qxtest::WaitUntil([&] { return said.Text().find(not_made) != std::string::npos; }))
        << said.Text();
    // Held for two periods more, each poll not made.
    std::this_thread::sleep_for(2500ms);
  }
  ASSERT_TRUE(owner.WaitFor("held", "OK")) << "polled again once descriptors are free";
  EXPECT_EQ(Stop(*monitor), 1);
  owner.Drain();
  // The row shows "MONITORING ..." until the first poll and the stop's reset at the end;
  // between them it reads OK throughout, also while no poll could be made.
  std::vector<std::string> shown;
  for (const Row& row : owner.rows)
    if (row.profileName == "held") shown.push_back(row.statusWord);
  auto polled = std::find_if(shown.begin(), shown.end(),
                             [](const std::string& s) { return s != "MONITORING ..."; });
  auto reset = std::find_if(shown.rbegin(), shown.rend(), [](const std::string& s) {
                 return s != kNull;
               }).base();
  ASSERT_NE(reset, shown.end()) << "the stop reset nothing";
  ASSERT_LT(polled, reset);
  EXPECT_EQ(std::vector<std::string>(polled, reset),
            std::vector<std::string>(static_cast<size_t>(reset - polled), "OK"));
  EXPECT_EQ(folder_.Count("POLLLOG", "SVRFNBR=" + std::to_string(held) + " and SSRFNBR<>6"), 0);
  EXPECT_GT(folder_.Count("POLLLOG", "SVRFNBR=" + std::to_string(held)), 0);
  const std::string text = said.Text();
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find("not made") != std::string::npos) lines.push_back(line);
  ASSERT_FALSE(lines.empty()) << text;
  EXPECT_NE(lines[0].find("] error: " + not_made + "; such polls are tried again"),
            std::string::npos)
      << lines[0];
  // The polls not made after the first, counted and said at the stop.
  ASSERT_EQ(lines.size(), 2u) << text;
  EXPECT_TRUE(std::regex_search(
      lines[1], std::regex(R"(\] error: \d+ polls? not made in the last \d+ s: the engine is out )"
                           R"(of descriptors \(Too many open files\)$)")))
      << lines[1];
}

// This process in a pids cgroup of its own (cgroup v1), whose bound on threads a test
// sets; back in its first group at the end. Not ready where no such group can be made.
class ThreadBound {
 public:
  ThreadBound() {
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
      const size_t at = line.find(":pids:");
      if (at != std::string::npos) first_ = kRoot + line.substr(at + 6);
    }
    if (first_.empty()) {
      why_ = "no pids cgroup";
      return;
    }
    path_ = kRoot + "/qx-test-" + std::to_string(::getpid());
    if (::mkdir(path_.c_str(), 0755) != 0) {
      why_ = path_ + ": " + std::strerror(errno);
      return;
    }
    ready_ = Write(path_ + "/cgroup.procs", std::to_string(::getpid()));
    if (!ready_) why_ = "cannot move into " + path_;
  }
  ~ThreadBound() {
    if (path_.empty()) return;
    Write(first_ + "/cgroup.procs", std::to_string(::getpid()));
    ::rmdir(path_.c_str());
  }
  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }
  // Bounds the threads to `more` beyond those of this process now; "max" lifts the bound.
  bool Allow(const std::string& more) {
    std::string max = more;
    if (more != "max") {
      size_t threads = 0;
      for ([[maybe_unused]] const auto& task :
           std::filesystem::directory_iterator("/proc/self/task"))
        ++threads;
      max = std::to_string(threads + std::stoul(more));
    }
    return Write(path_ + "/pids.max", max);
  }

 private:
  static bool Write(const std::string& file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    out.flush();
    return static_cast<bool>(out);
  }
  inline static const std::string kRoot = "/sys/fs/cgroup/pids";
  std::string first_, path_, why_;
  bool ready_ = false;
};

// Profiles whose workers find no thread are not polled, which is said once, and each is
// tried again every second: once threads are free every profile is polled.
TEST_F(MonitorEngine, AWorkerThatFindsNoThreadIsTriedAgainUntilItStarts) {
  ThreadBound bound;
  if (!bound.ready()) GTEST_SKIP() << "threads cannot be bounded here: " << bound.why();
  qxtest::TcpListener listener;
  constexpr int kProfiles = 12;
  for (int i = 0; i < kProfiles; ++i)
    AddPortProfile("worker " + std::to_string(i), "workers-test", listener.port());
  Owner owner;
  StderrFile said;
  // Room for the engine's own threads and a few workers.
  ASSERT_TRUE(bound.Allow("6"));
  com::ComPtr<qx::IMonitor> monitor = Start(owner);
  ASSERT_TRUE(monitor);
  const std::string not_made = "a poll not made: the engine cannot start a thread";
  const bool short_of_threads =
      qxtest::WaitUntil([&] { return said.Text().find(not_made) != std::string::npos; });
  // Polls meanwhile: those of the workers that started.
  std::this_thread::sleep_for(2500ms);
  std::set<std::string> polled;
  for (const Row& row : owner.Drain())
    if (row.statusWord == "OK") polled.insert(row.profileName);
  ASSERT_TRUE(bound.Allow("max"));
  EXPECT_TRUE(short_of_threads) << said.Text();
  EXPECT_LT(polled.size(), static_cast<size_t>(kProfiles)) << "every worker found a thread";
  for (int i = 0; i < kProfiles; ++i)
    EXPECT_TRUE(owner.WaitFor("worker " + std::to_string(i), "OK")) << "worker " << i;
  EXPECT_EQ(Stop(*monitor), 1);
}

TEST_F(MonitorEngine, TwoMonitorsInOneProcessStopApart) {
  qxtest::TcpListener listener;
  const int32_t port = AddPortProfile("port", "echo-test", listener.port());
  // Stopping an engine that never ran posts nothing and deletes the latest results; a
  // stop that cannot delete them says so.
  folder_.Execute("insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values (" +
                  std::to_string(port) + ",'2024-01-01 00:00:00',1,6,3,0)");
  Owner idle_owner;
  com::ComPtr<qx::IMonitor> idle;
  ASSERT_EQ(com::CreateInstance(qx::kProgIdMonitor, &idle), com::S_OK);
  int32_t result = -5;
  ASSERT_EQ(idle->SetOwner(idle_owner.handle(), &result), com::S_OK);
  {
    qxtest::TempDir nowhere;
    qxtest::ScopedEnv no_servers("QUOLVANIX_REGISTRY", nowhere.File("registry"));
    EXPECT_EQ(Stop(*idle), 0) << "the results object cannot be created";
  }
  EXPECT_EQ(folder_.Count("POLLRSLT"), 1);
  EXPECT_EQ(Stop(*idle), 1);
  EXPECT_TRUE(idle_owner.Drain().empty());
  EXPECT_EQ(folder_.Count("POLLRSLT"), 0);

  Owner first_owner, second_owner;
  com::ComPtr<qx::IMonitor> first = Start(first_owner);
  com::ComPtr<qx::IMonitor> second = Start(second_owner);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first_owner.WaitFor("port", "OK"));
  ASSERT_TRUE(second_owner.WaitFor("port", "OK"));
  EXPECT_EQ(Stop(*first), 1);
  ASSERT_TRUE(first_owner.WaitFor("port", kNull));
  // The second goes on polling; the first posts nothing more.
  ASSERT_TRUE(second_owner.WaitFor("port", "OK"));
  ASSERT_TRUE(second_owner.WaitFor("port", "OK"));
  EXPECT_TRUE(first_owner.Drain().empty());
  EXPECT_EQ(Stop(*second), 1);
}

// The run's writer held in a commit, in its write into the journal, as a hung disk or a
// frozen file system holds it: the stop's wait for the writer ends at the stop's limit,
// says the polls lost and the writer's thread left behind. Meanwhile monitoring starts
// again (another Monitor object, while the first one's stop waits to delete the latest
// results): its writer opens a connection of its own, shows its rows while the held
// connection keeps the database, and stores them once the held write returns; nothing of
// the held commit is stored.
TEST_F(MonitorEngine, AStopWhileTheWritersCommitIsHeldEndsAndTheNextRunStores) {
  qxtest::TcpListener listener;
  AddPortProfile("port", "held-test", listener.port(), /*collect=*/true);
  qxtest::JournalHold hold;
  qxtest::SetWriteHook(&hold);
  hold.Hold();
  StderrFile said;
  Owner first_owner, second_owner;
  qxtest::MakeHoldingDefault(true);
  com::ComPtr<qx::IMonitor> first = Start(first_owner);
  const bool held = hold.WaitUntilHeld(60s);
  qxtest::MakeHoldingDefault(false);
  EXPECT_TRUE(held) << "no commit wrote into the journal";
  ASSERT_TRUE(first);

  auto stopped = std::async(std::launch::async, [&first] { return Stop(*first); });
  const std::string left_behind =
      "the poll writer's thread has not ended by the stop's limit (a call into the database " +
      folder_.database() + " has not returned): it is left to end by itself and stores nothing";
  // The stop's limit is 10 s.
  EXPECT_TRUE(qxtest::WaitUntil([&] { return said.Text().find(left_behind) != std::string::npos; },
                                15s, 20ms))
      << said.Text();
  EXPECT_NE(said.Text().find(" are lost: the stop came before they were written"),
            std::string::npos);
  std::optional<Row> last = first_owner.WaitFor("port", kNull);
  second_owner.saves_expected = true;
  com::ComPtr<qx::IMonitor> second = Start(second_owner);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second_owner.WaitFor("port", "OK")) << "the next run shows no row";
  hold.Release();
  EXPECT_EQ(stopped.get(), 1);
  EXPECT_TRUE(qxtest::WaitUntil([&] { return folder_.Count("POLLLOG") > 0; }))
      << "the next run stored nothing";
  EXPECT_EQ(Stop(*second), 1);
  second_owner.Drain();
  ASSERT_EQ(second_owner.saves.size(), 2u) << "told once each way";
  EXPECT_EQ(second_owner.saves[0].database, folder_.database());
  EXPECT_NE(second_owner.saves[0].why, "") << "the results cannot be saved while the held "
                                              "connection keeps the database";
  EXPECT_EQ(second_owner.saves[1].why, "") << "saved again";
  qxtest::SetWriteHook(nullptr);
  ASSERT_TRUE(last) << "the first stop posted no row";
  const std::optional<com::Date> first_run_end = com::Date::Parse(last->lastUpdate);
  ASSERT_TRUE(first_run_end);
  EXPECT_EQ(folder_.Count("POLLLOG", "PLTIME<='" + first_run_end->ToStorageText() + "'"), 0)
      << "the held commit's rows were stored";
  EXPECT_EQ(folder_.Integrity(), "ok");
}

// What the process holds: its threads, its open descriptors, and the SQL helpers it
// started that have not been reaped.
struct Holdings {
  // Descriptors but those of events (a stopped run keeps its stop signal's).
  int threads = 0, descriptors = 0, eventDescriptors = 0, helpers = 0;
};
Holdings Held() {
  Holdings held;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) {
    ++held.threads;
  }
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code unreadable;
    if (fs::read_symlink(fd.path(), unreadable) == "anon_inode:[eventfd]")
      ++held.eventDescriptors;
    else
      ++held.descriptors;
  }
  const std::string self = std::to_string(::getpid());
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string stat = qxtest::ReadFile(process.path().string() + "/stat");
    // "pid (name) state ppid ..."
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream rest(stat.substr(name_end + 1));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self && stat.find("(qxsqlhelper)") != std::string::npos) ++held.helpers;
  }
  return held;
}

// Database servers that take the connection and never answer (through a driver that
// would wait on them for ever), twenty data sources of them with two profiles each: each
// poll of their SQL profiles ends in "NO RESPONSE", and every poll tries its data source
// again. The stop keeps its limits and leaves no thread, descriptor or helper behind.
TEST_F(MonitorEngine, AnSqlServerThatNeverAnswersIsNoResponse) {
  qxtest::SilentServer silent;
  qxtest::OdbcSources sources;
  constexpr int kSources = 20;
  for (int i = 0; i < kSources; ++i) {
    sources.Add(
        "Silent " + std::to_string(i),
        qxtest::SqlServer::Source(qxtest::SqlServer::Kind::kMariaDb, "orders", silent.port()));
    for (const std::string twin : {"a", "b"}) {
      Add(qx::kServiceTypeSqlQuery, "silent " + std::to_string(i) + twin, false,
          [i](qx::IClassService& s) {
            s.put_DSN("Silent " + std::to_string(i));
            s.put_SQL("select 1");
            // Room for a new helper to load the driver on a busy machine.
            s.put_ResponseTime(3000);
            s.put_CompletionTime(3000);
            s.put_TimeOut(3000);
          });
    }
  }
  const int32_t sql = Number("select SVRFNBR from SERVICE where SVNAME='silent 0a'");

  const Holdings before = Held();
  Owner owner;
  com::ComPtr<qx::IMonitor> monitor = Start(owner);
  ASSERT_TRUE(monitor);
  ASSERT_TRUE(owner.WaitFor("silent 0a", "MONITORING ..."));
  constexpr int kPolls = 6;
  for (int poll = 0; poll < kPolls; ++poll) {
    std::optional<Row> row = owner.WaitFor("silent 0a");
    ASSERT_TRUE(row) << "poll " << poll;
    EXPECT_EQ(row->profileId, sql);
    EXPECT_EQ(row->statusWord, "NO RESPONSE");
    EXPECT_EQ(row->responseTime, kNull);
  }
  // The polls connect again and again: more connects than the profiles.
  EXPECT_TRUE(silent.WaitForTaken(3 * 2 * kSources, 60s)) << silent.taken() << " connects";
  const Clock::time_point before_stop = Clock::now();
  EXPECT_EQ(Stop(*monitor), 1);
  const auto stop_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before_stop).count();
  std::cout << "the stop with " << 2 * kSources << " hung SQL profiles took " << stop_ms << " ms"
            << std::endl;
  EXPECT_LT(stop_ms, 10500);
  ASSERT_TRUE(owner.WaitFor("silent 0a", kNull));
  // Nothing of the polls is left in this process (the server's ends of the connects go
  // with it). The stopped run, whose rows the owner still shows, keeps its stop signal's
  // descriptors (one per group of threads that polled) until the next start.
  silent.Close();
  Holdings after;
  EXPECT_TRUE(WaitUntil([&] {
    after = Held();
    return after.threads <= before.threads && after.descriptors <= before.descriptors &&
           after.eventDescriptors <=
               before.eventDescriptors + static_cast<int>(qxsync::Event::kWaitShards) &&
           after.helpers == 0;
  })) << after.threads - before.threads
      << " threads, " << after.descriptors - before.descriptors << " descriptors, "
      << after.eventDescriptors - before.eventDescriptors << " event descriptors and "
      << after.helpers << " helpers more";

  // Once the server is gone, the next test is a refusal.
  std::string status, rt, ct, throughput, update;
  int32_t result = -5;
  ASSERT_EQ(monitor->QuerySQL("Silent 0", "", "", "select 1", "1000", "1000", "0", "10000", &status,
                              &rt, &ct, &throughput, &update, &result),
            com::S_OK);
  EXPECT_EQ(status, "SQL ERROR");
}

// A database server that freezes (every process stopped) while its profile is polled:
// every poll still ends by its time-out and grace, and is shown, logged and alerted on
// ("NO COMPLETION" for a statement the freeze caught, "NO RESPONSE" for the connects
// after it), and the stop keeps its limits while the server is still stopped.
TEST_F(MonitorEngine, AnSqlServerThatFreezesIsSeenAtEachPoll) {
  using qxtest::SqlServer;
  SqlServer server(SqlServer::Kind::kMariaDb);
  ASSERT_TRUE(server.running());
  qxtest::OdbcSources sources;
  sources.Add("Frozen", server.Source("mysql"));
  sources.Add("Frozen admin", server.Source("mysql"));
  const std::string statement = "select sleep(0.2)";
  const int32_t sql = Add(qx::kServiceTypeSqlQuery, "frozen", true, [&](qx::IClassService& s) {
    s.put_DSN("Frozen");
    s.put_User(SqlServer::kDba);
    s.put_Pwd(SqlServer::kDbaPassword);
    s.put_SQL(statement);
    s.put_ResponseTime(1000);
    s.put_CompletionTime(1000);
    s.put_TimeOut(1000);
  });
  Alert(sql, "NO COMPLETION", "PROGRAM", "/bin/true");
  Alert(sql, "NO RESPONSE", "PROGRAM", "/bin/true");

  Owner owner;
  com::ComPtr<qx::IMonitor> monitor = Start(owner);
  ASSERT_TRUE(monitor);
  ASSERT_TRUE(owner.WaitFor("frozen", "OK"));
  {
    // Frozen once the profile's statement runs (or very nearly).
    qxtest::OdbcSession admin("Frozen admin", SqlServer::kDba, SqlServer::kDbaPassword);
    const std::string running = "select id from information_schema.processlist where info = '" +
                                statement + "' and id <> connection_id()";
    const Clock::time_point end = Clock::now() + 60s;
    while (admin.Value(running).empty() && Clock::now() < end) std::this_thread::sleep_for(5ms);
  }
  server.Freeze();
  owner.Drain();
  int completions = 0;
  for (int poll = 0; poll < 6; ++poll) {
    std::optional<Row> row =
        owner.WaitFor("frozen", [](const Row& r) { return r.statusWord != "OK"; });
    ASSERT_TRUE(row) << "poll " << poll << " of the stopped server was never shown";
    EXPECT_TRUE(row->statusWord == "NO COMPLETION" || row->statusWord == "NO RESPONSE")
        << row->statusWord;
    EXPECT_EQ(row->completionTime, kNull);
    EXPECT_EQ(row->alarmFlag, 1) << "no alert";
    if (row->statusWord == "NO COMPLETION") ++completions;
  }
  // The latest results follow the outage: the last poll measured nothing.
  EXPECT_EQ(LatestResults(sql), (std::vector<std::string>{"0 3 1"}));
  const Clock::time_point before = Clock::now();
  EXPECT_EQ(Stop(*monitor), 1);
  EXPECT_LT(Clock::now() - before, 10500ms);
  EXPECT_TRUE(WaitUntil([] { return Held().helpers == 0; })) << "a helper was left";
  // Each poll caught in its statement logged its response time.
  EXPECT_EQ(folder_.Count("POLLLOG", "SVRFNBR=" + std::to_string(sql) + " and SSRFNBR=4"),
            completions);
  server.Thaw();
}

}  // namespace
