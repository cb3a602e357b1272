// CMonitorEngine: the polling engine of a Monitor object. StartMonitoring loads every
// profile on a master thread and polls each enabled one on a worker thread of its own;
// StopMonitoring ends them within fixed limits, resets and re-posts every row and
// empties the web probe's temporary folder. Used on the thread that owns the Monitor
// object, one call at a time.
//
// Threads are never killed. A thread that has not ended within its limit is left to end
// by itself: it holds its run (MonitorRun), whose stop stays signalled, so it writes no
// latest results and posts no row any more. Each start makes a new run, so such a
// thread never disturbs the next start. Every engine has its own runs: two Monitor
// objects in one process never stop each other, nor share a lock (their writes meet
// only in the database, which keeps them apart).
#ifndef QX_ENGINE_SCHEDULER_MONITOR_ENGINE_H_
#define QX_ENGINE_SCHEDULER_MONITOR_ENGINE_H_

#include <chrono>
#include <cstdint>
#include <memory>

#include "engine/data_proxies.h"
#include "engine/scheduler/monitor_run.h"
#include "platform/window/window.h"

namespace engine {

class CMonitorEngine {
 public:
  // How long StartMonitoring waits for the load.
  static constexpr std::chrono::milliseconds kLoadWait{1500};
  // How long the stop waits for the master, for each worker, and for all of them.
  static constexpr std::chrono::milliseconds kMasterStopWait{1000};
  static constexpr std::chrono::milliseconds kWorkerStopWait{1000};
  static constexpr std::chrono::milliseconds kStopLimit{10000};

  CMonitorEngine();
  // Stops monitoring that still runs.
  virtual ~CMonitorEngine();
  CMonitorEngine(const CMonitorEngine&) = delete;
  CMonitorEngine& operator=(const CMonitorEngine&) = delete;

  // Raises the process's soft descriptor limit to its hard one (qx::RaiseDescriptorLimit).
  // Starts the master thread, which loads the profiles, posts the rows of disabled
  // profiles and starts the workers, and waits up to kLoadWait for it; a longer load
  // goes on after the return. Alerts sound when `alertBySound` is non-zero. Monitoring
  // that runs already is stopped first. 1; 0 when the master cannot be started (logged).
  int32_t StartMonitoring(int32_t alertBySound);

  // Signals the stop, waits for the master (kMasterStopWait) and then for the workers
  // together, as long as one of them ends within kWorkerStopWait, all within kStopLimit; posts
  // every row of a disabled profile with the status "NULL" and every record's row with its
  // measurements and status "NULL" and alarm flag 0, even while the stop is requested; ends the
  // idle SQL helpers; empties the temporary folder; writes the rows that the workers handed the
  // run's writer and closes it, so that nothing is written after the return (all of it within
  // kStopLimit); says the polls not made and not yet said (PollShortageLog). Idle, it posts the
  // last run's rows of disabled profiles again and empties the folder. 1; 0 when an error ended
  // the sequence early (logged).
  int32_t StopMonitoring();

  // The window that receives result rows from now on; 0 for none.
  void SetOwnerWindow(window::HWND owner);

  // Clears the alarm flag of the first running record numbered `profileId` (records in
  // the order HTTP, SQL, event log, Windows service, utilization): 1 when found, else 0,
  // also while idle or still loading. The profile's next poll with an alert status
  // alerts again.
  int32_t AcknowledgeAlarm(int32_t profileId);

  // Deletes every latest poll result through the engine's own client: 1 when done, 0
  // when the results object cannot be created or refused the delete. A failing delete
  // raises com::Error.
  int32_t ClearPollResults();

 private:
  void StopRun(MonitorRun& run);

  window::HWND owner_ = 0;
  // The running run, or after a stop the last one, whose rows of disabled profiles stay.
  std::shared_ptr<MonitorRun> run_;
  bool running_ = false;
  CPollRsltProxy results_;
};

}  // namespace engine

#endif  // QX_ENGINE_SCHEDULER_MONITOR_ENGINE_H_
