/*
 * Exercises Connection, PreparedCommand and the recordsets they open against real SQLite files in
 * temporary directories. ConnectionTest gives its tests a freshly built database and an open
 * connection db_; tests of locks, journals and snapshots open further connections to the same
 * file, on threads or in a forked process. Refusals are checked by error number or by part of the
 * description, usually followed by a row count or an ordinary statement that shows nothing ran and
 * the connection still works. What has reached the file itself is seen by copying it without its
 * journal. The row counts and texts expected here are those of the fixture database, so a change
 * to its rows changes many tests.
 */
#include "platform/ado/connection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "platform/ado/ado_test_fixture.h"
#include "platform/ado/errors.h"
#include "platform/com/error.h"
#include "tests/support/holding_vfs.h"
#include "tests/support/test_support.h"

namespace ado {
namespace {

using testing::Column;
using testing::ErrorOf;

// Answers an empty text when nothing is thrown, so comparing the result with a non-empty text, or
// searching it for one, also proves that the call failed. An exception of another type is not
// caught here and fails the test by itself.
template <class F>
std::string DescriptionOf(F&& call) {
  try {
    call();
  } catch (const com::Error& e) {
    return e.description();
  }
  return "";
}

class ConnectionTest : public ::testing::Test {
 protected:
  // db_ stays open for the whole test unless the test closes it. It therefore counts as one more
  // connection to the file wherever a test needs the last one gone, or needs to fork.
  void SetUp() override {
    path_ = dir_.File("Quolvanix.mdb");
    testing::CreateFixtureDatabase(path_);
    db_.Open(path_);
  }
  // Reads the first column of the first row, so it serves for any select that answers one number,
  // such as a single SVPOLL, as well as for count(*). The recordset goes when the function returns
  // and leaves no read open behind it.
  int Count(const std::string& sql) {
    com::ComPtr<Recordset> rs = db_.OpenRecordset(sql);
    return rs->ValueAt(0).ToLong();
  }
  // Declared before db_ because members are destroyed in reverse order: the connection closes its
  // files first, and only then does the directory that holds them go.
  qxtest::TempDir dir_;
  std::string path_;
  Connection db_;
};

TEST(ConnectionOpenTest, NeverCreatesAMissingFile) {
  qxtest::TempDir dir;
  Connection db;
  try {
    db.Open(dir.File("Quolvanix.mdb"));
    // FAIL leaves the test at once, so the checks below run only after the expected exception.
    FAIL() << "a missing file was opened";
  } catch (const com::Error& e) {
    EXPECT_EQ(e.number(), kErrEngine);
    EXPECT_EQ(e.source(), kEngineSource);
    EXPECT_NE(e.description().find("Quolvanix.mdb"), std::string::npos);
  }
  EXPECT_FALSE(db.IsOpen());
  // SQLite's usual open would create an empty file and fail only later, so IsOpen alone would not
  // show that nothing was left on the disk.
  EXPECT_NE(::access(dir.File("Quolvanix.mdb").c_str(), F_OK), 0);
}

TEST(ConnectionOpenTest, CreatesOnlyWhenAskedWithOwnerOnlyMode) {
  qxtest::TempDir dir;
  Connection db;
  Connection::Options options;
  options.create = true;
  db.Open(dir.File("new.mdb"), options);
  struct stat info {};
  ASSERT_EQ(::stat(dir.File("new.mdb").c_str(), &info), 0);
  // st_mode also carries the file type, so the mask keeps the nine permission bits alone before
  // they are compared with 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A write is needed before the journal can be looked for, and the look must come while db is
  // still open, since the last connection to close a WAL database removes its journal.
  db.Execute("create table T (A LONG)");
  EXPECT_EQ(::access(dir.File("new.mdb-wal").c_str(), F_OK), 0) << "not in WAL mode";
}

TEST(ConnectionOpenTest, RefusesAFileThatIsNoDatabase) {
  qxtest::TempDir dir;
  qxtest::WriteFile(dir.File("Quolvanix.mdb"), std::string(4096, 'x'));
  Connection db;
  // SQLite reads a file's header only when it first needs it, so Open has to touch the content for
  // the failure to come here and not at the first statement. A directory, tried below, must fail
  // the same way.
  EXPECT_EQ(ErrorOf([&] { db.Open(dir.File("Quolvanix.mdb")); }), kErrEngine);
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(ErrorOf([&] { db.Open(dir.path()); }), kErrEngine);
}

// Walks one object through its states: a second Open is refused, a second Close is harmless, a
// closed connection refuses work with its own error number, and the same object can be opened
// again. The six alerts at the end show that the refused delete did nothing.
TEST_F(ConnectionTest, ClosedConnectionRefusesWork) {
  EXPECT_EQ(ErrorOf([&] { db_.Open(path_); }), kErrObjectOpen);
  db_.Close();
  db_.Close();
  EXPECT_EQ(ErrorOf([&] { db_.Execute("delete from ALERTS"); }), kErrObjectClosed);
  EXPECT_EQ(ErrorOf([&] { db_.OpenRecordset("select * from ALERTS"); }), kErrObjectClosed);
  db_.Open(path_);
  EXPECT_EQ(Count("select count(*) from ALERTS"), 6);
}

// The first value of `sql` in a copy of the database file at `path` alone, made in `dir`.
int32_t InCopyOfFile(const qxtest::TempDir& dir, const std::string& path, const char* sql) {
  const std::string copy = dir.File("copy.mdb");
  // copy_file refuses an existing target, so an earlier copy has to go first. Its -wal and -shm
  // files go too: a journal left beside the new copy could be taken for its own and change what is
  // read.
  for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(copy + end);
  // Only the main file is copied. A commit that is still in the journal of `path` is missing from
  // the copy, which is how the callers tell a change in the file from one that other connections
  // merely see through the journal.
  std::filesystem::copy_file(path, copy);
  Connection read;
  read.Open(copy);
  return read.OpenRecordset(sql)->ValueAt(0).ToLong();
}

TEST_F(ConnectionTest, FoldingTheJournalPutsEveryCommitIntoTheFileWhileOthersStayOpen) {
  auto in_copy = [&](const char* sql) { return InCopyOfFile(dir_, path_, sql); };
  const char kAlerts[] = "select count(*) from ALERTS";
  Connection other;
  other.Open(path_);
  db_.Execute("delete from ALERTS");
  // The delete is committed, but one small commit is far below the 1,000 pages at which a commit
  // folds the journal itself. The copy must still show all 6 alerts; otherwise the zero after
  // FoldJournal would say nothing about the fold.
  EXPECT_EQ(in_copy(kAlerts), 6) << "the change went into the file at once; this proves nothing";
  EXPECT_TRUE(other.FoldJournal());
  EXPECT_EQ(in_copy(kAlerts), 0);
  EXPECT_EQ(Count("select count(*) from ALERTS"), 0);

  // A read of another connection that began before a write keeps that write's pages in
  // the journal: the fold copies what it can, waits for nobody (its busy time-out is 30 s)
  // and says so.
  Connection reader;
  reader.Open(path_);
  com::ComPtr<Recordset> read =
      reader.OpenForwardOnly("select * from SERVICE", [](const std::vector<std::string>&) {});
  db_.Execute("delete from SERVICE where SVRFNBR=1");
  EXPECT_FALSE(other.FoldJournal());
  // Closing the recordset ends its hold on the older state of the database, the one thing that
  // kept the delete's pages in the journal. The same call that answered false before can now copy
  // them and answer true.
  read->Close();
  EXPECT_TRUE(other.FoldJournal());
  EXPECT_EQ(in_copy("select count(*) from SERVICE where SVRFNBR=1"), 0);
  db_.Close();
  EXPECT_EQ(ErrorOf([&] { db_.FoldJournal(); }), kErrObjectClosed);
}

// Where the fold's first write into the file waits for a writer on another thread.
class FoldAndWriter final : public qxtest::WriteHook {
 public:
  void BeforeWrite(qxtest::WrittenFile file) override {
    // Writes into other files, such as the journal, pass without waiting. Only a write into the
    // database file shows that the fold has begun to copy.
    if (file == qxtest::WrittenFile::kDatabase) FoldWrites();
  }
  // The fold: says it copies, then waits for the writer's write to end (up to a bound).
  void FoldWrites() {
    qx::MutexLock lock(mutex_);
    // Only the first write waits. Without this, a wait that ran into its bound would be repeated
    // at each further page, 30 seconds at a time.
    if (copying_) return;
    copying_ = true;
    changed_.NotifyAll();
    // The deadline is fixed once, outside the loop, so that waking up early does not start the 30
    // seconds again.
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (!written_ && changed_.WaitUntil(mutex_, until)) {
    }
  }
  // The writer: waits for the fold to copy (up to a bound); false when it never did.
  bool WaitForFold() {
    const auto until = std::chrono::steady_clock::now() + kBound;
    qx::MutexLock lock(mutex_);
    while (!copying_ && changed_.WaitUntil(mutex_, until)) {
    }
    // Answers the flag and not the result of the last wait, so a fold that begins just as the time
    // runs out still counts.
    return copying_;
  }
  // Has to be called whether the write succeeded, failed or was never tried, since the fold stands
  // in FoldWrites until then or until its bound.
  void Written() {
    qx::MutexLock lock(mutex_);
    written_ = true;
    changed_.NotifyAll();
  }

