// The SQL probe against the SQLite ODBC driver, with a driver manager configuration of
// the test's own (ODBCSYSINI, ODBCINI): statements that work and fail, missing and
// tricky data source names, the time-out and the stop, and the Monitor object's QuerySQL.
#include "engine/probes/sql_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>

#include "common/codes.h"
#include "common/monitor.h"
#include "platform/com/class_registry.h"
#include "platform/sync/event.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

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
  SqlProbeTest() {
    qxtest::WriteFile(dir_.File("odbcinst.ini"),
                      "[SQLite3]\n"
                      "Description=SQLite3 ODBC Driver\n"
                      "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
    qxtest::WriteFile(dir_.File("odbc.ini"),
                      "[Inventory]\nDriver=SQLite3\nDatabase=" + good_db_ + "\n\n");
    qxtest::WriteFile(dir_.File("user.ini"), "");
  }

  SqlProbeResult Probe(const std::string& source, const std::string& statement,
                       const std::string& timeout = "10000", StopSignal stop = nullptr,
                       const std::string& login = "admin", const std::string& password = "pw") {
    CSqlProbe probe(std::move(stop));
    SqlProbeResult result =
        probe.Probe({source, login, password, statement, "5000", "5000", "100", timeout});
    EXPECT_EQ(result.throughput, kNull);
    EXPECT_TRUE(IsLocalTime(result.lastUpdate)) << result.lastUpdate;
    return result;
  }

  qxtest::TempDir dir_;
  std::string good_db_ = dir_.File("inventory.db");
  std::string other_db_ = dir_.File("other.db");
  qxtest::ScopedEnv system_{"ODBCSYSINI", dir_.path()};
  qxtest::ScopedEnv user_{"ODBCINI", dir_.File("user.ini")};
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
