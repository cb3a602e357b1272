#include "engine/scheduler/poll_writer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/codes.h"
#include "data/database_check.h"
#include "data/log_terms.h"
#include "data/qxapi.h"
#include "engine/data_proxies.h"
#include "platform/com/error.h"
#include "platform/log/log.h"

namespace engine {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A lock whose wait can end at a deadline, made of a mutex and a condition variable.
// std::timed_mutex would do, but the standard library takes it at a deadline through
// pthread_mutex_clocklock, a call that ThreadSanitizer does not see: it would neither know
// the lock taken nor check what the lock guards.
class DeadlineLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> lock(mutex_);
    free_.wait(lock, [this] { return !held_; });
    held_ = true;
  }
  // False, and not taken, when the lock is still held at `deadline`.
  bool try_lock_until(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!free_.wait_until(lock, deadline, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool held_ = false;  // under mutex_
};

// An insert of the rows of one poll into one table in one statement: one run of the
// statement, and one update of the table's counter, for all of them. Prepared once per
// number of rows, on the connection it was first run on until Reset.
class RowsInsert {
 public:
  // `head`: "insert into T (columns) values "; `tuple`: the placeholders of one row.
  RowsInsert(std::string head, std::string tuple)
      : head_(std::move(head)), tuple_(std::move(tuple)) {}

  // Inserts `rows` rows whose values `values` holds one row after another. Throws
  // com::Error.
  void Execute(ado::Connection& connection, const std::vector<com::Variant>& values, size_t rows) {
    if (rows == 0) return;
    if (prepared_.size() < rows) prepared_.resize(rows);
    std::unique_ptr<ado::PreparedCommand>& command = prepared_[rows - 1];
    if (!command) {
      std::string sql = head_;
      for (size_t i = 0; i < rows; ++i) sql += (i == 0 ? "" : ",") + tuple_;
      command = connection.Prepare(sql);
    }
    command->Execute(values);
  }
  void Reset() { prepared_.clear(); }

 private:
  const std::string head_;
  const std::string tuple_;
  std::vector<std::unique_ptr<ado::PreparedCommand>> prepared_;  // by number of rows - 1
};

}  // namespace

struct PollWriter::State {
  State(Opener opener, Shown shownRow, Trouble troubleText, Limits writerLimits)
      : open(std::move(opener)),
        shown(std::move(shownRow)),
        trouble(std::move(troubleText)),
        limits(writerLimits) {}

  // Tops `kept` up from the queue to a batch and writes it in one transaction; false when
  // it could not be written (the batch stays kept). `taken` tells how many polls came
  // from the queue. Under `db`.
  bool WriteBatchLocked(size_t* taken = nullptr);
  // Writes batch after batch until the polls queued before the call are written, a
  // write fails (false) or `deadline` has passed (false). Under `db`.
  bool FlushLocked(Clock::time_point deadline = Clock::time_point::max());
  // Drops the queue's oldest poll, noting it for the report. Under queueMutex.
  void DropOldest();
  // Logs the polls dropped since the last report, when `now` or dropReport has passed
  // since. Under `db`.
  void ReportDrops(bool now);
  // Opens the connection, prepares the statements and reads the status numbers; under
  // `db`. Throws com::Error.
  void EnsureOpen();
  // Throws com::Error, after closing the connection, when the file at the connection's
  // path is not the one it opened: rows written into a deleted or replaced file would
  // reach nobody. Under `db`.
  void CheckSameFile();
  // Write `kept` inside the transaction, under `db`; `notWritten` is alertsNotWritten
  // as the batch leaves it. Folded: every poll-log and alarm-log row, and the latest
  // results of each profile once, those of its last poll, with the flag the batch's polls
  // one after another would leave; throws com::Error when the database refuses a row,
  // with nothing written. PollByPoll: each poll alone, a refused one dropped alone; true
  // when any poll was written.
  void WriteFolded(std::unordered_set<int32_t>& notWritten);
  bool WritePollByPoll(std::unordered_set<int32_t>& notWritten);
  // Writes one poll; `alertSent`: see PollRows.
  void Write(const PollRows& poll, bool alertSent);
  // The alarm-log and poll-log rows of a poll.
  void WriteLogs(const PollRows& poll, int32_t status, const com::Variant& time);
  // The latest results of a poll in place of all of its profile's.
  void WriteLatest(const PollRows& poll, int16_t ack, int32_t status, const com::Variant& time);
  int32_t StatusNumber(const std::string& word) const;
  // Whether the profile's latest results hold a pending alarm (PLACK 1), or none is there.
  bool PendingInDatabase(int32_t profileId);
  void CloseConnection();
  // The body of the copier's thread: copies the journal of the database that rows were
  // committed to, at most every kJournalCopyInterval, until Close, on a connection of its own
  // for each copy, so that a file replaced meanwhile is never held. A copy that fails is
  // logged once per series.
  void CopyJournals();
  // Copies, between two commits, what was committed during the copier's last copy, once
  // per copy. A passive copy leaves what is committed while it runs, and the journal only
  // starts over once a copy has taken all of it: with commits every interval it never
  // would, and the journal would grow without end, each read of it slower. Under `db`.
  void FollowCopy();
  // Logs the first failure of a series; `failing` tells whether one is logged already.
  void Failed(const std::string& why);
  // Logs the first poll of a series that the database refused.
  void Refused(const PollRows& poll, const std::string& why);