 private:
  // Turns a meeting that never happens into a failed assertion instead of a test that hangs.
  static constexpr std::chrono::seconds kBound{30};
  qx::Mutex mutex_;
  qx::CondVar changed_;
  // Both flags go from false to true once and never back, and each side looks at its flag under
  // the mutex before it waits. A notification sent before the other side arrives is therefore not
  // lost.
  bool copying_ QX_GUARDED_BY(mutex_) = false;
  bool written_ QX_GUARDED_BY(mutex_) = false;
};

// While the fold copies the journal into the file it holds no lock a writer needs: a
// writer with no busy time-out at all writes in the middle of the copy (the fold is held
// at its first write into the file until the writer is done), and the fold then puts that
// write into the file too.
TEST_F(ConnectionTest, FoldingTheJournalKeepsNoWriterOutWhileItCopies) {
  // Only the folding connection is opened through the holding layer. The writer uses an ordinary
  // one, so its own writes do not run into the hook.
  Connection folder;
  qxtest::OpenHolding(folder, path_);
  Connection writer;
  Connection::Options no_wait;
  // With no time to wait, a lock held by the fold makes the writer fail at once with a message.
  // With the default of 30 seconds it could outwait the fold's own bound and hide the conflict.
  no_wait.busy_timeout_ms = 0;
  writer.Open(path_, no_wait);
  // Puts something into the journal for the fold to copy. With an empty journal there would be no
  // write into the file to stop at.
  db_.Execute("delete from SERVICE where SVRFNBR=1");

  FoldAndWriter meeting;
  bool fold_copied = false;
  int64_t deleted = -1;
  std::string refused;
  std::thread writing([&] {
    fold_copied = meeting.WaitForFold();
    if (fold_copied) {
      try {
        // The error is caught and kept as text because an exception that leaves a thread's
        // function ends the whole process.
        deleted = writer.Execute("delete from SERVICE where SVRFNBR=2");
      } catch (const com::Error& e) {
        refused = e.description();
      }
    }
    // Stands outside the if, so that the fold is let go on every path, also when the writer was
    // refused.
    meeting.Written();
  });
  qxtest::SetWriteHook(&meeting);
  const bool folded = folder.FoldJournal();
  qxtest::SetWriteHook(nullptr);
  // The join comes before the first ASSERT: a fatal assertion returns from the test, and
  // destroying a thread that is still joinable ends the process. It also makes the variables that
  // the thread wrote ready to be read here.
  writing.join();
  ASSERT_TRUE(fold_copied) << "the fold wrote nothing into the file; this proves nothing";
  EXPECT_EQ(deleted, 1) << "the writer was kept out while the fold copied: " << refused;
  EXPECT_TRUE(folded);
  // Service 1 was deleted before the fold and service 2 in the middle of it. A count of 0 in the
  // copy shows that both commits reached the file, so the fold did not stop at what the journal
  // held when it began.
  EXPECT_EQ(InCopyOfFile(dir_, path_, "select count(*) from SERVICE where SVRFNBR<=2"), 0);
}

// A fence raised while the connection's commit is held in a write into the journal (as a
// hung disk holds it): when the write returns the commit fails and is rolled back, and
// nothing of it reaches the database, which stays whole; later writes fail at once, reads
// go on. A connection opened without a fence has none.
TEST_F(ConnectionTest, AWriteFenceRaisedMidCommitRollsTheCommitBack) {
  EXPECT_EQ(db_.write_fence(), nullptr);
  Connection fenced;
  Connection::Options options;
  options.write_fence = true;
  qxtest::OpenHolding(fenced, path_, options);
  const std::shared_ptr<WriteFence> fence = fenced.write_fence();
  ASSERT_NE(fence, nullptr);
  // Shows that the fence lets writes through until it is raised, and commits one change that must
  // survive the failed transaction further down.
  EXPECT_EQ(fenced.Execute("delete from SERVICE where SVRFNBR=1"), 1);

  qxtest::JournalHold hold;
  // Set only after the delete above has committed, so that the write held is one of the
  // transaction below.
  qxtest::SetWriteHook(&hold);
  hold.Hold();
  std::string refused;
  std::thread committing([&] {
    fenced.BeginTrans();
    fenced.Execute("delete from SERVICE where SVRFNBR=2");
    // Only CommitTrans is expected to fail: the fence is raised after the hold has caught a
    // journal write, and the transaction's changes reach the journal when it commits.
    refused = DescriptionOf([&] { fenced.CommitTrans(); });
  });
  const bool held = hold.WaitUntilHeld(std::chrono::seconds(60));
  // The order matters: the fence is up before the held write is let go, so the write finds it
  // raised when it returns. The other way round the commit might finish before the fence was seen.
  fence->Raise();
  hold.Release();
  committing.join();
  qxtest::SetWriteHook(nullptr);
  ASSERT_TRUE(held) << "the commit wrote nothing into the journal; this proves nothing";
  EXPECT_EQ(refused, "disk I/O error");
  EXPECT_FALSE(fenced.InTransaction());
  // Of services 1 and 2, the first was deleted before the fence and the second came back with the
  // rollback, so 1 is left. The select also shows that reads still work.
  EXPECT_EQ(
      fenced.OpenRecordset("select count(*) from SERVICE where SVRFNBR<=2")->ValueAt(0).ToLong(),
      1);
  EXPECT_EQ(DescriptionOf([&] { fenced.Execute("delete from SERVICE where SVRFNBR=3"); }),
            "disk I/O error");
  fenced.Close();
  // Both connections are closed so that the next one opens the database afresh from what is on the
  // disk, with no page cache or open journal of an earlier connection to lean on.
  db_.Close();
  Connection reopened;
  reopened.Open(path_);
  // Services 2 and 3 remain. A 1 here would mean that the failed commit, or the delete refused
  // after it, had reached the disk after all.
  EXPECT_EQ(
      reopened.OpenRecordset("select count(*) from SERVICE where SVRFNBR<=3")->ValueAt(0).ToLong(),
      2);
  EXPECT_EQ(reopened.Prepare("pragma integrity_check")->FirstColumn({}).at(0).ToText(), "ok");
}

// A copy of the journal into the file takes no lock that a writer needs: another
// connection's transaction goes on meanwhile, and what it commits later stays in the
// journal until the next copy.
TEST_F(ConnectionTest, CopyingTheJournalPutsCommitsIntoTheFileWhileAWriterHoldsItsLock) {
  Connection other;
  other.Open(path_);
  db_.Execute("delete from ALERTS");
  db_.BeginTrans();
  db_.Execute("delete from SERVICE where SVRFNBR=1");
  // Answers true although db_ is inside a transaction that has changed rows: what is not yet
  // committed is no part of what the copy has to bring over.
  EXPECT_TRUE(other.CopyJournal());
  EXPECT_EQ(InCopyOfFile(dir_, path_, "select count(*) from ALERTS"), 0);
  // The alerts were committed before the copy and are gone from the file, while service 1 is still
  // there because its delete was still open.
  EXPECT_EQ(InCopyOfFile(dir_, path_, "select count(*) from SERVICE where SVRFNBR=1"), 1);
  db_.CommitTrans();
  // The commit by itself changes only the journal, so the file still shows service 1. The second
  // CopyJournal is what moves the delete over, and the count then falls to 0.
  EXPECT_EQ(InCopyOfFile(dir_, path_, "select count(*) from SERVICE where SVRFNBR=1"), 1);
  EXPECT_TRUE(other.CopyJournal());
  EXPECT_EQ(InCopyOfFile(dir_, path_, "select count(*) from SERVICE where SVRFNBR=1"), 0);
  db_.Close();
  EXPECT_EQ(ErrorOf([&] { db_.CopyJournal(); }), kErrObjectClosed);
}

TEST_F(ConnectionTest, ExecutesAndNumbersInsertedRows) {
  EXPECT_EQ(db_.Execute("insert into SERVICE (STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) "
                        "values ('65537','New',1000,0,1)"),
            1);
  EXPECT_EQ(db_.LastInsertId(), 5);
  // The value is given as quoted text, yet it reads back below as a kI4 number: the column decides
  // the type, not the way the statement spells the value.
  EXPECT_EQ(db_.Execute("Update SERVICE set SVPOLL='5' where SVRFNBR=5"), 1);
  EXPECT_EQ(db_.Execute("Delete from ALERTS where SVRFNBR=1"), 4);
  // Matching no row is no failure. The answer is simply 0, which callers can tell from an
  // exception.
  EXPECT_EQ(db_.Execute("Delete from ALERTS where SVRFNBR=77"), 0);
  com::ComPtr<Recordset> rs = db_.OpenRecordset("select * from SERVICE where SVRFNBR=5");
  EXPECT_EQ(rs->Value("SVPOLL").type(), com::Variant::Type::kI4);
  EXPECT_EQ(rs->Value("SVPOLL").ToLong(), 5);
}

TEST_F(ConnectionTest, PreparedCommandRunsWithNewValuesEachTime) {
  std::unique_ptr<PreparedCommand> insert =
      db_.Prepare("insert into SYSLOG (SLTIME,SLLOGIN,SLEVENT) values (?,?,?)");
  const com::Date when = *com::Date::Parse("2003/01/02 03:04:05");
  EXPECT_EQ(insert->Execute({when, std::string("a"), std::string("first")}), 1);
  EXPECT_EQ(insert->Execute({when, std::string("b"), com::Variant::Null()}), 1);
  std::unique_ptr<PreparedCommand> read = db_.Prepare(
      "select SLEVENT from SYSLOG where SLTIME=#2003/01/02 03:04:05# and SLLOGIN>=? "
      "order by SLLOGIN");
  // Both logins are at or after "A", so two rows come back in order. The same command run with "b"
  // then finds one, which shows that each run binds afresh and keeps nothing of the run before.
  std::vector<com::Variant> column = read->FirstColumn({std::string("A")});
  ASSERT_EQ(column.size(), 2u);
  EXPECT_EQ(column[0].ToText(), "first");
  EXPECT_TRUE(column[1].IsNull());
  EXPECT_EQ(read->FirstColumn({std::string("b")}).size(), 1u);
  // The command here is a temporary that goes at the end of this statement. Rows returns its
  // values by copy, so they stay usable after it.
  std::vector<std::vector<com::Variant>> rows =
      db_.Prepare(
             "select SLLOGIN,SLEVENT from SYSLOG where SLTIME=#2003/01/02 03:04:05# and "
             "SLLOGIN>=? order by SLLOGIN")
          ->Rows({std::string("A")});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].ToText() + " " + rows[0][1].ToText(), "a first");
  EXPECT_EQ(rows[1][0].ToText(), "b");
  EXPECT_TRUE(rows[1][1].IsNull());
  // The wrong number of values, two statements, and a closed connection are refused.
  EXPECT_EQ(ErrorOf([&] { read->FirstColumn({}); }), kErrIllegalOperation);
  EXPECT_EQ(ErrorOf([&] { db_.Prepare("select 1; select 2"); }), kErrEngine);
  // The command outlives Close because it shares the connection's state. It must notice that the
  // connection is closed and throw kErrObjectClosed, not run on.
  db_.Close();
  EXPECT_EQ(ErrorOf([&] {
              insert->Execute({when, std::string("c"), std::string("x")});
            }),
            kErrObjectClosed);
}

