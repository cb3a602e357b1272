#include "engine/scheduler/poll_writer.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/codes.h"
#include "common/mutex.h"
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

Clock::rep Ticks(Clock::time_point time) { return time.time_since_epoch().count(); }

// Whole seconds of `ticks`.
std::string SecondsOf(Clock::rep ticks) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(Clock::duration(ticks)).count());
}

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

// A question to the writer's thread: write what is queued and, for a profile, read
// whether its alarm is pending. Under the state's queueMutex.
struct Question {
  int32_t profileId = 0;  // 0: write only
  bool answered = false;
  int32_t answer = 1;  // IsAlarmPending's answer; for a write only, 1 when all was written
};

struct PollWriter::State {
  State(Opener opener, Shown shownRow, Trouble troubleText, Limits writerLimits)
      : open(std::move(opener)),
        shown(std::move(shownRow)),
        trouble(std::move(troubleText)),
        limits(writerLimits) {}

  // The body of the writer's thread: a batch at each interval, and the next batch at once
  // while a whole one waits (not after a failed write: the next try waits for the
  // interval); the questions as they come; at the close, what is queued, then the end.
  void Run() QX_EXCLUDES(queueMutex);
  // Writes what is queued now and answers `asked`: false when not all could be written.
  bool Answer(const std::vector<std::shared_ptr<Question>>& asked) QX_EXCLUDES(queueMutex);
  // At the close: writes what is queued until the close's deadline, then counts and logs
  // what is left as lost, unless the close gave up on the writer first.
  void Finish() QX_EXCLUDES(queueMutex);
  // Tops `kept` up from the queue to a batch and writes it in one transaction; false when
  // it could not be written (the batch stays kept) or the close gave up on the writer.
  // `taken` tells how many polls came from the queue.
  bool WriteBatch(size_t* taken = nullptr) QX_EXCLUDES(queueMutex);
  // Writes batch after batch until the polls queued before the call are written, a
  // write fails (false) or `deadline` has passed (false).
  bool FlushQueued(Clock::time_point deadline) QX_EXCLUDES(queueMutex);
  // Drops the queue's oldest poll, noting it for the report.
  void DropOldest() QX_REQUIRES(queueMutex);
  // Logs the polls dropped since the last report, when `now` or dropReport has passed
  // since.
  void ReportDrops(bool now) QX_REQUIRES(queueMutex);
  // Logs the polls delayed since the last report, when `now` or delayReport has passed
  // since.
  void ReportDelays(bool now) QX_REQUIRES(queueMutex);
  // Counts what is queued and kept as lost, in one line with the span of the polls'
  // times (`why` says why), empties the queue, logs the drops and delays not logged yet,
  // and answers the questions left: a write with `written`, an alarm as pending.
  void CountLost(const std::string& why, bool written) QX_REQUIRES(queueMutex);
  // Sets `backlog` from the queue and keptCount; polls that begin to wait after none did
  // start the stall watch's count.
  void NoteBacklog() QX_REQUIRES(queueMutex);
  // A commit stored the batch: says so when a stall was said.
  void Stored() QX_EXCLUDES(queueMutex);
  // The stall watch, on the thread of a poll about to start while `waiting` polls wait:
  // says once per limits.stallReport that the writer has stored nothing for that long.
  void WatchStall(size_t waiting) QX_EXCLUDES(queueMutex);
  // Whether the close gave up on the writer.
  bool Abandoned() QX_EXCLUDES(queueMutex);
  // "the database PATH" once the connection has opened, for the lines that say why the
  // writer stores nothing.
  std::string Database() const QX_REQUIRES(queueMutex) {
    return databasePath.empty() ? "the database" : "the database " + databasePath;
  }
  // Shows a row, and tells of trouble, unless the close gave up on the writer: the owner
  // the callbacks reach may be gone then.
  void Show(const qx::MonitorResultRow& row) QX_EXCLUDES(showMutex);
  void Tell(const std::string& why) QX_EXCLUDES(showMutex);
  // Opens the connection, prepares the statements and reads the status numbers. Throws
  // com::Error.
  void EnsureOpen();
  // Throws com::Error, after closing the connection, when the file at the connection's
  // path is not the one it opened: rows written into a deleted or replaced file would
  // reach nobody.
  void CheckSameFile();
  // Write `kept` inside the transaction; `notWritten` is alertsNotWritten as the batch
  // leaves it. Folded: every poll-log and alarm-log row, and the latest results of each
  // profile once, those of its last poll, with the flag the batch's polls one after
  // another would leave; throws com::Error when the database refuses a row, with nothing
  // written. PollByPoll: each poll alone, a refused one dropped alone; true when any poll
  // was written.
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
  void CopyJournals() QX_EXCLUDES(copyMutex);
  // Copies, between two commits, what was committed during the copier's last copy, once
  // per copy. A passive copy leaves what is committed while it runs, and the journal only
  // starts over once a copy has taken all of it: with commits every interval it never
  // would, and the journal would grow without end, each read of it slower.
  void FollowCopy() QX_EXCLUDES(copyMutex);
  // Logs the first failure of a series; `failing` tells whether one is logged already.
  void Failed(const std::string& why);
  // Logs the first poll of a series that the database refused.
  void Refused(const PollRows& poll, const std::string& why);

