// The database as tools/makedb built it: the fixed rows every deliverable relies on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "common/codes.h"
#include "common/data/data_class.h"
#include "common/qx_system.h"
#include "data/data_test_support.h"
#include "data/log_purge.h"
#include "platform/ado/connection.h"
#include "platform/com/class_registry.h"

namespace qxdata {
namespace {

using qxdata_test::ShippedDatabase;

// Each test opens its own connection to the built database. The tests only select, so they depend
// neither on their order nor on each other.
class ShippedDatabaseTest : public ::testing::Test {
 protected:
  ShippedDatabaseTest() { connection_.Open(ShippedDatabase()); }

  qx::RecordsetPtr Open(const std::string& sql) { return connection_.OpenRecordset(sql); }
  std::string Text(const std::string& sql) {
    auto rs = Open(sql);
    return rs->IsEof() ? "<none>" : rs->ValueAt(0).ToText();
  }

  ado::Connection connection_;
};

TEST_F(ShippedDatabaseTest, OnlyItsOwnerMayReadIt) {
  struct stat info {};
  // Must stop the test on failure, since info would then hold no mode to check.
  ASSERT_EQ(::stat(ShippedDatabase().c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and keeps the permissions: 0600 is read and write
  // for the owner, nothing for group and others.
  EXPECT_EQ(info.st_mode & 0777, 0600);
}

// Purges can give the room of their rows back to the file system.
TEST_F(ShippedDatabaseTest, IsInIncrementalAutoVacuumMode) {
  EXPECT_TRUE(GivesRoomBack(connection_));
}

TEST_F(ShippedDatabaseTest, StatusWordsAreTheCodesOfTheSystem) {
  auto rs = Open("select * from STATUS");
  // The count is checked first because the loop cannot notice missing rows: an empty table would
  // pass it without a single comparison.
  EXPECT_EQ(rs->RecordCount(), qx::kLastStatusCode);
  for (; !rs->IsEof(); rs->MoveNext()) {
    EXPECT_EQ(rs->Value("SSDESC").ToText(), qx::StatusWordOf(rs->Value("SSRFNBR").ToLong()));
  }
}

TEST_F(ShippedDatabaseTest, MetricsAndParametersCarryTheDescriptionsReadersLookFor) {
  EXPECT_EQ(Text("select MTDESC from METRICS where MTRFNBR=1"), qx::kMetricDescResponseTime);
  EXPECT_EQ(Text("select MTDESC from METRICS where MTRFNBR=2"), qx::kMetricDescCompletionTime);
  EXPECT_EQ(Text("select MTDESC from METRICS where MTRFNBR=4"), qx::kMetricDescThroughput);
  EXPECT_EQ(Text("select MTDESC from METRICS where MTRFNBR=5"), qx::kMetricDescTimeout);
  EXPECT_EQ(Text("select MTDESC from METRICS where MTRFNBR=6"), qx::kMetricDescUtilization);
  // Five descriptions are checked by number above; the sixth is covered by this count alone.
  // Counting distinct texts also shows that the table holds no further description that a reader
  // could meet.
  EXPECT_EQ(Text("select count(distinct MTDESC) from METRICS"), "6");

  const std::pair<int, std::string_view> described[] = {
      {qx::kParamDataSource, qx::kParamDescDataSource},
      {qx::kParamLogin, qx::kParamDescLogin},
      {qx::kParamPassword, qx::kParamDescPassword},
      {qx::kParamSqlStatement, qx::kParamDescSqlStatement},
      {qx::kParamNtServiceName, qx::kParamDescNtServiceName},
      {qx::kParamLogType, qx::kParamDescLogType},
      {qx::kParamSourceName, qx::kParamDescSourceName},
      {qx::kParamEventId, qx::kParamDescEventId},
      {qx::kParamEventType, qx::kParamDescEventType},
      {qx::kParamDiskDrive, qx::kParamDescDiskDrive},
  };
  // The texts are compared with the shared constants, so changing a description on one side alone,
  // in the table or in the code, fails here.
  for (const auto& [number, description] : described) {
    EXPECT_EQ(Text("select PDDESC from PARADEFN where PDRFNBR=" + std::to_string(number)),
              description);
  }
  // Ten of the sixteen descriptions are named above. Repeated texts count once, so this says
  // nothing about the number of rows.
  EXPECT_EQ(Text("select count(distinct PDDESC) from PARADEFN"), "16");
}

// Eight names are looked up by number within class T and the class is then counted as eight, so
// together the checks rule out both a missing and an extra built-in type.
TEST_F(ShippedDatabaseTest, ServiceTypes) {
  const std::pair<int32_t, std::string_view> built_in[] = {
      {qx::kServiceTypeSqlQuery, qx::kServiceSqlQuery},
      {qx::kServiceTypeHttp, qx::kServiceHttp},
      {qx::kServiceTypeWindowsService, qx::kServiceWindowsService},
      {qx::kServiceTypeEventLog, qx::kServiceEventLog},
      {qx::kServiceTypeCpu, qx::kServiceCpu},
      {qx::kServiceTypeMemory, qx::kServiceMemory},
      {qx::kServiceTypeDisk, qx::kServiceDisk},
      {qx::kServiceTypeHttps, qx::kServiceHttps},
  };
  for (const auto& [number, name] : built_in) {
    EXPECT_EQ(
        Text("select STSERV from SERVTYPE where STCLASS='T' and STRFNBR=" + std::to_string(number)),
        name);
  }
  EXPECT_EQ(Text("select count(*) from SERVTYPE where STCLASS='T'"), "8");
  EXPECT_EQ(Text("select STPORT from SERVTYPE where STSERV='http'"), "80");
  EXPECT_EQ(Text("select STPORT from SERVTYPE where STSERV='https(SSL)'"), "443");
  // The console offers "echo-TCP (7)" when a profile switches to a TCP type.
  EXPECT_EQ(Text("select STPORT from SERVTYPE where STCLASS='I' and STSERV='echo-TCP'"), "7");
  EXPECT_EQ(Text("select STCLASS from SERVTYPE where STSERV='ping'"), "I");
  // Number 0 and class U must be free at delivery: Add gives the first user type 100001 only while
  // no user row exists.
  EXPECT_EQ(Text("select count(*) from SERVTYPE where STRFNBR=0 or STCLASS='U'"), "0");
  EXPECT_EQ(Text("select count(*) from SERVTYPE where STENABLE<>1"), "0");
  // A well-known type is numbered by its port; names are unique in any letter case.
  EXPECT_EQ(Text("select count(*) from SERVTYPE where STCLASS='I' and STSERV<>'ping' and "
                 "STPORT<>''||STRFNBR"),
            "0");
  // "http" and "HTTP" would count as two rows but one distinct name, giving 1. A null name would
  // also show, since count(distinct) skips nulls.
  EXPECT_EQ(Text("select count(*) - count(distinct upper(STSERV)) from SERVTYPE"), "0");
}

TEST_F(ShippedDatabaseTest, MetricDefinitions) {
  // The generic pair: response time and time-out.
  EXPECT_EQ(Text("select MTRFNBR from METRDEFN where MDRFNBR=1"), "1");
  EXPECT_EQ(Text("select MTRFNBR from METRDEFN where MDRFNBR=2"), "5");
  // Strings the metric numbers together without a separator, so "1245" means metrics 1, 2, 4 and
  // 5. This stays readable because the numbers have one digit. Rows are taken in the order the
  // query returns them, and that order is part of the comparison.
  auto metrics_of = [&](int32_t type) {
    std::string metrics;
    auto rs = Open("select MTRFNBR from METRDEFN where STRFNBR=" + std::to_string(type));
    for (; !rs->IsEof(); rs->MoveNext()) metrics += rs->ValueAt(0).ToText();
    return metrics;
  };
  EXPECT_EQ(metrics_of(qx::kServiceTypeHttp), "1245");
  EXPECT_EQ(metrics_of(qx::kServiceTypeHttps), "1245");
  EXPECT_EQ(metrics_of(qx::kServiceTypeSqlQuery), "1245");
  EXPECT_EQ(metrics_of(qx::kServiceTypeCpu), "6");
  EXPECT_EQ(metrics_of(qx::kServiceTypeMemory), "6");
  EXPECT_EQ(metrics_of(qx::kServiceTypeDisk), "6");
  // An empty text means that no row carries this type's number; such types have no metric
  // definitions of their own.
  EXPECT_EQ(metrics_of(qx::kServiceTypeWindowsService), "");
  EXPECT_EQ(metrics_of(qx::kServiceTypeEventLog), "");
}

TEST_F(ShippedDatabaseTest, SmtpServerAndAdministrator) {
  EXPECT_EQ(Text("select count(*) from EMAILSERVER"), "1");
  EXPECT_EQ(Text("select ESNAME from EMAILSERVER"), "Default");
  EXPECT_EQ(Text("select count(*) from QXUSER"), "1");
  EXPECT_EQ(Text("select URTYPE||'/'||URLOGIN||'/'||USSORTORD from QXUSER"),
            "Administrator/Administrator/Name");

  com::ComPtr<qx::IQXSystem> system;
  ASSERT_EQ(com::CreateInstance<qx::IQXSystem>(qx::kProgIdQXSystem, &system), com::S_OK);
  std::string stored = Text("select URPASS from QXUSER");
  int32_t matches = 0;
  // The stored text is handed to VerifyPassword instead of being compared directly. The call
  // returns S_OK for a right and a wrong password alike; the answer is in matches.
  ASSERT_EQ(system->VerifyPassword(qx::kDefaultAdminPassword, stored, &matches), com::S_OK);
  EXPECT_EQ(matches, 1);
  // matches still holds 1 from the call before, so the 0 expected below also proves that a
  // mismatch is written and not just left out.
  ASSERT_EQ(system->VerifyPassword("wrong", stored, &matches), com::S_OK);
  EXPECT_EQ(matches, 0);
}

// A new installation starts without monitored services, their parameters and metrics, alerts or
// logs. The table name is added to the message because the loop checks nine tables with one line.
TEST_F(ShippedDatabaseTest, NoProfilesOrHistory) {
  for (const char* table : {"SERVICE", "SERVPARA", "SERVMETR", "ALERTS", "ALERTRCPT", "SYSLOG",
                            "ALARMLOG", "POLLLOG", "POLLRSLT"}) {
    EXPECT_EQ(Text(std::string("select count(*) from ") + table), "0") << table;
  }
}

}  // namespace
}  // namespace qxdata