TEST_F(ConnectionTest, RefusesStatementsTheDatabaseRefuses) {
  // The text is a std::string because the last case holds a zero byte: its given length of 36
  // counts that byte and what follows, where a plain C string would end after "pass". The cases
  // with several statements put empty statements and comments between them, which must not hide
  // the second. A date given in quotes instead of # marks fails the column's CHECK.
  struct {
    std::string sql;
    const char* description;  // part of the error's description
  } cases[] = {
      {"", "no statement"},
      {"update QXUSER set  where URRFNBR=5", "syntax error"},
      {"update SERVICE set  where SVRFNBR=5", "syntax error"},
      {"insert into SERVICE (SVNAME,SVPOLL) values ('x','soon')", "CHECK constraint failed"},
      {"insert into SYSLOG (SLTIME) values ('2002/11/01 09:50:42')", "CHECK constraint failed"},
      {"insert into SYSLOG (SLTIME) values (#2002/02/30 09:50:42#)", "not a date"},
      {"insert into SYSLOG (SLTIME) values (##2002/11/01 09:50:42##)", "not a date"},
      {"delete from ALERTS; delete from SERVICE", "more than one statement"},
      {"delete from ALERTS;; ;delete from SERVICE", "more than one statement"},
      {"delete from ALERTS; -- x\n /* y */ delete from SERVICE", "more than one statement"},
      {"select * from NOSUCH", "no such table"},
      {std::string("update QXUSER set URPASS='pass\0word'", 36), "holds a zero byte"},
  };
  for (const auto& c : cases) {
    try {
      db_.Execute(c.sql);
      ADD_FAILURE() << c.sql << " was run";
    } catch (const com::Error& e) {
      EXPECT_EQ(e.number(), kErrEngine) << c.sql;
      EXPECT_EQ(e.source(), kEngineSource) << c.sql;
      EXPECT_NE(e.description().find(c.description), std::string::npos)
          << c.sql << ": " << e.description();
    }
  }
  // Nothing of a refused text ran.
  EXPECT_EQ(Count("select count(*) from ALERTS"), 6);
  // Four of the cases aim at SYSLOG or ALERTS with statements that could have changed them, so
  // both tables are counted.
  EXPECT_EQ(Count("select count(*) from SYSLOG"), 4);
}

// How many descriptors of this process have `path` open.
int OpenDescriptorsOf(const std::string& path) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // The entries of /proc/self/fd are links to the open files. One may be gone by the time it is
    // read, so the form that reports errors by code is used: it gives an empty path, which matches
    // nothing, instead of throwing.
    if (std::filesystem::read_symlink(entry.path(), error) == path) ++count;
  }
  return count;
}

TEST_F(ConnectionTest, ARefusedTextLeavesNothingOpenAfterClose) {
  Connection db;
  db.Open(path_);
  // Proves that the count can find this file at all. Without it, the zero at the end might only
  // mean that the paths never match.
  EXPECT_GT(OpenDescriptorsOf(path_), 0);
  for (const char* sql :
       {"delete from ALERTS; delete from SERVICE", "select * from ALERTS; select * from STATUS"}) {
    EXPECT_EQ(ErrorOf([&] { db.Execute(sql); }), kErrEngine) << sql;
    EXPECT_EQ(ErrorOf([&] { db.OpenRecordset(sql); }), kErrEngine) << sql;
  }
  EXPECT_EQ(ErrorOf([&] { db.OpenRecordset("pragma optimize"); }), kErrEngine);
  db.Close();
  // The fixture's connection has the same file open in the same process, so it must be closed too
  // before the count can be zero. A statement that a refusal left unfinished would keep SQLite's
  // handle, and with it a descriptor, alive after Close.
  db_.Close();
  EXPECT_EQ(OpenDescriptorsOf(path_), 0);
}

TEST_F(ConnectionTest, ErrorsNeverQuoteTheStatement) {
  std::string description =
      DescriptionOf([&] { db_.Execute("insert into SERVPARA values (3,4,'secret-word')"); });
  // An insert that succeeded would give an empty description, and the search below would then pass
  // without having looked at any message.
  EXPECT_NE(description, "");
  EXPECT_EQ(description.find("secret-word"), std::string::npos) << description;
}

TEST_F(ConnectionTest, RecordsetsOnlyRead) {
  for (const char* sql : {"delete from ALERTS", "insert into STATUS values (9,'x')",
                          "select * from ALERTS; delete from ALERTS", "drop table ALERTS",
                          "pragma locking_mode=exclusive", "pragma busy_timeout=1",
                          "pragma optimize", "pragma user_version"}) {
    EXPECT_EQ(ErrorOf([&] { db_.OpenRecordset(sql); }), kErrEngine) << sql;
  }
  EXPECT_EQ(Count("select count(*) from ALERTS"), 6);
  EXPECT_EQ(Count("select count(*) from STATUS"), 3);
}

