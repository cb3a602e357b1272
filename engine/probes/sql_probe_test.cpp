// The SQL probe against the SQLite ODBC driver, with data sources of the test's own
// (OdbcSources): statements that work and fail, missing and
// tricky data source names, the time-out and the stop, and the Monitor object's QuerySQL.
#include "engine/probes/sql_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>

#include "common/codes.h"
#include "common/monitor.h"
#include "platform/com/class_registry.h"
#include "platform/sync/event.h"
#include "tests/support/odbc_sources.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kNull(qx::kWordNull);

bool IsDecimal(const std::string& text) { return std::regex_match(text, std::regex(R"(\d+)")); }
bool IsLocalTime(const std::string& text) {
  return std::regex_match(text, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"));
}

// Runs for ever unless cancelled.
constexpr char kEndless[] =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";

class SqlProbeTest : public ::testing::Test {
 protected:
  SqlProbeTest() { sources_.Add("Inventory", good_db_); }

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
  SqlProbeResult result = Probe("Inventory", kEndless, "300");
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

// Sends the statement to the driver only once the probe's watch has sent a cancel (at
// the deadline, or at the stop that `act` sets), as a slow connect or a stop just
// before the statement may; counts the watch's cancels.
class LateStatement {
 public:
  explicit LateStatement(std::function<void()> act) : act_(std::move(act)) {}

  SqlProbeSteps steps() {
    return {[this] {
              act_();
              std::unique_lock<std::mutex> lock(mutex_);
              EXPECT_TRUE(cancelled_.wait_for(lock, 60s, [this] { return cancels_ > 0; }))
                  << "the watch never cancelled";
            },
            [this] {
              std::lock_guard<std::mutex> lock(mutex_);
              ++cancels_;
              cancelled_.notify_all();
            }};
  }
  int cancels() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancels_;
  }

 private:
  std::function<void()> act_;
  std::mutex mutex_;
  std::condition_variable cancelled_;
  int cancels_ = 0;
};

TEST_F(SqlProbeTest, AStatementThatStartsAfterItsCancelIsCancelledAgain) {
  auto stop = std::make_shared<qxsync::Event>(true, false);
  struct Case {
    std::string what, timeout;
    StopSignal stop;
    std::function<void()> act;
  } cases[] = {
      {"after its deadline, nothing to stop it", "100", nullptr, [] {}},
      {"after its deadline, the stop not set", "100", stop, [] {}},
      {"after the stop", "600000", stop, [&stop] { stop->Set(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LateStatement late(c.act);
    steps_ = late.steps();
    SqlProbeResult result = Probe("Inventory", kEndless, c.timeout, c.stop);
    EXPECT_EQ(result.status, "NO COMPLETION");
    EXPECT_TRUE(IsDecimal(result.responseTime)) << result.responseTime;
    EXPECT_EQ(result.completionTime, kNull);
    // The first cancel came before the statement ran; a later one ended it.
    EXPECT_GE(late.cancels(), 2);
  }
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