  const Opener open;
  const Shown shown;
  const Trouble trouble;
  const Limits limits;

  std::mutex queueMutex;
  std::condition_variable wake;
  // What follows is under queueMutex.
  std::deque<PollRows> queue;
  bool closed = false;    // Queue refuses rows
  bool finished = false;  // Close has ended
  // The polls dropped since the last report: how many, and the span of their times.
  size_t dropped = 0;
  com::Date droppedFirst, droppedLast;
  // Of the polls dropped since the last batch was taken: the newest row of each profile,
  // to be shown, and the profiles whose alert went out with a dropped poll.
  std::unordered_map<int32_t, qx::MonitorResultRow> droppedRows;
  std::unordered_set<int32_t> droppedAlerts;

  // What follows is under `db`.
  DeadlineLock db;
  std::deque<PollRows> kept;  // taken from the queue, not written yet
  size_t keptShown = 0;       // the first polls of `kept`, shown already
  bool ended = false;         // Close has closed the connection for good
  std::unique_ptr<ado::Connection> connection;
  std::optional<qxdata::FileIdentity> openedFile;  // the file the connection opened
  RowsInsert insertAlarmLog{"insert into ALARMLOG (SVRFNBR,MTRFNBR,SSRFNBR,ALTIME,ALVAL) values ",
                            "(?,?,?,?,?)"};
  RowsInsert insertPollLog{"insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) values ",
                           "(?,?,?,?,?)"};
  RowsInsert insertResult{
      "insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values ", "(?,?,?,?,?,?)"};
  std::vector<com::Variant> values;  // of the rows being inserted
  std::unique_ptr<ado::PreparedCommand> deleteResult, readAck, savepoint, release, rollbackTo;
  std::vector<std::pair<std::string, int32_t>> statuses;  // STATUS: word and number
  bool failing = false;
  bool refusing = false;  // a refused poll was logged; the next is logged after a write
  // Profiles whose last alert the database refused: until a poll of theirs is written,
  // their flag is written as it is, and their alarm counts as pending.
  std::unordered_set<int32_t> alertsNotWritten;
  std::optional<Clock::time_point> lastDropReport;

  // Copying the journal: under copyMutex.
  std::mutex copyMutex;
  std::condition_variable copyWake;
  std::string copyPath;  // the database that rows were committed to since the last copy
  bool copyEnd = false;  // Close has come
  uint64_t copies = 0;   // the copier's copies so far
  // Under `db`: the copier's copies when the writer last copied what came during one.
  uint64_t copiesFollowed = 0;
  bool tailFailing = false;  // a copy by the writer failed; logged once per series
};

