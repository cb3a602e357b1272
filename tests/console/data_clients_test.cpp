// The profile, service-type, log and poll-result clients on real recordsets of a scratch
// install folder's database, through the QXData server's registration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include "common/codes.h"
#include "console/core/calendar_days.h"
#include "console/core/console_globals.h"
#include "console/core/log_clients.h"
#include "console/core/message_box.h"
#include "console/core/service_client.h"
#include "console/core/service_type_client.h"
#include "tests/console/console_test_support.h"

namespace {

using console::CAlarmLogClient;
using console::CPollLogClient;
using console::CPollRsltClient;
using console::CServiceClient;
using console::kEveryProfile;
using console::LogProfile;
using console::ProfileEditRecord;
using console::State;

class DataClientsTest : public qxconsole_test::ConsoleTest {
 protected:
  int64_t Scalar(const std::string& sql) const { return folder_.Scalar(sql).ToInt64(); }
  // How many data-access error boxes were shown.
  int DataAccessErrors() const {
    int count = 0;
    for (const std::string& text : driver_.texts()) count += text == console::kDataAccessError;
    return count;
  }

  // Both refer into the globals that the base constructor has made. RestartGlobals() would put new
  // clients in their place.
  console::CServiceTypeClient& types_ = globals().service_type;
  console::CServiceClient& profiles_ = globals().service;
};

// Times are texts in seconds and are stored in milliseconds: the poll interval "30" becomes 30000,
// the response time "1.5" becomes 1500 and the timeout "10" becomes 10000. The two blanks between
// them are completion time and throughput.
ProfileEditRecord NetRecord(const std::string& name, const std::string& type) {
  ProfileEditRecord record;
  record.kind = console::kProfileKindNet;
  record.serviceType = type;
  record.profileName = name;
  record.enabled = 1;
  record.collectData = 1;
  record.web = {"127.0.0.1", "30", "1.5", "", "", "10"};
  return record;
}

// --- Service-type texts ---

TEST(ServiceTypeTextTest, NameAndPortOfListedTexts) {
  struct Case {
    const char* text;
    const char* name;
    const char* port;
  };
  // The name is the part before the brackets in capitals, and the port is what the brackets hold:
  // "my svc (8080)" gives "MY SVC" and "8080". The texts "https(SSL)" and "(7)" come back whole,
  // in their own letter case and with no port.
  const Case kCases[] = {
      {"echo-TCP (7)", "ECHO-TCP", "7"},
      {"https(SSL)", "https(SSL)", ""},
      {"HTTPS(ssl)", "HTTPS(ssl)", ""},
      {"http", "HTTP", ""},
      {"ping ()", "PING", ""},
      {"Disk Utilization (0)", "DISK UTILIZATION", "0"},
      {"my svc (8080)", "MY SVC", "8080"},
      {"(7)", "(7)", ""},
      {"", "", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(CServiceClient::ServiceTypeNameOf(c.text), c.name) << c.text;
    EXPECT_EQ(CServiceClient::ServicePortOf(c.text), c.port) << c.text;
  }
}

TEST_F(DataClientsTest, FindsTheNumberOfEveryListedText) {
  // Puts one user type in the list, so that the cases cover built-in and user types alike.
  ASSERT_EQ(types_.AddUserServiceType("8080", "my svc", 1), 1);
  const std::vector<std::tuple<std::string, int32_t>> kCases = {
      {"echo-TCP (7)", 7},
      {"http", qx::kServiceTypeHttp},
      {"https(SSL)", qx::kServiceTypeHttps},
      {"ping ()", 65544},
      {"SQL Query", qx::kServiceTypeSqlQuery},
      {"Disk Utilization (0)", qx::kServiceTypeDisk},
      {"my svc (8080)", qx::kFirstUserServiceType},  // listed as "*my svc": the type list
      {"echo-TCP (8)", -1},
      {"gopher (70)", -1},
  };
  for (const auto& [text, number] : kCases) {
    // Port and name must both match: ECHO-TCP is listed with port 7, so "echo-TCP (8)" gives -1.
    // The port goes first in the call.
    EXPECT_EQ(types_.FindServiceTypeNumber(CServiceClient::ServicePortOf(text),
                                           CServiceClient::ServiceTypeNameOf(text)),
              number)
        << text;
  }
  // "NULL" stands for port 0.
  EXPECT_EQ(types_.FindServiceTypeNumber("NULL", "CPU UTILIZATION"), qx::kServiceTypeCpu);
  // The word is taken in small letters as well.
  EXPECT_EQ(types_.FindServiceTypeNumber("null", "DISK UTILIZATION"), qx::kServiceTypeDisk);
  // An unknown type is an ordinary result of -1, not a data-access error, so no box was shown.
  EXPECT_EQ(DataAccessErrors(), 0);
}

TEST_F(DataClientsTest, ReadsTheBuiltInTypesInAnyLetterCase) {
  // The row numbered 0 is left out of the lists, and so of the counts they are compared with.
  const int64_t built_in = Scalar("select count(*) from SERVTYPE where STCLASS='T' and STRFNBR<>0");
  for (const char* kind : {"qx", "QX", "Qx"}) {
    qx::RecordsetPtr list = types_.ReadServiceTypes(kind);
    ASSERT_TRUE(list) << kind;
    EXPECT_EQ(list->RecordCount(), built_in) << kind;
  }
  // "wk" selects class I, "ALL" takes each class, and a number reads that one type.
  EXPECT_EQ(types_.ReadServiceTypes("wk")->RecordCount(),
            Scalar("select count(*) from SERVTYPE where STCLASS='I'"));
  EXPECT_EQ(types_.ReadServiceTypes("ALL")->RecordCount(),
            Scalar("select count(*) from SERVTYPE where STRFNBR<>0"));
  EXPECT_EQ(types_.ReadServiceTypes("7")->RecordCount(), 1);
}

TEST_F(DataClientsTest, UserTypesAreAddedChangedAndRemovedUnlessUsed) {
  ASSERT_EQ(types_.AddUserServiceType("9000", "queue", 1), 1);
  ASSERT_EQ(types_.AddUserServiceType("9001", "spare", 1), 1);
  // The name alone decides: a free port does not make a second "queue" acceptable.
  EXPECT_EQ(types_.AddUserServiceType("9002", "queue", 1), 0);  // the name exists
  // The look-up and the change work on the list read last, so it is read after the additions.
  ASSERT_TRUE(types_.ReadServiceTypes("User"));
  // User types are numbered from this value on, and "queue" was the first one added.
  EXPECT_EQ(types_.FindUserServiceTypeNumber("9000", "queue"), qx::kFirstUserServiceType);
  EXPECT_EQ(types_.ModifyUserServiceType("9000", "9100", "queue", 0), 1);
  EXPECT_EQ(Scalar("select count(*) from SERVTYPE where STPORT='9100' and STENABLE=0"), 1);
  // Read again after the change, so the list now holds "queue" under 9100 and the old port 9000
  // matches nothing.
  ASSERT_TRUE(types_.ReadServiceTypes("User"));
  // A type that the list does not hold is neither changed nor removed.
  EXPECT_EQ(types_.ModifyUserServiceType("9000", "9200", "queue", 1), 0);
  EXPECT_EQ(types_.RemoveUserServiceType("9000", "queue"), 0);

  // A profile that uses the type blocks its removal; the refusal is a plain 0 and the row stays.
  ASSERT_EQ(profiles_.AddProfile(NetRecord("q1", "queue (9100)")), 1);
  EXPECT_EQ(types_.RemoveUserServiceType("9100", "queue"), 0);  // in use
  EXPECT_EQ(Scalar("select count(*) from SERVTYPE where STSERV='queue'"), 1);
  EXPECT_EQ(types_.RemoveUserServiceType("9001", "spare"), 1);
  EXPECT_EQ(Scalar("select count(*) from SERVTYPE where STSERV='spare'"), 0);
  EXPECT_EQ(DataAccessErrors(), 0);
}

TEST_F(DataClientsTest, SwitchesATypeOfAnyClassOnAndOff) {
  // The type is given by port and name in the split form, with an empty port for a type that lists
  // none, such as HTTP.
  EXPECT_EQ(types_.SetServiceTypeEnabled("7", "ECHO-TCP", 0), 1);
  EXPECT_EQ(Scalar("select STENABLE from SERVTYPE where STRFNBR=7"), 0);
  EXPECT_EQ(types_.SetServiceTypeEnabled("", "HTTP", 0), 1);
  EXPECT_EQ(Scalar("select STENABLE from SERVTYPE where STRFNBR=65537"), 0);
  EXPECT_EQ(types_.SetServiceTypeEnabled("", "HTTP", 1), 1);
  EXPECT_EQ(Scalar("select STENABLE from SERVTYPE where STRFNBR=65537"), 1);
  ASSERT_TRUE(types_.ReadServiceTypes("ALL"));
  EXPECT_EQ(types_.FindServiceType(65543), "https(SSL)");
  // A number that is not listed gives the text "-1", not an empty one.
  EXPECT_EQ(types_.FindServiceType(4), "-1");
}

// --- Profiles ---

TEST_F(DataClientsTest, NetProfileAddSendsTwoThresholdsAndModifySendsFour) {
  // A kind-7 record on a type that has all four thresholds shows what each save sends.
  ProfileEditRecord record = NetRecord("edge", "http");
  // Adding sends only response time and timeout, so the other two stay at -1. Modifying sends all
  // four, and the same blank fields are then stored as 0.
  ASSERT_EQ(profiles_.AddProfile(record), 1);
  EXPECT_EQ(State().g_ProfilesChanged, 1);
  const std::string id = std::to_string(Scalar("select SVRFNBR from SERVICE where SVNAME='edge'"));
  // SERVMETR holds the number of a metric definition, not of the metric, so the join through
  // METRDEFN is needed to ask by metric.
  auto metric = [&](int number) {
    return Scalar(
        "select SMVAL from SERVMETR s, METRDEFN m where s.MDRFNBR=m.MDRFNBR and SVRFNBR=" + id +
        " and m.MTRFNBR=" + std::to_string(number));
  };
  EXPECT_EQ(metric(qx::kMetricResponseTime), 1500);
  EXPECT_EQ(metric(qx::kMetricCompletionTime), -1);
  EXPECT_EQ(metric(qx::kMetricThroughput), -1);
  EXPECT_EQ(metric(qx::kMetricTimeout), 10000);
  EXPECT_EQ(Scalar("select SVPOLL from SERVICE where SVRFNBR=" + id), 30000);

  // The add has set the flag to 1; without the reset the check after the change would prove
  // nothing.
  State().g_ProfilesChanged = 0;
  // The change is addressed by profile number, which the test has to fetch because the record it
  // added does not carry it.
  record.profileId = static_cast<int32_t>(std::stoi(id));
  ASSERT_EQ(profiles_.ModifyProfile(record), 1);
  EXPECT_EQ(State().g_ProfilesChanged, 1);
  EXPECT_EQ(metric(qx::kMetricCompletionTime), 0);
  EXPECT_EQ(metric(qx::kMetricThroughput), 0);
  EXPECT_EQ(metric(qx::kMetricResponseTime), 1500);
}

TEST_F(DataClientsTest, DiskUtilizationReadsBackAndSavesAgainAsItWas) {
  ProfileEditRecord record;
  record.kind = console::kProfileKindDisk;
  record.serviceType = "Disk Utilization (0)";
  record.profileName = "disk";
  record.enabled = 1;
  record.disk = {"127.0.0.1", "/", "60", "80"};
  ASSERT_EQ(profiles_.AddProfile(record), 1);

  // ReadProfileFields() looks the name up in the recordset read here.
  ASSERT_TRUE(profiles_.ReadProfiles("ALL"));
  ProfileEditRecord read;
  read.kind = console::kProfileKindDisk;
  profiles_.ReadProfileFields(read, "disk");
  // A percentage is stored as it is, 80 for "80", with no factor of 1000 as for the times.
  EXPECT_EQ(read.disk.utilization, "80");
  EXPECT_EQ(read.disk.drive, "/");
  EXPECT_EQ(read.enabled, 1);
  EXPECT_EQ(read.collectData, 0);
  // The test supplies server and interval itself; the profile number, drive and utilization in the
  // saved record are those that were read.
  read.disk.server = "127.0.0.1";
  read.disk.pollSec = "60";
  ASSERT_EQ(profiles_.ModifyProfile(read), 1);
  EXPECT_EQ(Scalar("select SMVAL from SERVMETR where SVRFNBR=" + std::to_string(read.profileId)),
            80);
  EXPECT_EQ(DataAccessErrors(), 0);
}

TEST_F(DataClientsTest, ReadsTheFieldsOfEachKind) {
  ProfileEditRecord sql;
  sql.kind = console::kProfileKindSql;
  sql.serviceType = "SQL Query";
  sql.profileName = "orders";
  sql.sql = {"Shop", "reader", "secret", "select 1", "60", "0.25", "2", "12.5", "30"};
  ASSERT_EQ(profiles_.AddProfile(sql), 1);
  ASSERT_TRUE(profiles_.ReadProfiles("ALL"));
  ProfileEditRecord read;
  read.kind = console::kProfileKindSql;
  profiles_.ReadProfileFields(read, "ORDERS");  // names compare without case
  EXPECT_EQ(read.sql.login, "reader");
  EXPECT_EQ(read.sql.password, "secret");
  EXPECT_EQ(read.sql.sqlStatement, "select 1");
  // Numbers come back as they were typed: "0.25" keeps its decimals and "2" gains none.
  EXPECT_EQ(read.sql.responseSec, "0.25");
  EXPECT_EQ(read.sql.completionSec, "2");
  EXPECT_EQ(read.sql.throughput, "12.5");
}

TEST_F(DataClientsTest, RefusesANewProfileOfAnUnknownType) {
  // Compared afterwards, to show that the refusal comes without a row being left behind.
  const int64_t before = folder_.Count("SERVICE");
  driver_.AnswerBoxes({QMessageBox::Ok});
  EXPECT_EQ(profiles_.AddProfile(NetRecord("lost", "gopher (70)")), 0);
  EXPECT_EQ(folder_.Count("SERVICE"), before);
  ASSERT_EQ(driver_.boxes().size(), 1u);
  EXPECT_EQ(driver_.boxes()[0].text,
            "The service type \"gopher (70)\" is not known. The profile has not been saved.");
  EXPECT_EQ(driver_.boxes()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(State().g_ProfilesChanged, 0);
}

TEST_F(DataClientsTest, NewProfileUnderAnExistingNameIsNotSaved) {
  ASSERT_EQ(profiles_.AddProfile(NetRecord("web", "echo-TCP (7)")), 1);
  // Cleared because the first profile set it. The second differs only in letter case, counts as
  // the same name and must leave the flag at 0.
  State().g_ProfilesChanged = 0;
  EXPECT_EQ(profiles_.AddProfile(NetRecord("WEB", "echo-TCP (7)")), 0);
  EXPECT_EQ(State().g_ProfilesChanged, 0);
  EXPECT_EQ(DataAccessErrors(), 0);  // no box: the caller decides
}

TEST_F(DataClientsTest, DeletesOnlyByProfileNumber) {
  ASSERT_EQ(profiles_.AddProfile(NetRecord("a", "echo-TCP (7)")), 1);
  ASSERT_EQ(profiles_.AddProfile(NetRecord("b", "echo-TCP (7)")), 1);
  // Only the plain text of a profile number may delete. "ALL", which elsewhere reads every
  // profile, must not empty the table, and "1 or 1=1" must not widen the SQL condition; "2x" is
  // refused rather than read as 2.
  for (const char* key : {"ALL", "all", "", " ", "1 or 1=1", "-1", "2x"}) {
    EXPECT_EQ(profiles_.DeleteProfile(key), 0) << key;
  }
  EXPECT_EQ(folder_.Count("SERVICE"), 2);
  State().g_ProfilesChanged = 0;
  const std::string a = std::to_string(Scalar("select SVRFNBR from SERVICE where SVNAME='a'"));
  EXPECT_EQ(profiles_.DeleteProfile(a), 1);
  EXPECT_EQ(State().g_ProfilesChanged, 1);
  EXPECT_EQ(folder_.Count("SERVICE"), 1);
}

TEST_F(DataClientsTest, LookUpsNeedARead) {
  // Each look-up before the first read shows one box, so two answers are queued. After the read an
  // unknown name still gives -1, but the error count stays at 2.
  driver_.AnswerBoxes({QMessageBox::Ok, QMessageBox::Ok});
  EXPECT_EQ(profiles_.FindProfileId("a"), -1);
  EXPECT_EQ(DataAccessErrors(), 1);
  EXPECT_EQ(profiles_.GetServiceTypeOfProfile(1), -1);
  EXPECT_EQ(DataAccessErrors(), 2);
  ASSERT_TRUE(profiles_.ReadProfiles("ALL"));
  EXPECT_EQ(profiles_.FindProfileId("nobody"), -1);
  EXPECT_EQ(DataAccessErrors(), 2);
}

// ReadProfiles() hands out the same recordset that the client keeps, and a look-up narrows it to
// the rows found. The holder sees 3 records, then 1 for "b", then 0 for a name that does not
// exist. Code that needs the full list after a look-up cannot rely on the pointer it holds.
TEST_F(DataClientsTest, AKeptRecordsetShowsTheLastLookUpToEveryHolder) {
  for (const char* name : {"a", "b", "c"})
    ASSERT_EQ(profiles_.AddProfile(NetRecord(name, "echo-TCP (7)")), 1);
  qx::RecordsetPtr held = profiles_.ReadProfiles("ALL");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->RecordCount(), 3);
  const int32_t b = profiles_.FindProfileId("b");
  EXPECT_GT(b, 0);
  EXPECT_EQ(held->RecordCount(), 1);
  EXPECT_EQ(held->Value("SVNAME").ToText(), "b");
  EXPECT_EQ(profiles_.GetServiceTypeOfProfile(b), 7);
  EXPECT_EQ(profiles_.FindProfileId("it's"), -1);  // a quote stays inside the value
  EXPECT_EQ(held->RecordCount(), 0);
  EXPECT_EQ(DataAccessErrors(), 0);
}

// --- Day loops ---

class ForEachDayTest : public ::testing::Test {
 protected:
  // The member sets TZ before this body runs, and tzset() then makes the C library take it up.
  ForEachDayTest() : tz_("TZ", "Europe/Berlin") { tzset(); }
  ~ForEachDayTest() override { tzset(); }

  static std::time_t At(int year, int month, int day, int hour, int minute = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // Lets mktime() work out whether summer time applies on that date; a fixed 0 would shift the
    // summer dates by an hour.
    t.tm_isdst = -1;
    return std::mktime(&t);
  }
  // Months and days have no leading zero, so 1 May 2026 is "2026-5-1".
  static std::vector<std::string> Days(std::time_t start, std::time_t end) {
    std::vector<std::string> days;
    console::ForEachDay(start, end, [&](int y, int m, int d) {
      days.push_back(std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d));
    });
    return days;
  }

  qxtest::ScopedEnv tz_;
};

TEST_F(ForEachDayTest, StepsOneCalendarDayAtATime) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Days(At(2026, 5, 1, 0), At(2026, 5, 3, 0)), (V{"2026-5-1", "2026-5-2", "2026-5-3"}));
  // The time of day counts at the end: the steps fall at 12:00, and 3 May 12:00 is later than the
  // end at 08:00, so the 3rd is left out. With equal times, as in the line above, the last day is
  // included.
  EXPECT_EQ(Days(At(2026, 5, 1, 12), At(2026, 5, 3, 8)), (V{"2026-5-1", "2026-5-2"}));
  EXPECT_EQ(Days(At(2026, 5, 3, 0), At(2026, 5, 1, 0)), V{});
  // A start equal to the end still gives its one day, while a start after the end gives none.
  EXPECT_EQ(Days(At(2026, 5, 1, 9), At(2026, 5, 1, 9)), V{"2026-5-1"});
  // Summer time begins on 29 March (a day of 23 hours): 86,400 s from 23:30 on the 29th
  // would land on the 31st.
  EXPECT_EQ(Days(At(2026, 3, 28, 23, 30), At(2026, 3, 31, 23, 30)),
            (V{"2026-3-28", "2026-3-29", "2026-3-30", "2026-3-31"}));
  // It ends on 25 October (25 hours): 86,400 s from 00:30 on the 25th would give the
  // 25th twice.
  EXPECT_EQ(Days(At(2026, 10, 24, 0, 30), At(2026, 10, 26, 0, 30)),
            (V{"2026-10-24", "2026-10-25", "2026-10-26"}));
  // A time of day that the next day lacks (02:30 on 29 March) still counts that day.
  EXPECT_EQ(Days(At(2026, 3, 28, 2, 30), At(2026, 3, 30, 2, 30)),
            (V{"2026-3-28", "2026-3-29", "2026-3-30"}));
}

