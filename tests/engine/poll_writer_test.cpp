// The run's poll writer on a copy of the shipped database: the rows it writes beside
// those of the data classes, acknowledgements, a busy and a refusing database, the close.
#include "engine/scheduler/poll_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/data_test_support.h"
#include "engine/data_proxies.h"
#include "platform/ado/connection.h"
#include "tests/engine/sample_result_row.h"
#include "tests/support/holding_vfs.h"
#include "tests/support/small_disk.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using qxdata_test::Rows;

class PollWriterTest : public ::testing::Test {
 protected:
  // A writer on the test's database that waits `busy` for another connection's lock.
  std::unique_ptr<PollWriter> Writer(std::chrono::milliseconds busy = 100ms) {
    return WriterOn(folder_.database(), busy);
  }
  // A writer on the database at `path`; it records what it reports in troubles_. Its
  // state holds `alive` until the writer and its threads have ended.
  std::unique_ptr<PollWriter> WriterOn(const std::string& path,
                                       std::chrono::milliseconds busy = 100ms,
                                       PollWriter::Limits limits = {},
                                       std::shared_ptr<void> alive = nullptr) {
    return WriterOpening(
        [path, busy, alive] {
          ado::Connection::Options options;
          options.busy_timeout_ms = static_cast<int>(busy.count());
          auto connection = std::make_unique<ado::Connection>();
          connection->Open(path, options);
          return connection;
        },
        limits);
  }
  // A writer whose connection `open` opens; it records what it reports in troubles_.
  std::unique_ptr<PollWriter> WriterOpening(PollWriter::Opener open,
                                            PollWriter::Limits limits = {}) {
    return std::make_unique<PollWriter>(
        std::move(open),
        [this](const qx::MonitorResultRow& row) {
          shown_.push_back(row.profileName + " " + row.statusWord);
        },
        [this](const std::string& why) { troubles_.push_back(why); }, limits);
  }
  // Opens the test's database as the engine does, through the holding VFS; the opener
  // holds `alive` until the writer's threads have ended.
  PollWriter::Opener HoldingOpener(std::shared_ptr<void> alive = nullptr) const {
    return [path = folder_.database(), alive] {
      auto connection = std::make_unique<ado::Connection>();
      qxtest::OpenHolding(*connection, path, RunDatabaseOptions());
      return connection;
    };
  }

  static PollRows Poll(const qx::MonitorResultRow& row, bool alerted, bool collect,
                       bool alertSent) {
    PollRows poll = RowsOfPoll(row);
    poll.alarmLog = alerted;
    poll.logPoll = collect;
    poll.alertSent = alertSent;
    return poll;
  }

  // "profile metric status value time [ack]" of every row of the three logs.
  std::vector<std::string> Logs() {
    std::vector<std::string> all;
    auto add = [&](const std::string& table, std::vector<std::string> fields) {
      for (std::string& line : Rows(folder_.Open("select * from " + table + " order by 1"), fields))
        all.push_back(table + " " + line);
    };
    add("ALARMLOG", {"SVRFNBR", "MTRFNBR", "SSRFNBR", "ALVAL", "ALTIME"});
    add("POLLLOG", {"SVRFNBR", "MTRFNBR", "SSRFNBR", "PLVAL", "PLTIME"});
    add("POLLRSLT", {"SVRFNBR", "MTRFNBR", "SSRFNBR", "PLVAL", "PLTIME", "PLACK"});
    return all;
  }
  void ClearLogs() {
    for (const char* table : {"ALARMLOG", "POLLLOG", "POLLRSLT"})
      folder_.Execute(std::string("delete from ") + table);
  }

  // Acknowledges the profile in the database, as the consoles do.
  void AckInDatabase(int32_t profile) {
    auto results = qxdata_test::Create<qx::IClassPollRslt>(qx::kProgIdClassPollRslt);
    results->put_SVRFNBR(profile);
    ASSERT_EQ(results->Ack(), 1);
  }

  // One poll of a batch: its profile, status and response time ("NULL": it measured
  // nothing), the alarm flag in memory, and whether an alert went out with it.
  struct Step {
    int32_t profile;
    const char* status;
    const char* response;
    bool alarm;
    bool alerted;
  };
  qx::MonitorResultRow RowOf(const Step& step, int64_t second) const {
    qx::MonitorResultRow row = row_;
    row.profileId = step.profile;
    row.profileName = "profile " + std::to_string(step.profile);
    row.statusWord = step.status;
    row.responseTime = step.response;
    if (std::string(step.response) == "NULL") row.completionTime = row.throughput = "NULL";
    row.alarmFlag = step.alarm ? 1 : 0;
    row.lastUpdate = com::Date::FromSeconds(1700000000 + second).ToText();
    return row;
  }
  // Logs() after the data classes wrote the polls one by one.
  std::vector<std::string> LogsOfDataClasses(const std::vector<Step>& steps) {
    CAlarmLogProxy alarm_log;
    CPollLogProxy poll_log;
    CPollRsltProxy latest;
    for (size_t i = 0; i < steps.size(); ++i) {
      qx::MonitorResultRow row = RowOf(steps[i], static_cast<int64_t>(i));
      if (steps[i].alerted) alarm_log.SaveAlarmLog(row);
      poll_log.SavePollLog(row);
      latest.SavePollResult(row, steps[i].alerted);
    }
    return Logs();
  }
  // Queues the polls and writes them in one batch.
  void WriteOneBatch(PollWriter& writer, const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
      ASSERT_TRUE(writer.Queue(Poll(RowOf(steps[i], static_cast<int64_t>(i)), steps[i].alerted,
                                    true, steps[i].alerted)));
    }
    EXPECT_TRUE(writer.Flush());
  }

  qxdata_test::InstallFolder folder_;
  qx::MonitorResultRow row_ = SampleResultRow();
  std::vector<std::string> shown_;
  std::vector<std::string> troubles_;
};