TEST_F(ConnectionTest, TablesReadNamesEveryTableASelectReaches) {
  // The names are expected as the statement spells them, so "service" stays in lower case. A WITH
  // query is not listed itself, only the table under it: t gives ALERTS. Tables reached through a
  // subquery or the second half of a union count like any other.
  struct {
    const char* sql;
    std::set<std::string> tables;
  } cases[] = {
      {"select * from POLLRSLT where PLTIME>=#2002/11/01 00:00:00#", {"POLLRSLT"}},
      {"select count(*) from service", {"service"}},
      {"select p.PLVAL from POLLRSLT p, SERVICE s where p.SVRFNBR=s.SVRFNBR and s.SVNAME='x'",
       {"POLLRSLT", "SERVICE"}},
      {"select * from POLLRSLT where SVRFNBR in (select SVRFNBR from SERVPARA)",
       {"POLLRSLT", "SERVPARA"}},
      {"select PLVAL from POLLRSLT union select ARRFNBR from ALERTRCPT", {"POLLRSLT", "ALERTRCPT"}},
      {"with t as (select * from ALERTS) select top 1 * from t", {"ALERTS"}},
      {"select name from sqlite_master", {"sqlite_master"}},
      {"select max(PLVAL) as MYPLVAL from POLLRSLT where year(PLTIME)=2002", {"POLLRSLT"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tables = db_.TablesRead(c.sql);
    // The sizes are compared first because a set would swallow a table that was named twice.
    EXPECT_EQ(tables.size(), c.tables.size()) << c.sql;
    EXPECT_EQ(std::set<std::string>(tables.begin(), tables.end()), c.tables) << c.sql;
  }
}

TEST_F(ConnectionTest, TablesReadRefusesAllButOneSelect) {
  // Two selects are refused even though neither changes anything, since a caller that checks the
  // tables of the first would never hear of the second. The broken date literals show that a
  // condition cannot slip in between two # marks.
  struct {
    const char* sql;
    const char* description;  // part of the error's description
  } cases[] = {
      {"delete from ALERTS", "changes the database"},
      {"select * from ALERTS; delete from ALERTS", "more than one statement"},
      {"select * from ALERTS; select * from QXUSER", "more than one statement"},
      {"pragma table_info(ALERTS)", "does more than read tables"},
      {"SHAPE {select * from SERVICE} APPEND ({select * from ALERTS} AS a RELATE SVRFNBR TO "
       "SVRFNBR)",
       "SHAPE"},
      {"select * from POLLRSLT where PLTIME>#2002/1/1# or 1=1 or #1#", "not a date"},
      {"select * from NOSUCH", "no such table"},
      // A WITH query named as a table would pass for that table.
      {"with recursive SERVICE(x) as (select 1 union all select x+1 from SERVICE) "
       "select x from ALERTS, SERVICE",
       "names a WITH query SERVICE"},
      {"with alerts as (select SVRFNBR from SERVICE) select * from ALERTS", "names a WITH query"},
  };
  for (const auto& c : cases) {
    std::string description = DescriptionOf([&] { db_.TablesRead(c.sql); });
    EXPECT_NE(description.find(c.description), std::string::npos) << c.sql << ": " << description;
  }
  EXPECT_EQ(Count("select count(*) from ALERTS"), 6);
  // The collector is gone: later statements of every kind run as before.
  EXPECT_EQ(db_.Execute("update ALERTS set ALPARA=ALPARA"), 6);
}

TEST_F(ConnectionTest, ACheckedRecordsetShowsItsTablesToTheCheckBeforeItRuns) {
  std::vector<std::string> seen;
  auto note = [&](const std::vector<std::string>& tables) { seen = tables; };
  com::ComPtr<Recordset> rs = db_.OpenRecordset(
      "select s.SVNAME from SERVICE s, ALERTS a where s.SVRFNBR=a.SVRFNBR order by 1", note);
  // Compared as sets, because the order in which tables are reported is not fixed.
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()),
            (std::set<std::string>{"SERVICE", "ALERTS"}));
  EXPECT_EQ(rs->RecordCount(), 6);
  // What TablesRead refuses is refused here too, before the check; a check that throws
  // refuses the statement before any row is fetched.
  for (const char* sql : {"delete from ALERTS", "pragma table_info(ALERTS)",
                          "with alerts as (select SVRFNBR from SERVICE) select * from ALERTS",
                          "SHAPE {select * from SERVICE} APPEND ({select * from ALERTS} AS a "
                          "RELATE SVRFNBR TO SVRFNBR)"}) {
    // Emptied before each statement, so that a name found afterwards could only come from a check
    // that was called for this one.
    seen.clear();
    EXPECT_EQ(ErrorOf([&] { db_.OpenRecordset(sql, note); }), kErrEngine) << sql;
    EXPECT_TRUE(seen.empty()) << sql;
  }
  const std::string refusal = DescriptionOf([&] {
    db_.OpenRecordset("select * from ALERTS", [](const std::vector<std::string>&) {
      throw com::Error(com::E_ACCESSDENIED, "test", "refused");
    });
  });
  // The error of the check arrives as it was thrown, with its own text, and is not wrapped in an
  // engine error.
  EXPECT_EQ(refusal, "refused");
  EXPECT_EQ(Count("select count(*) from ALERTS"), 6);
}

TEST_F(ConnectionTest, AFetchPastItsLimitsIsEndedAndTheConnectionWorksOn) {
  // Any row of the endless sequence would pass the limits; the time limit ends it.
  const std::string endless =
      "with recursive t(x) as (select 1 union all select x+1 from t) "
      "select x from t where x < 0";
  // The limits are given as milliseconds, rows and bytes. In the SHAPE case the parents hold 4
  // blobs of 300 bytes, 1,200 in all, and the children 6 of 150, or 900. Together they pass 2,000
  // while neither set of blobs does alone, so the case fails if each statement gets a count of its
  // own.
  struct {
    const char* what;
    Connection::FetchLimits limits;
    std::string sql;
    const char* description;  // part of the error's description
  } cases[] = {
      {"time", {50, 1000, 1 << 20}, endless, "ran longer than the 50 ms"},
      {"rows", {60000, 3, 1 << 20}, "select * from SYSLOG", "more than 3 rows"},
      {"bytes", {60000, 1000, 4096}, "select zeroblob(5000) from SERVICE", "more than 4096 bytes"},
      {"bytes of all the statements of a SHAPE",
       {60000, 1000, 2000},
       "SHAPE {select SVRFNBR, zeroblob(300) from SERVICE} APPEND ({select SVRFNBR, zeroblob(150) "
       "from ALERTS} AS a RELATE SVRFNBR TO SVRFNBR)",
       "more than 2000 bytes"},
  };
  for (const auto& c : cases) {
    db_.SetFetchLimits(c.limits);
    std::string description = DescriptionOf([&] { db_.OpenRecordset(c.sql); });
    EXPECT_NE(description.find(c.description), std::string::npos) << c.what << ": " << description;
  }
  // The default limits end a value that would take a gigabyte before it is held.
  db_.SetFetchLimits({});
  EXPECT_NE(DescriptionOf([&] {
              db_.OpenRecordset("select zeroblob(999999999) from SERVICE");
            }).find("more than 536870912 bytes"),
            std::string::npos);
  EXPECT_EQ(Count("select count(*) from ALERTS"), 6);
  // The handler is gone after a fetch: a statement outside recordsets is not bounded.
  db_.SetFetchLimits({0, 1000, 1 << 20});
  EXPECT_EQ(db_.Execute("update ALERTS set ALPARA=ALPARA"), 6);
}

TEST_F(ConnectionTest, ReadsTypedValues) {
  com::ComPtr<Recordset> rs = db_.OpenRecordset(
      "select SLRFNBR, SLTIME, SLLOGIN, SLEVENT from SYSLOG where SLTIME=#2002/11/01 09:50:42#");
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Field(0).type, DataType::kInteger);
  EXPECT_EQ(rs->Field(1).type, DataType::kDate);
  EXPECT_EQ(rs->Field(2).type, DataType::kVarChar);
  EXPECT_EQ(rs->Field(2).defined_size, 255);
  EXPECT_EQ(rs->Field(3).type, DataType::kLongVarChar);
  // Field names are found without regard to case: the column is SLTIME.
  com::Variant time = rs->Value("sltime");
  ASSERT_EQ(time.type(), com::Variant::Type::kDate);
  EXPECT_EQ(time.ToText(), "2002/11/01 09:50:42");

  // POLLRSLT is empty in the fixture, so the types can only come from the columns' declarations,
  // not from values.
  rs = db_.OpenRecordset("select PLACK, PLVAL from POLLRSLT");
  EXPECT_EQ(rs->Field(0).type, DataType::kSmallInt);
  EXPECT_TRUE(rs->IsEof());

  rs = db_.OpenRecordset("select * from ALERTRCPT where ARNAME='o''neil'");
  EXPECT_TRUE(rs->Value("AREMAIL").IsNull());
  EXPECT_EQ(rs->Value("ARENABLE").type(), com::Variant::Type::kBool);

  // Computed columns take the type of their values.
  rs = db_.OpenRecordset(
      "SELECT max(STRFNBR) as MaxValue, count(*) as N, max(SLTIME) as Last, 1.5 as R, "
      "max(SVNAME) as Name, 5000000000 as Big FROM SERVICE, SYSLOG WHERE STRFNBR > 100000");
  // An aggregate over no rows still answers one row, in which max is Null but count is 0. Code
  // that reads a maximum has to expect the Null.
  EXPECT_TRUE(rs->Value("MaxValue").IsNull());
  EXPECT_EQ(rs->Value("N").type(), com::Variant::Type::kI4);
  EXPECT_EQ(rs->Value("N").ToLong(), 0);
  rs = db_.OpenRecordset(
      "SELECT max(STRFNBR) as MaxValue, max(SLTIME) as Last, 1.5 as R, 5000000000 as Big "
      "FROM SERVICE, SYSLOG");
  EXPECT_EQ(rs->Value("MaxValue").ToLong(), 65537);
  EXPECT_EQ(rs->Field(1).type, DataType::kDate);
  EXPECT_EQ(rs->Value("Last").ToText(), "2002/11/02 00:00:00");
  EXPECT_EQ(rs->Field(2).type, DataType::kDouble);
  // 5000000000 does not fit into 32 bits, whose largest signed value is 2147483647, so the column
  // becomes kBigInt, while the small count above reads as kI4.
  EXPECT_EQ(rs->Field(3).type, DataType::kBigInt);
  EXPECT_EQ(rs->Value("Big").ToInt64(), 5000000000);
}

