/*
 * Checks the poll log class against a test database, comparing what its methods return with what
 * direct queries on folder_ find in POLLLOG. Rows come from Save where the translation of words
 * and times matters, and from plain inserts where a test needs exact numbers around midnight.
 * Refused input is checked by the text of the exception, which ends with the name of the failing
 * method except for ReadGroup, and often also by counting the rows left. The two readers of a
 * caller's statement share their tests through a table of method pointers.
 */
#include "data/class_poll_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/codes.h"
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

class ClassPollLogTest : public qxdata_test::TwoProfilesTest {
 protected:
  // This names profile 5. The apostrophe makes a query by name double it, as the listing statement
  // below does with 'Shop''s page'.
  ClassPollLogTest() : TwoProfilesTest("Shop's page") {}

  // A poll row written past the class: metric and status as numbers.
  void Poll(int32_t profile, const std::string& time, int32_t metric, int32_t status,
            int32_t value) {
    // The # marks are added here, so callers pass the bare time. Numbers go in as given, which
    // allows metric 0 and status -1.
    folder_.Execute("insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) values (" +
                    std::to_string(profile) + ",#" + time + "#," + std::to_string(metric) + "," +
                    std::to_string(status) + "," + std::to_string(value) + ")");
  }

  // Rows around the midnight that ends 1 November 2002.
  void PollsAroundMidnight() {
    // Each row has its own PLVAL, so the tests name rows by that value. 11 to 14 fall on 1
    // November; 10 lies one second before that day and 15 on the first second after it. 11 and 12
    // share time and profile and differ only in metric and value, and 13 is the one row of profile
    // 7.
    Poll(5, "2002/10/31 23:59:59", 1, 6, 10);
    Poll(5, "2002/11/01 00:00:00", 1, 6, 11);
    Poll(5, "2002/11/01 00:00:00", 2, 6, 12);
    Poll(7, "2002/11/01 12:00:00", 1, 1, 13);
    Poll(5, "2002/11/01 23:59:59", 1, 6, 14);
    Poll(5, "2002/11/02 00:00:00", 1, 6, 15);
  }

  // PLVAL of every poll row, in the order written.
  std::vector<std::string> Values() {
    return Rows(folder_.Open("select PLVAL from POLLLOG order by PLRFNBR"), {"PLVAL"});
  }

  // Initialized after the base class, which must have the database ready by then, since the
  // ClassPollLog constructor throws when it cannot be opened.
  com::ComPtr<ClassPollLog> log_ = ClassPollLog::Create();
};

TEST_F(ClassPollLogTest, SaveStoresWordsAsNumbersAndKeepsTheProperties) {
  // Metric words are matched in any case and with blanks around them, so " throughput " is stored
  // as 4. A metric word that is not known is stored as 0 and not refused, so Save still answers 1.
  struct {
    const char* metric;
    const char* status;
    int32_t metric_number;
    int32_t status_number;
  } cases[] = {
      {"RESPONSE TIME", "OK", 1, 6},
      {"Completion Time", "SLOW COMPLETION", 2, 2},
      {"completion time include", "ok", 3, 6},
      {" throughput ", "LOW THROUGHPUT", 4, 5},
      {"TIMEOUT", "NO RESPONSE", 0, 3},  // the alarm log alone knows TIMEOUT
      {"UNKNOWN", "NULL", 0, -1},
  };
  for (const auto& c : cases) {
    log_->put_SVRFNBR(5);
    log_->put_MTRFNBR(c.metric);
    log_->put_SSRFNBR(c.status);
    log_->put_PLVAL(250);
    log_->put_PLTIME("2002/11/01 09:50:42");
    ASSERT_EQ(log_->Save(), 1) << c.metric;
    // Save moves the quoted literal into PLTIME after the insert has succeeded. The words for
    // metric and status stay words in the object, although the row holds numbers.
    EXPECT_EQ(log_->PLTIME(), "#2002/11/01 09:50:42#");
    EXPECT_EQ(log_->MTRFNBR(), c.metric);
    EXPECT_EQ(log_->SSRFNBR(), c.status);
    EXPECT_EQ(log_->SVRFNBR(), 5);
    EXPECT_EQ(log_->PLVAL(), 250);
    // The highest PLRFNBR belongs to the row just saved. Joining the columns to one text in SQL
    // shows the time as stored, with dashes, where the literal has slashes.
    com::Variant last = folder_.Scalar(
        "select MTRFNBR || ' ' || SSRFNBR || ' ' || PLTIME from POLLLOG "
        "where PLRFNBR=(select max(PLRFNBR) from POLLLOG)");
    EXPECT_EQ(last.ToText(), std::to_string(c.metric_number) + " " +
                                 std::to_string(c.status_number) + " 2002-11-01 09:50:42")
        << c.metric;
  }
}

