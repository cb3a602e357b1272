// PollWriter: the one writer of a monitoring run. The workers hand it the rows of each
// poll (alarm log, poll log, latest results) and go on; its thread commits what has
// queued in one transaction every kCommitInterval, and at once while more than a batch
// waits, over the run's one connection, with statements prepared once and the status
// numbers read once. A transaction holds at most kMaxBatch polls, so that none runs
// long. A poll's rows always land in the same transaction, in the order the worker
// handed them, so a crash never leaves half a poll and the rows of one profile keep
// their order. Every alarm-log and poll-log row is written; a profile's latest results,
// which each poll replaces whole, are written once per transaction, as the profile's
// polls one after another would have left them (the last poll's metrics, status and
// time, and the alarm flag).
//
// When the database takes rows slower than they come, the workers slow down rather than
// make polls whose rows would wait without end: past Limits::slowdownAt polls waiting each
// poll waits a little before it starts (AwaitRoom), the longer the more wait, and past
// Limits::stopAt it waits until fewer wait; the delayed polls are counted and logged (at
// once, then at most once per Limits::delayReport, and at the close). While the database
// refuses rows (locked past kBusyWait, a full disk) polls go on and their rows are kept,
// bounded: past Limits::maxQueued polls queued, the oldest are dropped, counted, and
// logged with their count and the span of their poll times (at once, then at most once
// per Limits::dropReport, and at the close), never silently.
//
// The stop (Close) ends within its limit: every poll is then written or counted as lost
// in one line with the span of the polls' times, and nothing is written after it. It
// waits for no call into the database past its limit, not even a commit under way (a hung
// disk or a frozen file system holds one as long as it likes): the writer's thread is left
// to end by itself (said), and the connection's write fence fails the writes of that
// commit when they return, so that it is rolled back and the database stays as its last
// commit left it.
//
// While polls wait and the writer has stored nothing for Limits::stallReport, the polls
// about to start say so (AwaitRoom, on their own threads: the writer's may be held), at
// most once per stallReport, with how long, how many polls wait, the database and whether
// it refuses them or the writer's call into it has not returned; the writer says when it
// stores again.
//
// The journal that the commits fill is copied into the database file by a thread of its
// own on a connection of its own, at most every kJournalCopyInterval, so that no commit waits
// for a copy; after each such copy the writer copies, between two commits, the little that
// was committed during it, so that the journal starts over instead of growing.
//
// Queue, AwaitRoom, IsAlarmPending, Flush and Close are safe from any thread; the
// connection is used on the writer's thread alone, which also answers IsAlarmPending and
// Flush. The writer's thread owns (shared) all it touches, so a thread left behind by a
// stop past its limit stays safe; it calls neither callback any more, and stores nothing.
#ifndef QX_ENGINE_SCHEDULER_POLL_WRITER_H_
#define QX_ENGINE_SCHEDULER_POLL_WRITER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/monitor_result_row.h"
#include "platform/ado/connection.h"
#include "platform/com/variant.h"
#include "platform/sync/thread.h"

namespace engine {

// What one poll writes into the database.
struct PollRows {
  int32_t profileId = 0;
  std::string statusWord;
  com::Date time;
  // The measured metrics in log order: metric word and the whole number logged.
  std::vector<std::pair<std::string, int32_t>> metrics;
  bool alarmLog = false;      // an alert went out with this poll: alarm-log rows
  bool logPoll = false;       // the profile collects data: poll-log rows
  bool latestResults = true;  // the latest results (not when the stop came first)
  bool alarm = false;         // the row's alarm flag
  // The alert of this or an earlier poll is not in the latest results yet, so the
  // flag is written as it is; otherwise a set flag is written as 1 only while the
  // database still shows the alarm pending (an acknowledgement made there stands).
  bool alertSent = false;
  // The row as the poll left it, shown (Shown) once the poll's rows are written.
  qx::MonitorResultRow row;
};

// The rows of the poll that filled `row`, at the time the row gives, with a copy of the
// row; throws com::Error when that time is not a date and time.
PollRows RowsOfPoll(const qx::MonitorResultRow& row);

class PollWriter {
 public:
  // How often the writer commits what has queued.
  static constexpr std::chrono::milliseconds kCommitInterval{200};
  // The most polls one transaction writes: about 2 s of polls at 10,000 profiles polled
  // every second. A commit writes each page it changed once, and each profile's polls
  // change a page of the poll log's index by profile of their own, so a writer that fell
  // behind catches up with transactions that hold more than one poll of each profile.
  static constexpr size_t kMaxBatch = 20000;
  // How often the journal is copied into the file while rows are written.
  static constexpr std::chrono::milliseconds kJournalCopyInterval{1000};
  // How long one write waits for another connection's (another process's) lock before
  // the rows are kept for the next try.
  static constexpr std::chrono::milliseconds kBusyWait{2000};
  // How many polls wait in the queue at most (beside the batch being written) while the
  // database refuses them (workers are slowed long before, see Limits, while it takes
  // them); past this the oldest are dropped (logged), so that memory stays bounded.
  // About 25 s of polls at 10,000 profiles polled every second, hours at a few hundred.
  static constexpr size_t kMaxKeptPolls = 250000;
  // How long the destructor of a writer not closed yet waits for its close.
  static constexpr std::chrono::milliseconds kEndWait{5000};