TEST_F(ConnectionTest, TextsCompareWithoutCaseInTheDatabase) {
  EXPECT_EQ(Count("select count(*) from SERVICE where SVNAME='SHOP''S PAGE'"), 1);
  EXPECT_EQ(Count("select count(*) from ALERTS where ALMETHOD='TO'"), 4);
  EXPECT_EQ(Count("select count(*) from SERVTYPE where STSERV='HTTP'"), 1);
}

TEST_F(ConnectionTest, TranslatesJetFunctionsAndTop) {
  // Two of the four log rows fall on 1 November 2002. The delete below uses the same condition, so
  // exactly the other two, "late" and "next day", must be left.
  EXPECT_EQ(Count("select count(*) from SYSLOG  where year(SLTIME)=2002 and Month(SLTIME)=11 "
                  "and Day(SLTIME)=1"),
            2);
  db_.Execute(
      "Delete  from SYSLOG  where year(SLTIME)=2002 and Month(SLTIME)=11 and Day(SLTIME)=1");
  com::ComPtr<Recordset> rs = db_.OpenRecordset("select SLEVENT from SYSLOG");
  EXPECT_EQ(Column(*rs, "SLEVENT"), "late,next day");
  rs = db_.OpenRecordset("select top 1 * from SERVTYPE where STENABLE=1");
  EXPECT_EQ(Column(*rs, "STSERV"), "SQL Query");
  rs = db_.OpenRecordset(
      "select SLTIME,SLLOGIN from SYSLOG  where year(SLTIME)=2002 group by SLTIME,SLLOGIN");
  EXPECT_EQ(rs->RecordCount(), 2);
  // Grouping does not turn the column into a computed one: it keeps its date type.
  EXPECT_EQ(rs->Field(0).type, DataType::kDate);
}

// Two chapters hang on one parent, each with its own join and both related by SVRFNBR. The uneven
// blanks, the lower-case "to" and the "as" belong to what the parser has to accept.
constexpr char kProfileShape[] =
    "SHAPE {select * from SERVICE } "
    "APPEND  ({select s.SVRFNBR,s.PDRFNBR,p.PDSEQ,p.PDDESC,s.SPVALUE from SERVPARA s,PARADEFN p "
    "where s.PDRFNBR=p.PDRFNBR order by s.SVRFNBR, s.PDRFNBR} as rsUrl "
    "RELATE SVRFNBR TO SVRFNBR ),"
    "({select s.SVRFNBR,se.STRFNBR,se.STPORT,se.STSERV,se.STENABLE  from SERVICE s,SERVTYPE se "
    "where s.STRFNBR=se.STRFNBR } as rsPort "
    "RELATE SVRFNBR to SVRFNBR)";

TEST_F(ConnectionTest, ShapeRelatesChildRowsToEachParent) {
  com::ComPtr<Recordset> rs = db_.OpenRecordset(kProfileShape);
  // The six columns of SERVICE come first and the chapters follow in the order of their clauses,
  // so rsUrl is field 6 and rsPort field 7.
  ASSERT_EQ(rs->FieldCount(), 8);
  EXPECT_EQ(rs->Field(6).name, "rsUrl");
  EXPECT_EQ(rs->Field(6).type, DataType::kChapter);
  const char* expected_urls[] = {"shop.example", "", "OrdersDsn,sa,secret,select 1", ""};
  const char* expected_ports[] = {"http", "smtp", "SQL Query", ""};
  // The expected texts are indexed by the position of the parent row, so the arrays must keep the
  // order in which SERVICE is read.
  for (int i = 0; !rs->IsEof(); rs->MoveNext(), ++i) {
    SCOPED_TRACE(rs->Value("SVNAME").ToText());
    com::ComPtr<Recordset> urls = rs->Chapter("rsurl");
    EXPECT_EQ(Column(*urls, "SPVALUE"), expected_urls[i]);
    // The chapter is also the field's value, as an object.
    com::ComPtr<com::IUnknown> object = rs->Value("rsPort").GetObject();
    ASSERT_TRUE(object);
    com::ComPtr<Recordset> port;
    ASSERT_EQ(object.As(&port), com::S_OK);
    EXPECT_EQ(Column(*port, "STSERV"), expected_ports[i]);
  }
  // The loop has left the cursor past the last row, so MoveFirst runs first, through the comma
  // operator. The error then comes from asking for a chapter of an ordinary column and not from
  // the missing row.
  EXPECT_EQ(ErrorOf([&] { rs->MoveFirst(), rs->Chapter("SVNAME"); }), kErrTypeMismatch);
  EXPECT_EQ(ErrorOf([&] { rs->SetValue("SVNAME", "x"); }), kErrIllegalOperation);
  EXPECT_EQ(ErrorOf([&] { rs->SetFilter("rsUrl=1"); }), kErrTypeMismatch);
}

TEST_F(ConnectionTest, ShapeAcceptsTheSpellingsInUse) {
  // "}APPEND" without a blank, doubled blanks, "),(" and a restricted parent.
  const char* command =
      "SHAPE {select SVRFNBR,STRFNBR,SVNAME,SVENABLE  from SERVICE where  SVRFNBR=1}APPEND  "
      "({select a.SVRFNBR,a.ALRFNBR,a.SSRFNBR,a.ALMETHOD,a.ALPARA,s.SSDESC  from ALERTS a,STATUS  "
      "s  where a.SSRFNBR=s.SSRFNBR} as rsData RELATE SVRFNBR TO SVRFNBR),({select "
      "SVRFNBR,SPVALUE from SERVPARA} as rsUrl RELATE SVRFNBR to SVRFNBR )";
  com::ComPtr<Recordset> rs = db_.OpenRecordset(command);
  ASSERT_EQ(rs->RecordCount(), 1);
  com::ComPtr<Recordset> data = rs->Chapter("rsData");
  EXPECT_EQ(Column(*data, "ALPARA"), "Alice,,Bob,O'Neil");
  EXPECT_EQ(Column(*rs->Chapter("rsUrl"), "SPVALUE"), "shop.example");

  // The time condition of a child and a parent without children.
  rs = db_.OpenRecordset(
      "SHAPE {select SLLOGIN from SYSLOG group by SLLOGIN} APPEND ({select SLLOGIN, SLEVENT "
      "from SYSLOG where SLTIME>=#2002/11/01 00:00:00# and SLTIME<=#2002/11/01 23:59:59#} AS "
      "rsData RELATE SLLOGIN TO SLLOGIN)");
  EXPECT_EQ(Column(*rs->Chapter("rsData"), "SLEVENT"), "midnight");
  rs->MoveNext();
  EXPECT_EQ(Column(*rs->Chapter("rsData"), "SLEVENT"), "Login successfully");
}

TEST_F(ConnectionTest, ShapeRefusesBadCommands) {
  for (const char* command :
       {"SHAPE select * from SERVICE", "SHAPE {select * from SERVICE",
        "SHAPE {select * from SERVICE} APPEND {select * from ALERTS}",
        "SHAPE {select * from SERVICE} APPEND ({select * from ALERTS} AS rsData)",
        "SHAPE {select * from SERVICE} APPEND ({select * from ALERTS} AS rsData RELATE X TO "
        "SVRFNBR)",
        "SHAPE {select * from SERVICE} APPEND ({select * from ALERTS} AS rsData RELATE SVRFNBR "
        "TO SVRFNBR) extra",
        "SHAPE {select * from SERVICE} APPEND ({delete from ALERTS} AS rsData RELATE SVRFNBR TO "
        "SVRFNBR)"}) {
    EXPECT_EQ(ErrorOf([&] { db_.OpenRecordset(command); }), kErrEngine) << command;
  }
  // The last command hides a delete in its child part. The count shows that it was refused before
  // it ran.
  EXPECT_EQ(Count("select count(*) from ALERTS"), 6);
}

TEST_F(ConnectionTest, EveryChapterReadIsAFreshRecordset) {
  com::ComPtr<Recordset> rs = db_.OpenRecordset(
      "SHAPE {select * from SERVICE where SVRFNBR=1} APPEND ({select * from ALERTS} as rsData "
      "RELATE SVRFNBR TO SVRFNBR)");
  com::ComPtr<Recordset> loop = rs->Chapter("rsData");
  com::ComPtr<Recordset> filtered = rs->Chapter("rsData");
  filtered->SetFilter("ALMETHOD='CC' and SSRFNBR=3");
  // Reading the column moves this recordset's cursor to its end, hence IsEof on the next line. The
  // recordset in `loop` came from a separate read of the same chapter and must still stand on its
  // first row.
  EXPECT_EQ(Column(*filtered, "ALPARA"), "O'Neil");
  EXPECT_TRUE(filtered->IsEof());
  // Neither the loop's cursor nor a later read sees that filter.
  EXPECT_EQ(loop->Value("ALPARA").ToText(), "Alice");
  com::ComPtr<Recordset> again = rs->Chapter("rsData");
  EXPECT_EQ(again->Filter(), "");
  EXPECT_EQ(again->RecordCount(), 4);
  EXPECT_EQ(ErrorOf([&] { again->SetValue("ALPARA", "x"); }), kErrIllegalOperation);
}