TEST_F(ClassPollLogTest, SaveRefusesATimeThatIsNoDateAndWritesNothing) {
  log_->put_SVRFNBR(5);
  log_->put_MTRFNBR("RESPONSE TIME");
  log_->put_SSRFNBR("OK");
  log_->put_PLVAL(1);
  // The unset marker, texts whose # would end the date literal early and continue as SQL, a day
  // February does not have, and a plain word. QuoteDate throws on each before the insert is built,
  // so PLTIME still holds the text that was put.
  for (const char* time : {"#@", "2002/1/1# or 1=1", "2002/1/1#, 1, 1, 1); delete from POLLLOG --",
                           "2002/02/30 10:00:00", "yesterday"}) {
    log_->put_PLTIME(time);
    EXPECT_THAT(FailureOf([&] { log_->Save(); }), EndsWith(" Error in ClassPollLog.Save")) << time;
    EXPECT_EQ(log_->PLTIME(), time);
    EXPECT_THAT(log_->GetLastError(), EndsWith(" Error in ClassPollLog.Save"));
  }
  // A second Save without a new time meets the date literal of the first.
  log_->put_PLTIME("2002/11/01 09:50:42");
  ASSERT_EQ(log_->Save(), 1);
  EXPECT_THAT(FailureOf([&] { log_->Save(); }), EndsWith(" Error in ClassPollLog.Save"));
  // The one row comes from the single Save that succeeded; none of the refused ones wrote
  // anything.
  EXPECT_EQ(folder_.Count("POLLLOG"), 1);
}

TEST_F(ClassPollLogTest, ReadShapesProfilesWithTheirRowsInTheRange) {
  PollsAroundMidnight();
  // The chapter selects distinct rows and leaves out PLRFNBR, so rows equal in the remaining
  // columns become one.
  Poll(5, "2002/11/01 00:00:00", 1, 6, 11);  // the same poll row twice: shown once
  // The chapter joins METRICS and STATUS by number, and a row whose metric or status has no match
  // there drops out.
  Poll(5, "2002/11/01 08:00:00", 0, 6, 99);  // metric 0 and status -1: never shown
  Poll(5, "2002/11/01 08:00:00", 1, -1, 98);

  auto all = log_->Read("ALL", "-1", "-1");
  ASSERT_EQ(all->RecordCount(), 2);
  // The statement has no order by, so the parent rows may come in any order. The filter leaves
  // profile 5 as the current row, and the chapter read below is that row's.
  all->SetFilter("SVRFNBR=5");
  EXPECT_EQ(all->Value("SVNAME").ToText(), "Shop's page");
  EXPECT_EQ(all->Value("STSERV").ToText(), "http");
  EXPECT_THAT(Rows(all->Chapter("rsData"), {"PLVAL"}),
              testing::UnorderedElementsAre("10", "11", "12", "14", "15"));

  // One day, both bounds included.
  auto day = log_->Read("5", "2002/11/01 00:00:00", "2002/11/01 23:59:59");
  ASSERT_EQ(day->RecordCount(), 1);
  EXPECT_THAT(Rows(day->Chapter("rsData"), {"PLVAL", "MTDESC", "SSDESC", "PLTIME"}),
              testing::UnorderedElementsAre("11 Response Time OK 2002/11/01 00:00:00",
                                            "12 Completion Time OK 2002/11/01 00:00:00",
                                            "14 Response Time OK 2002/11/01 23:59:59"));

  // An open end; and a profile without rows in the range keeps its parent row.
  EXPECT_THAT(Rows(log_->Read(" all ", "2002/11/01 23:59:59", "-1")->Chapter("rsData"), {"PLVAL"}),
              testing::UnorderedElementsAre("14", "15"));
  // The time bounds go only into the chapter's statement, while the parent's is limited by profile
  // alone. Profile 7 polled once, on 1 November at noon, so its parent row stays and its chapter
  // is empty.
  auto outside = log_->Read("7", "2002/11/02 00:00:00", "-1");
  ASSERT_EQ(outside->RecordCount(), 1);
  EXPECT_EQ(outside->Chapter("rsData")->RecordCount(), 0);
  // The parent rows start from POLLLOG, so a profile that was never polled gives no parent row
  // either.
  EXPECT_EQ(log_->Read("8", "-1", "-1")->RecordCount(), 0);
}

