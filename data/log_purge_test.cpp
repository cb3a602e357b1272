// The day purges of the three logs: the rows they take, the indexes that serve them, other
// writers beside a long purge, and the room they give back.
#include "data/log_purge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "data/class_alarm_log.h"
#include "data/class_poll_log.h"
#include "data/class_system_log.h"
#include "data/data_test_support.h"
#include "data/log_terms.h"
#include "platform/ado/connection.h"
#include "tests/support/test_support.h"

namespace qxdata {
namespace {

using ::testing::HasSubstr;

// Stored times around the days the cases purge: leap day, the turn of a year, the days a
// European clock goes forward (2:30 does not exist there) and back (2:30 twice), and
// the last day dates reach.
constexpr const char* kTimes[] = {
    "2024/02/28 23:59:59", "2024/02/29 00:00:00", "2024/02/29 23:59:59", "2024/03/01 00:00:00",
    "2025/12/31 23:59:59", "2026/01/01 00:00:00", "2026/01/01 00:00:01", "2026/03/28 23:59:59",
    "2026/03/29 00:00:00", "2026/03/29 02:30:00", "2026/03/29 23:59:59", "2026/03/30 00:00:00",
    "2026/10/24 23:59:59", "2026/10/25 02:30:00", "2026/10/25 02:30:00", "2026/10/25 23:59:59",
    "2026/10/26 00:00:00", "2026/04/30 12:00:00", "2026/05/01 00:00:00", "9999/12/31 23:59:59",
};

struct Day {
  const char* year;
  const char* month;
  const char* day;
  int64_t rows;  // of kTimes on that day
};
constexpr Day kDays[] = {
    {"2024", "2", "29", 2}, {"2025", "12", "31", 1}, {"2026", "01", "01", 2},
    {"2026", "3", "29", 3}, {"2026", "10", "25", 3}, {"2026", "4", "31", 0},
    {"2026", "4", "30", 1}, {"9999", "12", "31", 1}, {"2026", "13", "1", 0},
};

// What the year, month and day functions of the time column name: the rows a day's
// purge must take, and no other.
std::string DayFunctions(const char* column, const Day& d) {
  return std::string("year(") + column + ")=" + d.year + " and Month(" + column + ")=" + d.month +
         " and Day(" + column + ")=" + d.day;
}

class LogPurgeTest : public qxdata_test::TwoProfilesTest {
 protected:
  // Days are civil dates whatever the zone; a zone with clock changes catches a day
  // counted in hours.
  qxtest::ScopedEnv zone_{"TZ", "Europe/Berlin"};
  LogPurgeTest() { tzset(); }
  ~LogPurgeTest() override { tzset(); }