PollRows RowsOfPoll(const qx::MonitorResultRow& row) {
  PollRows poll;
  std::optional<com::Date> time = com::Date::Parse(row.lastUpdate);
  if (!time) {
    throw com::Error(com::DISP_E_TYPEMISMATCH, "QXMonitor",
                     "Type mismatch: '" + row.lastUpdate + "' is not a date and time");
  }
  poll.profileId = row.profileId;
  poll.statusWord = row.statusWord;
  poll.time = *time;
  poll.metrics = MeasuredMetrics(row);
  poll.alarm = row.alarmFlag.load() != 0;
  poll.row = row;
  return poll;
}

void PollWriter::State::EnsureOpen() {
  if (connection) return;
  if (ended) throw com::Error(com::E_FAIL, "QXMonitor", "the poll writer is closed");
  std::unique_ptr<ado::Connection> opened = open();
  // Read once per run: the status words never change while the engine runs.
  std::vector<std::pair<std::string, int32_t>> read;
  for (qx::RecordsetPtr rs = opened->OpenRecordset("select SSDESC,SSRFNBR from STATUS");
       !rs->IsEof(); rs->MoveNext()) {
    read.emplace_back(rs->Value("SSDESC").ToText(), rs->Value("SSRFNBR").ToLong());
  }
  deleteResult = opened->Prepare("Delete from POLLRSLT where SVRFNBR=?");
  readAck = opened->Prepare("select PLACK from POLLRSLT where SVRFNBR=?");
  // When a batch is written poll by poll, the rows of one poll stand or fall together.
  savepoint = opened->Prepare("SAVEPOINT rows");
  release = opened->Prepare("RELEASE rows");
  rollbackTo = opened->Prepare("ROLLBACK TO rows");
  statuses = std::move(read);
  openedFile = qxdata::IdentityOf(opened->path());
  connection = std::move(opened);
}

void PollWriter::State::CheckSameFile() {
  const std::string path = connection->path();
  if (openedFile && qxdata::IdentityOf(path) == openedFile) return;
  CloseConnection();
  throw com::Error(com::E_FAIL, "QXMonitor",
                   "the database file " + path + " was deleted or replaced since it was opened");
}

void PollWriter::State::CloseConnection() {
  insertAlarmLog.Reset();
  insertPollLog.Reset();
  deleteResult.reset();
  insertResult.Reset();
  readAck.reset();
  savepoint.reset();
  release.reset();
  rollbackTo.reset();
  connection.reset();
  openedFile.reset();
}

int32_t PollWriter::State::StatusNumber(const std::string& word) const {
  // As the database compares texts; a word that no row has is -1.
  for (const auto& [text, number] : statuses)
    if (qx::EqualsNoCase(text, word)) return number;
  return -1;
}

bool PollWriter::State::PendingInDatabase(int32_t profileId) {
  const std::vector<std::vector<com::Variant>> rows = readAck->Rows({profileId});
  if (rows.empty()) return true;
  // The rows of one poll share their flag; rows left by an earlier version of the table
  // may not, and then a pending one counts.
  for (const std::vector<com::Variant>& row : rows)
    if (!row[0].IsNull() && row[0].ToLong() == 1) return true;
  return false;
}

void PollWriter::State::WriteLogs(const PollRows& poll, int32_t status, const com::Variant& time) {
  if (poll.alarmLog) {
    values.clear();
    auto add = [&](const std::string& metric, int32_t value) {
      values.insert(values.end(),
                    {poll.profileId, qxdata::MetricNumberOf(metric, true), status, time, value});
    };
    for (const auto& [metric, value] : poll.metrics) add(metric, value);
    // An alert about a target that measured nothing still went out: the alarm log keeps
    // it as one row without a metric.
    if (poll.metrics.empty()) add(std::string(qx::kMetricNameUnknown), 0);
    insertAlarmLog.Execute(*connection, values, std::max<size_t>(poll.metrics.size(), 1));
  }
  if (poll.logPoll) {
    values.clear();
    for (const auto& [metric, value] : poll.metrics)
      values.insert(values.end(),
                    {poll.profileId, time, qxdata::MetricNumberOf(metric, false), status, value});
    insertPollLog.Execute(*connection, values, poll.metrics.size());
  }
}