TEST_F(ClassPollLogTest, ReadRefusesBoundsThatAreNoDates) {
  PollsAroundMidnight();
  // Only the exact text "-1" means no bound. With a blank behind it, it is taken for a date and
  // refused, and so is the empty text. Each text is tried at both ends because Read quotes the two
  // bounds separately.
  for (const char* bound : {"2002/1/1# or 1=1", "2002/1/1# or #2002/1/1", "", "-1 ", "now"}) {
    EXPECT_THAT(FailureOf([&] { log_->Read("ALL", bound, "-1"); }),
                EndsWith(" Error in ClassPollLog.Read"))
        << bound;
    EXPECT_THAT(FailureOf([&] { log_->Read("ALL", "-1", bound); }),
                EndsWith(" Error in ClassPollLog.Read"))
        << bound;
  }
  // The key must be ALL or a whole number, as it goes into the statement without quotes.
  EXPECT_THAT(FailureOf([&] { log_->Read("5 or 1=1", "-1", "-1"); }),
              EndsWith(" Error in ClassPollLog.Read"));
}

// The two readers of a caller's statement: the recordset fetched whole, and the one that
// steps through the rows as they come. Both take and refuse the same statements.
struct SelectReader {
  // Ends the text of each failure of this reader, and labels the trace so that a failed check
  // shows which reader ran.
  const char* tag;
  // Points to the interface's virtual method, so calling it on a ClassPollLog runs the override.
  qx::RecordsetPtr (qx::IClassPollLog::*read)(const std::string&);
};
// The ReadSelect tests below run once for each entry, so a further reader with the same rules
// needs only a line here.
constexpr SelectReader kSelectReaders[] = {
    {"ClassPollLog.ReadSelect", &qx::IClassPollLog::ReadSelect},
    {"ClassPollLog.ReadSelectForward", &qx::IClassPollLog::ReadSelectForward},
};

TEST_F(ClassPollLogTest, ReadSelectRunsTheReportQueries) {
  PollsAroundMidnight();
  for (const SelectReader& r : kSelectReaders) {
    SCOPED_TRACE(r.tag);
    // The listing and summary statements of the report generator.
    auto listing = (log_.get()->*r.read)(
        "select POLLLOG.* from POLLLOG, SERVICE where POLLLOG.SVRFNBR=SERVICE.SVRFNBR and "
        "SERVICE.SVNAME='Shop''s page' and POLLLOG.MTRFNBR=1 and "
        "POLLLOG.PLTIME>=#2002/11/01 00:00:00# and POLLLOG.PLTIME<#2002/11/02 00:00:00# "
        "order by POLLLOG.PLTIME");
    // A null answer would mean that the text lacks FROM POLLLOG; stop here, before the rows are
    // read through it.
    ASSERT_TRUE(listing);
    // The range runs up to but not including the next midnight, so 14 at 23:59:59 is in and 15 is
    // out. Metric 1 leaves out 12, and the profile name leaves out 13.
    EXPECT_THAT(Rows(listing, {"PLVAL", "PLTIME"}),
                ElementsAre("11 2002/11/01 00:00:00", "14 2002/11/01 23:59:59"));
    auto summary = (log_.get()->*r.read)(
        "SELECT MAX(POLLLOG.PLVAL) AS MYPLVAL FROM POLLLOG, SERVICE WHERE "
        "POLLLOG.SVRFNBR=SERVICE.SVRFNBR AND SERVICE.SVNAME='Orders' AND POLLLOG.MTRFNBR=4 AND "
        "POLLLOG.PLTIME>=#2002/11/01 00:00:00# AND POLLLOG.PLTIME<#2002/11/02 00:00:00#");
    ASSERT_TRUE(summary);
    // No poll has metric 4. MAX over no rows still gives one row, holding Null, and not an empty
    // recordset.
    EXPECT_TRUE(summary->Value("MYPLVAL").IsNull());
    // The table named in small letters.
    EXPECT_THAT(Rows((log_.get()->*r.read)("select * from polllog where PLVAL > 13"), {"PLVAL"}),
                ElementsAre("14", "15"));
  }
}

