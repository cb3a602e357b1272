#include "engine/scheduler/poll_writer.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "common/codes.h"
#include "data/log_terms.h"
#include "data/qxapi.h"
#include "engine/data_proxies.h"
#include "platform/com/error.h"
#include "platform/log/log.h"

namespace engine {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct PollWriter::State {
  State(Opener opener, Shown shownRow) : open(std::move(opener)), shown(std::move(shownRow)) {}

  // Takes the queue and writes it after what is kept; under `db`.
  bool FlushLocked();
  // Opens the connection, prepares the statements and reads the status numbers; under
  // `db`. Throws com::Error.
  void EnsureOpen();
  // Writes one poll; under `db`, inside the transaction. `alertSent`: see PollRows.
  void Write(const PollRows& poll, bool alertSent);
  int32_t StatusNumber(const std::string& word) const;
  bool PendingInDatabase(int32_t profileId);
  void CloseConnection();
  // Logs the first failure of a series; `failing` tells whether one is logged already.
  void Failed(const std::string& why);
  // Logs the first poll of a series that the database refused.
  void Refused(const PollRows& poll, const std::string& why);

  const Opener open;
  const Shown shown;

  std::mutex queueMutex;
  std::condition_variable wake;
  std::vector<PollRows> queue;  // under queueMutex
  bool closed = false;          // under queueMutex
  bool finished = false;        // under queueMutex: Close has ended