// The number of rows of `table` in the database at `path`.
int64_t CountIn(const std::string& path, const std::string& table) {
  ado::Connection db;
  db.Open(path);
  return db.Prepare("select count(*) from " + table)->FirstColumn({}).at(0).ToInt64();
}

TEST_F(PollWriterTest, WritesWhatTheDataClassesWriteInOneTransaction) {
  struct Case {
    const char* status;
    const char* response;
    bool alerted, collect, alertSent, alarm;
  };
  // An alert with measurements, a poll that measured nothing, a status word that no
  // STATUS row has, and a poll whose set flag is checked against the database.
  const std::vector<Case> cases = {
      {"SLOW RESPONSE", "1200", true, true, true, true},
      {"NO RESPONSE", "NULL", true, true, true, true},
      {"no such status", "5", false, false, false, false},
      {"OK", "17", false, true, false, true},
  };
  std::vector<qx::MonitorResultRow> rows;
  for (const Case& c : cases) {
    qx::MonitorResultRow row = row_;
    row.statusWord = c.status;
    row.responseTime = c.response;
    if (std::string(c.response) == "NULL") row.completionTime = row.throughput = "NULL";
    row.alarmFlag = c.alarm ? 1 : 0;
    rows.push_back(row);
  }

  CAlarmLogProxy alarm_log;
  CPollLogProxy poll_log;
  CPollRsltProxy latest;
  for (size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].alerted) alarm_log.SaveAlarmLog(rows[i]);
    if (cases[i].collect) poll_log.SavePollLog(rows[i]);
    latest.SavePollResult(rows[i], cases[i].alertSent);
  }
  const std::vector<std::string> expected = Logs();
  ASSERT_FALSE(expected.empty());
  ClearLogs();

  std::unique_ptr<PollWriter> writer = Writer();
  for (size_t i = 0; i < cases.size(); ++i)
    ASSERT_TRUE(
        writer->Queue(Poll(rows[i], cases[i].alerted, cases[i].collect, cases[i].alertSent)));
  EXPECT_TRUE(writer->Flush());
  EXPECT_EQ(Logs(), expected);
  EXPECT_EQ(shown_, (std::vector<std::string>{"shop SLOW RESPONSE", "shop NO RESPONSE",
                                              "shop no such status", "shop OK"}));
  EXPECT_TRUE(writer->Close(5s));
}

