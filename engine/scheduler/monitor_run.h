// MonitorRun: what one start of monitoring shares with the threads it starts: its stop
// signal, its one database writer, the alert sound, the row poster, the probe set, the
// service ports, the records and the rows of disabled profiles. Every thread of the run holds the
// run, so a thread that outlives the stop still finds all it touches; the next start makes a run of
// its own, which such a thread never sees. Members say who may touch them.
#ifndef QX_ENGINE_SCHEDULER_MONITOR_RUN_H_
#define QX_ENGINE_SCHEDULER_MONITOR_RUN_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/monitor_result_row.h"
#include "common/mutex.h"
#include "engine/alert_dispatch.h"
#include "engine/data_proxies.h"
#include "engine/probe_set.h"
#include "engine/probes/poll_shortage.h"
#include "engine/scheduler/poll_writer.h"
#include "engine/scheduler/profile_loader.h"
#include "engine/scheduler/result_rows.h"
#include "engine/stop_signal.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/window/window.h"

namespace engine {

// A worker as the stop sequence sees it.
struct WorkerThread {
  qxsync::Thread thread;        // empty when the thread could not be started
  qx::MonitorResultRow* row;    // its record's row, written by the worker alone
  qx::MonitorResultRow loaded;  // that row as loaded, posted at the stop in its stead
                                // while the worker has not ended
};

// How many of a run's workers are running, so that the stop waits for all of them at
// once. Safe from any thread.
class LiveWorkers {
 public:
  // Before a worker's thread is made.
  void Started();
  // The last act of a worker, or its thread could not be made.
  void Ended();
  // Waits until no worker runs, until none has ended for `idle` (those left are inside a
  // probe), or until `deadline`: true when none runs. Call it once no worker starts any
  // more.
  bool WaitForAll(std::chrono::milliseconds idle, std::chrono::steady_clock::time_point deadline);

 private:
  qx::Mutex mutex_;
  qx::CondVar ended_;
  size_t running_ QX_GUARDED_BY(mutex_) = 0;
};

class MonitorRun {
 public:
  // Sound on when `alertBySound` is non-zero; rows go to `owner`. Builds the run's
  // probe set, whose utility client belongs to the calling thread.
  MonitorRun(int32_t alertBySound, window::HWND owner);
  ~MonitorRun();
  MonitorRun(const MonitorRun&) = delete;
  MonitorRun& operator=(const MonitorRun&) = delete;

  bool IsStopRequested() const { return engine::IsStopRequested(stop); }

  // Set once by the stop, never reset: a late thread of this run keeps seeing it.
  const std::shared_ptr<qxsync::Event> stopEvent;
  const StopSignal stop;
  AlertSound sound;
  ResultPoster poster;
  ExtraRows extraRows;           // locked inside
  CProbeSet probes;              // shared by the workers; each cause of a fault is said once a run
  PollShortageLog shortages;     // the polls the run could not make; locked inside
  DescriptorBudget descriptors;  // what the workers' probes may hold at once
  // Read by the master thread before it starts the workers, then only read.
  ServicePorts servicePorts;
  // Written by the master thread until `loaded` is set, then fixed in size; each record
  // is written by its worker, its row's alarm flag also by AcknowledgeAlarm.
  ProfileRecordArrays records;
  std::atomic<bool> loaded{false};
  // Every row the run writes into the database goes through it; it shows the rows it
  // wrote or keeps through `poster`, and tells the owner through it when the rows cannot
  // be saved and when they are saved again; the stop closes it. Made after, and so ended before,
  // what it shows rows through.
  PollWriter writer;

  // The threads. `workers` grows on the master thread until the stop closes the run; the
  // stop reads it after closing.
  qx::Mutex threadsMutex;
  bool closed QX_GUARDED_BY(threadsMutex) = false;  // no worker starts any more
  std::vector<WorkerThread> workers;
  LiveWorkers live;
  qxsync::Thread master;  // the engine's thread only
};

}  // namespace engine

#endif  // QX_ENGINE_SCHEDULER_MONITOR_RUN_H_
