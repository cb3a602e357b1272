// The SQL probe against the SQLite ODBC driver, with data sources of the test's own
// (OdbcSources): statements that work and fail, missing and
// tricky data source names, the time-out and the stop, and the Monitor object's QuerySQL.
#include "engine/probes/sql_probe.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/codes.h"
#include "common/monitor.h"
#include "engine/probes/sql_probe_late_statement.h"
#include "platform/com/class_registry.h"
#include "platform/sync/event.h"
#include "tests/support/odbc_sources.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qxtest::WaitUntil;

const std::string kNull(qx::kWordNull);

bool IsDecimal(const std::string& text) { return std::regex_match(text, std::regex(R"(\d+)")); }
bool IsLocalTime(const std::string& text) {
  return std::regex_match(text, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"));
}

// Runs for ever unless cancelled.
constexpr char kEndless[] =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";

// A time-out short enough to keep the cases quick and long enough for a connect of the
// SQLite driver to end within it on a machine whose cores are all busy: the cases mean a
// statement, not a connect, to meet it.
constexpr char kShortTimeOut[] = "2000";

class SqlProbeTest : public ::testing::Test {
 protected:
  SqlProbeTest() {
    sources_.Add("Inventory", good_db_);
    // The process's first connect loads the driver, which on a busy machine may take
    // longer than the short time-outs of the cases: it is made here, with time to spare,
    // so that their connects race nothing but the driver's own work.
    EXPECT_EQ(Probe("Inventory", "select 1", "60000").status, "OK");
  }

  SqlProbeResult Probe(const std::string& source, const std::string& statement,
                       const std::string& timeout = "10000", StopSignal stop = nullptr,
                       const std::string& login = "admin", const std::string& password = "pw") {
    CSqlProbe probe(std::move(stop), steps_);
    SqlProbeResult result =
        probe.Probe({source, login, password, statement, "5000", "5000", "100", timeout});
    EXPECT_EQ(result.throughput, kNull);
    EXPECT_TRUE(IsLocalTime(result.lastUpdate)) << result.lastUpdate;
    return result;
  }

  SqlProbeSteps steps_;  // those of every probe the test runs
  qxtest::OdbcSources sources_;
  std::string good_db_ = sources_.File("inventory.db");
  std::string other_db_ = sources_.File("other.db");
};

TEST_F(SqlProbeTest, AStatementThatWorksIsJudgedOnBothTimes) {
  SqlProbeResult result = Probe("Inventory", "create table stock (item text)");
  EXPECT_EQ(result.status, "OK");
  ASSERT_TRUE(IsDecimal(result.responseTime)) << result.responseTime;
  ASSERT_TRUE(IsDecimal(result.completionTime)) << result.completionTime;
  // A connect within 10 ms counts at least 10 ms; the exchange at least 10 ms more.
  EXPECT_GE(std::stoi(result.responseTime), 10);
  EXPECT_GE(std::stoi(result.completionTime), std::stoi(result.responseTime) + 10);
  // The statement ran on the data source's database.
  EXPECT_EQ(Probe("Inventory", "select item from stock").status, "OK");
}

TEST_F(SqlProbeTest, FailuresEndInStatusWords) {
  struct Case {
    std::string source, statement, status;
    bool response;
  } cases[] = {
      {"Inventory", "selec 1", "SQL ERROR", true},
      {"Inventory", "select * from no_such_table", "SQL ERROR", true},
      {"Nowhere", "select 1", "SQL ERROR", false},
      {"", "select 1", "SQL ERROR", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + ": " + c.statement);
    SqlProbeResult result = Probe(c.source, c.statement);
    EXPECT_EQ(result.status, c.status);
    if (c.response) {
      EXPECT_TRUE(IsDecimal(result.responseTime)) << result.responseTime;
    } else {
      EXPECT_EQ(result.responseTime, kNull);
    }
    EXPECT_EQ(result.completionTime, kNull);
  }
}

TEST_F(SqlProbeTest, ASemicolonInANameOrPasswordAddsNoConnectionAttribute) {
  const std::string attribute = ";Database=" + other_db_;
  EXPECT_EQ(Probe("Inventory" + attribute, "create table t (a)").status, "SQL ERROR");
  EXPECT_EQ(Probe("Inventory", "create table marker (a)", "10000", nullptr, "admin" + attribute,
                  "pw" + attribute + "}")
                .status,
            "OK");
  EXPECT_FALSE(fs::exists(other_db_));
  EXPECT_EQ(Probe("Inventory", "select * from marker").status, "OK");
}

TEST_F(SqlProbeTest, TheTimeOutCutsALongStatementShort) {
  SqlProbeResult result = Probe("Inventory", kEndless, kShortTimeOut);
  EXPECT_EQ(result.status, "NO COMPLETION");
  EXPECT_TRUE(IsDecimal(result.responseTime)) << result.responseTime;
  EXPECT_EQ(result.completionTime, kNull);
}

TEST_F(SqlProbeTest, TheStopCancelsAStatement) {
  auto stop = std::make_shared<qxsync::Event>(true, true);
  SqlProbeResult result = Probe("Inventory", kEndless, "600000", stop);
  EXPECT_EQ(result.status, "NO COMPLETION");
  EXPECT_EQ(result.completionTime, kNull);
}

// A connect of the SQLite ODBC driver ends at once: a step that lets the time-out pass
// after it stands in for a slow data source. (A connect still under way at the time-out
// is left there, without a response time.)
TEST_F(SqlProbeTest, AConnectThatEndsAfterTheTimeOutRunsNoStatement) {
  steps_.connected = [] { std::this_thread::sleep_for(1010ms); };
  SqlProbeResult result = Probe("Inventory", "create table late (a)", "1000");
  EXPECT_EQ(result.status, "NO RESPONSE");
  ASSERT_TRUE(IsDecimal(result.responseTime)) << result.responseTime;
  EXPECT_GT(std::stoi(result.responseTime), 1000);
  EXPECT_EQ(result.completionTime, kNull);
  steps_ = {};
  EXPECT_EQ(Probe("Inventory", "select * from late").status, "SQL ERROR") << "the statement ran";
}

// The ways a statement may start after its watch's first cancel.
struct LateCase {
  std::string what, timeout;
  StopSignal stop;
  std::function<void()> act;
};
std::vector<LateCase> LateCases(const std::shared_ptr<qxsync::Event>& stop) {
  return {
      {"after its deadline, nothing to stop it", kShortTimeOut, nullptr, [] {}},
      {"after its deadline, the stop not set", kShortTimeOut, stop, [] {}},
      {"after the stop", "600000", stop, [stop] { stop->Set(); }},
  };
}

TEST_F(SqlProbeTest, AStatementThatStartsAfterItsCancelIsCancelledAgain) {
  for (const LateCase& c : LateCases(std::make_shared<qxsync::Event>(true, false))) {
    SCOPED_TRACE(c.what);
    LateStatement late(c.act);
    steps_ = late.steps();
    SqlProbeResult result = Probe("Inventory", kEndless, c.timeout, c.stop);
    EXPECT_EQ(result.status, "NO COMPLETION");
    EXPECT_TRUE(IsDecimal(result.responseTime)) << result.responseTime;
    EXPECT_EQ(result.completionTime, kNull);
    // The first cancel came before the statement ran; a later one ends it (which the
    // probe may have left to it).
    EXPECT_TRUE(WaitUntil([&late] { return late.cancels() >= 2; }));
    // Nothing of it runs on when `late` goes.
    EXPECT_TRUE(WaitUntil([] { return SqlCallsLeftInDrivers() == 0; }));
  }
}

// A cancel that came before the statement reached nothing: the statement's own failure
// is an error of the statement. The watch is held in that cancel, as no later one may
// come before the probe has read the statement's diagnostic (a cancel clears it).
TEST_F(SqlProbeTest, AStatementThatFailsOnItsOwnAfterACancelIsAnSqlError) {
  for (const LateCase& c : LateCases(std::make_shared<qxsync::Event>(true, false))) {
    for (const std::string statement : {"selec 1", "select * from no_such_table"}) {
      SCOPED_TRACE(c.what + ": " + statement);
      LateStatement late(c.act, true);
      steps_ = late.steps();
      SqlProbeResult result = Probe("Inventory", statement, c.timeout, c.stop);
      late.Release();
      EXPECT_EQ(result.status, "SQL ERROR");
      EXPECT_TRUE(IsDecimal(result.responseTime)) << result.responseTime;
      EXPECT_EQ(result.completionTime, kNull);
    }
  }
}

// The SQLite ODBC driver's cancel returns at once: a watch held in its step after the
// cancel stands in for a cancel that hangs in the driver (a driver that cancels over a
// new connection to a stalled server).
TEST_F(SqlProbeTest, AStatementThatEndsIsJudgedWhileItsCancelHangs) {
  int tables = 0;
  for (const LateCase& c : LateCases(std::make_shared<qxsync::Event>(true, false))) {
    SCOPED_TRACE(c.what);
    const std::string table = "held" + std::to_string(++tables);
    LateStatement late(c.act, true);
    steps_ = late.steps();
    SqlProbeResult result = Probe("Inventory", "create table " + table + " (a)", c.timeout, c.stop);
    late.Release();
    // Judged on its times: done after its time-out, or well within it after the stop.
    EXPECT_EQ(result.status, c.timeout == kShortTimeOut ? "NO COMPLETION" : "OK");
    EXPECT_TRUE(IsDecimal(result.responseTime)) << result.responseTime;
    EXPECT_TRUE(IsDecimal(result.completionTime)) << result.completionTime;
    steps_ = {};
    EXPECT_EQ(Probe("Inventory", "select * from " + table).status, "OK");
  }
}

// An exception between the watch's start and its end (here from a step) leaves no
// thread running: the probe answers and the next one runs.
TEST_F(SqlProbeTest, AnExceptionWhileTheStatementIsWatchedEndsTheWatch) {
  steps_.beforeStatement = [] { throw std::runtime_error("no statement today"); };
  SqlProbeResult result = Probe("Inventory", kEndless, "600000");
  EXPECT_EQ(result.status, "NO RESPONSE");
  EXPECT_EQ(result.completionTime, kNull);
  steps_ = {};
  EXPECT_EQ(Probe("Inventory", "select 1").status, "OK");
}

// A data source on a database whose writer holds its write lock (until Release): there
// the SQLite driver makes a write wait for the lock up to the data source's own busy
// time-out (a minute), a wait that its cancel does not end, as a driver waits on a
// frozen server.
class WriteLocked {
 public:
  WriteLocked(qxtest::OdbcSources& sources, const std::string& name) {
    const std::string file = sources.File(name + ".db");
    sources.Add(name, {{"Driver", "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"},
                       {"Database", file},
                       {"Timeout", "60000"}});
    EXPECT_EQ(sqlite3_open(file.c_str(), &writer_), SQLITE_OK);
    // A waiting statement takes the database's shared lock for a moment each time it
    // tries for the write lock again: the commit waits for it to be let go.
    EXPECT_EQ(sqlite3_busy_timeout(writer_, 60000), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(writer_, "create table stock (item text); begin immediate", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
  }
  ~WriteLocked() { Release(); }
  WriteLocked(const WriteLocked&) = delete;
  WriteLocked& operator=(const WriteLocked&) = delete;

  void Release() {
    if (writer_ == nullptr) return;
    EXPECT_EQ(sqlite3_exec(writer_, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(writer_);
    writer_ = nullptr;
  }
  // A statement that waits for the lock.
  static constexpr char kWrite[] = "insert into stock values ('bolt')";

 private:
  sqlite3* writer_ = nullptr;
};

// Each probe leaves its waiting statement in the driver and answers at its time-out and
// grace; the data source holds at most kSqlCallsLeftPerSource of them, and then is not
// tried (while other data sources are); once the lock goes, so do they.
TEST_F(SqlProbeTest, AStatementItsCancelCannotEndIsLeftInItsDriverUpToTheBound) {
  WriteLocked locked(sources_, "Locked");
  for (int poll = 1; poll <= kSqlCallsLeftPerSource; ++poll) {
    SCOPED_TRACE("poll " + std::to_string(poll));
    SqlProbeResult result = Probe("Locked", WriteLocked::kWrite, "1000");
    EXPECT_EQ(result.status, "NO COMPLETION");
    EXPECT_TRUE(IsDecimal(result.responseTime)) << result.responseTime;
    EXPECT_EQ(result.completionTime, kNull);
    EXPECT_EQ(SqlCallsLeftInDrivers("Locked"), poll);
  }
  SqlProbeResult refused = Probe("Locked", WriteLocked::kWrite, "1000");
  EXPECT_EQ(refused.status, "NO RESPONSE");
  EXPECT_EQ(refused.responseTime, kNull);
  EXPECT_EQ(SqlCallsLeftInDrivers("Locked"), kSqlCallsLeftPerSource);
  EXPECT_EQ(Probe("Inventory", "select 1").status, "OK") << "another data source";

  locked.Release();
  EXPECT_TRUE(WaitUntil([] { return SqlCallsLeftInDrivers("Locked") == 0; }));
  EXPECT_EQ(SqlCallsLeftInDrivers(), 0);
  EXPECT_EQ(Probe("Locked", "select count(*) from stock").status, "OK");
}

// The cancels of a statement that does not end come at doubling intervals from 200 ms
// (a driver may log in to the server for each): a server out of reach is not sent a
// login a second.
TEST_F(SqlProbeTest, TheCancelsOfAStatementThatDoesNotEndBackOff) {
  WriteLocked locked(sources_, "Held");
  struct Cancels {
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> times;
  };
  auto cancels = std::make_shared<Cancels>();
  steps_.cancelled = [cancels] {
    std::lock_guard<std::mutex> lock(cancels->mutex);
    cancels->times.push_back(std::chrono::steady_clock::now());
  };
  EXPECT_EQ(Probe("Held", WriteLocked::kWrite, kShortTimeOut).status, "NO COMPLETION");
  constexpr size_t kCancels = 5;
  EXPECT_TRUE(WaitUntil([&cancels] {
    std::lock_guard<std::mutex> lock(cancels->mutex);
    return cancels->times.size() >= kCancels;
  }));
  {
    std::lock_guard<std::mutex> lock(cancels->mutex);
    std::chrono::milliseconds pause(200);
    for (size_t i = 1; i < std::min(kCancels, cancels->times.size()); ++i, pause *= 2) {
      EXPECT_GE(cancels->times[i] - cancels->times[i - 1], pause) << "cancel " << i + 1;
    }
  }
  locked.Release();
  EXPECT_TRUE(WaitUntil([] { return SqlCallsLeftInDrivers() == 0; }));
}

TEST_F(SqlProbeTest, NoTimeOutLeavesNoTimeToProbe) {
  SqlProbeResult result = Probe("Inventory", "create table never (a)", "0");
  EXPECT_EQ(result.status, "NO RESPONSE");
  EXPECT_EQ(result.responseTime, kNull);
  EXPECT_EQ(Probe("Inventory", "select * from never").status, "SQL ERROR");
}

TEST_F(SqlProbeTest, QuerySQLAnswersThroughTheMonitorObject) {
  com::ComPtr<qx::IMonitor> monitor;
  ASSERT_EQ(com::CreateInstance(qx::kProgIdMonitor, &monitor), com::S_OK);
  std::string status, rt, ct, throughput, update;
  int32_t result = -5;
  ASSERT_EQ(monitor->QuerySQL("Inventory", "admin", "pw", "select 1", "5000", "5000", "100",
                              "10000", &status, &rt, &ct, &throughput, &update, &result),
            com::S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(status, "OK");
  EXPECT_TRUE(IsDecimal(rt) && IsDecimal(ct)) << rt << " " << ct;
  EXPECT_EQ(throughput, kNull);
  EXPECT_TRUE(IsLocalTime(update)) << update;

  ASSERT_EQ(monitor->QuerySQL("Inventory", "admin", "pw", "selec 1", "5000", "5000", "100", "10000",
                              &status, &rt, &ct, &throughput, &update, &result),
            com::S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(status, "SQL ERROR");
  EXPECT_EQ(ct, kNull);
}

TEST(AdjustSqlTimes, AddsToConnectsAndExchangesWithinTenMilliseconds) {
  struct Case {
    int64_t t1, t2, response, completion;
  } cases[] = {
      {0, 0, 10, 20},    // all within one tick
      {16, 21, 16, 41},  // a quick execution after a slow connect
      {11, 22, 11, 22},  // neither is quick
      {5, 30, 15, 30},   // a quick connect moves the execution's start
      {10, 20, 20, 40},  // 10 ms counts as quick
  };
  for (const Case& c : cases) {
    SqlTimes times = AdjustSqlTimes(1000, 1000 + c.t1, 1000 + c.t2);
    EXPECT_EQ(times.response, c.response) << c.t1 << " " << c.t2;
    EXPECT_EQ(times.completion, c.completion) << c.t1 << " " << c.t2;
  }
}

}  // namespace
}  // namespace engine
