#include "engine/scheduler/monitor_engine.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "common/codes.h"
#include "common/descriptor_limit.h"
#include "engine/probes/temp_folder.h"
#include "engine/scheduler/poll_workers.h"
#include "engine/sql_helper/pool.h"
#include "platform/log/log.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Loads the profiles into the run and starts its workers, unless the run stopped.
void MasterThreadProc(const std::shared_ptr<MonitorRun>& run) {
  {
    // The loader's data objects belong to this thread and end with it.
    ProfileLoader loader;
    loader.LoadMonitorProfiles(run->records, run->extraRows);
    CServiceTypeProxy types;
    run->servicePorts.Read(types);
  }
  run->loaded.store(true);
  StartProfileThreads(run);
}

// Calls `each` for every record's row, in the order the workers start.
template <class Each>
void ForEachRecordRow(ProfileRecordArrays& records, Each each) {
  for (auto& r : records.http) each(r.resultRow);
  for (auto& r : records.sql) each(r.resultRow);
  for (auto& r : records.eventLog) each(r.resultRow);
  for (auto& r : records.service) each(r.resultRow);
  for (auto& r : records.utilization) each(r.resultRow);
}

// The row of the first record numbered `id` of `records`, or null.
template <class Record>
qx::MonitorResultRow* FindRow(std::vector<Record>& records, int32_t id) {
  auto found = std::find_if(records.begin(), records.end(),
                            [id](const Record& r) { return r.profileId == id; });
  return found == records.end() ? nullptr : &found->resultRow;
}

// Lets go of the run's threads: those that ended are joined, the others are left to
// end by themselves. No thread starts in the run afterwards.
void ForgetThreads(MonitorRun& run) {
  std::vector<WorkerThread> workers;
  {
    qx::MutexLock lock(run.threadsMutex);
    run.closed = true;
    workers.swap(run.workers);
  }
  run.master = qxsync::Thread();
}

}  // namespace

CMonitorEngine::CMonitorEngine() = default;

CMonitorEngine::~CMonitorEngine() {
  if (running_) StopMonitoring();
}

int32_t CMonitorEngine::StartMonitoring(int32_t alertBySound) {
  if (running_) StopMonitoring();
  // Every profile polling at once holds a descriptor or more, whichever program hosts
  // the engine.
  qx::RaiseDescriptorLimit();
  try {
    run_ = std::make_shared<MonitorRun>(alertBySound, owner_);
    running_ = true;
    run_->master = qxsync::Thread("monitor master", [run = run_] { MasterThreadProc(run); });
  } catch (const std::exception& error) {
    qxlog::Error(std::string("monitoring not started: ") + error.what());
    if (run_) ForgetThreads(*run_);
    running_ = false;
    return 0;
  }
  run_->master.JoinFor(kLoadWait);
  return 1;
}

int32_t CMonitorEngine::StopMonitoring() {
  std::shared_ptr<MonitorRun> run = run_;
  int32_t answer = 1;
  try {
    if (running_ && run) {
      StopRun(*run);
    } else {
      if (run) run->extraRows.ResetAndPostRows();
      PurgeTempFolder();
    }
  } catch (const std::exception& error) {
    qxlog::Error(std::string("stopping monitoring failed: ") + error.what());
    answer = 0;
  }
  if (run) ForgetThreads(*run);
  running_ = false;
  return answer;
}

void CMonitorEngine::StopRun(MonitorRun& run) {
  const Clock::time_point deadline = Clock::now() + kStopLimit;
  // The wait for one thread: `limit`, and never past the deadline.
  auto wait = [deadline](milliseconds limit) {
    auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    return std::clamp(left, milliseconds(0), limit);
  };

  run.sound.SetOn(0);
  run.stopEvent->Set();
  if (!run.master.JoinFor(wait(kMasterStopWait)))
    qxlog::Warning("the monitor's master thread has not ended; it is left to end by itself");
  run.extraRows.ResetAndPostRows();
  {
    qx::MutexLock lock(run.threadsMutex);
    run.closed = true;  // from here on run.workers stays as it is
  }
  // The workers were told at once, so they are waited for together: a worker that has
  // not ended while none ended for kWorkerStopWait is inside a probe and left behind.
  const bool allEnded = run.live.WaitForAll(kWorkerStopWait, deadline);
  // Once every worker has made its last act no probe writes into the temporary folder:
  // it is emptied (thousands of files at thousands of web profiles) while the threads are
  // joined and the idle helpers ended.
  qxsync::Thread purge;
  bool purging = false;
  if (allEnded) {
    try {
      purge = qxsync::Thread("temporary folder purge", [] { PurgeTempFolder(); });
      purging = true;
    } catch (const std::system_error&) {
      // No thread to be had: emptied below, after the joins.
    }
  }
  std::vector<bool> ended;
  size_t late = 0;
  for (WorkerThread& worker : run.workers) {
    // Once every worker has made its last act, each thread ends at once.
    if (allEnded) worker.thread.Join();
    ended.push_back(allEnded || worker.thread.JoinFor(milliseconds(0)));
    if (!ended.back()) ++late;
  }
  if (late > 0)
    qxlog::Warning(std::to_string(late) +
                   " monitor worker(s) have not ended; they are left to end by themselves");
  // The SQL probes' helpers that wait for the next poll are not kept past the run.
  EndIdleSqlHelpers();
  if (purging)
    purge.Join();
  else
    PurgeTempFolder();
  // Until the load is over the records are the master's; no worker has shown them then.
  if (run.loaded.load()) {
    size_t i = 0;
    ForEachRecordRow(run.records, [&](qx::MonitorResultRow& row) {
      // A worker that has not ended still writes its row: its loaded copy goes instead.
      qx::MonitorResultRow& posted = i < ended.size() && !ended[i] ? run.workers[i].loaded : row;
      ResetRowAtStop(posted);
      run.poster.PostResultRow(posted, true);
      ++i;
    });
  }
  // What the workers queued is written now, and nothing after it (a late worker's rows
  // are refused), so that deleting the latest results holds.
  run.writer.Close(wait(kStopLimit));
  run.shortages.Flush(/*now_too=*/true);
}

void CMonitorEngine::SetOwnerWindow(window::HWND owner) {
  owner_ = owner;
  if (run_) run_->poster.SetOwnerWindow(owner);
}

int32_t CMonitorEngine::AcknowledgeAlarm(int32_t profileId) {
  if (profileId < 1 || !running_ || !run_ || !run_->loaded.load()) return 0;
  ProfileRecordArrays& records = run_->records;
  qx::MonitorResultRow* row = FindRow(records.http, profileId);
  if (row == nullptr) row = FindRow(records.sql, profileId);
  if (row == nullptr) row = FindRow(records.eventLog, profileId);
  if (row == nullptr) row = FindRow(records.service, profileId);
  if (row == nullptr) row = FindRow(records.utilization, profileId);
  if (row == nullptr) return 0;
  row->alarmFlag.store(0);
  return 1;
}

int32_t CMonitorEngine::ClearPollResults() { return results_.ClearPollResults(); }

}  // namespace engine