TEST_F(ClassPollLogTest, ReadSelectAnswersNullForATextThatDoesNotNameThePollLog) {
  PollsAroundMidnight();
  for (const SelectReader& r : kSelectReaders) {
    SCOPED_TRACE(r.tag);
    log_->GetLastError();
    // Select looks for FROM and POLLLOG with exactly one blank between them, so two blanks or a
    // tab do not match. Such a text never reaches the connection, which is why the delete and the
    // update here change nothing.
    for (const char* sql :
         {"select * from SERVICE", "select * from  POLLLOG", "select * from\tPOLLLOG",
          "delete from QXUSER", "update POLLLOG set PLVAL=0"}) {
      EXPECT_FALSE((log_.get()->*r.read)(sql)) << sql;
    }
    // Answering null is not a failure, so no error text is recorded.
    EXPECT_EQ(log_->GetLastError(), "");
    EXPECT_EQ(folder_.Count("QXUSER"), 1);
    EXPECT_EQ(folder_.Count("POLLLOG", "PLVAL=0"), 0);
  }
}

TEST_F(ClassPollLogTest, ReadSelectRefusesAllButOneSelectOnThePollLog) {
  PollsAroundMidnight();
  for (const SelectReader& r : kSelectReaders) {
    SCOPED_TRACE(r.tag);
    // Each text contains FROM POLLLOG somewhere, be it in a subselect, a quoted text or a comment.
    // It therefore gets past the null answer, and the refusal has to come from the checks made on
    // the statement itself. The two WITH queries borrow the name of an allowed table, which is
    // refused by name.
    struct {
      const char* sql;
      const char* why;  // part of the error's description
    } cases[] = {
        {"select * from POLLLOG; delete from POLLLOG", "more than one statement"},
        {"select * from POLLLOG; select * from QXUSER", "more than one statement"},
        {"delete from POLLLOG", "changes the database"},
        {"delete from POLLLOG where SVRFNBR in (select SVRFNBR from POLLLOG)",
         "changes the database"},
        {"update POLLLOG set PLVAL=0 where PLRFNBR in (select PLRFNBR from POLLLOG)",
         "changes the database"},
        {"select * from POLLLOG, QXUSER", "reads the table QXUSER"},
        {"select PLVAL from POLLLOG union select URPASS from QXUSER", "reads the table QXUSER"},
        {"select * from POLLLOG where SVRFNBR in (select SVRFNBR from SERVPARA)",
         "reads the table SERVPARA"},
        {"select name from sqlite_master where name<>'FROM POLLLOG'", "reads the table"},
        {"select * from SERVICE where SVNAME<>'from polllog'", "does not read the table POLLLOG"},
        {"select * from POLLLOG where PLTIME>#2002/1/1 or 1=1#", "not a date"},
        {"pragma table_info(POLLLOG) -- from polllog", "does more than read tables"},
        {"SHAPE {select * from POLLLOG} APPEND ({select * from QXUSER} AS u RELATE SVRFNBR TO "
         "URRFNBR)",
         "SHAPE"},
        {"WITH RECURSIVE SERVICE(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM SERVICE) "
         "SELECT x FROM POLLLOG, SERVICE",
         "names a WITH query SERVICE"},
        {"with POLLLOG(x) as (select URPASS from QXUSER) select x from POLLLOG",
         "names a WITH query POLLLOG"},
        {"SELECT zeroblob(999999999) FROM POLLLOG", "bytes, more than a recordset holds"},
    };
    for (const auto& c : cases) {
      std::string failure = FailureOf([&] { (log_.get()->*r.read)(c.sql); });
      EXPECT_THAT(failure, HasSubstr(c.why)) << c.sql;
      // The reason stands in the middle of the text and the tag at its end, so both are checked on
      // the same failure.
      EXPECT_THAT(failure, EndsWith(std::string(" Error in ") + r.tag)) << c.sql;
      EXPECT_THAT(log_->GetLastError(), EndsWith(std::string(" Error in ") + r.tag)) << c.sql;
    }
    // The six rows are still there. None of them starts with PLVAL 0, so a count of 0 shows that
    // the update did not run.
    EXPECT_EQ(folder_.Count("POLLLOG"), 6);
    EXPECT_EQ(folder_.Count("POLLLOG", "PLVAL=0"), 0);
  }
}