void PollWriter::State::WriteLatest(const PollRows& poll, int16_t ack, int32_t status,
                                    const com::Variant& time) {
  // The whole poll replaces the profile's rows: a metric it did not measure keeps no
  // figure of an earlier poll beside the new status.
  deleteResult->Execute({poll.profileId});
  const std::vector<std::pair<int32_t, int32_t>> rows = qxdata::LatestResultRows(poll.metrics);
  values.clear();
  for (const auto& [metric, value] : rows)
    values.insert(values.end(), {poll.profileId, time, metric, status, value, ack});
  insertResult.Execute(*connection, values, rows.size());
}

void PollWriter::State::Write(const PollRows& poll, bool alertSent) {
  const int32_t status = StatusNumber(poll.statusWord);
  const com::Variant time(poll.time);
  WriteLogs(poll, status, time);
  if (!poll.latestResults) return;
  // Writing a stale in-memory flag back would undo an acknowledgement made in the
  // database since the alert went out, and the alert would never be sent again.
  bool alarm = poll.alarm && (alertSent || PendingInDatabase(poll.profileId));
  WriteLatest(poll, alarm ? 1 : 0, status, time);
}

void PollWriter::State::WriteFolded(std::unordered_set<int32_t>& notWritten) {
  // First the flag of each poll's latest results, decided as Write decides it: with the
  // flag that the batch's earlier poll of the profile leaves, else the stored one, read
  // once a decision needs it.
  struct Profile {
    std::optional<bool> pending;  // what the profile's latest results hold by now
    size_t last = 0;              // its last poll of the batch with latest results
  };
  std::unordered_map<int32_t, Profile> profiles;
  std::vector<bool> alarms(kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    const PollRows& poll = kept[i];
    if (!poll.latestResults) continue;
    Profile& profile = profiles[poll.profileId];
    const bool alertSent = poll.alertSent || notWritten.count(poll.profileId) != 0;
    bool alarm = poll.alarm && alertSent;
    if (poll.alarm && !alertSent) {
      if (!profile.pending) profile.pending = PendingInDatabase(poll.profileId);
      alarm = *profile.pending;
    }
    alarms[i] = alarm;
    profile.pending = alarm;
    profile.last = i;
    notWritten.erase(poll.profileId);
  }
  // Each poll replaces all of its profile's latest results, so only the profile's last
  // poll of the batch writes them.
  for (size_t i = 0; i < kept.size(); ++i) {
    const PollRows& poll = kept[i];
    const int32_t status = StatusNumber(poll.statusWord);
    const com::Variant time(poll.time);
    WriteLogs(poll, status, time);
    if (poll.latestResults && profiles[poll.profileId].last == i)
      WriteLatest(poll, alarms[i] ? 1 : 0, status, time);
  }
}

bool PollWriter::State::WritePollByPoll(std::unordered_set<int32_t>& notWritten) {
  bool anyWritten = false;
  for (const PollRows& poll : kept) {
    const bool alertSent = poll.alertSent || notWritten.count(poll.profileId) != 0;
    savepoint->Execute({});
    try {
      Write(poll, alertSent);
      anyWritten = true;
      if (poll.latestResults) notWritten.erase(poll.profileId);
    } catch (const com::Error& error) {
      rollbackTo->Execute({});
      Refused(poll, error.description());
      if (alertSent) notWritten.insert(poll.profileId);
    }
    release->Execute({});
  }
  return anyWritten;
}

