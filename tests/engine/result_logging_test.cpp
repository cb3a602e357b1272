// The engine's result logging and service-type look-ups through the data layer (the
// QXData server) on a copy of the shipped database.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/codes.h"
#include "data/data_test_support.h"
#include "engine/data_proxies.h"
#include "tests/engine/sample_result_row.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using qxdata_test::Rows;

class ResultLogging : public ::testing::Test {
 protected:
  // "profile metric status value time" of every row of a log table, oldest first.
  std::vector<std::string> Log(const std::string& table, const std::string& value,
                               const std::string& time, const std::string& extra = "") {
    std::vector<std::string> fields = {"SVRFNBR", "MTRFNBR", "SSRFNBR", value, time};
    if (!extra.empty()) fields.push_back(extra);
    return Rows(folder_.Open("select * from " + table + " order by 1"), fields);
  }
  std::vector<std::string> AlarmLog() { return Log("ALARMLOG", "ALVAL", "ALTIME"); }
  std::vector<std::string> PollLog() { return Log("POLLLOG", "PLVAL", "PLTIME"); }
  std::vector<std::string> Latest() { return Log("POLLRSLT", "PLVAL", "PLTIME", "PLACK"); }

  // Acknowledges the profile in the database, as the consoles do.
  void AckInDatabase(int32_t profile) {
    auto results = qxdata_test::Create<qx::IClassPollRslt>(qx::kProgIdClassPollRslt);
    results->put_SVRFNBR(profile);
    ASSERT_EQ(results->Ack(), 1);
  }

  qxdata_test::InstallFolder folder_;
  qx::MonitorResultRow row_ = SampleResultRow();
  CAlarmLogProxy alarm_log_;
  CPollLogProxy poll_log_;
  CPollRsltProxy latest_;
};

TEST_F(ResultLogging, WritesOneRowPerMeasuredMetricToEachLog) {
  EXPECT_EQ(alarm_log_.SaveAlarmLog(row_), 1);
  EXPECT_EQ(poll_log_.SavePollLog(row_), 1);
  EXPECT_EQ(latest_.SavePollResult(row_, /*alertSent=*/true), 1);
  // Metrics 1, 2 and 4 (completion including page objects was not measured), status 1.
  const std::vector<std::string> logged = {"7 1 1 1200 2024/03/05 07:08:09",
                                           "7 2 1 2350 2024/03/05 07:08:09",
                                           "7 4 1 1 2024/03/05 07:08:09"};
  EXPECT_EQ(AlarmLog(), logged);
  EXPECT_EQ(PollLog(), logged);
  EXPECT_EQ(Latest(), (std::vector<std::string>{"7 1 1 1200 2024/03/05 07:08:09 1",
                                                "7 2 1 2350 2024/03/05 07:08:09 1",
                                                "7 4 1 1 2024/03/05 07:08:09 1"}));

  // The latest results are those of the last poll alone, a metric it did not measure
  // without a row; the logs grow.
  row_.statusWord = "OK";
  row_.responseTime = "80";
  row_.completionTime = "null";
  row_.throughput = "";
  row_.completionTimeInclude = "Null";
  row_.alarmFlag = 0;
  EXPECT_EQ(poll_log_.SavePollLog(row_), 1);
  EXPECT_EQ(latest_.SavePollResult(row_, false), 1);
  EXPECT_EQ(PollLog().size(), 4u);
  EXPECT_EQ(PollLog().back(), "7 1 6 80 2024/03/05 07:08:09");
  EXPECT_EQ(Latest(), std::vector<std::string>{"7 1 6 80 2024/03/05 07:08:09 0"});
}

TEST_F(ResultLogging, APollThatMeasuredNothingLeavesOneUnknownAlarmAndLatestResult) {
  row_.statusWord = "NO RESPONSE";
  row_.responseTime = row_.completionTime = row_.throughput = row_.completionTimeInclude = "NULL";
  EXPECT_EQ(alarm_log_.SaveAlarmLog(row_), 1);
  EXPECT_EQ(poll_log_.SavePollLog(row_), 1);
  EXPECT_EQ(latest_.SavePollResult(row_, true), 1);
  // The alert went out: the alarm log keeps it without a metric ("UNKNOWN" is 0).
  EXPECT_EQ(AlarmLog(), std::vector<std::string>{"7 0 3 0 2024/03/05 07:08:09"});
  EXPECT_TRUE(PollLog().empty());
  // Metric "UNKNOWN" is stored as 0; status 3.
  EXPECT_EQ(Latest(), std::vector<std::string>{"7 0 3 0 2024/03/05 07:08:09 1"});
  EXPECT_EQ(latest_.SavePollResult(row_, true), 1);
  EXPECT_EQ(Latest().size(), 1u);

  // After a poll with figures, one that measured nothing leaves none of them.
  qx::MonitorResultRow measured = SampleResultRow();
  latest_.SavePollResult(measured, true);
  EXPECT_EQ(Latest().size(), 3u);
  latest_.SavePollResult(row_, false);
  EXPECT_EQ(Latest(), std::vector<std::string>{"7 0 3 0 2024/03/05 07:08:09 1"})
      << "the alert of the poll before is still pending";
}