TEST_F(ClassPollLogTest, ReadSelectEndsAStatementThatRunsPastTheTimeLimit) {
  PollsAroundMidnight();
  for (const SelectReader& r : kSelectReaders) {
    SCOPED_TRACE(r.tag);
    ConnectionHold hold("Test");  // the thread's connection, shared with log_
    // The first number is the 50 ms named in the message expected below. It works on log_ because
    // both objects use this thread's connection.
    hold.connection().SetFetchLimits({50, 1000, 1 << 20});
    // t counts up from 1 without end and x < 0 matches none of its rows, so the query keeps
    // running without giving a row until the time limit stops it.
    std::string failure = FailureOf([&] {
      (log_.get()->*r.read)(
          "with recursive t(x) as (select 1 union all select x+1 from t) "
          "select x from POLLLOG, t where x < 0");
    });
    EXPECT_THAT(failure, HasSubstr("ran longer than the 50 ms a recordset may take"));
    EXPECT_THAT(failure, EndsWith(std::string(" Error in ") + r.tag));
    // The stopped statement must leave the connection usable: a short query afterwards still gives
    // its row.
    EXPECT_THAT(
        Rows((log_.get()->*r.read)("select PLVAL from POLLLOG where PLVAL > 14"), {"PLVAL"}),
        ElementsAre("15"));
  }
}

TEST_F(ClassPollLogTest, ReadGroupGivesOnePollPerTimeAndProfileOfTheDay) {
  PollsAroundMidnight();
  // 11 and 12 have the same time and profile and fall into one group, so the day's four rows give
  // three.
  EXPECT_THAT(Rows(log_->ReadGroup("2002", "11", "1"), {"PLTIME", "SVRFNBR"}),
              testing::UnorderedElementsAre("2002/11/01 00:00:00 5", "2002/11/01 12:00:00 7",
                                            "2002/11/01 23:59:59 5"));
  EXPECT_EQ(log_->ReadGroup("2002", "10", "31")->RecordCount(), 1);
  EXPECT_EQ(log_->ReadGroup("2002", "11", "3")->RecordCount(), 0);
  // No error handling of its own: the failure is untagged and nothing is recorded.
  std::string failure = FailureOf([&] { log_->ReadGroup("2002", "11", "1 or 1=1"); });
  // Without this check an empty text, with nothing thrown, would pass the next one too.
  EXPECT_NE(failure, "");
  EXPECT_THAT(failure, testing::Not(HasSubstr(" Error in ")));
  EXPECT_EQ(log_->GetLastError(), "");
}

TEST_F(ClassPollLogTest, PurgeRemovesOneDayOfOneProfileOrOfAll) {
  // The day may be written "1" or "01". Purging a profile leaves the other one's rows of that day:
  // key 7 removes 13 alone.
  struct {
    const char* key;
    const char* year;
    const char* month;
    const char* day;
    std::vector<std::string> left;  // PLVAL of the rows left, in order
  } cases[] = {
      {"ALL", "2002", "11", "1", {"10", "15"}},
      {"all", "2002", "11", "01", {"10", "15"}},
      {"5", "2002", "11", "1", {"10", "13", "15"}},
      {"7", "2002", "11", "1", {"10", "11", "12", "14", "15"}},
      {"ALL", "2002", "11", "3", {"10", "11", "12", "13", "14", "15"}},
  };
  for (const auto& c : cases) {
    // Each case starts again from the same six rows, whatever the one before removed.
    folder_.Execute("delete from POLLLOG");
    PollsAroundMidnight();
    // The answer is 1 even when no row falls on the day, as for 3 November.
    EXPECT_EQ(log_->Purge(c.key, c.year, c.month, c.day), 1) << c.key << " " << c.day;
    EXPECT_EQ(Values(), c.left) << c.key << " " << c.day;
  }
}

TEST_F(ClassPollLogTest, PurgeRefusesKeysAndDaysThatAreNoNumbers) {
  PollsAroundMidnight();
  // Purge takes keys more strictly than Read does: " all" with a blank is refused here, while Read
  // accepts " all ". The empty key is refused too, although Delete takes it to mean every row.
  struct {
    const char* key;
    const char* day;
  } cases[] = {{"", "1"}, {" all", "1"}, {"5 or 1=1", "1"}, {"ALL", "1 or 1=1"}, {"ALL", ""}};
  for (const auto& c : cases) {
    EXPECT_THAT(FailureOf([&] { log_->Purge(c.key, "2002", "11", c.day); }),
                EndsWith(" Error in ClassPollLog.Purge"))
        << "'" << c.key << "' '" << c.day << "'";
  }
  // Key and day are checked while the condition is built, before any row is removed.
  EXPECT_EQ(folder_.Count("POLLLOG"), 6);
}