// A batch writes each profile's latest results once, with the alarm flag that its polls
// one after another would have left: the rows are those of the data classes.
TEST_F(PollWriterTest, ABatchLeavesTheLatestResultsAndAlarmsOfItsPollsOneByOne) {
  struct Case {
    const char* what;
    bool acknowledged;  // profile 7 starts with an alert acknowledged in the database
    std::vector<Step> steps;
  } cases[] = {
      {"an acknowledgement in the database stands",
       true,
       {{7, "SLOW RESPONSE", "1200", true, false}, {7, "SLOW RESPONSE", "1300", true, false}}},
      {"a new alert is pending for the polls after it, until a poll clears it",
       true,
       {{7, "SLOW RESPONSE", "1200", true, true},
        {7, "SLOW RESPONSE", "1300", true, false},
        {7, "OK", "10", false, false},
        {7, "SLOW RESPONSE", "1400", true, false}}},
      {"a poll that measured nothing replaces the figures and flag of the poll before",
       false,
       {{7, "SLOW RESPONSE", "1200", true, true},
        {7, "NO RESPONSE", "NULL", true, false},
        {7, "OK", "10", false, false}}},
      {"profiles interleaved, one without latest results before",
       true,
       {{8, "SLOW RESPONSE", "900", true, false},
        {7, "OK", "10", false, false},
        {8, "OK", "5", true, false},
        {7, "SLOW RESPONSE", "1200", true, false},
        {9, "OK", "5", false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto start = [&] {
      ClearLogs();
      if (!c.acknowledged) return;
      CPollRsltProxy latest;
      latest.SavePollResult(row_, true);
      AckInDatabase(7);
    };
    start();
    const std::vector<std::string> expected = LogsOfDataClasses(c.steps);
    start();
    std::unique_ptr<PollWriter> writer = Writer();
    WriteOneBatch(*writer, c.steps);
    EXPECT_EQ(Logs(), expected);
    EXPECT_TRUE(writer->Close(5s));
  }
}

// After a good poll, a failed one leaves its own status and figures only, whether the
// two polls share a batch or not, and whether the database refuses a poll of the batch
// (the batch then written poll by poll).
TEST_F(PollWriterTest, AFailedPollLeavesNoFigureOfThePollBefore) {
  folder_.Execute(
      "create trigger refuse_value before insert on POLLLOG when new.PLVAL=666 begin "
      "select raise(abort, 'refused'); end");
  const std::vector<Step> polls = {{7, "OK", "10", false, false},
                                   {7, "NO RESPONSE", "NULL", true, true}};
  for (int batches : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(batches) + " batch(es)");
    ClearLogs();
    std::unique_ptr<PollWriter> writer = Writer();
    if (batches == 2) {
      WriteOneBatch(*writer, {polls[0]});
      EXPECT_EQ(folder_.Count("POLLRSLT", "SVRFNBR=7"), 3);
      ASSERT_TRUE(writer->Queue(Poll(RowOf(polls[1], 1), true, true, true)));
      EXPECT_TRUE(writer->Flush());
    } else {
      std::vector<Step> steps = polls;
      if (batches == 3) steps.push_back({8, "OK", "666", false, false});  // refused
      WriteOneBatch(*writer, steps);
    }
    EXPECT_EQ(Rows(folder_.Open("select * from POLLRSLT where SVRFNBR=7"),
                   {"MTRFNBR", "SSRFNBR", "PLVAL", "PLACK"}),
              std::vector<std::string>{"0 3 0 1"});
    EXPECT_TRUE(writer->Close(5s));
  }
}

// The rows of a batch are written without a savepoint per poll; a row the database
// refuses sends the batch again poll by poll, and only the poll that holds it is lost.
TEST_F(PollWriterTest, ARowTheDatabaseRefusesCostsOnlyItsOwnPoll) {
  folder_.Execute(
      "create trigger refuse_value before insert on POLLLOG when new.PLVAL=666 begin "
      "select raise(abort, 'refused'); end");
  const std::vector<Step> refused = {{7, "SLOW RESPONSE", "666", true, true}};
  std::vector<Step> steps = {{7, "OK", "100", false, false},
                             {8, "SLOW RESPONSE", "300", true, true},
                             {7, "SLOW RESPONSE", "200", true, true},
                             {8, "OK", "400", true, false}};
  std::vector<Step> all = steps;
  all.insert(all.begin() + 1, refused.front());
  std::vector<std::string> expected = LogsOfDataClasses(steps);
  ClearLogs();
  std::unique_ptr<PollWriter> writer = Writer();
  // The refused poll is the second; the others keep their times.
  for (size_t i = 0; i < all.size(); ++i) {
    const int64_t second = i == 0 ? 0 : i == 1 ? 99 : static_cast<int64_t>(i) - 1;
    ASSERT_TRUE(writer->Queue(Poll(RowOf(all[i], second), all[i].alerted, true, all[i].alerted)));
  }
  EXPECT_TRUE(writer->Flush());
  EXPECT_EQ(Logs(), expected);
  EXPECT_EQ(folder_.Count("POLLLOG"), 12);
  EXPECT_EQ(shown_.size(), 5u) << "every poll is shown, the refused one too";
  EXPECT_TRUE(writer->Close(5s));
}

TEST_F(PollWriterTest, TheAlarmDecisionSeesQueuedPollsAndAcknowledgementsInTheDatabase) {
  std::unique_ptr<PollWriter> writer = Writer();
  EXPECT_EQ(writer->IsAlarmPending(7), 1) << "no latest result yet";
  ASSERT_TRUE(writer->Queue(Poll(row_, true, true, true)));
  EXPECT_EQ(writer->IsAlarmPending(7), 1) << "the queued alert is written first";
  EXPECT_EQ(folder_.Count("ALARMLOG", "SVRFNBR=7"), 3);
  AckInDatabase(7);
  EXPECT_EQ(writer->IsAlarmPending(7), 0);
  // A later poll with the flag still set in memory keeps the acknowledgement.
  ASSERT_TRUE(writer->Queue(Poll(row_, false, false, false)));
  EXPECT_EQ(writer->IsAlarmPending(7), 0);
  EXPECT_EQ(folder_.Count("POLLRSLT", "SVRFNBR=7 and PLACK=1"), 0);
  EXPECT_TRUE(writer->Close(5s));
}

TEST_F(PollWriterTest, ABusyDatabaseDelaysRowsButLosesNone) {
  std::unique_ptr<PollWriter> writer = Writer();
  ado::Connection other;
  other.Open(folder_.database());
  other.BeginTrans();  // holds the write lock, as a console writing its log would
  for (int32_t profile : {7, 8, 9}) {
    row_.profileId = profile;
    ASSERT_TRUE(writer->Queue(Poll(row_, false, true, false)));
  }
  EXPECT_FALSE(writer->Flush());
  EXPECT_EQ(shown_.size(), 3u) << "the kept polls are shown as measured";
  EXPECT_EQ(writer->IsAlarmPending(7), 1) << "unwritten polls leave the alarm pending";
  other.CommitTrans();
  EXPECT_TRUE(writer->Flush());
  EXPECT_EQ(folder_.Count("POLLLOG"), 9);
  EXPECT_EQ(folder_.Count("POLLRSLT"), 9);
  EXPECT_EQ(shown_.size(), 3u) << "each poll shown once, not again when written";
  ASSERT_EQ(troubles_.size(), 2u) << "once when the rows are kept, once when written again";
  EXPECT_NE(troubles_[0].find("locked"), std::string::npos) << troubles_[0];
  EXPECT_EQ(troubles_[1], "");
  EXPECT_TRUE(writer->Close(5s));
}

// A full disk (a small file system of the test's own): the rows are kept and shown as
// measured, the trouble is told once, and once more when the rows are written.
TEST_F(PollWriterTest, AFullDiskKeepsAndShowsTheRowsAndSaysSoOnceEachWay) {
  qxtest::SmallDisk disk(1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a file system needs root";
  const std::string path = disk.File("Quolvanix.mdb");
  std::filesystem::copy_file(folder_.database(), path);
  std::unique_ptr<PollWriter> writer = WriterOn(path);
  auto queue = [&](int32_t profile) {
    row_.profileId = profile;
    row_.profileName = "profile " + std::to_string(profile);
    ASSERT_TRUE(writer->Queue(Poll(row_, false, true, false)));
  };
  queue(1);
  ASSERT_TRUE(writer->Flush());
  disk.Fill();
  for (int32_t profile : {2, 3}) queue(profile);
  EXPECT_FALSE(writer->Flush());
  queue(4);
  EXPECT_FALSE(writer->Flush());
  EXPECT_EQ(shown_,
            std::vector<std::string>({"profile 1 SLOW RESPONSE", "profile 2 SLOW RESPONSE",
                                      "profile 3 SLOW RESPONSE", "profile 4 SLOW RESPONSE"}));
  ASSERT_EQ(troubles_.size(), 1u);
  EXPECT_NE(troubles_[0].find("full"), std::string::npos) << troubles_[0];
  EXPECT_EQ(CountIn(path, "POLLLOG"), 3);

  disk.Free();
  EXPECT_TRUE(writer->Flush());
  EXPECT_EQ(troubles_, std::vector<std::string>({troubles_[0], ""}));
  EXPECT_EQ(shown_.size(), 4u) << "not shown again";
  EXPECT_EQ(CountIn(path, "POLLLOG"), 12) << "every kept poll written";
  EXPECT_TRUE(writer->Close(5s));
}

// A database file deleted or replaced under the writer: no row goes into the file that
// nobody reads any more; they are kept until a database is at the path again.
TEST_F(PollWriterTest, ADatabaseFileDeletedOrReplacedKeepsTheRowsForTheFileAtThePath) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "deleted");
    qxtest::TempDir dir;
    const std::string path = dir.File("Quolvanix.mdb");
    std::filesystem::copy_file(folder_.database(), path);
    troubles_.clear();
    std::unique_ptr<PollWriter> writer = WriterOn(path);
    ASSERT_TRUE(writer->Queue(Poll(row_, false, true, false)));
    ASSERT_TRUE(writer->Flush());
    // The writer's connection still has the old file open and could go on writing into it.
    // The file goes with its journal files, as a user moving it away would move them.
    const std::string aside = dir.File("old.mdb");
    for (const char* suffix : {"", "-wal", "-shm"})
      ASSERT_EQ(::rename((path + suffix).c_str(), (aside + suffix).c_str()), 0) << suffix;
    if (replaced) std::filesystem::copy_file(folder_.database(), path);
    ASSERT_TRUE(writer->Queue(Poll(row_, false, true, false)));
    EXPECT_FALSE(writer->Flush());
    ASSERT_EQ(troubles_.size(), 1u);
    EXPECT_EQ(troubles_[0],
              "the database file " + path + " was deleted or replaced since it was opened");
    if (!replaced) {
      ASSERT_TRUE(writer->Queue(Poll(row_, false, true, false)));
      EXPECT_FALSE(writer->Flush()) << "no database at the path";
      EXPECT_EQ(troubles_.size(), 1u) << "told once";
      std::filesystem::copy_file(folder_.database(), path);  // a database again
    }
    EXPECT_TRUE(writer->Flush());
    EXPECT_EQ(troubles_.back(), "");
    EXPECT_EQ(CountIn(aside, "POLLLOG"), 3) << "nothing more in the file set aside";
    EXPECT_EQ(CountIn(path, "POLLLOG"), replaced ? 3 : 6);
    EXPECT_TRUE(writer->Close(5s));
  }
}