// --- Log clients ---

class LogClientsTest : public DataClientsTest {
 protected:
  // Writes one entry a day for three days and two profiles, so each log starts with six rows,
  // three for each profile. Profile 1 is called "All" on purpose, to collide with the word that
  // elsewhere means every profile.
  void SetUp() override {
    DataClientsTest::SetUp();
    folder_.AddProfile(1, 7, "All");
    folder_.AddProfile(2, 7, "Other");
    for (const char* day : {"2026-05-01", "2026-05-02", "2026-05-03"}) {
      for (int profile : {1, 2}) {
        // Shared by both inserts, whose columns come in the same order; it carries the closing
        // bracket as well.
        const std::string values = std::to_string(profile) + ",1,3,'" + day + " 10:00:00',5)";
        folder_.Execute("insert into ALARMLOG (SVRFNBR,MTRFNBR,SSRFNBR,ALTIME,ALVAL) values (" +
                        values);
        folder_.Execute("insert into POLLLOG (SVRFNBR,MTRFNBR,SSRFNBR,PLTIME,PLVAL) values (" +
                        values);
      }
    }
    // Look-ups by profile name need this read first.
    ASSERT_TRUE(profiles_.ReadProfiles("ALL"));
  }
  static std::time_t May(int day, int hour) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    // Months count from 0, so 4 is May.
    t.tm_mon = 4;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_isdst = -1;
    return std::mktime(&t);
  }
  int64_t Rows(const char* table, int profile) const {
    return folder_.Count(table, "SVRFNBR=" + std::to_string(profile));
  }

  CAlarmLogClient& alarms_ = globals().alarm_log;
  CPollLogClient& polls_ = globals().poll_log;
};