TEST_F(ClassPollLogTest, DeleteByNumberOrEverything) {
  PollsAroundMidnight();
  // The lowest key is looked up and not assumed to be 1.
  int32_t first = static_cast<int32_t>(folder_.Scalar("select min(PLRFNBR) from POLLLOG").ToLong());
  EXPECT_EQ(log_->Delete(std::to_string(first)), 1);
  EXPECT_EQ(folder_.Count("POLLLOG"), 5);
  // Blanks around the word are refused here, so nothing is deleted; the next line still finds five
  // rows to remove.
  EXPECT_THAT(FailureOf([&] { log_->Delete(" all "); }), EndsWith(" Error in ClassPollLog.Delete"));
  // An empty key deletes the whole log, so a caller must not pass one by accident.
  EXPECT_EQ(log_->Delete(""), 1);
  EXPECT_EQ(folder_.Count("POLLLOG"), 0);
  // Filled again so that the mixed-case key has rows to delete.
  PollsAroundMidnight();
  EXPECT_EQ(log_->Delete("aLL"), 1);
  EXPECT_EQ(folder_.Count("POLLLOG"), 0);
}

TEST_F(ClassPollLogTest, NewObjectHoldsUnsetMarkers) {
  // -1 and "#@" mark a property nobody has set. As "#@" is no date, a Save without a time is
  // refused.
  EXPECT_EQ(log_->PLRFNBR(), -1);
  EXPECT_EQ(log_->SVRFNBR(), -1);
  EXPECT_EQ(log_->PLVAL(), -1);
  EXPECT_EQ(log_->PLTIME(), "#@");
  EXPECT_EQ(log_->MTRFNBR(), "#@");
  EXPECT_EQ(log_->SSRFNBR(), "#@");
}

// Two engine workers, each with its own object and connection, write at once; the
// database's write lock makes one wait for the other and no row is lost.
TEST_F(ClassPollLogTest, TwoThreadsWritingAtOnceLoseNothing) {
  constexpr int kPolls = 300;
  auto worker = [&](int32_t profile) {
    // Created inside the thread because an object must be used on the thread that made it, where
    // it takes its hold on that thread's connection.
    auto log = ClassPollLog::Create();
    for (int i = 0; i < kPolls; ++i) {
      log->put_SVRFNBR(profile);
      log->put_MTRFNBR("RESPONSE TIME");
      log->put_SSRFNBR("OK");
      log->put_PLVAL(i);
      // Has to be set in every round, since Save leaves the quoted literal in PLTIME and would
      // refuse it the next time.
      log->put_PLTIME("2002/11/01 10:00:00");
      // A failed assertion returns from the lambda only, which ends this worker; the counts below
      // would then fall short as well.
      ASSERT_EQ(log->Save(), 1);
    }
  };
  std::thread a(worker, 5), b(worker, 7);
  a.join();
  b.join();
  EXPECT_EQ(folder_.Count("POLLLOG", "SVRFNBR=5"), kPolls);
  EXPECT_EQ(folder_.Count("POLLLOG", "SVRFNBR=7"), kPolls);
  // Both workers write the values 0 to 299, so the 600 rows hold 300 different ones.
  EXPECT_EQ(folder_.Scalar("select count(distinct PLVAL) from POLLLOG").ToLong(), kPolls);
}

// Works without the fixture: the object comes from the registry by its program id and is used
// through the interface alone. log is declared after folder and is therefore released first.
TEST(ClassPollLogProgIdTest, CreatedThroughTheRegistryWorksOnARealFile) {
  InstallFolder folder;
  com::ComPtr<qx::IClassPollLog> log;
  ASSERT_EQ(com::CreateInstance<qx::IClassPollLog>(qx::kProgIdClassPollLog, &log), com::S_OK);
  log->put_SVRFNBR(3);
  log->put_MTRFNBR("THROUGHPUT");
  log->put_SSRFNBR("OK");
  log->put_PLVAL(42);
  log->put_PLTIME("2002/11/01 09:50:42");
  ASSERT_EQ(log->Save(), 1);
  auto rs = log->ReadSelect("select PLVAL, MTRFNBR from POLLLOG");
  ASSERT_TRUE(rs);
  // The word THROUGHPUT comes back as its number 4, since this statement reads the stored column
  // without joining METRICS.
  EXPECT_THAT(Rows(rs, {"PLVAL", "MTRFNBR"}), ElementsAre("42 4"));
  EXPECT_EQ(log->Purge("3", "2002", "11", "1"), 1);
  EXPECT_EQ(folder.Count("POLLLOG"), 0);
}

}  // namespace
}  // namespace qxdata