void PollWriter::State::Failed(const std::string& why) {
  // The rows stay kept, and are shown as measured meanwhile.
  for (; keptShown < kept.size(); ++keptShown)
    if (kept[keptShown].latestResults) shown(kept[keptShown].row);
  if (failing) return;
  // One line per series of failures, so that a database that stays broken does not
  // fill the log with a line per commit.
  failing = true;
  qxlog::Error(
      "poll results not written yet, kept for the next try (failures that follow are "
      "not logged until a write succeeds): " +
      why);
  if (trouble) trouble(why);
}

void PollWriter::State::Refused(const PollRows& poll, const std::string& why) {
  if (refusing) return;
  refusing = true;
  qxlog::Error("poll of profile " + std::to_string(poll.profileId) +
               " not logged (refused polls that follow are not logged until a poll is "
               "written): " +
               why);
}

void PollWriter::State::DropOldest() {
  PollRows& poll = queue.front();
  if (dropped == 0 || poll.time < droppedFirst) droppedFirst = poll.time;
  if (dropped == 0 || poll.time > droppedLast) droppedLast = poll.time;
  ++dropped;
  if (poll.latestResults) droppedRows.insert_or_assign(poll.profileId, std::move(poll.row));
  if (poll.alertSent) droppedAlerts.insert(poll.profileId);
  queue.pop_front();
}

void PollWriter::State::ReportDrops(bool now) {
  size_t count = 0;
  com::Date first, last;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (dropped == 0) return;
    if (!now && lastDropReport && Clock::now() - *lastDropReport < limits.dropReport) return;
    count = std::exchange(dropped, 0);
    first = droppedFirst;
    last = droppedLast;
  }
  lastDropReport = Clock::now();
  qxlog::Error("the rows of " + std::to_string(count) + " poll(s) of " + first.ToText() + " to " +
               last.ToText() +
               " were dropped unwritten: polls came faster than the database took them, and "
               "at most " +
               std::to_string(limits.maxQueued) + " wait (the oldest go first)");
}

bool PollWriter::State::WriteBatchLocked(size_t* taken) {
  std::unordered_map<int32_t, qx::MonitorResultRow> droppedShown;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    droppedShown.swap(droppedRows);
    alertsNotWritten.merge(droppedAlerts);
    droppedAlerts.clear();
    const size_t before = kept.size();
    // Workers wait for this lock to queue: a queue that fits in a batch is taken whole,
    // not poll by poll.
    if (kept.empty() && queue.size() <= kMaxBatch) kept.swap(queue);
    for (; kept.size() < kMaxBatch && !queue.empty(); queue.pop_front())
      kept.push_back(std::move(queue.front()));
    if (taken != nullptr) *taken = kept.size() - before;
  }
  // Dropped polls are older than every poll still queued.
  for (const auto& [profile, row] : droppedShown) shown(row);
  if (kept.empty()) {
    ReportDrops(false);
    return true;
  }
  bool anyWritten = true;
  std::unordered_set<int32_t> notWritten = alertsNotWritten;
  try {
    EnsureOpen();
    CheckSameFile();
    // Takes the write lock, waiting up to the busy time-out for another connection.
    connection->BeginTrans();
    try {
      try {
        WriteFolded(notWritten);
      } catch (const com::Error&) {
        // A row the database refuses costs only its own poll: the batch again, poll by
        // poll, in a transaction of its own. The batch's rows are undone with their
        // transaction rather than with a savepoint around them: under a savepoint that
        // spans the batch the database copies the original of every page the batch
        // changes, past 64 KiB into a file, a second write of each page. When the database
        // ended the transaction itself (an I/O error), the error stands and the batch is
        // kept for the next try.
        if (!connection->InTransaction()) throw;
        connection->RollbackTrans();
        connection->BeginTrans();
        notWritten = alertsNotWritten;
        anyWritten = WritePollByPoll(notWritten);
      }
      connection->CommitTrans();
    } catch (...) {
      if (connection->InTransaction()) connection->RollbackTrans();
      throw;
    }
  } catch (const com::Error& error) {
    Failed(error.description());
    ReportDrops(false);
    return false;
  } catch (const std::exception& error) {
    Failed(error.what());
    ReportDrops(false);
    return false;
  }
  FollowCopy();
  alertsNotWritten = std::move(notWritten);
  if (anyWritten) refusing = false;
  for (size_t i = keptShown; i < kept.size(); ++i)
    if (kept[i].latestResults) shown(kept[i].row);
  kept.clear();
  keptShown = 0;
  if (failing) {
    failing = false;
    qxlog::Info("poll results written again");
    if (trouble) trouble("");
  }
  ReportDrops(false);
  return true;
}