TEST_F(ConnectionTest, ShapeOfOneThousandParentsWithZeroOneAndManyChildren) {
  // One transaction around all the inserts makes them a single commit, where each would otherwise
  // be one of its own.
  db_.BeginTrans();
  for (int i = 1; i <= 1000; ++i) {
    // Parent 1000+i gets i % 3 children, so of 1,000 numbers 334 get one, 333 get two and 333 get
    // none. The last group never appears in ALERTS, which leaves 667 parents.
    for (int k = 0; k < i % 3; ++k) {
      db_.Execute("insert into ALERTS (SVRFNBR,SSRFNBR,ALMETHOD,ALPARA) values (" +
                  std::to_string(1000 + i) + "," + std::to_string(k) + ",'TO','n" +
                  std::to_string(k) + "')");
    }
  }
  db_.CommitTrans();
  // The union adds 5000, a number no alert uses, as the parent without children, which brings the
  // count to 668. The condition keeps the fixture's own alerts out.
  com::ComPtr<Recordset> rs = db_.OpenRecordset(
      "SHAPE {select distinct SVRFNBR from ALERTS where SVRFNBR>1000 union select 5000} APPEND "
      "({select SVRFNBR, ALPARA from ALERTS order by ALRFNBR desc} as rsData RELATE SVRFNBR TO "
      "SVRFNBR)");
  EXPECT_EQ(rs->RecordCount(), 668);  // the parents with children, and 5000 without
  for (; !rs->IsEof(); rs->MoveNext()) {
    int id = rs->Value("SVRFNBR").ToLong();
    com::ComPtr<Recordset> data = rs->Chapter("rsData");
    EXPECT_EQ(data->RecordCount(), id == 5000 ? 0 : (id - 1000) % 3) << id;
    // Child rows keep the order of their statement.
    if (data->RecordCount() == 2) {
      // The child statement sorts by descending row number, and n1 was inserted after n0, so n1
      // comes first. Grouping the rows by parent must not restore the order of insertion.
      EXPECT_EQ(Column(*data, "ALPARA"), "n1,n0");
    }
  }
}

TEST_F(ConnectionTest, EditsAreWrittenWhenTheCursorMoves) {
  // SERVPARA has a two-column key; the select holds all of it.
  com::ComPtr<Recordset> rs = db_.OpenRecordset("select * from SERVPARA where SVRFNBR=3");
  ASSERT_EQ(rs->RecordCount(), 4);
  // No Update is called: each MoveNext writes the edit of the row it leaves, and the last one,
  // which runs past the end, writes the fourth row.
  for (; !rs->IsEof(); rs->MoveNext()) rs->SetValue("SPVALUE", rs->Value("SPVALUE").ToText() + "!");
  com::ComPtr<Recordset> check = db_.OpenRecordset("select SPVALUE from SERVPARA where SVRFNBR=3");
  EXPECT_EQ(Column(*check, "SPVALUE"), "OrdersDsn!,sa!,secret!,select 1!");
  // Shows that both parts of the key are used to find a row. Had the update looked only for the
  // parameter's number, a value of service 1 could have changed as well.
  check = db_.OpenRecordset("select SPVALUE from SERVPARA where SVRFNBR=1");
  EXPECT_EQ(Column(*check, "SPVALUE"), "shop.example");

  // Without the key in the select, the row is found by its values; Update writes at once.
  rs = db_.OpenRecordset("select SVNAME, SVPOLL from SERVICE where SVRFNBR=2");
  rs->SetValue("SVPOLL", "45000");
  // The edit was given as text and already reads as a number before it is written: SetValue
  // converts to the type of the field.
  EXPECT_EQ(rs->Value("SVPOLL").ToLong(), 45000);
  rs->Update();
  EXPECT_EQ(Count("select SVPOLL from SERVICE where SVRFNBR=2"), 45000);

  // Close writes a pending edit too.
  rs = db_.OpenRecordset("select * from SYSLOG where SLEVENT='late'");
  rs->SetValue("SLTIME", com::Date::Parse("2003/01/02 03:04:05").value());
  rs->Close();
  check = db_.OpenRecordset("select SLTIME from SYSLOG where SLEVENT='late'");
  EXPECT_EQ(check->Value("SLTIME").ToText(), "2003/01/02 03:04:05");
}

TEST_F(ConnectionTest, AnEditOfAVanishedRowFailsAndStaysPending) {
  com::ComPtr<Recordset> rs = db_.OpenRecordset("select * from ALERTS where SVRFNBR=1");
  rs->SetValue("ALPARA", "Zed");
  db_.Execute("delete from ALERTS where ALRFNBR=1");
  // The row was deleted behind the recordset's back, so the update finds nothing to change. That
  // has to be an error; otherwise the edit would be lost without a word.
  EXPECT_EQ(ErrorOf([&] { rs->MoveNext(); }), kErrEngine);
  EXPECT_EQ(rs->Value("ALRFNBR").ToLong(), 1);  // the cursor stayed
  EXPECT_EQ(rs->Value("ALPARA").ToText(), "Zed");
  EXPECT_EQ(ErrorOf([&] { rs->SetValue("SSRFNBR", "many"); }), kErrTypeMismatch);
  EXPECT_EQ(ErrorOf([&] { rs->AddNew(); }), kErrIllegalOperation);
  EXPECT_EQ(ErrorOf([&] { rs->Close(); }), kErrEngine);
  // Close reports the edit that it could not write but closes all the same, so a caller that
  // catches the error does not have to close again.
  EXPECT_FALSE(rs->IsOpen());

  // Joins and computed columns are read-only.
  rs = db_.OpenRecordset(
      "select a.ALPARA, s.SSDESC from ALERTS a, STATUS s where a.SSRFNBR=s.SSRFNBR");
  EXPECT_EQ(ErrorOf([&] { rs->SetValue("ALPARA", "x"); }), kErrIllegalOperation);
  rs = db_.OpenRecordset("select ALPARA, ALRFNBR+1 as N from ALERTS");
  EXPECT_EQ(ErrorOf([&] { rs->SetValue("ALPARA", "x"); }), kErrIllegalOperation);

  // Reading needs no connection; writing back does.
  rs = db_.OpenRecordset("select * from STATUS");
  db_.Close();
  EXPECT_EQ(Column(*rs, "SSDESC"), "SLOW RESPONSE,NO RESPONSE,OK");
  // Column has read to the end, and an edit needs a current row. SetValue itself still works on
  // the closed connection; only Update has to reach the database.
  rs->MoveFirst();
  rs->SetValue("SSDESC", "x");
  EXPECT_EQ(ErrorOf([&] { rs->Update(); }), kErrObjectClosed);
}

TEST_F(ConnectionTest, TransactionsCommitOrRollBack) {
  db_.BeginTrans();
  EXPECT_TRUE(db_.InTransaction());
  EXPECT_EQ(ErrorOf([&] { db_.BeginTrans(); }), kErrIllegalOperation);
  db_.Execute("delete from ALERTS");
  db_.RollbackTrans();
  EXPECT_FALSE(db_.InTransaction());
  EXPECT_EQ(Count("select count(*) from ALERTS"), 6);
  EXPECT_EQ(ErrorOf([&] { db_.CommitTrans(); }), kErrIllegalOperation);
  EXPECT_EQ(ErrorOf([&] { db_.RollbackTrans(); }), kErrIllegalOperation);

  db_.BeginTrans();
  db_.Execute("delete from ALERTS where SVRFNBR=3");
  // A failing statement leaves the transaction to its owner.
  EXPECT_EQ(ErrorOf([&] { db_.Execute("insert into ALERTS (SVRFNBR) values ('x')"); }), kErrEngine);
  EXPECT_TRUE(db_.InTransaction());
  db_.CommitTrans();
  // The two alerts of service 3 are gone and the other four remain: the failed insert undid itself
  // but not the delete that came before it in the transaction.
  EXPECT_EQ(Count("select count(*) from ALERTS"), 4);

  // Closing rolls back what is still open.
  db_.BeginTrans();
  db_.Execute("delete from ALERTS");
  db_.Close();
  // Opened again so that the count comes from what was committed, which shows the delete rolled
  // back by Close.
  db_.Open(path_);
  EXPECT_EQ(Count("select count(*) from ALERTS"), 4);
}