TEST_F(PollWriterTest, APollTheDatabaseRefusesIsDroppedAloneAndItsAlertStaysPending) {
  folder_.Execute(
      "insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values "
      "(7,'2024-01-01 00:00:00',0,3,0,0)");
  folder_.Execute(
      "create trigger refuse_alarms before insert on POLLRSLT when new.PLACK=1 and "
      "new.SVRFNBR=7 begin select raise(abort, 'disk full'); end");
  std::unique_ptr<PollWriter> writer = Writer();
  ASSERT_TRUE(writer->Queue(Poll(row_, true, true, true)));
  row_.profileId = 8;
  ASSERT_TRUE(writer->Queue(Poll(row_, false, true, false)));
  EXPECT_TRUE(writer->Flush());
  EXPECT_EQ(folder_.Count("ALARMLOG"), 0) << "the refused poll is dropped whole";
  EXPECT_EQ(folder_.Count("POLLLOG", "SVRFNBR=7"), 0);
  EXPECT_EQ(folder_.Count("POLLLOG", "SVRFNBR=8"), 3);
  EXPECT_EQ(folder_.Count("POLLRSLT", "SVRFNBR=7 and PLACK=0"), 1);
  EXPECT_EQ(writer->IsAlarmPending(7), 1) << "the database missed the alert";
  EXPECT_EQ(shown_.size(), 2u);
  EXPECT_TRUE(writer->Close(5s));
}

TEST_F(PollWriterTest, CloseWritesWhatIsQueuedThenRefusesRows) {
  std::unique_ptr<PollWriter> writer = Writer();
  ASSERT_TRUE(writer->Queue(Poll(row_, false, true, false)));
  EXPECT_TRUE(writer->Close(5s));
  EXPECT_EQ(folder_.Count("POLLLOG"), 3);
  EXPECT_EQ(folder_.Count("POLLRSLT"), 3);
  EXPECT_FALSE(writer->Queue(Poll(row_, false, true, false)));
  EXPECT_TRUE(writer->Close(5s));
  EXPECT_EQ(folder_.Count("POLLLOG"), 3);
}

TEST_F(PollWriterTest, CloseGivesUpAtItsLimitWhileAWriteHoldsTheDatabase) {
  // The first write opens the database and holds it until the test says so.
  std::promise<void> opening;
  std::promise<void> go;
  std::shared_future<void> go_said = go.get_future().share();
  const std::string path = folder_.database();
  auto writer = std::make_unique<PollWriter>(
      [&opening, go_said, path] {
        opening.set_value();
        go_said.wait();
        auto connection = std::make_unique<ado::Connection>();
        connection->Open(path);
        return connection;
      },
      [](const qx::MonitorResultRow&) {});
  ASSERT_TRUE(writer->Queue(Poll(row_, false, true, false)));
  std::thread flush([&writer] { EXPECT_FALSE(writer->Flush()); });
  opening.get_future().wait();

  // Close would never return if it waited for the write past its limit.
  EXPECT_FALSE(writer->Close(50ms));
  EXPECT_FALSE(writer->Queue(Poll(row_, false, true, false)));

  // The held write goes on, and writes nothing: the close counted its poll as lost.
  go.set_value();
  flush.join();
  EXPECT_TRUE(writer->Close(5s));
  writer.reset();
  EXPECT_EQ(folder_.Count("POLLLOG"), 0);
}