void PollWriter::State::FollowCopy() {
  bool copied = false;
  {
    std::lock_guard<std::mutex> lock(copyMutex);
    copyPath = connection->path();
    copied = copies != copiesFollowed;
    copiesFollowed = copies;
  }
  copyWake.notify_one();
  if (!copied) return;
  try {
    // Never waits: the next commit then starts the journal over, unless another
    // connection's read still needs part of it.
    connection->CopyJournal();
    tailFailing = false;
  } catch (const com::Error& error) {
    if (!tailFailing) qxlog::Warning("poll writer: " + error.description());
    tailFailing = true;
  }
}

bool PollWriter::State::FlushLocked(Clock::time_point deadline) {
  size_t left = kept.size();
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    left += queue.size();
  }
  // Polls queued meanwhile may come after those of the call; a drop may take some of
  // those of the call: the writes end at the first empty batch.
  for (;;) {
    size_t batch = 0;
    if (!WriteBatchLocked(&batch)) return false;
    left -= std::min(left, batch);
    if (left == 0 || batch == 0) return true;
    if (Clock::now() >= deadline) return false;
  }
}

PollWriter::PollWriter(Opener open, Shown shown, Trouble trouble)
    : PollWriter(std::move(open), std::move(shown), std::move(trouble), Limits()) {}

PollWriter::PollWriter(Opener open, Shown shown, Trouble trouble, Limits limits)
    : state_(
          std::make_shared<State>(std::move(open), std::move(shown), std::move(trouble), limits)) {
  thread_ = qxsync::Thread("poll writer", [state = state_] {
    std::unique_lock<std::mutex> lock(state->queueMutex);
    Clock::time_point next = Clock::now() + kCommitInterval;
    bool failed = false;
    while (!state->closed) {
      // A batch at each interval, and the next batch at once while a whole one waits
      // (not after a failed write: the next try waits for the interval).
      state->wake.wait_until(lock, next, [&] {
        return state->closed || (!failed && state->queue.size() >= kMaxBatch);
      });
      if (state->closed) break;
      lock.unlock();
      next = Clock::now() + kCommitInterval;
      {
        std::lock_guard<DeadlineLock> db(state->db);
        failed = !state->WriteBatchLocked();
      }
      lock.lock();
    }
  });
  copier_ = qxsync::Thread("journal copier", [state = state_] { state->CopyJournals(); });
}

void PollWriter::State::CopyJournals() {
  bool copyFailing = false;
  std::unique_lock<std::mutex> lock(copyMutex);
  for (;;) {
    copyWake.wait(lock, [&] { return copyEnd || !copyPath.empty(); });
    if (copyEnd) return;
    // Pacing: the copy after kJournalCopyInterval, with all committed meanwhile.
    if (copyWake.wait_for(lock, kJournalCopyInterval, [&] { return copyEnd; })) return;
    const std::string path = std::exchange(copyPath, std::string());
    lock.unlock();
    try {
      ado::Connection connection;
      connection.Open(path);
      // Never the truncation of the journal: that holds the write lock, which the
      // writer's next commit would wait for.
      connection.CopyJournal();
      copyFailing = false;
    } catch (const com::Error& error) {
      if (!copyFailing) qxlog::Warning("poll writer: " + error.description());
      copyFailing = true;
    }
    lock.lock();
    ++copies;
  }
}