  // What follows is under `db`.
  std::timed_mutex db;
  std::deque<PollRows> kept;  // taken from the queue, not written yet
  bool ended = false;         // Close has closed the connection for good
  std::unique_ptr<ado::Connection> connection;
  std::unique_ptr<ado::PreparedCommand> insertAlarmLog, insertPollLog, deleteResult, insertResult,
      readAck, savepoint, release, rollbackTo;
  std::vector<std::pair<std::string, int32_t>> statuses;  // STATUS: word and number
  bool failing = false;
  size_t dropped = 0;     // polls dropped in the current series of failures
  bool refusing = false;  // a refused poll was logged; the next is logged after a write
  // Profiles whose last alert the database refused: until a poll of theirs is written,
  // their flag is written as it is, and their alarm counts as pending.
  std::unordered_set<int32_t> alertsNotWritten;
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
  insertAlarmLog = opened->Prepare(
      "insert into ALARMLOG (SVRFNBR,MTRFNBR,SSRFNBR,ALTIME,ALVAL) values (?,?,?,?,?)");
  insertPollLog = opened->Prepare(
      "insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) values (?,?,?,?,?)");
  deleteResult = opened->Prepare("Delete from POLLRSLT where SVRFNBR=? and MTRFNBR=?");
  insertResult = opened->Prepare(
      "insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values (?,?,?,?,?,?)");
  readAck = opened->Prepare("select PLACK from POLLRSLT where SVRFNBR=?");
  // Each poll's rows stand or fall together inside the transaction.
  savepoint = opened->Prepare("SAVEPOINT poll");
  release = opened->Prepare("RELEASE poll");
  rollbackTo = opened->Prepare("ROLLBACK TO poll");
  statuses = std::move(read);
  connection = std::move(opened);
}

void PollWriter::State::CloseConnection() {
  insertAlarmLog.reset();
  insertPollLog.reset();
  deleteResult.reset();
  insertResult.reset();
  readAck.reset();
  savepoint.reset();
  release.reset();
  rollbackTo.reset();
  connection.reset();
}

int32_t PollWriter::State::StatusNumber(const std::string& word) const {
  // As the database compares texts; a word that no row has is -1.
  for (const auto& [text, number] : statuses)
    if (qx::EqualsNoCase(text, word)) return number;
  return -1;
}

bool PollWriter::State::PendingInDatabase(int32_t profileId) {
  std::vector<com::Variant> acks = readAck->FirstColumn({profileId});
  if (acks.empty()) return true;
  // A metric that this alert's polls no longer measure keeps the flag of an older poll:
  // whichever row came first, a pending one counts.
  for (const com::Variant& ack : acks)
    if (!ack.IsNull() && ack.ToLong() == 1) return true;
  return false;
}

void PollWriter::State::Write(const PollRows& poll, bool alertSent) {
  const int32_t status = StatusNumber(poll.statusWord);
  const com::Variant time(poll.time);
  if (poll.alarmLog) {
    // An alert about a target that measured nothing still went out: the alarm log keeps
    // it as one row without a metric.
    auto save = [&](const std::string& metric, int32_t value) {
      insertAlarmLog->Execute(
          {poll.profileId, qxdata::MetricNumberOf(metric, true), status, time, value});
    };
    for (const auto& [metric, value] : poll.metrics) save(metric, value);
    if (poll.metrics.empty()) save(std::string(qx::kMetricNameUnknown), 0);
  }
  if (poll.logPoll) {
    for (const auto& [metric, value] : poll.metrics)
      insertPollLog->Execute(
          {poll.profileId, time, qxdata::MetricNumberOf(metric, false), status, value});
  }
  if (!poll.latestResults) return;
  // Writing a stale in-memory flag back would undo an acknowledgement made in the
  // database since the alert went out, and the alert would never be sent again.
  bool alarm = poll.alarm && (alertSent || PendingInDatabase(poll.profileId));
  const int16_t ack = alarm ? 1 : 0;
  auto save = [&](const std::string& metric, int32_t value) {
    const int32_t number = qxdata::MetricNumberOf(metric, false);
    deleteResult->Execute({poll.profileId, number});
    insertResult->Execute({poll.profileId, time, number, status, value, ack});
  };
  for (const auto& [metric, value] : poll.metrics) save(metric, value);
  // A poll that measured nothing still brings its status into the latest results.
  if (poll.metrics.empty()) save(std::string(qx::kMetricNameUnknown), 0);
}

void PollWriter::State::Failed(const std::string& why) {
  if (failing) return;
  // One line per series of failures, so that a database that stays broken does not
  // fill the log with a line per commit.
  failing = true;
  qxlog::Error(
      "poll results not written yet, kept for the next try (failures that follow are "
      "not logged until a write succeeds): " +
      why);
}

void PollWriter::State::Refused(const PollRows& poll, const std::string& why) {
  if (refusing) return;
  refusing = true;
  qxlog::Error("poll of profile " + std::to_string(poll.profileId) +
               " not logged (refused polls that follow are not logged until a poll is "
               "written): " +
               why);
}

bool PollWriter::State::FlushLocked() {
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    for (PollRows& poll : queue) kept.push_back(std::move(poll));
    queue.clear();
  }
  if (kept.size() > kMaxKeptPolls) {
    size_t drop = kept.size() - kMaxKeptPolls;
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(drop));
    dropped += drop;
  }
  if (kept.empty()) return true;
  bool anyWritten = false;
  try {
    EnsureOpen();
    // Takes the write lock, waiting up to the busy time-out for another connection.
    connection->BeginTrans();
    try {
      for (const PollRows& poll : kept) {
        const bool alertSent = poll.alertSent || alertsNotWritten.count(poll.profileId) != 0;
        savepoint->Execute({});
        try {
          Write(poll, alertSent);
          anyWritten = true;
          if (poll.latestResults) alertsNotWritten.erase(poll.profileId);
        } catch (const com::Error& error) {
          rollbackTo->Execute({});
          Refused(poll, error.description());
          if (alertSent) alertsNotWritten.insert(poll.profileId);
        }
        release->Execute({});
      }
      connection->CommitTrans();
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
  if (anyWritten) refusing = false;
  for (const PollRows& poll : kept)
    if (poll.latestResults) shown(poll.row);
  kept.clear();
  if (failing) {
    failing = false;
    qxlog::Info("poll results written again" +
                (dropped > 0 ? "; the rows of " + std::to_string(dropped) +
                                   " poll(s) were dropped meanwhile, past the limit of polls kept"
                             : std::string()));
    dropped = 0;
  }
  return true;
}

PollWriter::PollWriter(Opener open, Shown shown)
    : state_(std::make_shared<State>(std::move(open), std::move(shown))) {
  thread_ = qxsync::Thread("poll writer", [state = state_] {
    std::unique_lock<std::mutex> lock(state->queueMutex);
    while (!state->closed) {
      state->wake.wait_for(lock, kCommitInterval, [&] { return state->closed; });
      if (state->closed) break;
      lock.unlock();
      {
        std::lock_guard<std::timed_mutex> db(state->db);
        state->FlushLocked();
      }
      lock.lock();
    }
  });
}

PollWriter::~PollWriter() {
  Close(milliseconds::max());
  // A thread that a stop left behind ends within its write; it shows rows through what
  // the owner holds, so it must not outlive the writer.
  if (thread_.Running()) thread_.Join();
}

bool PollWriter::Queue(PollRows rows) {
  std::lock_guard<std::mutex> lock(state_->queueMutex);
  if (state_->closed) return false;
  state_->queue.push_back(std::move(rows));
  return true;
}

int32_t PollWriter::IsAlarmPending(int32_t profileId) {
  std::lock_guard<std::timed_mutex> db(state_->db);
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
  std::lock_guard<std::timed_mutex> db(state_->db);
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
  if (limit == milliseconds::max()) {
    thread_.Join();
  } else {
    thread_.JoinFor(std::chrono::ceil<milliseconds>(deadline - Clock::now()));
  }
  std::unique_lock<std::timed_mutex> db(state_->db, std::defer_lock);
  if (!db.try_lock_until(deadline)) {
    qxlog::Error("the poll writer is still writing at the stop; what it holds may be lost");
    return false;
  }
  bool written = state_->FlushLocked();
  if (!written) {
    qxlog::Error("the rows of " + std::to_string(state_->kept.size()) +
                 " poll(s) are lost: the database refused them until the stop");
    state_->kept.clear();
  }
  state_->CloseConnection();
  state_->ended = true;
  std::lock_guard<std::mutex> lock(state_->queueMutex);
  state_->finished = true;
  return written;
}

std::unique_ptr<ado::Connection> OpenRunDatabase() {
  ado::Connection::Options options = qxdata::DatabaseOptions();
  options.busy_timeout_ms = static_cast<int>(PollWriter::kBusyWait.count());
  auto connection = std::make_unique<ado::Connection>();
  connection->Open(qxdata::DataSource(), options);
  return connection;
}

}  // namespace engine