// The lines of `log` that hold `word`, each from the text after its first ": ".
std::vector<std::string> LinesWith(const std::string& log, const std::string& word) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.find(word) != std::string::npos) lines.push_back(line.substr(line.find(": ") + 2));
  return lines;
}

// A writer held back (another connection holds the database's write lock, within the
// writer's wait for it): polls wait before they start rather than queue past the bound,
// and the delay is said; once the lock is let go every poll is written, none dropped.
TEST_F(PollWriterTest, AWriterHeldBackMakesPollsWaitAndDropsNone) {
  PollWriter::Limits limits;
  limits.maxQueued = 8;
  limits.slowdownAt = 2;
  limits.stopAt = 4;
  limits.slowdownWait = 10ms;
  limits.roomCheck = 50ms;
  std::unique_ptr<PollWriter> writer = WriterOn(folder_.database(), 600s, limits);
  ado::Connection other;
  other.Open(folder_.database());
  other.BeginTrans();
  testing::internal::CaptureStderr();
  std::mutex mutex;
  std::condition_variable changed;
  int held = 0;         // waits until the writer has room; under mutex
  int polled = 0;       // under mutex
  bool ending = false;  // under mutex: the test gives up
  // A worker of 20 polls, each started once the writer lets it.
  std::thread worker([&, row = row_]() mutable {
    for (int64_t second = 0; second < 20; ++second) {
      auto wait = [&](std::chrono::milliseconds time) {
        std::unique_lock<std::mutex> lock(mutex);
        if (time == limits.roomCheck) ++held;
        changed.notify_all();
        return !changed.wait_for(lock, time, [&] { return ending; });
      };
      if (!writer->AwaitRoom(wait)) return;
      row.lastUpdate = com::Date::FromSeconds(1700000000 + second).ToText();
      EXPECT_TRUE(writer->Queue(Poll(row, false, true, false)));
      std::lock_guard<std::mutex> lock(mutex);
      ++polled;
      changed.notify_all();
    }
  });
  auto waitFor = [&](const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 60s, done);
  };
  EXPECT_TRUE(waitFor([&] { return held >= 3; })) << "no poll waited for room";
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(polled, 4) << "polls went on while the writer was held";
  }
  other.CommitTrans();
  EXPECT_TRUE(waitFor([&] { return polled == 20; })) << "the polls did not go on";
  {
    std::lock_guard<std::mutex> lock(mutex);
    ending = true;
  }
  changed.notify_all();
  worker.join();
  EXPECT_TRUE(writer->Close(60s));
  EXPECT_EQ(folder_.Count("POLLLOG"), 20 * 3) << "every poll written";
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(LinesWith(log, "dropped"), std::vector<std::string>());
  const std::vector<std::string> delays = LinesWith(log, "delayed");
  ASSERT_FALSE(delays.empty()) << log;
  int delayed = 0;
  for (const std::string& line : delays) {
    const size_t end = line.find(' ');
    EXPECT_EQ(line.substr(end), " polls delayed: the database takes rows slower than they come");
    delayed += std::stoi(line.substr(0, end));
  }
  EXPECT_GE(delayed, 3) << "the polls started with 2, 3 and 4 waiting";
}

// Another connection holds the database's write lock past the stop's limit while the
// writer waits for it: the stop counts every poll as lost in one line with the span of
// their times, the writer's end returns within its bound, and none of the run's rows
// reaches the database once the lock is let go.
TEST_F(PollWriterTest, AStopPastItsLimitCountsEveryPollAsLostAndWritesNoneAfterwards) {
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> alive = token;
  std::unique_ptr<PollWriter> writer = WriterOn(folder_.database(), 600s, {}, std::move(token));
  ado::Connection other;
  other.Open(folder_.database());
  other.BeginTrans();
  auto time = [](int64_t second) { return com::Date::FromSeconds(1700000000 + second).ToText(); };
  for (int64_t second : {4, 1, 5, 2, 3}) {
    row_.lastUpdate = time(second);
    ASSERT_TRUE(writer->Queue(Poll(row_, false, true, false)));
  }
  testing::internal::CaptureStderr();
  // The stop and the end on a thread of their own: one that waits for the lock fails the
  // test, not hangs it.
  auto ended = std::async(std::launch::async, [&writer] {
    const bool written = writer->Close(300ms);
    writer.reset();
    return written;
  });
  EXPECT_EQ(ended.wait_for(20s), std::future_status::ready) << "the stop waited for the lock";
  other.CommitTrans();
  EXPECT_FALSE(ended.get());
  const std::string log = testing::internal::GetCapturedStderr();
  // Once the lock is free, a thread the stop left behind ends within its last statement.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!alive.expired() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(alive.expired()) << "the writer's threads have not ended";
  EXPECT_EQ(folder_.Count("POLLLOG"), 0);
  EXPECT_EQ(folder_.Count("POLLRSLT"), 0);
  EXPECT_EQ(LinesWith(log, "lost"),
            std::vector<std::string>({"the rows of 5 poll(s) of " + time(1) + " to " + time(5) +
                                      " are lost: the stop came before they were written"}));
}

// Waits up to 120 s for the writer's threads, whose state holds what `alive` watches, to
// end: true when they did.
bool ThreadsEnded(const std::weak_ptr<int>& alive) {
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!alive.expired() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  return alive.expired();
}