  const Opener open;
  const Shown shown;
  const Trouble trouble;
  const Limits limits;

  qx::Mutex queueMutex;
  qx::CondVar wake;      // the writer's thread: a whole batch, a question, the close
  qx::CondVar answered;  // a question answered, a commit ended, the close settled
  std::deque<PollRows> queue QX_GUARDED_BY(queueMutex);
  std::vector<std::shared_ptr<Question>> questions QX_GUARDED_BY(queueMutex);
  bool closed QX_GUARDED_BY(queueMutex) = false;  // Queue refuses rows
  Clock::time_point closeDeadline QX_GUARDED_BY(queueMutex);
  // Every poll is written or counted as lost; `closeWritten`: none was lost.
  bool settled QX_GUARDED_BY(queueMutex) = false;
  bool closeWritten QX_GUARDED_BY(queueMutex) = false;
  // The close gave up on the writer at its deadline and counted what it held as lost: the
  // writer's thread commits nothing more.
  bool abandoned QX_GUARDED_BY(queueMutex) = false;
  // The open connection's fence, which the close that gives up on the writer raises: a
  // commit under way is then rolled back when its writes return. The database it opened.
  std::shared_ptr<ado::WriteFence> fence QX_GUARDED_BY(queueMutex);
  std::string databasePath QX_GUARDED_BY(queueMutex);
  // How many polls `kept` holds, and the span of their times.
  size_t keptCount QX_GUARDED_BY(queueMutex) = 0;
  com::Date keptFirst QX_GUARDED_BY(queueMutex);
  com::Date keptLast QX_GUARDED_BY(queueMutex);
  // The polls dropped since the last report: how many, and the span of their times.
  size_t dropped QX_GUARDED_BY(queueMutex) = 0;
  com::Date droppedFirst QX_GUARDED_BY(queueMutex);
  com::Date droppedLast QX_GUARDED_BY(queueMutex);
  std::optional<Clock::time_point> lastDropReport QX_GUARDED_BY(queueMutex);
  std::optional<Clock::time_point> lastDelayReport QX_GUARDED_BY(queueMutex);
  // Of the polls dropped since the last batch was taken: the newest row of each profile,
  // to be shown, and the profiles whose alert went out with a dropped poll.
  std::unordered_map<int32_t, qx::MonitorResultRow> droppedRows QX_GUARDED_BY(queueMutex);
  std::unordered_set<int32_t> droppedAlerts QX_GUARDED_BY(queueMutex);
  // Read by AwaitRoom without the lock: the polls queued and kept (keptCount), whether the
  // last write failed, and the polls delayed since the last report.
  std::atomic<size_t> backlog{0};
  std::atomic<bool> writeFailing{false};
  std::atomic<uint64_t> delayed{0};
  // The stall watch, in ticks of limits.clock: since when the writer has stored nothing
  // while polls wait (its last store, or when polls began to wait after none did; set
  // under queueMutex), and when it may say so next. Whether it said so since the last
  // store.
  std::atomic<Clock::rep> progressAt{0};
  std::atomic<Clock::rep> stallDue{std::numeric_limits<Clock::rep>::min()};
  bool stallSaid QX_GUARDED_BY(queueMutex) = false;

