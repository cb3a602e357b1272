/*
 * Tests the frame under the data classes on real database files: the path lookup, the per-thread
 * connection and its count, the later indexes, the rebuild of older databases, the error recorder,
 * transactions and the common statements. Where a database is needed, the test has an
 * InstallFolder of its own. Data objects go through the thread's shared connection while the
 * folder's helpers use separate ones, so the checks read the file and not the state of the
 * connection under test. Order matters: a file is altered before the first data object is made,
 * because its first opening in the process is when the later indexes are tried.
 */
#include "data/database_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/data/class_service.h"
#include "data/class_service.h"
#include "data/data_object.h"
#include "data/data_test_support.h"
#include "data/log_purge.h"
#include "platform/ado/connection.h"
#include "platform/ado/errors.h"
#include "platform/com/class_registry.h"
#include "platform/com/error.h"
#include "platform/registry/registry.h"
#include "platform/registry/settings.h"
#include "tests/support/read_only_path.h"

namespace qxdata {
namespace {

using qxdata_test::InstallFolder;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Gives 1 when the index exists and 0 when not, since an index name is unique within a database.
constexpr char kHasLaterIndex[] =
    "select count(*) from sqlite_master where type='index' and name='POLLRSLT_PLTIME'";

TEST(DataSourceTest, FollowsTheRegistryValuePath) {
  qxtest::ScopedRegistry registry;
  // Without a Path value the bare file name is left, which is looked up in the working directory.
  EXPECT_EQ(DataSource(), "Quolvanix.mdb");
  registry::SetSetting("Path", "/opt/app");
  EXPECT_EQ(DataSource(), "/opt/app/Quolvanix.mdb");
  registry::SetSetting("Path", "/opt/app/");
  EXPECT_EQ(DataSource(), "/opt/app/Quolvanix.mdb");
  // A Path stored as a number counts as no path: the answer is the bare name again, not
  // "5/Quolvanix.mdb".
  registry::Store::Default().SetNumber(registry::kSettingsKey, "Path", 5);
  EXPECT_EQ(DataSource(), "Quolvanix.mdb");
}

TEST(SharedConnectionTest, OneConnectionPerThreadCountedByItsObjects) {
  InstallFolder folder;
  // The count belongs to the thread, so an object left over from an earlier test would shift the
  // numbers below.
  ASSERT_EQ(ConnectionCount(), 0);
  {
    auto first = ClassService::Create();
    auto second = ClassService::Create();
    EXPECT_EQ(ConnectionCount(), 2);
    // Drops the only reference to the object; its hold takes the count from 2 to 1 and leaves the
    // connection open.
    second.Reset();
    EXPECT_EQ(ConnectionCount(), 1);
    // The remaining object still reads through the shared connection.
    EXPECT_EQ(first->ReadService()->RecordCount(), 0);
  }
  // The end of the block released the last hold, which closed the connection and set the count to
  // 0.
  EXPECT_EQ(ConnectionCount(), 0);
  // After a close the next object has to open a new connection, with the count starting at 1
  // again.
  auto third = ClassService::Create();
  EXPECT_EQ(ConnectionCount(), 1);
  EXPECT_EQ(third->ReadService()->RecordCount(), 0);
}

// A database made before the newest-first index of the latest results gets it when the
// data layer opens it, and loses the alarm log's profile index, which only slowed the
// purges.
TEST(SharedConnectionTest, DatabaseOfAnEarlierSchemaGetsTheLaterIndexes) {
  InstallFolder folder;
  // Asks through a plain ado::Connection, not CreatConnection, so the question itself adds or
  // drops no index.
  auto has_index = [&](const char* name) {
    return folder.Count("sqlite_master", std::string("type='index' and name='") + name + "'");
  };
  // The shipped file already has the current schema; only the two statements below turn it into an
  // earlier one.
  ASSERT_EQ(has_index("POLLRSLT_PLTIME"), 1);
  ASSERT_EQ(has_index("ALARMLOG_SVRFNBR"), 0);
  folder.Execute("DROP INDEX POLLRSLT_PLTIME");
  folder.Execute("CREATE INDEX ALARMLOG_SVRFNBR ON ALARMLOG (SVRFNBR)");
  {
    // This is the file's first opening by the data layer, and so the moment at which
    // AddLaterIndexes runs on it.
    auto service = ClassService::Create();
    EXPECT_EQ(service->ReadService()->RecordCount(), 0);
  }
  EXPECT_EQ(has_index("POLLRSLT_PLTIME"), 1);
  EXPECT_EQ(has_index("ALARMLOG_SVRFNBR"), 0);
}

// The later indexes are added once per database file in a process, not at every opening:
// an index dropped after the first opening stays dropped; a file put in the database's
// place (deleted, then copied there again) is another database and gets it.
TEST(SharedConnectionTest, TheLaterIndexesAreAddedOncePerDatabaseFile) {
  InstallFolder folder;
  folder.Execute("DROP INDEX POLLRSLT_PLTIME");
  // The first opening notes the file's identity and adds the index. Reset closes the connection,
  // so the next Create really opens the file again instead of raising the count.
  ClassService::Create().Reset();
  ASSERT_EQ(folder.Scalar(kHasLaterIndex).ToLong(), 1);
  folder.Execute("DROP INDEX POLLRSLT_PLTIME");
  ClassService::Create().Reset();
  // FirstOpeningOf found the identity in its list, so the index dropped in between was not put
  // back.
  EXPECT_EQ(folder.Scalar(kHasLaterIndex).ToLong(), 0);

  // The file is copied aside, deleted and copied back, because writing over it in place would keep
  // its identity and it would count as already opened. The copy still lacks the index, so finding
  // it afterwards proves a new attempt.
  const std::string earlier = folder.path() + "/earlier.mdb";
  std::filesystem::copy_file(folder.database(), earlier);
  std::filesystem::remove(folder.database());
  std::filesystem::copy_file(earlier, folder.database());
  ClassService::Create().Reset();
  EXPECT_EQ(folder.Scalar(kHasLaterIndex).ToLong(), 1);
}

// A database of an earlier schema that cannot take the index (here a read-only one)
// works without it, and the failure is said once, not at every opening.
TEST(SharedConnectionTest, AReadOnlyDatabaseSaysOnceThatItTakesNoIndex) {
  InstallFolder folder;
  folder.Execute("DROP INDEX POLLRSLT_PLTIME");
  // Comes after the drop, which has to write. With the index still there, CREATE INDEX IF NOT
  // EXISTS would have nothing to do and nothing would fail.
  qxtest::ReadOnlyPath read_only(folder.database());
  testing::internal::CaptureStderr();
  // Each pass releases its object, so these are three real openings. The identity is noted before
  // the indexes are tried, so a failed attempt is not repeated either.
  for (int opening = 0; opening < 3; ++opening) {
    auto service = ClassService::Create();
    EXPECT_EQ(service->ReadService()->RecordCount(), 0);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  size_t said = 0;
  // Counts occurrences of the word, not lines: the warning's own wording has it once, so a second
  // warning would make it 2.
  for (size_t at = log.find("index"); at != std::string::npos; at = log.find("index", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << log;
}

// A database file as an older build made it: without incremental auto-vacuum.
void MakeAsAnOlderBuild(const InstallFolder& folder) {
  ado::Connection connection;
  connection.Open(folder.database());
  connection.Execute("PRAGMA auto_vacuum=NONE");
  connection.Execute("VACUUM");
  // A fatal failure in a helper ends only the helper; the calling test runs on with the failure
  // recorded.
  ASSERT_FALSE(GivesRoomBack(connection));
}

// Whether the database of `folder` is in the mode in which purges give room back.
bool GivesRoomBackNow(const InstallFolder& folder) {
  ado::Connection connection;
  connection.Open(folder.database());
  return GivesRoomBack(connection);
}

// A database of an older build that its program holds alone at its start is rebuilt, once,
// in the mode in which purges give their room back; its rows stay, and the log says it.
// The data calls themselves never rebuild.
TEST(RebuildTest, ADatabaseOfAnOlderBuildHeldAloneIsRebuiltOnceAtTheStart) {
  InstallFolder folder;
  MakeAsAnOlderBuild(folder);
  folder.Execute(
      "insert into SYSLOG (SLTIME,SLLOGIN,SLEVENT) values (#2002/11/01 09:50:42#,"
      "'eve','Login successfully')");
  // The temporary object dies with this statement and closes the shared connection, so nothing has
  // the file open when the rebuild below starts.
  EXPECT_EQ(ClassService::Create()->ReadService()->RecordCount(), 0);
  ASSERT_FALSE(GivesRoomBackNow(folder)) << "a data call rebuilt the database";
  testing::internal::CaptureStderr();
  // Counts the calls of the callback. The second start finds nothing to do and must not call it,
  // so two starts leave it at 1.
  int told = 0;
  EXPECT_EQ(RebuildOlderDatabase(folder.database(), [&](const std::string&) { ++told; }),
            RebuildOutcome::kRebuilt);
  EXPECT_EQ(RebuildOlderDatabase(folder.database(), [&](const std::string&) { ++told; }),
            RebuildOutcome::kNotNeeded);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("rebuilding the database " + folder.database()));
  EXPECT_THAT(log, HasSubstr("the database " + folder.database() + " is rebuilt"));
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(GivesRoomBackNow(folder));
  EXPECT_EQ(folder.Count("SYSLOG", "SLLOGIN='eve'"), 1);
}

// While another connection has the database open (another program, or a thread of this
// one) the rebuild is left for a later start, and that connection's writes, which allow
// themselves at most a second's wait, all go through meanwhile; once it has closed, the
// next start rebuilds.
TEST(RebuildTest, AnotherConnectionOpenLeavesTheRebuildForALaterStart) {
  InstallFolder folder;
  MakeAsAnOlderBuild(folder);
  ado::Connection::Options brief;
  // A write that finds the database locked for longer than this second fails, which is how the
  // test would notice a rebuild that blocks the other connection.
  brief.busy_timeout_ms = 1000;
  ado::Connection other;
  other.Open(folder.database(), brief);
  // The connection is the writer thread's until it has joined.
  std::atomic<bool> start_ended{false};
  std::atomic<int> written{0};
  std::atomic<bool> writer_failed{false};
  // A plain string is enough: the writer fills it before it ends, and this thread reads it only
  // after the join.
  std::string failed;
  std::thread writer([&] {
    try {
      // Keeps writing for as long as the rebuild attempt runs, so that the attempt meets a
      // connection in use and not merely an open one.
      while (!start_ended || written == 0) {
        other.Execute("insert into SYSLOG (SLLOGIN,SLEVENT) values ('writer','row')");
        ++written;
      }
    } catch (const com::Error& e) {
      failed = e.description();
      writer_failed = true;
    }
  });
  while (written == 0 && !writer_failed) std::this_thread::yield();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RebuildOlderDatabase(
                folder.database(),
                [](const std::string&) { ADD_FAILURE() << "rebuilt beside another connection"; }),
            RebuildOutcome::kLeft);
  // Ends the writer's loop. The join must come before `failed` is read and before this thread uses
  // `other` itself.
  start_ended = true;
  writer.join();
  EXPECT_EQ(failed, "") << "a write waited past its second";
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("the database " + folder.database() +
                             " keeps the room of purged rows inside the file"));
  EXPECT_THAT(log, HasSubstr("other programs have it open"));
  EXPECT_FALSE(GivesRoomBackNow(folder));
  other.Execute("insert into SYSLOG (SLLOGIN,SLEVENT) values ('writer','last')");
  // Closing is what the next start depends on: the same call that answered kLeft above now finds
  // the file free.
  other.Close();
  // Captured only to keep the rebuild's messages out of the test's output; the text is dropped.
  testing::internal::CaptureStderr();
  EXPECT_EQ(RebuildOlderDatabase(folder.database()), RebuildOutcome::kRebuilt);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(GivesRoomBackNow(folder));
  // The row written just before the close has survived the rebuild.
  EXPECT_EQ(folder.Count("SYSLOG", "SLEVENT='last'"), 1);
}

// Two programs that start together on an older database: one of them rebuilds it, the
// other waits for that at its start and finds nothing left to do, and neither program's
// writes after its start fail.
TEST(RebuildTest, TwoProgramsStartingTogetherRebuildOnceAndBothWrite) {
  InstallFolder folder;
  MakeAsAnOlderBuild(folder);
  {  // some pages to copy, so that the rebuild takes a while
    ado::Connection connection;
    connection.Open(folder.database());
    // One transaction around the 2000 inserts spares a commit for each. They add about 400,000
    // bytes of text (2000 rows of 200).
    connection.BeginTrans();
    auto insert = connection.Prepare("insert into SYSLOG (SLLOGIN,SLEVENT) values ('filler',?)");
    for (int n = 0; n < 2000; ++n) insert->Execute({com::Variant(std::string(200, 'x'))});
    insert.reset();
    connection.CommitTrans();
  }
  // Serves as the starting gate: a read on it blocks while a write end is open anywhere. Each
  // child closes its own copy, so when the parent closes the last one both reads return at once.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  // The exit codes start at 10 so that an ordinary end with 0 or 1 cannot pass for one of these
  // outcomes.
  enum Ended { kNotRebuilt = 10, kRebuiltIt = 11, kWriteFailed = 12, kOther = 13 };
  std::vector<pid_t> programs;
  for (int program = 0; program < 2; ++program) {
    // No connection of this process is open here: a SQLite connection must not be carried across a
    // fork.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit on its planned paths; otherwise it would run on into the
    // parent's loop and clean up the parent's objects a second time.
    if (pid == 0) {
      ::close(go[1]);
      char byte;
      (void)!::read(go[0], &byte, 1);  // both start when the pipe closes
      // Runs before the child opens its own connection, since an open connection makes the rebuild
      // be left for later.
      const RebuildOutcome outcome = RebuildOlderDatabase(folder.database());
      try {
        ado::Connection connection;
        ado::Connection::Options brief;
        // With a wait of one second, a write fails if the other program is still rebuilding after
        // this one's start has returned.
        brief.busy_timeout_ms = 1000;
        connection.Open(folder.database(), brief);
        for (int n = 0; n < 50; ++n)
          connection.Execute("insert into SYSLOG (SLLOGIN,SLEVENT) values ('program','" +
                             std::to_string(program) + "')");
      } catch (...) {
        ::_exit(kWriteFailed);
      }
      ::_exit(outcome == RebuildOutcome::kRebuilt     ? kRebuiltIt
              : outcome == RebuildOutcome::kNotNeeded ? kNotRebuilt
                                                      : kOther);
    }
    programs.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  std::vector<int> ended;
  // One deadline for both programs together. Polling with WNOHANG lets the test give up on a
  // program that hangs, where a blocking wait would hang with it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (pid_t pid : programs) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        for (pid_t each : programs) ::kill(each, SIGKILL);
        FAIL() << "the programs did not end within 120 s";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A program ended by a signal has no exit code; -1 stands for it and matches neither expected
    // value.
    ended.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  // Either program may be the one that rebuilds, so the codes are sorted: 10 and 11 pass in both
  // orders, while 11 twice (two rebuilds) or 11 with 13 fails.
  std::sort(ended.begin(), ended.end());
  EXPECT_EQ(ended, (std::vector<int>{kNotRebuilt, kRebuiltIt}))
      << "10: found it rebuilt, 11: rebuilt it, 12: a write failed, 13: left it";
  EXPECT_TRUE(GivesRoomBackNow(folder));
  // Two programs with 50 rows each: no write was lost.
  EXPECT_EQ(folder.Count("SYSLOG", "SLLOGIN='program'"), 100);
}

// An older build's database that cannot be rebuilt (here a read-only one) works on as it
// is; the log names it and says why.
TEST(RebuildTest, AnOlderDatabaseThatCannotBeRebuiltSaysWhyAndWorksOn) {
  InstallFolder folder;
  MakeAsAnOlderBuild(folder);
  // Made read-only last, because turning the file into an older one has to write to it.
  qxtest::ReadOnlyPath read_only(folder.database());
  testing::internal::CaptureStderr();
  EXPECT_EQ(RebuildOlderDatabase(folder.database()), RebuildOutcome::kLeft);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("the database " + folder.database() +
                             " keeps the room of purged rows inside the file"));
  EXPECT_THAT(log, HasSubstr("the rebuild failed: "));
  EXPECT_THAT(log, HasSubstr("readonly"));
  // The data layer still opens and reads the file after the failed rebuild.
  EXPECT_EQ(ClassService::Create()->ReadService()->RecordCount(), 0);
}

TEST(SharedConnectionTest, AnyDatabasePasswordSettingOpensTheFile) {
  // The file itself has no password: it is readable by its owner only.
  InstallFolder folder;
  registry::SetSetting("DatabasePassword", "not the shipped one");
  EXPECT_EQ(ClassService::Create()->ReadService()->RecordCount(), 0);
}

TEST(SharedConnectionTest, ThreadsHaveTheirOwnConnectionsAndErrors) {
  InstallFolder folder;
  auto here = ClassService::Create();
  // "7x" is not a whole number, so Read throws and leaves its text as this thread's last error,
  // which the other thread must not see.
  EXPECT_THROW(here->Read("7x"), com::Error);

  int32_t count_there = -1;
  // Starts as a text that no check expects, so the empty text below can only come from the other
  // thread's own GetLastError.
  std::string error_there = "unread";
  std::thread([&] {
    auto there = ClassService::Create();
    count_there = ConnectionCount();
    error_there = there->GetLastError();
  }).join();

  EXPECT_EQ(count_there, 1);
  EXPECT_EQ(error_there, "");
  // The other thread's object was counted on that thread only; here there is still the one made
  // above.
  EXPECT_EQ(ConnectionCount(), 1);
  // Checked last, because GetLastError clears the text: the other thread's call has not taken it.
  EXPECT_THAT(here->GetLastError(), EndsWith(" Error in ClassService.Read"));
}

TEST(SharedConnectionTest, MissingDatabaseFailsCreationUntilItIsThere) {
  InstallFolder folder;
  // The folder and the registry value stay valid; only the file name in it is gone.
  std::filesystem::rename(folder.database(), folder.path() + "/elsewhere.mdb");
  try {
    ClassService::Create();
    FAIL() << "created without a database";
  } catch (const com::Error& e) {
    EXPECT_EQ(e.source(), ado::kEngineSource);
    // CreatConnection adds its tag first and the ConnectionHold constructor adds the class's after
    // it, so the tags read from the inside out.
    EXPECT_THAT(e.description(), EndsWith(" Error in DatabaseManager.CreatConnection Error in "
                                          "ClassService.Class_Initialize"));
    EXPECT_THAT(e.description(), HasSubstr("Quolvanix.mdb"));
  }
  // The open throws before the count is set to 1. A count left behind here would make later
  // objects rely on a connection that does not exist.
  EXPECT_EQ(ConnectionCount(), 0);
  // The recorded text has nothing between the number and the source, hence the plain
  // concatenation.
  EXPECT_THAT(GetLastErrorText(), StartsWith(std::to_string(ado::kErrEngine) + ado::kEngineSource));

  std::filesystem::rename(folder.path() + "/elsewhere.mdb", folder.database());
  auto service = ClassService::Create();
  EXPECT_EQ(ConnectionCount(), 1);
}

TEST(SharedConnectionTest, MissingDatabaseThroughProgId) {
  InstallFolder folder;
  std::filesystem::remove(folder.database());
  com::ComPtr<qx::IClassService> service;
  // Through the registration the failure arrives as a result code instead of an exception: the
  // error's number becomes the HRESULT, and the tagged description travels in the error info.
  com::HRESULT hr = com::CreateInstance<qx::IClassService>(qx::kProgIdClassService, &service);
  EXPECT_EQ(hr, ado::kErrEngine);
  EXPECT_FALSE(service);
  std::optional<com::ErrorInfo> info = com::GetErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_THAT(info->description, EndsWith(" Error in DatabaseManager.CreatConnection Error in "
                                          "ClassService.Class_Initialize"));
}

TEST(HandleErrorTest, RecordsNumberSourceDescriptionAndTag) {
  try {
    // HandleError rethrows the failure being handled, so it needs a live catch block; the outer
    // try receives the extended error.
    try {
      throw com::Error(-2147217900, "Engine", "Syntax error.");
    } catch (...) {
      HandleError("ClassSample.Save");
    }
  } catch (const com::Error& e) {
    EXPECT_EQ(e.number(), -2147217900);
    EXPECT_EQ(e.source(), "Engine");
    EXPECT_EQ(e.description(), "Syntax error. Error in ClassSample.Save");
  }
  // Number, source and description run together, so "Engine" and "Syntax error." meet without a
  // blank.
  EXPECT_EQ(GetLastErrorText(), "-2147217900EngineSyntax error. Error in ClassSample.Save");
  // The first call emptied the text.
  EXPECT_EQ(GetLastErrorText(), "");

  try {
    // An exception other than com::Error has no number or source of its own. It gets E_FAIL and
    // "QXData", so its text reads "QXData" followed directly by "broken".
    throw std::runtime_error("broken");
  } catch (...) {
    EXPECT_THROW(HandleError("X.Y"), com::Error);
  }
  EXPECT_EQ(GetLastErrorText(), std::to_string(com::E_FAIL) + "QXDatabroken Error in X.Y");
}

TEST(HandleErrorTest, NestedFailuresAddTheirTagsInnermostFirst) {
  InstallFolder folder;
  // Made before the table is dropped, so the connection is already open and the failure arises in
  // Read, not in the creation.
  auto service = ClassService::Create();
  folder.Execute("drop table SERVMETR");
  try {
    service->Read("ALL");
    FAIL() << "read a dropped table";
  } catch (const com::Error& e) {
    EXPECT_THAT(e.description(), EndsWith(" Error in DatabaseManager.RecordSetManager Error in "
                                          "ClassService.Read"));
  }
  // The recorder ran twice, in RecordSetManager and in Read. The second run replaced the first
  // one's text, so a single entry with both tags remains, and one call clears it.
  std::string text = service->GetLastError();
  EXPECT_THAT(text, StartsWith(std::to_string(ado::kErrEngine)));
  EXPECT_THAT(text, EndsWith(" Error in ClassService.Read"));
  EXPECT_EQ(service->GetLastError(), "");
}

TEST(StatusNumberTest, WordsOfTheStatusTable) {
  InstallFolder folder;
  auto service = ClassService::Create();  // holds the connection
  ado::Connection connection;
  connection.Open(folder.database());
  EXPECT_EQ(GetStatusNumber(connection, "OK"), 6);
  EXPECT_EQ(GetStatusNumber(connection, "SQL ERROR"), 15);
  EXPECT_EQ(GetStatusNumber(connection, "slow response"), 1);
  // The argument is compared as a quoted text, so "NULL" is just a word without a row, not a test
  // for missing values.
  EXPECT_EQ(GetStatusNumber(connection, "NULL"), -1);
  // QuoteSQL doubles the apostrophes, so this stays one odd word. Put in raw, the filter would
  // read SSDESC='OK' or SSDESC<>'' and match rows.
  EXPECT_EQ(GetStatusNumber(connection, "OK' or SSDESC<>'"), -1);
}

TEST(DataTransactionTest, RollsBackWhenNotCommitted) {
  InstallFolder folder;
  ado::Connection connection;
  connection.Open(folder.database());
  try {
    Transaction transaction(connection);
    connection.Execute("insert into SYSLOG (SLLOGIN) values ('a')");
    // The first insert has succeeded when this one throws. Unwinding destroys the Transaction
    // before Commit is reached, and its destructor rolls the row 'a' back.
    connection.Execute("insert into NOSUCHTABLE (X) values (1)");
    transaction.Commit();
  } catch (const com::Error&) {
  }
  // An open transaction left behind would make the BeginTrans of the next block fail.
  EXPECT_FALSE(connection.InTransaction());
  EXPECT_EQ(folder.Count("SYSLOG"), 0);
  {
    Transaction transaction(connection);
    connection.Execute("insert into SYSLOG (SLLOGIN) values ('b')");
    transaction.Commit();
  }
  // Only 'b' is there; 'a' did not come back with the later commit.
  EXPECT_EQ(folder.Count("SYSLOG"), 1);
}

TEST(CommonStatementTest, ReadAndDeleteKeys) {
  EXPECT_EQ(CommonReadStatement("EMAILSERVER", "ESRFNBR", " all ", true),
            "select * from EMAILSERVER");
  EXPECT_EQ(CommonReadStatement("EMAILSERVER", "ESRFNBR", "", false), "select * from EMAILSERVER");
  EXPECT_EQ(CommonReadStatement("EMAILSERVER", "ESRFNBR", " 7 ", true),
            "select * from EMAILSERVER where ESRFNBR=7");
  // Without trimming, the blanks keep " all " from being the ALL key, and as it is no whole number
  // either, it is refused instead of selecting every row.
  EXPECT_THROW(CommonReadStatement("EMAILSERVER", "ESRFNBR", " all ", false), com::Error);
  EXPECT_THROW(CommonReadStatement("EMAILSERVER", "ESRFNBR", "7x", true), com::Error);
  EXPECT_EQ(CommonDeleteStatement("SYSLOG", "SLRFNBR", "ALL", false), "Delete from SYSLOG");
  EXPECT_EQ(CommonDeleteStatement("SYSLOG", "SLRFNBR", "12", false),
            "Delete from SYSLOG where SLRFNBR=12");
}

TEST(CommonStatementTest, InsertAndUpdateOnARealTable) {
  InstallFolder folder;
  // An insert writes the unset items too, with the value given for them, so ESSETYP and ESSEADD
  // become empty texts here.
  folder.Execute(InsertStatement("EMAILSERVER", {{"ESNAME", "'Backup'", true},
                                                 {"ESSETYP", "''", false},
                                                 {"ESORIGIN", "'a@b.example'", true},
                                                 {"ESSEADD", "''", false}}));
  // The insert named no key; the database assigned it, so it is looked up by the name.
  int64_t key = folder.Scalar("select ESRFNBR from EMAILSERVER where ESNAME='Backup'").ToInt64();
  // An update skips unset items: the statement sets ESSEADD and ESORIGIN only, and the value 'x'
  // given for ESNAME must not reach the row.
  folder.Execute(UpdateStatement("EMAILSERVER",
                                 {{"ESNAME", "'x'", false},
                                  {"ESSEADD", "'smtp.example'", true},
                                  {"ESORIGIN", "'o''k@b.example'", true}},
                                 "  where  ESRFNBR=" + std::to_string(key)));
  // Finding the row under 'Backup' shows that the unset name was left alone, and the doubled
  // apostrophe was stored as a single one.
  EXPECT_EQ(folder.Count("EMAILSERVER",
                         "ESNAME='Backup' and ESSEADD='smtp.example' and "
                         "ESORIGIN='o''k@b.example'"),
            1);
  // The only item is unset, so no "c=v" part is left and the statement is refused while being
  // built; no database is involved.
  EXPECT_THROW(UpdateStatement("EMAILSERVER", {{"ESNAME", "'x'", false}}, " where ESRFNBR=1"),
               com::Error);
}

}  // namespace
}  // namespace qxdata