// The writer's commit held in its write into the journal, as a hung disk or a frozen file
// system holds it: the stop ends within its limit all the same, counts the batch as lost
// in its one line and says that the writer's thread is left behind. The next run's writer,
// on a connection of its own, takes polls meanwhile and writes them once the held one lets
// go of the database. When the held write returns, the batch is rolled back, not
// committed, and the database is whole.
TEST_F(PollWriterTest, AStopMidCommitEndsAtItsLimitAndTheBatchIsNeverCommitted) {
  qxtest::JournalHold hold;
  qxtest::SetWriteHook(&hold);
  hold.Hold();
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> alive = token;
  std::unique_ptr<PollWriter> writer = WriterOpening(HoldingOpener(std::move(token)));
  auto time = [](int64_t second) { return com::Date::FromSeconds(1700000000 + second).ToText(); };
  for (int64_t second : {4, 1, 5, 2, 3}) {
    row_.lastUpdate = time(second);
    EXPECT_TRUE(writer->Queue(Poll(row_, false, true, false)));
  }
  const bool held = hold.WaitUntilHeld(60s);
  testing::internal::CaptureStderr();
  auto ended = std::async(std::launch::async, [&writer] {
    const bool written = writer->Close(300ms);
    writer.reset();
    return written;
  });
  const bool stopped = ended.wait_for(20s) == std::future_status::ready;
  std::unique_ptr<PollWriter> next = Writer();
  row_.lastUpdate = time(10);
  EXPECT_TRUE(next->Queue(Poll(row_, false, true, false)));
  hold.Release();
  EXPECT_FALSE(ended.get());
  const bool threadsEnded = ThreadsEnded(alive);
  qxtest::SetWriteHook(nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(held) << "no commit wrote into the journal; this proves nothing";
  EXPECT_TRUE(stopped) << "the stop waited for the held commit";
  EXPECT_TRUE(threadsEnded) << "the writer's threads have not ended";
  EXPECT_EQ(LinesWith(log, "lost"),
            std::vector<std::string>({"the rows of 5 poll(s) of " + time(1) + " to " + time(5) +
                                      " are lost: the stop came before they were written"}));
  EXPECT_EQ(LinesWith(log, "left"),
            std::vector<std::string>({"the poll writer's thread has not ended by the stop's "
                                      "limit (a call into the database " +
                                      folder_.database() +
                                      " has not returned): it is left to end by itself and "
                                      "stores nothing"}));
  EXPECT_TRUE(next->Close(60s)) << "the next writer's poll not written";
  EXPECT_EQ(folder_.Count("POLLLOG"), 3);
  EXPECT_EQ(
      folder_.Count("POLLLOG", "PLTIME='" + com::Date::Parse(time(10))->ToStorageText() + "'"), 3);
  EXPECT_EQ(folder_.Integrity(), "ok");
}

// A process whose writer's commit is held ends all the same once the stop has given up on
// the writer: nothing waits for the thread left behind.
TEST_F(PollWriterTest, AProcessEndsWhileItsWritersCommitIsHeld) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    qxtest::JournalHold hold;
    qxtest::SetWriteHook(&hold);
    hold.Hold();
    std::unique_ptr<PollWriter> writer = WriterOpening(HoldingOpener());
    writer->Queue(Poll(row_, false, true, false));
    const bool held = hold.WaitUntilHeld(60s);
    writer->Close(100ms);
    writer.reset();
    std::exit(held ? 0 : 2);
  }
  int status = 0;
  pid_t ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ASSERT_EQ(ended, child) << "the process did not end while its writer's commit was held";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no commit wrote into the journal";
  EXPECT_EQ(folder_.Count("POLLLOG"), 0);
  EXPECT_EQ(folder_.Integrity(), "ok");
}

// A writer that stores nothing while polls wait is said by the polls about to start
// (AwaitRoom, here on the test's thread while the writer's is held), once per interval,
// with how long, how many polls wait and why; not while the writer stored within the
// interval. The writer says when it stores again. The interval is measured by the test's
// clock, which moves only when the test says.
TEST_F(PollWriterTest, AWriterThatStoresNothingIsSaidOncePerIntervalByThePollsThatWait) {
  std::atomic<int64_t> seconds{0};
  const auto start = std::chrono::steady_clock::now();
  PollWriter::Limits limits;
  limits.clock = [&seconds, start] { return start + std::chrono::seconds(seconds.load()); };
  qxtest::JournalHold hold;
  qxtest::SetWriteHook(&hold);
  hold.Hold();
  // Once `showing` is set, the writer's showing of a row after a commit waits until it
  // is cleared (up to a bound).
  std::mutex mutex;
  std::condition_variable changed;
  bool showing = false, shows = false;  // under mutex
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> alive = token;
  auto writer = std::make_unique<PollWriter>(
      HoldingOpener(std::move(token)),
      [&](const qx::MonitorResultRow&) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!showing) return;
        shows = true;
        changed.notify_all();
        changed.wait_for(lock, 120s, [&] { return !showing; });
      },
      PollWriter::Trouble(), limits);
  // The stall lines said by a poll about to start at `second` of the test's clock.
  auto saidAt = [&](int64_t second) {
    seconds = second;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(writer->AwaitRoom([](std::chrono::milliseconds) { return true; }));
    return LinesWith(testing::internal::GetCapturedStderr(), "stored nothing");
  };
  auto stalled = [&](int64_t second, int waiting) {
    return std::vector<std::string>{"the poll writer has stored nothing for " +
                                    std::to_string(second) + " s while " + std::to_string(waiting) +
                                    " poll(s) wait: its call into the database " +
                                    folder_.database() + " has not returned"};
  };
  using Lines = std::vector<std::string>;

  EXPECT_TRUE(writer->Queue(Poll(row_, false, true, false)));
  const bool held = hold.WaitUntilHeld(60s);
  EXPECT_TRUE(held) << "no commit wrote into the journal";
  EXPECT_TRUE(writer->Queue(Poll(row_, false, true, false)));
  EXPECT_EQ(saidAt(59), Lines());
  EXPECT_EQ(saidAt(61), stalled(61, 2));
  EXPECT_EQ(saidAt(62), Lines()) << "said again within the interval";
  EXPECT_EQ(saidAt(120), Lines()) << "said again within the interval";
  EXPECT_EQ(saidAt(122), stalled(122, 2));

  // The held commit goes on and stores its poll; the writer is then held in the showing
  // of its row, with the second poll waiting.
  {
    std::lock_guard<std::mutex> lock(mutex);
    showing = true;
  }
  testing::internal::CaptureStderr();
  hold.Release();
  {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return shows; })) << "the commit never ended";
  }
  EXPECT_EQ(LinesWith(testing::internal::GetCapturedStderr(), "again"),
            Lines({"the poll writer stores again, after 122 s in which it stored nothing"}));
  EXPECT_EQ(saidAt(180), Lines()) << "the writer stored 58 s ago";
  EXPECT_EQ(saidAt(183), stalled(61, 1));
  // Captured before the writer goes on: it may store the waiting poll, and say so, before
  // this thread runs again.
  testing::internal::CaptureStderr();
  {
    std::lock_guard<std::mutex> lock(mutex);
    showing = false;
  }
  changed.notify_all();
  EXPECT_TRUE(writer->Close(60s));
  writer.reset();
  EXPECT_EQ(LinesWith(testing::internal::GetCapturedStderr(), "again"),
            Lines({"the poll writer stores again, after 61 s in which it stored nothing"}));
  EXPECT_TRUE(ThreadsEnded(alive));
  qxtest::SetWriteHook(nullptr);
  EXPECT_EQ(folder_.Count("POLLLOG"), 2 * 3);
}