  void FillLogs() {
    for (const char* time : kTimes) {
      for (int profile : {5, 7}) {
        folder_.Execute("insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) values (" +
                        std::to_string(profile) + ",#" + time + "#,1,6,1)");
        folder_.Execute("insert into ALARMLOG (SVRFNBR,MTRFNBR,SSRFNBR,ALTIME,ALVAL) values (" +
                        std::to_string(profile) + ",1,1,#" + time + "#,1)");
      }
      folder_.Execute("insert into SYSLOG (SLTIME,SLLOGIN,SLEVENT) values (#" + std::string(time) +
                      "#,'eve','Login successfully')");
    }
  }
};

// Each log's purge of a day takes exactly the rows that the day's year, month and day
// name (of one profile or of all), and leaves every other.
TEST_F(LogPurgeTest, ADayPurgeTakesTheRowsOfThatCalendarDay) {
  struct Log {
    const char* table;
    const char* column;
    const char* profile;  // the purge's one profile; nullptr for all
    int rows_per_time;    // that the purge takes
    std::function<void(const Day&)> purge;
  };
  auto poll_log = ClassPollLog::Create();
  auto alarm_log = ClassAlarmLog::Create();
  auto system_log = ClassSystemLog::Create();
  const Log logs[] = {
      {"POLLLOG", "PLTIME", "5", 1,
       [&](const Day& d) { ASSERT_EQ(poll_log->Purge("5", d.year, d.month, d.day), 1); }},
      {"POLLLOG", "PLTIME", nullptr, 2,
       [&](const Day& d) { ASSERT_EQ(poll_log->Purge("ALL", d.year, d.month, d.day), 1); }},
      {"ALARMLOG", "ALTIME", "7", 1,
       [&](const Day& d) { ASSERT_EQ(alarm_log->Purge("7", d.year, d.month, d.day), 1); }},
      {"ALARMLOG", "ALTIME", nullptr, 2,
       [&](const Day& d) { ASSERT_EQ(alarm_log->Purge("all", d.year, d.month, d.day), 1); }},
      {"SYSLOG", "SLTIME", nullptr, 1,
       [&](const Day& d) { ASSERT_EQ(system_log->Purge(d.year, d.month, d.day), 1); }},
      {"SYSLOG", "SLTIME", nullptr, 1,
       [&](const Day& d) { ASSERT_EQ(system_log->DeleteGroup(d.year, d.month, d.day), 1); }},
  };
  for (const Log& log : logs) {
    for (const Day& day : kDays) {
      folder_.Execute("delete from POLLLOG");
      folder_.Execute("delete from ALARMLOG");
      folder_.Execute("delete from SYSLOG");
      FillLogs();
      const std::string name = std::string(log.table) + " " + (log.profile ? log.profile : "") +
                               " " + day.year + "/" + day.month + "/" + day.day;
      std::string taken = DayFunctions(log.column, day);
      if (log.profile) taken += std::string(" and SVRFNBR=") + log.profile;
      const int64_t rows = day.rows * log.rows_per_time;
      const int64_t before = folder_.Count(log.table);
      ASSERT_EQ(folder_.Count(log.table, taken), rows) << name;
      log.purge(day);
      EXPECT_EQ(folder_.Count(log.table, taken), 0) << name;
      EXPECT_EQ(folder_.Count(log.table), before - rows) << name;
    }
  }
}

// Every step of a day purge finds its rows through an index of the table's time (for the
// poll log of one profile, its profile-and-time index), never by reading the table or a
// profile's rows.
TEST_F(LogPurgeTest, EveryPurgeStepIsServedByATimeIndex) {
  struct {
    const char* table;
    const char* key;
    std::string condition;
    const char* index;
  } cases[] = {
      {"POLLLOG", "PLRFNBR", ProfileDayCondition("PLTIME", "5", "2026", "3", "29"),
       "POLLLOG_SVRFNBR_PLTIME (SVRFNBR=? AND PLTIME>? AND PLTIME<?)"},
      {"POLLLOG", "PLRFNBR", ProfileDayCondition("PLTIME", "ALL", "2026", "3", "29"),
       "POLLLOG_PLTIME (PLTIME>? AND PLTIME<?)"},
      {"ALARMLOG", "ALRFNBR", ProfileDayCondition("ALTIME", "5", "2026", "3", "29"),
       "ALARMLOG_ALTIME (ALTIME>? AND ALTIME<?)"},
      {"ALARMLOG", "ALRFNBR", ProfileDayCondition("ALTIME", "ALL", "2026", "3", "29"),
       "ALARMLOG_ALTIME (ALTIME>? AND ALTIME<?)"},
      {"SYSLOG", "SLRFNBR", DayCondition("SLTIME", "2026", "3", "29"),
       "SYSLOG_SLTIME (SLTIME>? AND SLTIME<?)"},
  };
  ado::Connection connection;
  connection.Open(folder_.database());
  for (const auto& c : cases) {
    std::string plan;
    for (const auto& row :
         connection
             .Prepare("EXPLAIN QUERY PLAN " + PurgeStepStatement(c.table, c.key, c.condition))
             ->Rows({}))
      plan += row.back().ToText() + "\n";
    EXPECT_THAT(plan, HasSubstr("INDEX " + std::string(c.index))) << c.table << "\n" << plan;
    EXPECT_THAT(plan, ::testing::Not(HasSubstr("SCAN " + std::string(c.table)))) << plan;
  }
}

// A purge of four months of two logs, one call per day as the consoles make them, beside
// sign-ins that enter the system log and an engine that writes poll rows, each on its own
// connection: every write is stored, and the purge takes its days' rows and nothing else.
TEST_F(LogPurgeTest, WritersBesideALongPurgeLoseNothing) {
  constexpr int kDays = 120;
  constexpr int kPollsPerDay = 600;
  constexpr int kEntriesPerDay = 50;
  constexpr int kWrites = 150;
  folder_.Execute(
      "insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) "
      "with recursive n(i) as (select 0 union all select i+1 from n where i<" +
      std::to_string(kDays * kPollsPerDay - 1) + ") select 5, datetime('2025-01-01', '+' || (i*" +
      std::to_string(86400 / kPollsPerDay) + ") || ' seconds'), 1, 6, i from n");
  folder_.Execute(
      "insert into SYSLOG (SLTIME,SLLOGIN,SLEVENT) "
      "with recursive n(i) as (select 0 union all select i+1 from n where i<" +
      std::to_string(kDays * kEntriesPerDay - 1) + ") select datetime('2025-01-01', '+' || (i*" +
      std::to_string(86400 / kEntriesPerDay) +
      ") || ' seconds'), 'eve', 'Login successfully' from n");
  ASSERT_EQ(folder_.Count("POLLLOG"), kDays * kPollsPerDay);

  // The writers begin once the purge has begun, or has ended whichever way it ended: its
  // failed assertion leaves none of them waiting.
  std::atomic<bool> purging{false};
  struct Begun {
    std::atomic<bool>& flag;
    ~Begun() { flag = true; }
  };
  std::thread purge([&] {
    const Begun begun{purging};
    auto poll_log = ClassPollLog::Create();
    auto system_log = ClassSystemLog::Create();
    for (com::Date day = *com::Date::FromParts(2025, 1, 1), end = *com::Date::FromParts(2025, 5, 1);
         day < end; day = com::Date::FromSeconds(day.seconds() + 86400)) {
      const com::Date::Parts p = day.ToParts();
      const std::string y = std::to_string(p.year), m = std::to_string(p.month),
                        d = std::to_string(p.day);
      ASSERT_EQ(poll_log->Purge("5", y, m, d), 1);
      ASSERT_EQ(system_log->Purge(y, m, d), 1);
      purging = true;
    }
  });
  auto await_purge = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!purging) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the purge neither began nor ended within a minute";
        return false;
      }
      std::this_thread::yield();
    }
    return true;
  };
  auto sign_ins = [&](const char* login) {
    if (!await_purge()) return;
    auto log = ClassSystemLog::Create();
    for (int i = 0; i < kWrites; ++i) {
      log->put_SLTIME("2026/12/16 10:00:00");
      log->put_SLLOGIN(login);
      log->put_SLEVENT("Login successfully");
      ASSERT_EQ(log->Save(), 1) << login << " " << i;
    }
  };
  auto engine = [&] {
    if (!await_purge()) return;
    auto log = ClassPollLog::Create();
    for (int i = 0; i < kWrites; ++i) {
      log->put_SVRFNBR(7);
      log->put_MTRFNBR("RESPONSE TIME");
      log->put_SSRFNBR("OK");
      log->put_PLVAL(i);
      log->put_PLTIME("2025/02/01 10:00:00");
      ASSERT_EQ(log->Save(), 1) << i;
    }
  };
  std::thread eve(sign_ins, "eve"), bob(sign_ins, "bob"), polls(engine);
  purge.join();
  eve.join();
  bob.join();
  polls.join();
  EXPECT_EQ(folder_.Count("POLLLOG", "SVRFNBR=5"), 0);
  EXPECT_EQ(folder_.Count("POLLLOG", "SVRFNBR=7"), kWrites);
  EXPECT_EQ(folder_.Count("SYSLOG", "SLLOGIN='eve'"), kWrites);
  EXPECT_EQ(folder_.Count("SYSLOG", "SLLOGIN='bob'"), kWrites);
}