TEST_F(LogClientsTest, AProfileCalledAllIsReadAndPurgedByItsNumber) {
  // LogProfile("All") means the profile of that name and finds one row for the day, while
  // kEveryProfile finds two. The hour does not matter: noon still finds the entry of 10:00.
  qx::RecordsetPtr day = alarms_.ReadAlarmLog(LogProfile("All"), May(2, 12));
  ASSERT_TRUE(day);
  EXPECT_EQ(day->RecordCount(), 1);
  EXPECT_EQ(day->Value("SVRFNBR").ToLong(), 1);
  EXPECT_EQ(alarms_.ReadAlarmLog(kEveryProfile, May(2, 12))->RecordCount(), 2);
  // An unknown name gives an empty recordset, not a null one and not every row.
  EXPECT_EQ(alarms_.ReadAlarmLog(LogProfile("nobody"), May(2, 12))->RecordCount(), 0);
  EXPECT_EQ(alarms_.ReadAlarmLogGroup(May(2, 12))->RecordCount(), 2);

  // 1 May 12:00 to 3 May 08:00: the 1st and the 2nd.
  EXPECT_EQ(alarms_.PurgeAlarmLog(LogProfile("All"), May(1, 12), May(3, 8))->Run(), 1);
  // Profile 1 keeps its entry of 3 May, and the other profile loses nothing.
  EXPECT_EQ(Rows("ALARMLOG", 1), 1);
  EXPECT_EQ(Rows("ALARMLOG", 2), 3);
  // Names compare without letter case, so "ALL" finds the profile "All". Its three rows go, and
  // those of profile 2 stay, which shows that the word was not taken for every profile.
  EXPECT_EQ(polls_.PurgePollLog(LogProfile("ALL"), May(1, 0), May(3, 0))->Run(),
            1);  // no such name
  EXPECT_EQ(Rows("POLLLOG", 1), 0);
  EXPECT_EQ(Rows("POLLLOG", 2), 3);
  // Start and end at the same moment purge that one day. Profile 1 has no rows left, so profile 2
  // goes from three to two.
  EXPECT_EQ(polls_.PurgePollLog(kEveryProfile, May(2, 0), May(2, 0))->Run(), 1);
  EXPECT_EQ(Rows("POLLLOG", 2), 2);
  // A range that runs backwards covers no day; Run() still returns 1 and deletes nothing.
  EXPECT_EQ(alarms_.PurgeAlarmLog(kEveryProfile, May(3, 0), May(1, 0))->Run(), 1);  // nothing
  // Of six alarm rows the first purge took two.
  EXPECT_EQ(folder_.Count("ALARMLOG"), 4);
  EXPECT_EQ(DataAccessErrors(), 0);
}

TEST_F(DataClientsTest, AcknowledgesTheLatestResultsOfOneProfile) {
  // Four rows, two metrics for each of two profiles, all starting with PLACK at 1.
  for (int profile : {1, 2})
    for (int metric : {1, 5})
      folder_.Execute("insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values (" +
                      std::to_string(profile) + ",'2026-05-01 10:00:00'," + std::to_string(metric) +
                      ",3,0,1)");
  CPollRsltClient results;
  // Clears the mark on both metrics of profile 1, so the two rows still at 1 belong to profile 2.
  EXPECT_EQ(results.AckPollResult(1), 1);
  EXPECT_EQ(folder_.Count("POLLRSLT", "PLACK=1"), 2);
  EXPECT_EQ(folder_.Count("POLLRSLT", "PLACK=1 and SVRFNBR=2"), 2);
  EXPECT_EQ(results.AckPollResult(9), 1);  // no results: nothing changes
  // Here -1 is just a number without results; it does not stand for every profile, so profile 2
  // keeps its marks.
  EXPECT_EQ(results.AckPollResult(-1), 1);
  EXPECT_EQ(folder_.Count("POLLRSLT", "PLACK=1"), 2);
}

}  // namespace
