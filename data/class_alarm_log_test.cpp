/*
 * Checks the alarm log's data class by writing alerts through Save and reading them back, partly
 * through the class and partly by plain SQL on the same folder's database. ALVAL serves as each
 * row's label, so an expectation such as "11", "12" names the rows that a read or purge should
 * reach. Bad keys and times are judged by the error text, which ends in the name of the method
 * that failed, except for ReadGroup, which passes errors on untagged.
 */
#include "data/class_alarm_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/data_test_support.h"
#include "platform/com/class_registry.h"
#include "platform/com/error.h"

namespace qxdata {
namespace {

using qxdata_test::FailureOf;
using qxdata_test::InstallFolder;
using qxdata_test::Rows;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// A test uses one log object for all its calls, so properties put for one Save are still there at
// the next.
class ClassAlarmLogTest : public qxdata_test::TwoProfilesTest {
 protected:
  // One row through the class, as the engine writes it after an alert.
  void Alarm(int32_t profile, const std::string& time, const std::string& metric,
             const std::string& status, int32_t value) {
    // Every property that Save writes is put anew on each call. ALTIME needs it most: a successful
    // Save leaves it as a quoted date literal, which the next Save would refuse.
    log_->put_SVRFNBR(profile);
    log_->put_ALTIME(time);
    log_->put_MTRFNBR(metric);
    log_->put_SSRFNBR(status);
    log_->put_ALVAL(value);
    // A failed ASSERT returns from this helper only; the calling test goes on with the row
    // missing.
    ASSERT_EQ(log_->Save(), 1) << time << " " << metric;
  }

  // Alerts on both sides of the midnights that begin and end 1 November 2002; the alert
  // of 00:00:00 has two metrics.
  void AlarmsAroundMidnight() {
    // Written in the order 10 to 15. The day of 1 November owns 11 to 14: its first second belongs
    // to it, while 10 lies one second before it and 15 exactly on the midnight that already starts
    // the next day.
    Alarm(5, "2002/10/31 23:59:59", "RESPONSE TIME", "NO RESPONSE", 10);
    Alarm(5, "2002/11/01 00:00:00", "RESPONSE TIME", "SLOW RESPONSE", 11);
    Alarm(5, "2002/11/01 00:00:00", "TIMEOUT", "SLOW RESPONSE", 12);
    Alarm(7, "2002/11/01 12:00:00", "RESPONSE TIME", "SQL ERROR", 13);
    Alarm(5, "2002/11/01 23:59:59", "COMPLETION TIME", "SLOW COMPLETION", 14);
    Alarm(5, "2002/11/02 00:00:00", "RESPONSE TIME", "NO RESPONSE", 15);
  }

  // ALVAL of every row, in the order written.
  std::vector<std::string> Values() {
    // Goes past the class's own reads, so that a mistake in its day condition cannot hide the same
    // mistake in Purge.
    return Rows(folder_.Open("select ALVAL from ALARMLOG order by ALRFNBR"), {"ALVAL"});
  }