// Inserts `count` rows tagged `writer` into POLLRSLT, every fifth group of five inside a
// transaction, the rest one statement each, as the engine and the web pages do.
void InsertRows(const std::string& path, int writer, int count) {
  Connection db;
  db.Open(path);
  // The loop has no step of its own, because one branch moves i on by five rows and the other by
  // one.
  for (int i = 0; i < count;) {
    // Rows 0 to 4 of every 25 go into one transaction and rows 5 to 24 singly, so 200 rows make 8
    // transactions and 160 single commits. The second condition keeps a group from running past
    // `count`.
    if (i % 25 == 0 && i + 5 <= count) {
      db.BeginTrans();
      for (int k = 0; k < 5; ++k, ++i) {
        db.Execute("insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values (" +
                   std::to_string(writer) + ",#2002/11/01 09:50:42#,1,6," + std::to_string(i) +
                   ",0)");
      }
      db.CommitTrans();
    } else {
      db.Execute("insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values (" +
                 std::to_string(writer) + ",#2002/11/01 09:50:42#,1,6," + std::to_string(i) +
                 ",0)");
      // A read between writes, as the pages do.
      com::ComPtr<Recordset> rs = db.OpenRecordset("select count(*) from POLLRSLT");
      ++i;
    }
  }
}

void ExpectEveryRow(const std::string& path, const std::vector<int>& writers, int count) {
  Connection db;
  db.Open(path);
  for (int writer : writers) {
    com::ComPtr<Recordset> rs = db.OpenRecordset(
        "select PLVAL from POLLRSLT where SVRFNBR=" + std::to_string(writer) + " order by PLVAL");
    ASSERT_EQ(rs->RecordCount(), count) << "writer " << writer;
    std::set<int> values;
    for (; !rs->IsEof(); rs->MoveNext()) values.insert(rs->Value("PLVAL").ToLong());
    // The values run from 0 to count-1, each written once. Counting the distinct ones catches a
    // row written twice that makes up for one that was lost, which the number of rows alone would
    // not show.
    EXPECT_EQ(values.size(), static_cast<size_t>(count));
  }
}

constexpr int kRowsPerWriter = 200;

TEST_F(ConnectionTest, TwoThreadsWriteWithoutLosingRows) {
  std::string failure;
  // Each call opens a connection of its own inside InsertRows, since a connection belongs to one
  // thread. The default busy time-out of 30 seconds is what lets the two take turns instead of
  // failing.
  auto writer = [&](int id) {
    try {
      InsertRows(path_, id, kRowsPerWriter);
    } catch (const com::Error& e) {
      failure = e.description();
    }
  };
  std::thread a(writer, 101), b(writer, 102);
  a.join();
  b.join();
  EXPECT_EQ(failure, "");
  ExpectEveryRow(path_, {101, 102}, kRowsPerWriter);
}