TEST_F(ResultLogging, MeasurementValues) {
  const std::pair<const char*, int32_t> cases[] = {
      {"45%", 45},
      {"0.9", 0},
      {"12.99", 12},
      {"-3.7", -3},
      {"abc", 0},
      {" 17 ms", 17},
      {"16777217", 16777216},  // 2^24 + 1 in single precision
      {"1e12", INT32_MAX},
      {"-1e12", INT32_MIN},
      {"nan", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(MeasurementValue(text), value) << text;

  // Utilization ends in "%"; every log stores the number.
  row_.statusWord = "CPU BUSY";
  row_.responseTime = "45%";
  row_.completionTime = row_.throughput = "NULL";
  alarm_log_.SaveAlarmLog(row_);
  poll_log_.SavePollLog(row_);
  latest_.SavePollResult(row_, true);
  EXPECT_EQ(AlarmLog(), std::vector<std::string>{"7 1 9 45 2024/03/05 07:08:09"});
  EXPECT_EQ(PollLog(), std::vector<std::string>{"7 1 9 45 2024/03/05 07:08:09"});
  EXPECT_EQ(Latest(), std::vector<std::string>{"7 1 9 45 2024/03/05 07:08:09 1"});
}

TEST_F(ResultLogging, AlarmFlagBecomesPlack) {
  row_.alarmFlag = 2;
  latest_.SavePollResult(row_, true);
  EXPECT_EQ(Latest().front().back(), '1');
  row_.alarmFlag = 0;
  latest_.SavePollResult(row_, false);
  EXPECT_EQ(Latest().front().back(), '0');
}

TEST_F(ResultLogging, IsAlarmPendingReadsTheAcknowledgement) {
  EXPECT_EQ(latest_.IsAlarmPending(7), 1) << "no latest result yet";
  latest_.SavePollResult(row_, true);
  EXPECT_EQ(latest_.IsAlarmPending(7), 1);
  AckInDatabase(7);
  EXPECT_EQ(latest_.IsAlarmPending(7), 0);
  folder_.Execute("alter table POLLRSLT rename to POLLRSLT_GONE");
  EXPECT_EQ(latest_.IsAlarmPending(7), 1) << "unreadable counts as pending";
}

TEST_F(ResultLogging, AnAlarmOnAnyRowIsPending) {
  // Rows of one poll share their flag; rows of differing flags (left by an earlier
  // version of the table) count as pending when any is.
  folder_.Execute(
      "insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values "
      "(7,'2024-03-05 07:08:08',0,3,0,0),(7,'2024-03-05 07:08:09',1,1,1200,1)");
  EXPECT_EQ(latest_.IsAlarmPending(7), 1);
  AckInDatabase(7);
  EXPECT_EQ(latest_.IsAlarmPending(7), 0);
}

TEST_F(ResultLogging, AnAcknowledgementInTheDatabaseStandsUntilTheNextAlert) {
  latest_.SavePollResult(row_, true);
  AckInDatabase(7);
  // Later polls with the alarm flag still set in memory and no new alert.
  row_.statusWord = "OK";
  latest_.SavePollResult(row_, false);
  latest_.SavePollResult(row_, false);
  EXPECT_EQ(latest_.IsAlarmPending(7), 0);
  for (const std::string& line : Latest()) EXPECT_EQ(line.back(), '0') << line;
  // A new alert makes it pending again.
  row_.statusWord = "NO RESPONSE";
  latest_.SavePollResult(row_, true);
  EXPECT_EQ(latest_.IsAlarmPending(7), 1);
  // Without an acknowledgement a set flag stays pending.
  latest_.SavePollResult(row_, false);
  EXPECT_EQ(latest_.IsAlarmPending(7), 1);
}

TEST_F(ResultLogging, ClearPollResultsEmptiesTheLatestResults) {
  latest_.SavePollResult(row_, true);
  row_.profileId = 8;
  latest_.SavePollResult(row_, true);
  EXPECT_EQ(latest_.ClearPollResults(), 1);
  EXPECT_EQ(folder_.Count("POLLRSLT"), 0);
  EXPECT_EQ(latest_.ClearPollResults(), 1);
}

TEST_F(ResultLogging, WritesNothingUntilTheDataLayerCanBeMadeThenWrites) {
  {
    qxtest::TempDir dir;  // a registry where no server is registered
    qxtest::ScopedEnv registry("QUOLVANIX_REGISTRY", dir.File("registry"));
    EXPECT_EQ(poll_log_.SavePollLog(row_), 0);
    EXPECT_EQ(alarm_log_.SaveAlarmLog(row_), 0);
    EXPECT_EQ(latest_.SavePollResult(row_, true), 0);
    EXPECT_EQ(latest_.IsAlarmPending(7), 1) << "an alarm that cannot be read is pending";
    EXPECT_EQ(latest_.ClearPollResults(), 0);
  }
  EXPECT_TRUE(PollLog().empty());
  EXPECT_EQ(poll_log_.SavePollLog(row_), 1);
  EXPECT_EQ(PollLog().size(), 3u);
}

TEST_F(ResultLogging, AFailingWriteReachesTheCaller) {
  folder_.Execute("alter table POLLLOG rename to POLLLOG_GONE");
  EXPECT_THROW(poll_log_.SavePollLog(row_), com::Error);
}

TEST(ServiceTypes, LookUpThePortOfAType) {
  qxdata_test::InstallFolder folder;
  CServiceTypeProxy types;
  EXPECT_EQ(types.LookupServicePort("ssh"), "-1") << "no list read yet";
  ASSERT_TRUE(types.ReadServiceTypes("ALL"));
  EXPECT_EQ(types.LookupServicePort("ssh"), "22");
  EXPECT_EQ(types.LookupServicePort("SMTP"), "25");
  EXPECT_EQ(types.LookupServicePort("http"), "80");
  EXPECT_EQ(types.LookupServicePort("no such type"), "-1");
  EXPECT_EQ(types.LookupServicePort("it's"), "-1");
}

TEST(ServiceTypes, APortForAProbeReadsTheListWhenItCan) {
  qxdata_test::InstallFolder folder;
  CServiceTypeProxy types;
  {
    qxtest::TempDir dir;
    qxtest::ScopedEnv registry("QUOLVANIX_REGISTRY", dir.File("registry"));
    EXPECT_EQ(types.ServicePortOf("ssh"), "-1");
  }
  EXPECT_EQ(types.ServicePortOf("ssh"), "22");
  types.ReleaseObject();
  folder.Execute("alter table SERVTYPE rename to SERVTYPE_GONE");
  EXPECT_EQ(types.ServicePortOf("ssh"), "-1") << "a failed read is no failure of the worker";
}

TEST(ServiceTypes, ThePortTableOfARunIsReadOnce) {
  qxdata_test::InstallFolder folder;
  CServiceTypeProxy types;
  ServicePorts ports;
  ports.Read(types);
  EXPECT_EQ(ports.PortOf("ssh"), "22");
  EXPECT_EQ(ports.PortOf("SMTP"), "25");
  EXPECT_EQ(ports.PortOf("no such type"), "-1");
  // Read once: a later change of the database is not seen, and an unreadable list
  // leaves every type without a port.
  folder.Execute("alter table SERVTYPE rename to SERVTYPE_GONE");
  EXPECT_EQ(ports.PortOf("ssh"), "22");
  ServicePorts unread;
  types.ReleaseObject();
  unread.Read(types);
  EXPECT_EQ(unread.PortOf("ssh"), "-1");
}

TEST(Profiles, ReadTheProfileSet) {
  qxdata_test::InstallFolder folder;
  folder.AddProfile(5, qx::kServiceTypeHttp, "shop");
  CServiceProxy service;
  qx::RecordsetPtr profiles = service.ReadProfileSet("ALL");
  ASSERT_TRUE(profiles);
  EXPECT_EQ(Rows(profiles, {"SVRFNBR", "SVNAME"}), std::vector<std::string>{"5 shop"});
}

}  // namespace
}  // namespace engine