  // Created with the fixture, right after its base class is constructed, and its constructor
  // already takes a hold on the thread's connection. A database prepared only in SetUp() would
  // come too late.
  com::ComPtr<ClassAlarmLog> log_ = ClassAlarmLog::Create();
};

// Metric and status words are looked up without regard to case, and a trailing space does no harm:
// "timeout " gives 5 just as "TIMEOUT" does. The last case shows the numbers 0 and -1 being stored
// instead of the Save failing.
TEST_F(ClassAlarmLogTest, SaveStoresWordsAsNumbersAndKeepsTheProperties) {
  struct {
    const char* metric;
    const char* status;
    const char* stored;  // "MTRFNBR SSRFNBR"
  } cases[] = {
      {"TIMEOUT", "NO RESPONSE", "5 3"},
      {"timeout ", "OK", "5 6"},
      {"Completion Time Include", "SLOW COMPLETION", "3 2"},
      {"THROUGHPUT", "LOW THROUGHPUT", "4 5"},
      {"UNKNOWN", "WIN98 UNSUPPORT", "0 -1"},
  };
  for (const auto& c : cases) {
    // The scalar query below has no condition, so the table may hold only the row of the current
    // case.
    folder_.Execute("delete from ALARMLOG");
    Alarm(5, "2002/11/01 09:50:42", c.metric, c.status, 3);
    EXPECT_EQ(folder_.Scalar("select MTRFNBR || ' ' || SSRFNBR from ALARMLOG").ToText(), c.stored)
        << c.metric;
    // ALTIME alone changes. The metric and status stay the words that were put, not the numbers
    // stored for them.
    EXPECT_EQ(log_->ALTIME(), "#2002/11/01 09:50:42#");
    EXPECT_EQ(log_->MTRFNBR(), c.metric);
    EXPECT_EQ(log_->SSRFNBR(), c.status);
    EXPECT_EQ(log_->SVRFNBR(), 5);
    EXPECT_EQ(log_->ALVAL(), 3);
  }
}

TEST_F(ClassAlarmLogTest, SaveOfATimeThatIsNoDateWritesNothing) {
  Alarm(5, "2002/11/01 09:50:42", "RESPONSE TIME", "OK", 1);
  // The second Save meets the date literal of the first.
  EXPECT_THAT(FailureOf([&] { log_->Save(); }), EndsWith(" Error in ClassAlarmLog.Save"));
  // The unset marker, a date followed by more SQL, and a date in which 31 would have to be a
  // month.
  for (const char* time : {"#@", "2002/1/1# or 1=1", "31/31/2002"}) {
    log_->put_ALTIME(time);
    EXPECT_THAT(FailureOf([&] { log_->Save(); }), EndsWith(" Error in ClassAlarmLog.Save")) << time;
    // The property takes the literal only after the insert has succeeded, so a refused text stays
    // as it was put.
    EXPECT_EQ(log_->ALTIME(), time);
  }
  EXPECT_EQ(folder_.Count("ALARMLOG"), 1);
  EXPECT_THAT(log_->GetLastError(), EndsWith(" Error in ClassAlarmLog.Save"));
}

TEST_F(ClassAlarmLogTest, ReadGivesOneDayJoinedWithNames) {
  AlarmsAroundMidnight();
  Alarm(5, "2002/11/01 08:00:00", "RESPONSE TIME", "NULL", 99);  // status -1: not in Read
  Alarm(9, "2002/11/01 08:00:00", "RESPONSE TIME", "OK", 98);    // no SERVICE row
  Alarm(7, "2002/11/01 09:00:00", "UNKNOWN", "NO RESPONSE", 0);  // an alert without a metric
  auto day = log_->Read("ALL", "2002", "11", "1");
  // In the row of 09:00:00 two spaces follow "Orders": the empty metric name stands between two
  // separators. The left join keeps that row, while the inner joins drop 99 and 98.
  EXPECT_THAT(Rows(day, {"SVNAME", "MTDESC", "SSDESC", "ALTIME", "ALVAL"}),
              UnorderedElementsAre("Shop Response Time SLOW RESPONSE 2002/11/01 00:00:00 11",
                                   "Shop Timeout SLOW RESPONSE 2002/11/01 00:00:00 12",
                                   "Orders Response Time SQL ERROR 2002/11/01 12:00:00 13",
                                   "Orders  NO RESPONSE 2002/11/01 09:00:00 0",
                                   "Shop Completion Time SLOW COMPLETION 2002/11/01 23:59:59 14"));
  // Fields count from 0, so this is the fifth column, the coalesce expression; it has to keep its
  // alias and a text type.
  ASSERT_EQ(day->Field(4).name, "MTDESC");
  EXPECT_EQ(day->Field(4).type, ado::DataType::kVarChar);
  EXPECT_EQ(log_->Read("all", "2002", "11", "1")->RecordCount(), 5);
  EXPECT_EQ(log_->Read("", "2002", "11", "01")->RecordCount(), 5);
  // Rows come by number, not by time: 13 was written before 0, although its alert is three hours
  // later.
  EXPECT_THAT(Rows(log_->Read("7", "2002", "11", "1"), {"ALVAL"}), ElementsAre("13", "0"));
  EXPECT_THAT(Rows(log_->Read("5", "2002", "10", "31"), {"ALVAL"}), ElementsAre("10"));
  // The pages pick one event's rows by a filter on time and profile.
  day->SetFilter("ALTIME='2002/11/01 00:00:00' and SVRFNBR=5");
  // Leaves rows 11 and 12, the two metrics of the midnight alert.
  EXPECT_EQ(day->RecordCount(), 2);
  // With its leading space the key is not "ALL", so it is taken as a profile number and fails.
  EXPECT_THAT(FailureOf([&] { log_->Read(" all", "2002", "11", "1"); }),
              EndsWith(" Error in ClassAlarmLog.Read"));
  EXPECT_THAT(FailureOf([&] { log_->Read("ALL", "2002", "11", "1 or 1=1"); }),
              EndsWith(" Error in ClassAlarmLog.Read"));
}

TEST_F(ClassAlarmLogTest, ReadGroupGivesOneRowPerAlarmEvent) {
  AlarmsAroundMidnight();
  Alarm(5, "2002/11/01 08:00:00", "RESPONSE TIME", "NULL", 99);  // counts here
  // Six rows were written in or around the day, yet the two metrics of 00:00:00 fold into one
  // event. Row 99 shows up because this query joins no STATUS table.
  EXPECT_THAT(Rows(log_->ReadGroup("2002", "11", "1"), {"ALTIME", "SVRFNBR"}),
              UnorderedElementsAre("2002/11/01 00:00:00 5", "2002/11/01 08:00:00 5",
                                   "2002/11/01 12:00:00 7", "2002/11/01 23:59:59 5"));
  EXPECT_THAT(FailureOf([&] { log_->ReadGroup("2002", "x", "1"); }), Not(HasSubstr(" Error in ")));
}

TEST_F(ClassAlarmLogTest, PurgeRemovesOneDayOfOneProfileOrOfAll) {
  struct {
    const char* key;
    const char* day;
    std::vector<std::string> left;
  } cases[] = {
      {"ALL", "1", {"10", "15"}},
      {"all", "01", {"10", "15"}},
      {"5", "1", {"10", "13", "15"}},
      {"7", "1", {"10", "11", "12", "14", "15"}},
      {"ALL", "3", {"10", "11", "12", "13", "14", "15"}},
  };
  // Each case starts from the same six rows, as the purge before it may have removed some.
  for (const auto& c : cases) {
    folder_.Execute("delete from ALARMLOG");
    AlarmsAroundMidnight();
    EXPECT_EQ(log_->Purge(c.key, "2002", "11", c.day), 1) << c.key;
    EXPECT_EQ(Values(), c.left) << c.key << " " << c.day;
  }
  // Unlike Read, Purge does not take an empty key for all profiles, so a forgotten key deletes
  // nothing.
  for (const char* key : {"", " ALL", "5 or 1=1"}) {
    EXPECT_THAT(FailureOf([&] { log_->Purge(key, "2002", "11", "1"); }),
                EndsWith(" Error in ClassAlarmLog.Purge"))
        << key;
  }
  // The last case named a day without rows and left all six, so this count shows that the refused
  // keys removed none.
  EXPECT_EQ(folder_.Count("ALARMLOG"), 6);
}

TEST_F(ClassAlarmLogTest, SpanReadsTakeTheirDaysInOneStatement) {
  AlarmsAroundMidnight();
  Alarm(5, "2002/11/01 00:00:00", "THROUGHPUT", "SLOW RESPONSE", 16);  // beside 11 and 12
  Alarm(5, "2002/11/01 08:00:00", "RESPONSE TIME", "NULL", 99);        // status -1: not read
  // Ordered by time, profile and row number, each alert's rows side by side.
  EXPECT_THAT(Rows(log_->ReadSpan("ALL", "2002/11/01 00:00:00", "2002/11/02 00:00:00"),
                   {"ALTIME", "SVRFNBR", "ALVAL"}),
              ElementsAre("2002/11/01 00:00:00 5 11", "2002/11/01 00:00:00 5 12",
                          "2002/11/01 00:00:00 5 16", "2002/11/01 12:00:00 7 13",
                          "2002/11/01 23:59:59 5 14"));
  // Row 16 was written after 15 but sorts by its time, ahead of 14. The span crosses three days
  // and 15 is in it, as it ends only at the midnight of 3 November.
  EXPECT_THAT(Rows(log_->ReadSpan("5", "2002/10/31 00:00:00", "2002/11/03 00:00:00"), {"ALVAL"}),
              ElementsAre("10", "11", "12", "16", "14", "15"));
  // A span that ends before it begins is an empty result, not an error.
  EXPECT_EQ(log_->ReadSpan("all", "2002/11/02 00:00:00", "2002/11/01 00:00:00")->RecordCount(), 0);
  for (const char* time : {"2002/11/01# or 1=1", "", "31/31/2002"}) {
    EXPECT_THAT(FailureOf([&] { log_->ReadSpan("ALL", time, "2002/11/02 00:00:00"); }),
                EndsWith(" Error in ClassAlarmLog.ReadSpan"))
        << time;
  }
}

TEST_F(ClassAlarmLogTest, DeleteByNumberOrEverything) {
  AlarmsAroundMidnight();
  // Asks for the lowest number instead of assuming that numbering starts at 1.
  int32_t first =
      static_cast<int32_t>(folder_.Scalar("select min(ALRFNBR) from ALARMLOG").ToLong());
  EXPECT_EQ(log_->Delete(std::to_string(first)), 1);
  EXPECT_EQ(folder_.Count("ALARMLOG"), 5);
  EXPECT_THAT(FailureOf([&] { log_->Delete(" all"); }), EndsWith(" Error in ClassAlarmLog.Delete"));
  // "All" in any case empties the table, whereas " all" above is neither that word nor a number.
  EXPECT_EQ(log_->Delete("All"), 1);
  EXPECT_EQ(folder_.Count("ALARMLOG"), 0);
}

TEST_F(ClassAlarmLogTest, NewObjectHoldsUnsetMarkers) {
  // The markers are spelled out instead of taken from the constants, so that a changed constant
  // fails here.
  EXPECT_EQ(log_->ALRFNBR(), -1);
  EXPECT_EQ(log_->SVRFNBR(), -1);
  EXPECT_EQ(log_->ALVAL(), -1);
  EXPECT_EQ(log_->ALTIME(), "#@");
  EXPECT_EQ(log_->MTRFNBR(), "#@");
  EXPECT_EQ(log_->SSRFNBR(), "#@");
}

TEST(ClassAlarmLogProgIdTest, CreatedThroughTheRegistryWorksOnARealFile) {
  // Declared before the log so that it is destroyed after it: the object lets go of its connection
  // while the folder still exists.
  InstallFolder folder;
  com::ComPtr<qx::IClassAlarmLog> log;
  ASSERT_EQ(com::CreateInstance<qx::IClassAlarmLog>(qx::kProgIdClassAlarmLog, &log), com::S_OK);
  log->put_SVRFNBR(3);
  log->put_MTRFNBR("RESPONSE TIME");
  log->put_SSRFNBR("NO RESPONSE");
  log->put_ALVAL(0);
  log->put_ALTIME("2002/11/01 09:50:42");
  ASSERT_EQ(log->Save(), 1);
  EXPECT_THAT(Rows(log->ReadGroup("2002", "11", "1"), {"SVRFNBR"}), ElementsAre("3"));
  EXPECT_EQ(log->Purge("ALL", "2002", "11", "1"), 1);
  EXPECT_EQ(folder.Count("ALARMLOG"), 0);
}

}  // namespace
}  // namespace qxdata
