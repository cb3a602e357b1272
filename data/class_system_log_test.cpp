/*
 * Runs the system log's data class against a database in a test folder and checks both what it
 * returns and what the table holds afterwards. Most cases write four entries one second either
 * side of two midnights, so a day or span condition that is off by a second picks up or loses a
 * row. Bad times, keys and day arguments are checked for the tag at the end of the error text and
 * for rows left as they were. The last case makes the object through the registry and uses it by
 * its interface.
 */
#include "data/class_system_log.h"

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

class ClassSystemLogTest : public qxdata_test::DataClassTest {
 protected:
  // All three properties are put on each call, because a successful Save resets the login and
  // event and leaves the time as a literal that cannot be saved again.
  void Log(const std::string& time, const std::string& event,
           const std::string& login = "Administrator") {
    log_->put_SLTIME(time);
    log_->put_SLLOGIN(login);
    log_->put_SLEVENT(event);
    ASSERT_EQ(log_->Save(), 1) << event;
  }

  // Entries on both sides of the midnights that begin and end 1 November 2002.
  void EntriesAroundMidnight() {
    Log("2002/10/31 23:59:59", "before");
    Log("2002/11/01 00:00:00", "first");
    Log("2002/11/01 23:59:59", "last");
    Log("2002/11/02 00:00:00", "after");
  }

  // The events of every entry, in the order written.
  std::vector<std::string> Events() {
    return Rows(folder_.Open("select SLEVENT from SYSLOG order by SLRFNBR"), {"SLEVENT"});
  }

  // Built after the base fixture, so folder_ exists when the constructor takes its hold on the
  // connection.
  com::ComPtr<ClassSystemLog> log_ = ClassSystemLog::Create();
};

TEST_F(ClassSystemLogTest, SaveInsertsAndLeavesOnlyTheTimeSet) {
  log_->put_SLTIME("2002/11/01 09:50:42");
  log_->put_SLEVENT("Login successfully");
  ASSERT_EQ(log_->Save(), 1);
  EXPECT_EQ(log_->SLTIME(), "#2002/11/01 09:50:42#");
  EXPECT_EQ(log_->SLLOGIN(), "#@");
  EXPECT_EQ(log_->SLEVENT(), "#@");

  log_->put_SLTIME("2002/11/01 09:51:00");
  // The event is left unset after the first Save, so it is stored as the empty text; that is why
  // the second expected row ends in a blank.
  log_->put_SLLOGIN("o'neil");
  ASSERT_EQ(log_->Save(), 1);
  EXPECT_THAT(Rows(log_->Read("ALL"), {"SLTIME", "SLLOGIN", "SLEVENT"}),
              ElementsAre("2002/11/01 09:50:42 Administrtor Login successfully",
                          "2002/11/01 09:51:00 o'neil "));
}

TEST_F(ClassSystemLogTest, SaveOfATimeThatIsNoDateWritesNothing) {
  Log("2002/11/01 09:50:42", "kept");
  // The second text is what a successful Save leaves in SLTIME, so saving again without a new time
  // has to fail. The last two would close the date literal early if they were pasted into the
  // statement unchecked.
  for (const char* time : {"#@", "#2002/11/01 09:50:42#", "2002/1/1# or 1=1",
                           "2002/1/1#,'x','y'); delete from SYSLOG; --"}) {
    log_->put_SLTIME(time);
    log_->put_SLEVENT("refused");
    EXPECT_THAT(FailureOf([&] { log_->Save(); }), EndsWith(" Error in ClassSystemLog.Save"))
        << time;
    EXPECT_EQ(log_->SLTIME(), time);
    EXPECT_EQ(log_->SLEVENT(), "refused");
    // Unset since the successful Save inside Log, not through the refused ones.
    EXPECT_EQ(log_->SLLOGIN(), "#@");
  }
  EXPECT_THAT(Events(), ElementsAre("kept"));
}

TEST_F(ClassSystemLogTest, ReadKeys) {
  EntriesAroundMidnight();
  EXPECT_EQ(log_->Read("ALL")->RecordCount(), 4);
  EXPECT_EQ(log_->Read("all")->RecordCount(), 4);
  EXPECT_EQ(log_->Read("")->RecordCount(), 4);
  // The lowest number belongs to "before", so the next one must be "first"; this relies on numbers
  // that rise by one from entry to entry.
  int32_t first = static_cast<int32_t>(folder_.Scalar("select min(SLRFNBR) from SYSLOG").ToLong());
  EXPECT_THAT(Rows(log_->Read(std::to_string(first + 1)), {"SLEVENT"}), ElementsAre("first"));
  // The key is not trimmed: " all " is no number.
  EXPECT_THAT(FailureOf([&] { log_->Read(" all "); }), EndsWith(" Error in ClassSystemLog.Read"));
  // The console's period filter on the recordset.
  auto rs = log_->Read("ALL");
  // The lower bound is exclusive and drops "before", which lies exactly on it; the upper one is
  // inclusive and keeps "last".
  rs->SetFilter("SLTIME>'2002/10/31 23:59:59' and SLTIME <='2002/11/01 23:59:59'");
  EXPECT_THAT(Rows(rs, {"SLEVENT"}), ElementsAre("first", "last"));
}