  qx::Mutex showMutex;
  bool showsEnded QX_GUARDED_BY(showMutex) = false;  // the close gave up on the writer

  // What follows is the writer's thread's alone.
  std::deque<PollRows> kept;  // taken from the queue, not written yet
  size_t keptShown = 0;       // the first polls of `kept`, shown already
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
  // The copier's copies when the writer last copied what came during one.
  uint64_t copiesFollowed = 0;
  bool tailFailing = false;  // a copy by the writer failed; logged once per series

  qx::Mutex copyMutex;
  qx::CondVar copyWake;
  // The database that rows were committed to since the last copy.
  std::string copyPath QX_GUARDED_BY(copyMutex);
  bool copyEnd QX_GUARDED_BY(copyMutex) = false;  // Close has come
  uint64_t copies QX_GUARDED_BY(copyMutex) = 0;   // the copier's copies so far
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
  {
    qx::MutexLock lock(queueMutex);
    fence = opened->write_fence();
    databasePath = opened->path();
    // The close gave up on the writer while it opened.
    if (abandoned && fence) fence->Raise();
  }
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
  // The stop that gave up on the writer has counted the rows as lost.
  if (Abandoned()) return;
  // The rows stay kept, and are shown as measured meanwhile.
  for (; keptShown < kept.size(); ++keptShown)
    if (kept[keptShown].latestResults) Show(kept[keptShown].row);
  if (failing) return;
  // One line per series of failures, so that a database that stays broken does not
  // fill the log with a line per commit.
  failing = true;
  writeFailing.store(true);
  qxlog::Error(
      "poll results not written yet, kept for the next try (failures that follow are "
      "not logged until a write succeeds): " +
      why);
  Tell(why);
}

void PollWriter::State::Refused(const PollRows& poll, const std::string& why) {
  if (refusing) return;
  refusing = true;
  qxlog::Error("poll of profile " + std::to_string(poll.profileId) +
               " not logged (refused polls that follow are not logged until a poll is "
               "written): " +
               why);
}

void PollWriter::State::Show(const qx::MonitorResultRow& row) {
  qx::MutexLock lock(showMutex);
  if (!showsEnded) shown(row);
}

void PollWriter::State::Tell(const std::string& why) {
  qx::MutexLock lock(showMutex);
  if (!showsEnded && trouble) trouble(why);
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
  if (dropped == 0) return;
  if (!now && lastDropReport && Clock::now() - *lastDropReport < limits.dropReport) return;
  lastDropReport = Clock::now();
  qxlog::Error("the rows of " + std::to_string(std::exchange(dropped, 0)) + " poll(s) of " +
               droppedFirst.ToText() + " to " + droppedLast.ToText() +
               " were dropped unwritten: polls came faster than the database took them, and "
               "at most " +
               std::to_string(limits.maxQueued) + " wait (the oldest go first)");
}

void PollWriter::State::ReportDelays(bool now) {
  if (delayed.load() == 0) return;
  if (!now && lastDelayReport && Clock::now() - *lastDelayReport < limits.delayReport) return;
  lastDelayReport = Clock::now();
  qxlog::Warning(std::to_string(delayed.exchange(0)) +
                 " polls delayed: the database takes rows slower than they come");
}

void PollWriter::State::CountLost(const std::string& why, bool written) {
  const size_t lost = keptCount + queue.size();
  com::Date first = keptFirst, last = keptLast;
  for (size_t i = 0; i < queue.size(); ++i) {
    const com::Date& time = queue[i].time;
    if ((keptCount == 0 && i == 0) || time < first) first = time;
    if ((keptCount == 0 && i == 0) || time > last) last = time;
  }
  queue.clear();
  keptCount = 0;
  NoteBacklog();
  for (const std::shared_ptr<Question>& question : questions) {
    question->answer = question->profileId != 0 || written ? 1 : 0;
    question->answered = true;
  }
  questions.clear();
  if (lost > 0)
    qxlog::Error("the rows of " + std::to_string(lost) + " poll(s) of " + first.ToText() + " to " +
                 last.ToText() + " are lost: " + why);
  ReportDrops(true);
  ReportDelays(true);
}