  struct Limits {
    size_t maxQueued = kMaxKeptPolls;
    // Dropped polls are logged at most this often (and at the close).
    std::chrono::milliseconds dropReport = std::chrono::minutes(1);
    // How long IsAlarmPending waits for its answer.
    std::chrono::milliseconds answerWait = std::chrono::seconds(5);
    // Past slowdownAt polls waiting (queued, or in the batch being written) a poll waits
    // before it starts, the longer the more wait, up to slowdownWait at stopAt; past
    // stopAt it waits until fewer wait, looking every roomCheck. At 10,000 profiles polled
    // every second a batch and what comes while it is written reach 10,000 at each longer
    // commit, so the slowdown starts past a whole batch; at stopAt two batches wait, about
    // 4 s of polls at 10,000 profiles, far below maxQueued.
    size_t slowdownAt = kMaxBatch;
    size_t stopAt = 2 * kMaxBatch;
    std::chrono::milliseconds slowdownWait = std::chrono::seconds(1);
    std::chrono::milliseconds roomCheck = std::chrono::seconds(1);
    // Delayed polls are logged at most this often (and at the close).
    std::chrono::milliseconds delayReport = std::chrono::minutes(1);
    // A writer that has stored nothing for this long while polls wait is said, at most
    // this often, measured by `clock`.
    std::chrono::milliseconds stallReport = std::chrono::minutes(1);
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
  };

  // Opens the connection `open` gives on its first write (and again after a failure to
  // open, or once the file at its path is no longer the one it opened), and starts the
  // writer's thread. `shown` is called with the row of every poll whose latest results
  // were written or refused, after the transaction that held them, of every poll kept
  // for the next try, at the try that failed, and of the newest dropped poll of each
  // profile, before the next batch is taken; each row once, and a profile's rows in the
  // order they were queued. `trouble` is called with why the rows cannot be written when a series
  // of failures begins, and with the empty text when they are written again.
  using Opener = std::function<std::unique_ptr<ado::Connection>()>;
  using Shown = std::function<void(const qx::MonitorResultRow&)>;
  using Trouble = std::function<void(const std::string& why)>;
  PollWriter(Opener open, Shown shown, Trouble trouble = {});
  PollWriter(Opener open, Shown shown, Trouble trouble, Limits limits);
  // Closes within kEndWait (see Close), unless closed already.
  ~PollWriter();
  PollWriter(const PollWriter&) = delete;
  PollWriter& operator=(const PollWriter&) = delete;

  // Queues one poll's rows; false (nothing queued) once the writer is closed. A full
  // queue drops its oldest poll (see Limits); that poll's row is shown by the writer's
  // next write, the newest dropped one of each profile only.
  bool Queue(PollRows rows);

  // Called before a poll starts: waits through `wait` (which waits the time given, and
  // answers false at the stop) while the writer is behind (see Limits), and counts the
  // poll as delayed when it waited. Says a writer that stores nothing (see Limits). False
  // when `wait` answered false.
  bool AwaitRoom(const std::function<bool(std::chrono::milliseconds)>& wait);

  // 1 while any of the profile's latest results holds an unacknowledged alarm, or there
  // are none, or they cannot be read; else 0. The writer's thread writes what is queued
  // first, so that the answer sees every poll queued before the call; when that cannot be
  // written, the database refused the profile's last alert, or no answer came within
  // Limits::answerWait, also 1 (a database failure never repeats an alert). Never raises.
  int32_t IsAlarmPending(int32_t profileId);

  // Has the writer's thread write what has queued now, a transaction per batch, and
  // waits for it: true when nothing is left queued. The rows of a poll that the database
  // refuses (a constraint) are logged and dropped, alone; the other polls of the
  // transaction are written. While the database cannot be written (locked
  // by another connection past kBusyWait, a full disk, a file deleted or replaced since
  // it was opened), every row is kept.
  bool Flush();

  // Refuses rows from now on, writes what is queued, ends the thread and closes the
  // connection, all within `limit`, whatever call into the database is under way when it
  // passes: true when every row was written. What is not written by then is counted as
  // lost in one line with the span of the polls' times, with the drops and delays not
  // logged yet, and a write still under way is rolled back, a commit too (the connection's
  // fence); a thread that has not ended is said and left to end by itself. Nothing is
  // written or shown after the return. Later calls do nothing and answer true.
  bool Close(std::chrono::milliseconds limit);

 private:
  struct State;
  std::shared_ptr<State> state_;
  qxsync::Thread thread_;
  qxsync::Thread copier_;
};

// How a run's writer opens the database: as the data layer does, waiting
// PollWriter::kBusyWait for another connection's lock, with a page cache that holds what a
// run at thousands of profiles changes between two commits, each statement's journal in
// memory, no fold of the journal at a commit (the writer copies it on a thread of its
// own), and a write fence, which a stop that gives up on the writer raises.
ado::Connection::Options RunDatabaseOptions();

// The database file at the data layer's path, opened with RunDatabaseOptions. Throws
// com::Error.
std::unique_ptr<ado::Connection> OpenRunDatabase();

}  // namespace engine

#endif  // QX_ENGINE_SCHEDULER_POLL_WRITER_H_