// Another process, forked now, that runs `work` when Start is called and reports by its
// exit status whether it threw. Fork it while the test holds no connection: a connection
// must not cross into a child.
class OtherProcess {
 public:
  // Forking and starting are kept apart by a pipe: the child blocks in read until Start sends a
  // byte. A test can therefore fork early, while it holds no connection, and let the work begin
  // much later.
  explicit OtherProcess(const std::function<void()>& work) {
    if (::pipe(start_) != 0) throw std::runtime_error("no pipe");
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("no fork");
    if (child_ == 0) {
      ::close(start_[1]);
      char go;
      // A parent that ends without calling Start closes the pipe, and read then answers 0. This
      // works only because the child has closed its own copy of the writing end. The exit codes
      // are 0 for work done, 1 for an exception and 2 for never started.
      int code = ::read(start_[0], &go, 1) == 1 ? 0 : 2;
      // Nothing may escape from here, or the child would carry on with the parent's test run. For
      // the same reason it leaves through _exit, which runs neither destructors nor exit handlers
      // inherited from the parent.
      try {
        if (code == 0) work();
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    ::close(start_[0]);
  }
  void Start() {
    if (::write(start_[1], "g", 1) != 1) ADD_FAILURE() << "the other process was not started";
    ::close(start_[1]);
  }
  // True when the work ran and did not throw.
  bool Succeeded() {
    int status = 0;
    // Blocks until the child has ended, so it must come after Start; before that the child would
    // wait for its byte forever. It collects the child, so a second call finds none and answers
    // false.
    if (::waitpid(child_, &status, 0) != child_) return false;
    // A child killed by a signal has no exit status of its own and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  // The reading end is first and the writing end second, as pipe fills them. Each process closes
  // the one it does not use.
  int start_[2];
  pid_t child_;
};

TEST_F(ConnectionTest, TwoProcessesWriteWithoutLosingRows) {
  db_.Close();
  OtherProcess other([&] { InsertRows(path_, 202, kRowsPerWriter); });
  // Started before this process begins its own inserts, so that the two overlap.
  other.Start();
  std::string failure;
  try {
    InsertRows(path_, 201, kRowsPerWriter);
  } catch (const com::Error& e) {
    failure = e.description();
  }
  // Also waits for the other process to finish, which is why it stands before the rows are
  // counted.
  EXPECT_TRUE(other.Succeeded());
  EXPECT_EQ(failure, "");
  ExpectEveryRow(path_, {201, 202}, kRowsPerWriter);
}

// A check that lets every statement through.
void AnyTables(const std::vector<std::string>&) {}

// Every value of every row from the current one on, as text ("<null>" for Null).
std::vector<std::string> Rows(Recordset& rs) {
  std::vector<std::string> rows;
  // Uses nothing but MoveNext, so it works on a forward-only recordset too, and it leaves the
  // cursor at the end.
  for (; !rs.IsEof(); rs.MoveNext()) {
    std::string row;
    for (int32_t i = 0; i < rs.FieldCount(); ++i) {
      com::Variant v = rs.ValueAt(i);
      row += (i ? "|" : "") + (v.IsNull() ? std::string("<null>") : v.ToText());
    }
    rows.push_back(row);
  }
  return rows;
}

TEST_F(ConnectionTest, AForwardOnlyRecordsetReadsWhatAStaticOneReads) {
  for (const char* sql :
       {"select SLRFNBR, SLTIME, SLLOGIN, SLEVENT from SYSLOG order by SLTIME",
        "select * from ALERTRCPT order by ARRFNBR", "select PLACK, PLVAL from POLLRSLT",
        "select s.SVNAME, count(a.ALRFNBR) as N, max(s.SVRFNBR) * 1.5 as R from SERVICE s "
        "left join ALERTS a on a.SVRFNBR=s.SVRFNBR group by s.SVNAME order by 1",
        "select max(SLTIME) as Last, 5000000000 as Big from SYSLOG"}) {
    com::ComPtr<Recordset> fetched = db_.OpenRecordset(sql);
    // The same statement is read both ways, with the static result as the measure. The statements
    // cover plain columns, Nulls, an empty table and computed columns, whose types have to come
    // out alike although the stream knows only its first row when it opens.
    com::ComPtr<Recordset> stream = db_.OpenForwardOnly(sql, AnyTables);
    ASSERT_EQ(stream->FieldCount(), fetched->FieldCount()) << sql;
    for (int32_t i = 0; i < stream->FieldCount(); ++i) {
      EXPECT_EQ(stream->Field(i).name, fetched->Field(i).name) << sql;
      EXPECT_EQ(stream->Field(i).type, fetched->Field(i).type) << sql << " field " << i;
      EXPECT_EQ(stream->Field(i).defined_size, fetched->Field(i).defined_size) << sql;
    }
    EXPECT_EQ(stream->IsBof(), fetched->IsBof()) << sql;
    EXPECT_EQ(Rows(*stream), Rows(*fetched)) << sql;
    EXPECT_TRUE(stream->IsEof());
  }
}

TEST_F(ConnectionTest, AForwardOnlyRecordsetOnlyMovesOnAndNeverChanges) {
  com::ComPtr<Recordset> rs =
      db_.OpenForwardOnly("select SLRFNBR, SLEVENT from SYSLOG order by SLRFNBR", AnyTables);
  EXPECT_EQ(rs->RecordCount(), -1);  // not known before the last row
  EXPECT_FALSE(rs->IsBof());
  EXPECT_EQ(rs->Value("SLEVENT").ToText(), "late");
  rs->MoveFirst();  // already there
  rs->MoveNext();
  EXPECT_EQ(rs->Value("slevent").ToText(), "midnight");
  struct {
    const char* what;
    std::function<void()> call;
    com::HRESULT error;
  } refused[] = {
      {"MoveFirst after a move", [&] { rs->MoveFirst(); }, kErrIllegalOperation},
      {"MoveLast", [&] { rs->MoveLast(); }, kErrIllegalOperation},
      {"SetFilter", [&] { rs->SetFilter("SLRFNBR=1"); }, kErrIllegalOperation},
      {"SetSort", [&] { rs->SetSort("SLEVENT"); }, kErrIllegalOperation},
      {"SetValue", [&] { rs->SetValue("SLEVENT", com::Variant(std::string("x"))); },
       kErrIllegalOperation},
      {"AddNew", [&] { rs->AddNew(); }, kErrIllegalOperation},
      {"AppendField", [&] { rs->AppendField("X", DataType::kInteger, 0); }, kErrIllegalOperation},
      {"Chapter", [&] { rs->Chapter("SLEVENT"); }, kErrTypeMismatch},
      {"an unknown field", [&] { rs->Value("NOPE"); }, kErrItemNotFound},
      {"field number 2", [&] { rs->ValueAt(2); }, kErrItemNotFound},
  };
  // All the calls run while the recordset stands on its second row, and one that moved it before
  // failing would be caught by the next check.
  for (const auto& r : refused) EXPECT_EQ(ErrorOf(r.call), r.error) << r.what;
  EXPECT_EQ(rs->Value("SLEVENT").ToText(), "midnight");  // nothing moved
  // Three moves lead from the second of the four rows to the third, the fourth and past the end.
  // Reaching the end is no error; only a further move is.
  rs->MoveNext();
  rs->MoveNext();
  rs->MoveNext();
  EXPECT_TRUE(rs->IsEof());
  EXPECT_EQ(ErrorOf([&] { rs->MoveNext(); }), kErrNoCurrentRecord);
  EXPECT_EQ(ErrorOf([&] { rs->Value("SLEVENT"); }), kErrNoCurrentRecord);
  rs->Close();
  EXPECT_FALSE(rs->IsOpen());
  EXPECT_EQ(ErrorOf([&] { rs->IsEof(); }), kErrObjectClosed);
  EXPECT_EQ(ErrorOf([&] { rs->MoveNext(); }), kErrObjectClosed);

  rs = db_.OpenForwardOnly("select * from SYSLOG where SLRFNBR < 0", AnyTables);
  EXPECT_TRUE(rs->IsBof());
  EXPECT_TRUE(rs->IsEof());
  // With no rows there is nothing to go back over, so this must not throw, unlike MoveFirst after
  // a move.
  rs->MoveFirst();
}

TEST_F(ConnectionTest, AForwardOnlyRecordsetIsCheckedAsACheckedStaticOneIs) {
  std::vector<std::string> seen;
  auto note = [&](const std::vector<std::string>& tables) { seen = tables; };
  com::ComPtr<Recordset> rs = db_.OpenForwardOnly(
      "select s.SVNAME from SERVICE s, ALERTS a where s.SVRFNBR=a.SVRFNBR order by 1", note);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()),
            (std::set<std::string>{"SERVICE", "ALERTS"}));
  for (const char* sql : {"delete from ALERTS", "pragma table_info(ALERTS)",
                          "with alerts as (select SVRFNBR from SERVICE) select * from ALERTS",
                          "SHAPE {select * from SERVICE} APPEND ({select * from ALERTS} AS a "
                          "RELATE SVRFNBR TO SVRFNBR)",
                          "select 1; select 2"}) {
    seen.clear();
    EXPECT_EQ(ErrorOf([&] { db_.OpenForwardOnly(sql, note); }), kErrEngine) << sql;
    EXPECT_TRUE(seen.empty()) << sql;
  }
  EXPECT_EQ(DescriptionOf([&] {
              db_.OpenForwardOnly("select * from ALERTS", [](const std::vector<std::string>&) {
                throw com::Error(com::E_ACCESSDENIED, "test", "refused");
              });
            }),
            "refused");
  // The length of 9 takes in the zero byte after the eight characters of the select. Even at the
  // very end, where it could pass for a terminator, it makes the text refused.
  EXPECT_EQ(ErrorOf([&] { db_.OpenForwardOnly(std::string("select 1\0", 9), AnyTables); }),
            kErrEngine);
}

TEST_F(ConnectionTest, AForwardOnlyReadTakesRowsPastTheFetchLimitsButNotAStepPastTheTimeLimit) {
  // Each row is held only until the next: a result far past the row and byte limits.
  db_.SetFetchLimits({60000, 3, 4096});
  com::ComPtr<Recordset> rs = db_.OpenForwardOnly(
      "with recursive t(x) as (select 1 union all select x+1 from t where x < 100000) "
      "select x, zeroblob(1000) as pad from t",
      AnyTables);
  int64_t rows = 0, sum = 0;
  for (; !rs->IsEof(); rs->MoveNext()) {
    ++rows;
    sum += rs->ValueAt(0).ToInt64();
  }
  EXPECT_EQ(rows, 100000);
  // The sum of 1 to 100,000 is 5000050000, too large for 32 bits, hence int64_t on both sides. It
  // shows that no row was skipped or read twice.
  EXPECT_EQ(sum, int64_t{100000} * 100001 / 2);
  // One value past the byte limit, and one step that finds no row within the time limit,
  // end the read.
  EXPECT_NE(DescriptionOf([&] {
              db_.OpenForwardOnly("select zeroblob(5000) from SERVICE", AnyTables);
            }).find("more than 4096 bytes"),
            std::string::npos);
  // The first row, x = 1, is found at once when the recordset opens. The next step looks for a
  // negative number in an endless rising sequence, so only the 50 ms can end it.
  db_.SetFetchLimits({50, 3, 4096});
  rs = db_.OpenForwardOnly(
      "with recursive t(x) as (select 1 union all select x+1 from t) "
      "select x from t where x = 1 or x < 0",
      AnyTables);
  EXPECT_EQ(rs->ValueAt(0).ToLong(), 1);
  EXPECT_NE(DescriptionOf([&] { rs->MoveNext(); }).find("ran longer than the 50 ms"),
            std::string::npos);
  // A step that fails leaves the recordset at its end, so a loop that tests IsEof stops and does
  // not step again.
  EXPECT_TRUE(rs->IsEof());
  // The connection works on, without a bound outside recordsets.
  db_.SetFetchLimits({0, 1000, 1 << 20});
  EXPECT_EQ(db_.Execute("update ALERTS set ALPARA=ALPARA"), 6);
}

TEST_F(ConnectionTest, AForwardOnlyReadEndsWithItsConnection) {
  com::ComPtr<Recordset> rs = db_.OpenForwardOnly("select * from SYSLOG", AnyTables);
  db_.Close();
  EXPECT_EQ(ErrorOf([&] { rs->MoveNext(); }), kErrObjectClosed);
  // The recordset itself was not closed, so IsEof still answers, and answers true. After its own
  // Close the same call would throw.
  EXPECT_TRUE(rs->IsEof());
  rs.Reset();
  // The file is free for the next opener.
  db_.Open(path_);
  EXPECT_EQ(Count("select count(*) from SYSLOG"), 4);
}

// The rows of POLLRSLT of `writer`.
int RowsOf(Connection& db, int writer) {
  return db.OpenRecordset("select count(*) from POLLRSLT where SVRFNBR=" + std::to_string(writer))
      ->ValueAt(0)
      .ToLong();
}

// A read that stays open while rows are written, as an export while the engine polls:
// the writers, in this process and another, neither wait for it nor fail (their busy
// time-out is short enough that waiting would fail them), no row is lost, and the read
// sees the rows as they were when it began.
TEST_F(ConnectionTest, AWriterIsNeitherHeldNorFailedByALongForwardRead) {
  Connection::Options quick;
  // A writer blocked by the open read would give up after 200 ms and fail, which the test would
  // notice. The default of 30 seconds could hide a long wait.
  quick.busy_timeout_ms = 200;
  auto write = [&](int writer) {
    Connection db;
    db.Open(path_, quick);
    // Enough single-row commits for the journal to call for checkpoints meanwhile.
    for (int i = 0; i < 1500; ++i) {
      db.Execute("insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values (" +
                 std::to_string(writer) + ",#2002/11/01 09:50:42#,1,6," + std::to_string(i) +
                 ",0)");
    }
  };
  db_.Close();
  // Forked here, between Close and Open, because this is the moment when the process holds no
  // connection. The child does not begin to write until Start is called, long after the read has
  // been opened.
  OtherProcess other_process([&] { write(303); });
  db_.Open(path_);
  InsertRows(path_, 301, 50);
  com::ComPtr<Recordset> rs =
      db_.OpenForwardOnly("select PLVAL from POLLRSLT where SVRFNBR=301 order by PLVAL", AnyTables);
  EXPECT_EQ(rs->ValueAt(0).ToLong(), 0);
  // Leaves the read in the middle of its rows, so that it stays open while the writers run.
  rs->MoveNext();

  std::string failure;
  std::thread same_process([&] {
    try {
      write(302);
      // Adds rows with the number that the open read selects. Values up to 1,499 would lengthen
      // its result if it saw anything newer than its beginning.
      write(301);
    } catch (const com::Error& e) {
      failure = e.description();
    }
  });
  same_process.join();
  // One writer at a time: a writer may wait for another, never for the read.
  other_process.Start();
  EXPECT_TRUE(other_process.Succeeded());
  EXPECT_EQ(failure, "");

  // Begins at 1 for the row passed by the MoveNext above; the loop counts from the current one on.
  int read = 1;
  for (; !rs->IsEof(); rs->MoveNext()) ++read;
  EXPECT_EQ(read, 50);  // the rows as they were when it began
  Connection fresh;
  fresh.Open(path_);
  // The 50 rows from before the read and the 1,500 written during it, seen by a connection that
  // opened after them all.
  EXPECT_EQ(RowsOf(fresh, 301), 1550);
  EXPECT_EQ(RowsOf(fresh, 302), 1500);
  EXPECT_EQ(RowsOf(fresh, 303), 1500);
}

}  // namespace
}  // namespace ado