// A database that refuses the rows (another connection holds its write lock past the
// writer's wait) is said as the reason.
TEST_F(PollWriterTest, AWriterWhoseRowsTheDatabaseRefusesIsSaidSo) {
  std::atomic<int64_t> seconds{0};
  const auto start = std::chrono::steady_clock::now();
  PollWriter::Limits limits;
  limits.clock = [&seconds, start] { return start + std::chrono::seconds(seconds.load()); };
  std::unique_ptr<PollWriter> writer = WriterOn(folder_.database(), 100ms, limits);
  ado::Connection other;
  other.Open(folder_.database());
  other.BeginTrans();
  EXPECT_TRUE(writer->Queue(Poll(row_, false, true, false)));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writer->Flush());
  seconds = 61;
  EXPECT_TRUE(writer->AwaitRoom([](std::chrono::milliseconds) { return true; }));
  const std::string log = testing::internal::GetCapturedStderr();
  other.CommitTrans();
  EXPECT_EQ(LinesWith(log, "stored nothing"),
            std::vector<std::string>({"the poll writer has stored nothing for 61 s while 1 "
                                      "poll(s) wait: the database " +
                                      folder_.database() + " refuses them"}));
  EXPECT_TRUE(writer->Close(60s));
}

// While another connection holds the database's write lock, a worker's question about an
// acknowledgement is answered within its bound, as pending.
TEST_F(PollWriterTest, TheAlarmQuestionEndsWithinItsBoundWhileTheDatabaseIsHeld) {
  PollWriter::Limits limits;
  limits.answerWait = 200ms;
  std::unique_ptr<PollWriter> writer = WriterOn(folder_.database(), 600s, limits);
  ado::Connection other;
  other.Open(folder_.database());
  other.BeginTrans();
  ASSERT_TRUE(writer->Queue(Poll(row_, true, true, true)));
  auto answer = std::async(std::launch::async, [&writer] { return writer->IsAlarmPending(7); });
  const bool answered = answer.wait_for(20s) == std::future_status::ready;
  other.CommitTrans();
  EXPECT_TRUE(answered) << "the question waited for the lock";
  EXPECT_EQ(answer.get(), 1) << "unanswered: taken as pending";
  EXPECT_TRUE(writer->Close(60s));
  EXPECT_EQ(folder_.Count("ALARMLOG"), 3);
}

// Polls that come faster than the database takes them: past the queue's bound the
// oldest are dropped, and each is counted and logged with the span of their times, at
// once and then once per interval (the rest at the close); the newest dropped row of a
// profile is still shown, before the rows after it. While the polls queue, a write holds
// the writer (its showing of a row waits), so that the bound alone decides the drops.
TEST_F(PollWriterTest, PollsPastTheBoundAreDroppedOldestFirstCountedAndLogged) {
  std::mutex mutex;
  std::condition_variable changed;
  bool hold = false, held = false;  // under mutex
  const std::string path = folder_.database();
  auto writer = std::make_unique<PollWriter>(
      [path] {
        auto connection = std::make_unique<ado::Connection>();
        connection->Open(path);
        return connection;
      },
      [&](const qx::MonitorResultRow& row) {
        std::unique_lock<std::mutex> lock(mutex);
        shown_.push_back(row.profileName);
        if (!hold) return;
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !hold; });
      },
      PollWriter::Trouble(), PollWriter::Limits{3, std::chrono::hours(1)});
  auto poll = [&](int64_t second) {
    row_.profileName = "poll " + std::to_string(second);
    row_.lastUpdate = com::Date::FromSeconds(1700000000 + second).ToText();
    return Poll(row_, false, true, false);
  };
  // Queues the polls of `seconds` while the write of the poll of `first` holds the writer.
  auto queueWhileHeld = [&](int64_t first, std::vector<int64_t> seconds) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      hold = true;
      held = false;
    }
    ASSERT_TRUE(writer->Queue(poll(first)));
    std::thread flush([&] { writer->Flush(); });
    {
      std::unique_lock<std::mutex> lock(mutex);
      EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return held; })) << "no write came";
    }
    for (int64_t second : seconds) EXPECT_TRUE(writer->Queue(poll(second)));
    {
      std::lock_guard<std::mutex> lock(mutex);
      hold = false;
    }
    changed.notify_all();
    flush.join();
  };
  auto time = [](int64_t second) { return com::Date::FromSeconds(1700000000 + second).ToText(); };
  testing::internal::CaptureStderr();

  queueWhileHeld(0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_TRUE(writer->Flush());
  EXPECT_EQ(shown_, std::vector<std::string>({"poll 0", "poll 7", "poll 8", "poll 9", "poll 10"}))
      << "the newest dropped poll shown, the others written";
  EXPECT_EQ(folder_.Count("POLLLOG"), 4 * 3);
  queueWhileHeld(11, {12, 13, 14, 15, 16});
  EXPECT_TRUE(writer->Flush());
  EXPECT_TRUE(writer->Close(5s));
  EXPECT_EQ(folder_.Count("POLLLOG"), 8 * 3);

  std::vector<std::string> lines;
  std::istringstream log(testing::internal::GetCapturedStderr());
  for (std::string line; std::getline(log, line);)
    if (line.find("dropped") != std::string::npos)
      lines.push_back(line.substr(line.find(": ") + 2));
  const std::string why =
      " were dropped unwritten: polls came faster than the database took them, and at most 3 "
      "wait (the oldest go first)";
  EXPECT_EQ(lines, std::vector<std::string>(
                       {"the rows of 7 poll(s) of " + time(1) + " to " + time(7) + why,
                        "the rows of 2 poll(s) of " + time(12) + " to " + time(13) + why}))
      << "at the first drop, then not again within the interval but at the close";
}