void PollWriter::State::NoteBacklog() {
  const size_t waiting = queue.size() + keptCount;
  if (backlog.exchange(waiting) == 0 && waiting > 0) progressAt.store(Ticks(limits.clock()));
}

void PollWriter::State::Stored() {
  std::optional<Clock::rep> stalled;
  {
    qx::MutexLock lock(queueMutex);
    keptCount = 0;
    NoteBacklog();
    const Clock::rep now = Ticks(limits.clock());
    const Clock::rep since = progressAt.exchange(now);
    if (std::exchange(stallSaid, false)) stalled = now - since;
  }
  if (stalled)
    qxlog::Info("the poll writer stores again, after " + SecondsOf(*stalled) +
                " s in which it stored nothing");
}

void PollWriter::State::WatchStall(size_t waiting) {
  if (waiting == 0) return;
  const Clock::rep now = Ticks(limits.clock());
  const Clock::rep interval = Clock::duration(limits.stallReport).count();
  Clock::rep due = stallDue.load();
  if (now - progressAt.load() < interval || now < due) return;
  // One poll says it, whichever comes first.
  if (!stallDue.compare_exchange_strong(due, now + interval)) return;
  std::string line;
  {
    qx::MutexLock lock(queueMutex);
    const Clock::rep since = progressAt.load();
    if (now - since < interval) return;  // stored meanwhile
    stallSaid = true;
    line = "the poll writer has stored nothing for " + SecondsOf(now - since) + " s while " +
           std::to_string(backlog.load()) + " poll(s) wait: " +
           (writeFailing.load() ? Database() + " refuses them"
                                : "its call into " + Database() + " has not returned");
  }
  // Not under the lock: the log may be on the file system that holds the writer.
  qxlog::Warning(line);
}

bool PollWriter::State::Abandoned() {
  qx::MutexLock lock(queueMutex);
  return abandoned;
}

bool PollWriter::State::WriteBatch(size_t* taken) {
  std::unordered_map<int32_t, qx::MonitorResultRow> droppedShown;
  {
    qx::MutexLock lock(queueMutex);
    if (abandoned) return false;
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
    for (size_t i = before; i < kept.size(); ++i) {
      if (keptCount == 0 || kept[i].time < keptFirst) keptFirst = kept[i].time;
      if (keptCount == 0 || kept[i].time > keptLast) keptLast = kept[i].time;
      ++keptCount;
    }
    NoteBacklog();
    ReportDrops(false);
  }
  // Dropped polls are older than every poll still queued.
  for (const auto& [profile, row] : droppedShown) Show(row);
  if (kept.empty()) return true;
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
      // The close that gave up on the writer has counted these polls as lost; one that
      // gives up during the commit fails its writes at the fence.
      if (Abandoned()) {
        connection->RollbackTrans();
        return false;
      }
      connection->CommitTrans();
      Stored();
    } catch (...) {
      if (connection->InTransaction()) connection->RollbackTrans();
      throw;
    }
  } catch (const com::Error& error) {
    Failed(error.description());
    return false;
  } catch (const std::exception& error) {
    Failed(error.what());
    return false;
  }
  FollowCopy();
  alertsNotWritten = std::move(notWritten);
  if (anyWritten) refusing = false;
  for (size_t i = keptShown; i < kept.size(); ++i)
    if (kept[i].latestResults) Show(kept[i].row);
  kept.clear();
  keptShown = 0;
  if (failing) {
    failing = false;
    writeFailing.store(false);
    qxlog::Info("poll results written again");
    Tell("");
  }
  return true;
}