PollWriter::~PollWriter() {
  Close(milliseconds::max());
  // A thread that a stop left behind ends within its write; it shows rows through what
  // the owner holds, so it must not outlive the writer.
  if (thread_.Running()) thread_.Join();
  if (copier_.Running()) copier_.Join();
}

bool PollWriter::Queue(PollRows rows) {
  std::lock_guard<std::mutex> lock(state_->queueMutex);
  if (state_->closed) return false;
  state_->queue.push_back(std::move(rows));
  while (state_->queue.size() > state_->limits.maxQueued) state_->DropOldest();
  if (state_->queue.size() == kMaxBatch) state_->wake.notify_one();
  return true;
}

int32_t PollWriter::IsAlarmPending(int32_t profileId) {
  std::lock_guard<DeadlineLock> db(state_->db);
  if (!state_->FlushLocked() || state_->alertsNotWritten.count(profileId) != 0) return 1;
  try {
    state_->EnsureOpen();
    return state_->PendingInDatabase(profileId) ? 1 : 0;
  } catch (const com::Error& error) {
    qxlog::Warning("acknowledgement of profile " + std::to_string(profileId) +
                   " unreadable, taken as pending: " + error.description());
    return 1;
  }
}

bool PollWriter::Flush() {
  std::lock_guard<DeadlineLock> db(state_->db);
  return state_->FlushLocked();
}

bool PollWriter::Close(milliseconds limit) {
  const Clock::time_point deadline =
      limit == milliseconds::max() ? Clock::time_point::max() : Clock::now() + limit;
  {
    std::lock_guard<std::mutex> lock(state_->queueMutex);
    if (state_->finished) return true;
    state_->closed = true;
  }
  state_->wake.notify_all();
  {
    // No copy from now on: the last connection to close folds what is left.
    std::lock_guard<std::mutex> lock(state_->copyMutex);
    state_->copyEnd = true;
  }
  state_->copyWake.notify_all();
  if (limit == milliseconds::max()) {
    thread_.Join();
  } else {
    thread_.JoinFor(std::chrono::ceil<milliseconds>(deadline - Clock::now()));
  }
  std::unique_lock<DeadlineLock> db(state_->db, std::defer_lock);
  if (!db.try_lock_until(deadline)) {
    qxlog::Error("the poll writer is still writing at the stop; what it holds may be lost");
    return false;
  }
  const bool written = state_->FlushLocked(deadline);
  if (!written) {
    size_t lost = state_->kept.size();
    {
      std::lock_guard<std::mutex> lock(state_->queueMutex);
      lost += state_->queue.size();
      state_->queue.clear();
    }
    qxlog::Error("the rows of " + std::to_string(lost) + " poll(s) are lost: " +
                 (state_->failing ? "the database refused them until the stop"
                                  : "the stop came before they were written"));
    state_->kept.clear();
    state_->keptShown = 0;
  }
  state_->ReportDrops(true);
  if (limit == milliseconds::max())
    copier_.Join();
  else
    copier_.JoinFor(std::chrono::ceil<milliseconds>(std::max(deadline - Clock::now(), {})));
  state_->CloseConnection();
  state_->ended = true;
  std::lock_guard<std::mutex> lock(state_->queueMutex);
  state_->finished = true;
  return written;
}

ado::Connection::Options RunDatabaseOptions() {
  ado::Connection::Options options = qxdata::DatabaseOptions();
  options.busy_timeout_ms = static_cast<int>(PollWriter::kBusyWait.count());
  // At 10,000 profiles a second's polls change a page of the poll log's index by profile
  // for nearly every profile: about 40 MB.
  options.cache_kib = 64 * 1024;
  options.fold_on_commit = false;
  options.statement_journal_in_memory = true;
  return options;
}

std::unique_ptr<ado::Connection> OpenRunDatabase() {
  auto connection = std::make_unique<ado::Connection>();
  connection->Open(qxdata::DataSource(), RunDatabaseOptions());
  return connection;
}

}  // namespace engine