// How often the WAL journal of the database at `path` started over: the checkpoint
// sequence of its header, which each start from the beginning counts. 0 without a journal.
uint32_t JournalStarts(const std::string& path) {
  std::ifstream journal(path + "-wal", std::ios::binary);
  unsigned char header[16] = {};
  if (!journal.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
  return static_cast<uint32_t>(header[12]) << 24 | static_cast<uint32_t>(header[13]) << 16 |
         static_cast<uint32_t>(header[14]) << 8 | header[15];
}

TEST_F(PollWriterTest, TheJournalStartsOverWhileCommitsNeverPause) {
  const std::string path = folder_.database();
  // Polls of many profiles whose earlier polls fill pages of their own, as a run of months
  // leaves them: each commit changes a page per profile.
  folder_.Execute(
      "with recursive n(i) as (select 0 union all select i+1 from n where i<999999) "
      "insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) "
      "select i/200+1, datetime(1600000000+i%200,'unixepoch'), 1, 1, i from n");
  std::vector<PollRows> polls;
  for (int32_t profile = 1; profile <= 5000; ++profile) {
    row_.profileId = profile;
    polls.push_back(Poll(row_, false, true, false));
  }
  auto writer = std::make_unique<PollWriter>(
      [path] {
        // As the engine opens it: its commits never copy the journal themselves.
        auto connection = std::make_unique<ado::Connection>();
        connection->Open(path, RunDatabaseOptions());
        return connection;
      },
      [](const qx::MonitorResultRow&) {}, PollWriter::Trouble(),
      PollWriter::Limits{PollWriter::kMaxBatch + 5000, std::chrono::hours(1)});
  // Polls queued all the time and a flush after the other: commits follow each other
  // closer than the copier copies, however fast this machine writes.
  std::atomic<bool> feeding{true};
  std::thread feeder([&] {
    for (size_t n = 0; feeding; ++n) {
      writer->Queue(polls[n % polls.size()]);
      if (n % 200 == 0) std::this_thread::sleep_for(1ms);
    }
  });
  std::thread flusher([&] {
    while (feeding) writer->Flush();
  });
  testing::internal::CaptureStderr();  // the drops of the polls queued past the bound
  const uint32_t first = JournalStarts(path);
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  auto journalSize = [&] {
    std::error_code none;  // no journal yet
    const auto size = std::filesystem::file_size(path + "-wal", none);
    return none ? 0 : size;
  };
  // Without a start over the journal grows by tens of megabytes a second.
  while (JournalStarts(path) < first + 2 && journalSize() < (512u << 20) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  const uint32_t starts = JournalStarts(path) - first;
  const auto size = journalSize();
  feeding = false;
  feeder.join();
  flusher.join();
  EXPECT_TRUE(writer->Close(60s));
  testing::internal::GetCapturedStderr();
  EXPECT_GE(starts, 2u) << "the journal grew to " << size << " bytes and started over " << starts
                        << " time(s)";
  EXPECT_GT(folder_.Count("POLLLOG"), 1000000);
}

TEST_F(PollWriterTest, AKillMidRunLeavesWholePolls) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Polls of three metrics, one second apart, until killed.
    std::unique_ptr<PollWriter> writer = Writer(5000ms);
    for (int64_t second = 0;; ++second) {
      row_.lastUpdate = com::Date::FromSeconds(1700000000 + second).ToText();
      writer->Queue(Poll(row_, second % 7 == 0, true, true));
      if (second % 50 == 0) writer->Flush();
    }
  }
  // Killed while it writes, once some polls are in.
  int status = 0;
  while (folder_.Count("POLLLOG") < 3000) {
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the writing process ended by itself";
    ::usleep(10000);
  }
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(folder_.Integrity(), "ok");
  // Every poll logged has all its rows: three in the poll log and, for an alert, three in
  // the alarm log.
  EXPECT_EQ(folder_.Count("POLLLOG") % 3, 0);
  EXPECT_EQ(folder_
                .Scalar("select count(*) from (select PLTIME from POLLLOG group by PLTIME having "
                        "count(*)<>3)")
                .ToLong(),
            0);
  EXPECT_EQ(folder_
                .Scalar("select count(*) from (select ALTIME from ALARMLOG group by ALTIME "
                        "having count(*)<>3)")
                .ToLong(),
            0);
  EXPECT_EQ(folder_.Count("POLLRSLT"), 3);
}

TEST_F(PollWriterTest, ARowWithoutADateIsRefusedBeforeItIsQueued) {
  row_.lastUpdate = "NULL";
  EXPECT_THROW(RowsOfPoll(row_), com::Error);
}

}  // namespace
}  // namespace engine