// The room of purged rows returns to the file system: the file, once its journal is
// folded in, is smaller by about what the rows held.
TEST_F(LogPurgeTest, APurgeGivesTheRoomOfItsRowsBack) {
  constexpr int kRows = 100000;
  folder_.Execute(
      "insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) "
      "with recursive n(i) as (select 0 union all select i+1 from n where i<" +
      std::to_string(kRows - 1) +
      ") select 5, datetime('2025-01-01', '+' || i || ' seconds'), 1, 6, i from n");
  auto fold_journal = [&] {
    folder_.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    return std::filesystem::file_size(folder_.database());
  };
  const uintmax_t full = fold_journal();
  auto poll_log = ClassPollLog::Create();
  // 100,000 seconds from the start of 2025: two days.
  ASSERT_EQ(poll_log->Purge("5", "2025", "1", "1"), 1);
  ASSERT_EQ(poll_log->Purge("5", "2025", "1", "2"), 1);
  ASSERT_EQ(folder_.Count("POLLLOG"), 0);
  const uintmax_t purged = fold_journal();
  ado::Connection connection;
  connection.Open(folder_.database());
  EXPECT_LT(connection.Prepare("PRAGMA freelist_count")->FirstColumn({}).at(0).ToInt64(),
            kVacuumStepPages);
  // The rows and their two indexes held some 4 MB; the empty database well under 1 MB.
  EXPECT_GT(full, uintmax_t{3} << 20);
  EXPECT_LT(purged, uintmax_t{1} << 20) << "of " << full;
}

}  // namespace
}  // namespace qxdata