TEST_F(ClassSystemLogTest, DayReadsAndPurgesTakeExactlyThatDay) {
  EntriesAroundMidnight();
  EXPECT_THAT(Rows(log_->ReadGroup("2002", "11", "1"), {"SLEVENT"}),
              UnorderedElementsAre("first", "last"));
  EXPECT_THAT(Rows(log_->ReadGroup("2002", "10", "31"), {"SLEVENT"}), ElementsAre("before"));

  EXPECT_EQ(log_->Purge("2002", "11", "5"), 1);  // a day without entries
  // "01" and "1" name the same day, as the DeleteGroup call below shows with the shorter form.
  EXPECT_EQ(log_->Purge("2002", "11", "01"), 1);
  EXPECT_THAT(Events(), ElementsAre("before", "after"));

  // The purge left two rows; the table is emptied so that DeleteGroup starts from the same four
  // entries.
  folder_.Execute("delete from SYSLOG");
  EntriesAroundMidnight();
  EXPECT_EQ(log_->DeleteGroup("2002", "11", "1"), 1);
  EXPECT_THAT(Events(), ElementsAre("before", "after"));
}

TEST_F(ClassSystemLogTest, SpanReadsTakeTheirDaysInOneStatement) {
  EntriesAroundMidnight();
  Log("2002/11/01 12:00:00", "noon, written last");
  // In the order of their numbers, not of their times.
  EXPECT_THAT(Rows(log_->ReadSpan("2002/11/01 00:00:00", "2002/11/02 00:00:00"), {"SLEVENT"}),
              ElementsAre("first", "last", "noon, written last"));
  // Plain dates serve as bounds too. "after", at 2002/11/02 00:00:00, counts here, but was left
  // out above, where that instant was the upper bound itself.
  EXPECT_EQ(log_->ReadSpan("2002/10/31", "2002/11/03")->RecordCount(), 5);
  for (const char* time : {"2002/11/01# or 1=1", ""}) {
    EXPECT_THAT(FailureOf([&] { log_->ReadSpan(time, "2002/11/02"); }),
                EndsWith(" Error in ClassSystemLog.ReadSpan"));
  }
}

TEST_F(ClassSystemLogTest, DayArgumentsThatAreNoNumbersFail) {
  EntriesAroundMidnight();
  // The same texts stand in turn for the day, the month and the year, so each of the three
  // arguments is checked.
  for (const char* day : {"1 or 1=1", "", "1)"}) {
    EXPECT_THAT(FailureOf([&] { log_->Purge("2002", "11", day); }),
                EndsWith(" Error in ClassSystemLog.Purge"));
    EXPECT_THAT(FailureOf([&] { log_->DeleteGroup("2002", day, "1"); }),
                EndsWith(" Error in ClassSystemLog.DeleteGroup"));
    // No error handling of its own: untagged.
    EXPECT_THAT(FailureOf([&] { log_->ReadGroup(day, "11", "1"); }), Not(HasSubstr(" Error in ")));
  }
  // All four entries remain, so no refused call deleted a row before it failed.
  EXPECT_EQ(folder_.Count("SYSLOG"), 4);
}

TEST_F(ClassSystemLogTest, DeleteByNumberOrEverything) {
  EntriesAroundMidnight();
  int32_t first = static_cast<int32_t>(folder_.Scalar("select min(SLRFNBR) from SYSLOG").ToLong());
  EXPECT_EQ(log_->Delete(std::to_string(first)), 1);
  EXPECT_THAT(Events(), ElementsAre("first", "last", "after"));
  // With its trailing blank the key is not "ALL" but a bad number, so it fails instead of emptying
  // the table; the empty text below does empty it.
  EXPECT_THAT(FailureOf([&] { log_->Delete("all "); }),
              EndsWith(" Error in ClassSystemLog.Delete"));
  EXPECT_EQ(log_->Delete(""), 1);
  EXPECT_EQ(folder_.Count("SYSLOG"), 0);
}

TEST(ClassSystemLogProgIdTest, CreatedThroughTheRegistryWorksOnARealFile) {
  // Declared before log so that it outlives the object and its hold on the connection: locals are
  // destroyed in reverse order.
  InstallFolder folder;
  com::ComPtr<qx::IClassSystemLog> log;
  ASSERT_EQ(com::CreateInstance<qx::IClassSystemLog>(qx::kProgIdClassSystemLog, &log), com::S_OK);
  EXPECT_EQ(log->SLTIME(), "#@");
  log->put_SLTIME("2002/11/01 09:50:42");
  log->put_SLLOGIN("Administrator");
  log->put_SLEVENT("Begin Monitor.");
  ASSERT_EQ(log->Save(), 1);
  EXPECT_THAT(Rows(log->ReadGroup("2002", "11", "1"), {"SLLOGIN", "SLEVENT"}),
              ElementsAre("Administrator Begin Monitor."));
  EXPECT_EQ(log->Purge("2002", "11", "1"), 1);
  EXPECT_EQ(folder.Count("SYSLOG"), 0);
}

}  // namespace
}  // namespace qxdata