void PollWriter::State::FollowCopy() {
  bool copied = false;
  {
    qx::MutexLock lock(copyMutex);
    copyPath = connection->path();
    copied = copies != copiesFollowed;
    copiesFollowed = copies;
  }
  copyWake.NotifyOne();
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

bool PollWriter::State::FlushQueued(Clock::time_point deadline) {
  size_t left = kept.size();
  {
    qx::MutexLock lock(queueMutex);
    left += queue.size();
  }
  // Polls queued meanwhile may come after those of the call; a drop may take some of
  // those of the call: the writes end at the first empty batch.
  for (;;) {
    size_t batch = 0;
    if (!WriteBatch(&batch)) return false;
    left -= std::min(left, batch);
    if (left == 0 || batch == 0) return true;
    if (Clock::now() >= deadline) return false;
  }
}

bool PollWriter::State::Answer(const std::vector<std::shared_ptr<Question>>& asked) {
  const bool written = FlushQueued(Clock::time_point::max());
  std::vector<int32_t> answers;
  for (const std::shared_ptr<Question>& question : asked) {
    int32_t answer = written ? 1 : 0;
    const int32_t profileId = question->profileId;
    if (profileId != 0) {
      answer = 1;
      try {
        if (written && alertsNotWritten.count(profileId) == 0) {
          EnsureOpen();
          answer = PendingInDatabase(profileId) ? 1 : 0;
        }
      } catch (const com::Error& error) {
        qxlog::Warning("acknowledgement of profile " + std::to_string(profileId) +
                       " unreadable, taken as pending: " + error.description());
      }
    }
    answers.push_back(answer);
  }
  {
    qx::MutexLock lock(queueMutex);
    for (size_t i = 0; i < asked.size(); ++i) {
      asked[i]->answer = answers[i];
      asked[i]->answered = true;
    }
  }
  answered.NotifyAll();
  return written;
}

void PollWriter::State::Run() {
  Clock::time_point next = Clock::now() + kCommitInterval;
  bool failed = false;
  for (;;) {
    std::vector<std::shared_ptr<Question>> asked;
    {
      qx::MutexLock lock(queueMutex);
      while (!closed && questions.empty() && (failed || queue.size() < kMaxBatch)) {
        if (!wake.WaitUntil(queueMutex, next)) break;
      }
      if (closed) break;
      asked.swap(questions);
      ReportDelays(false);
    }
    next = Clock::now() + kCommitInterval;
    failed = asked.empty() ? !WriteBatch() : !Answer(asked);
    if (Abandoned()) break;
  }
  if (!Abandoned()) Finish();
  kept.clear();
  CloseConnection();
}

void PollWriter::State::Finish() {
  Clock::time_point deadline;
  {
    qx::MutexLock lock(queueMutex);
    deadline = closeDeadline;
  }
  const bool written = FlushQueued(deadline);
  {
    qx::MutexLock lock(queueMutex);
    if (abandoned) return;
    CountLost(failing ? "the database refused them until the stop"
                      : "the stop came before they were written",
              written);
    settled = true;
    closeWritten = written;
  }
  answered.NotifyAll();
}

PollWriter::PollWriter(Opener open, Shown shown, Trouble trouble)
    : PollWriter(std::move(open), std::move(shown), std::move(trouble), Limits()) {}

PollWriter::PollWriter(Opener open, Shown shown, Trouble trouble, Limits limits)
    : state_(
          std::make_shared<State>(std::move(open), std::move(shown), std::move(trouble), limits)) {
  thread_ = qxsync::Thread("poll writer", [state = state_] { state->Run(); });
  copier_ = qxsync::Thread("journal copier", [state = state_] { state->CopyJournals(); });
}

void PollWriter::State::CopyJournals() {
  bool copyFailing = false;
  qx::MutexLock lock(copyMutex);
  for (;;) {
    while (!copyEnd && copyPath.empty()) copyWake.Wait(copyMutex);
    if (copyEnd) return;
    // Pacing: the copy after kJournalCopyInterval, with all committed meanwhile.
    const Clock::time_point due = Clock::now() + kJournalCopyInterval;
    while (!copyEnd && copyWake.WaitUntil(copyMutex, due)) {
    }
    if (copyEnd) return;
    const std::string path = std::exchange(copyPath, std::string());
    lock.Unlock();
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
    lock.Lock();
    ++copies;
  }
}

PollWriter::~PollWriter() {
  // A thread left behind goes on only as long as its last call into the database, and
  // neither shows nor stores anything more.
  Close(kEndWait);
}

bool PollWriter::Queue(PollRows rows) {
  qx::MutexLock lock(state_->queueMutex);
  if (state_->closed) return false;
  state_->queue.push_back(std::move(rows));
  while (state_->queue.size() > state_->limits.maxQueued) state_->DropOldest();
  state_->NoteBacklog();
  if (state_->queue.size() == kMaxBatch) state_->wake.NotifyOne();
  return true;
}

bool PollWriter::AwaitRoom(const std::function<bool(milliseconds)>& wait) {
  const Limits& limits = state_->limits;
  bool counted = false;
  for (;;) {
    const size_t backlog = state_->backlog.load();
    state_->WatchStall(backlog);
    // A database that refuses rows keeps them, up to the queue's bound: polls go on.
    if (backlog < limits.slowdownAt || state_->writeFailing.load()) return true;
    if (!counted) state_->delayed.fetch_add(1);
    counted = true;
    if (backlog < limits.stopAt) {
      const auto past = static_cast<int64_t>(backlog - limits.slowdownAt);
      const auto span = static_cast<int64_t>(limits.stopAt - limits.slowdownAt);
      return wait(std::max(milliseconds(1), limits.slowdownWait * past / span));
    }
    if (!wait(limits.roomCheck)) return false;
  }
}

int32_t PollWriter::IsAlarmPending(int32_t profileId) {
  auto question = std::make_shared<Question>();
  question->profileId = profileId;
  const Clock::time_point deadline = Clock::now() + state_->limits.answerWait;
  qx::MutexLock lock(state_->queueMutex);
  if (state_->closed) return 1;
  state_->questions.push_back(question);
  state_->wake.NotifyOne();
  while (!question->answered && state_->answered.WaitUntil(state_->queueMutex, deadline)) {
  }
  return question->answered ? question->answer : 1;
}

bool PollWriter::Flush() {
  auto question = std::make_shared<Question>();
  qx::MutexLock lock(state_->queueMutex);
  if (state_->closed) return false;
  state_->questions.push_back(question);
  state_->wake.NotifyOne();
  while (!question->answered) state_->answered.Wait(state_->queueMutex);
  return question->answer == 1;
}

bool PollWriter::Close(milliseconds limit) {
  const Clock::time_point deadline =
      limit == milliseconds::max() ? Clock::time_point::max() : Clock::now() + limit;
  {
    qx::MutexLock lock(state_->queueMutex);
    if (state_->closed) return true;
    state_->closed = true;
    state_->closeDeadline = deadline;
  }
  state_->wake.NotifyAll();
  {
    // No copy from now on: the last connection to close folds what is left.
    qx::MutexLock lock(state_->copyMutex);
    state_->copyEnd = true;
  }
  state_->copyWake.NotifyAll();
  bool written = false;
  bool abandoned = false;
  std::string database;
  {
    qx::MutexLock lock(state_->queueMutex);
    // No call into the database is waited for past the deadline, not even a commit under
    // way, which a hung disk or a frozen file system would hold as long: the fence fails
    // its writes when they return, so that it is rolled back, not committed.
    while (!state_->settled && state_->answered.WaitUntil(state_->queueMutex, deadline)) {
    }
    if (state_->settled) {
      written = state_->closeWritten;
    } else {
      abandoned = state_->abandoned = true;
      if (state_->fence) state_->fence->Raise();
      state_->CountLost("the stop came before they were written", false);
      database = state_->Database();
    }
  }
  state_->answered.NotifyAll();
  if (abandoned) {
    qx::MutexLock lock(state_->showMutex);
    state_->showsEnded = true;
  }
  if (deadline == Clock::time_point::max()) {
    thread_.Join();
    copier_.Join();
    return written;
  }
  const auto left = [deadline] {
    return std::chrono::ceil<milliseconds>(std::max(deadline - Clock::now(), Clock::duration()));
  };
  if (!thread_.JoinFor(left()) && abandoned)
    qxlog::Warning("the poll writer's thread has not ended by the stop's limit (a call into " +
                   database + " has not returned): it is left to end by itself and stores nothing");
  copier_.JoinFor(left());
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
  options.write_fence = true;
  return options;
}

std::unique_ptr<ado::Connection> OpenRunDatabase() {
  auto connection = std::make_unique<ado::Connection>();
  connection->Open(qxdata::DataSource(), RunDatabaseOptions());
  return connection;
}

}  // namespace engine
