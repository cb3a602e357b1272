/*
 * Sets up and tears down what a run's threads share, and counts its running workers so that a stop
 * can wait for them together.
 */
#include "engine/scheduler/monitor_run.h"

#include <algorithm>

#include "common/descriptor_limit.h"
#include "data/qxapi.h"
#include "platform/com/unknown.h"

namespace engine {

// Manual reset keeps the event signalled for every thread that waits on it, not just the first.
MonitorRun::MonitorRun(int32_t alertBySound, window::HWND owner)
    : stopEvent(qxsync::CreateEvent("", /*manual_reset=*/true, /*initially_set=*/false)),
      stop(stopEvent),
      poster(stop),
      extraRows(poster),
      probes(stop, WebProbeUse::kPoll),
      descriptors(qx::RaiseDescriptorLimit()),
      writer(
          OpenRunDatabase,
          [this](const qx::MonitorResultRow& row) { poster.PostResultRow(row, false); },
          [this](const std::string& why) { poster.PostSaveState(qxdata::DataSource(), why); }) {
  sound.SetOn(alertBySound);
  poster.SetOwnerWindow(owner);
  // The server's code runs on the run's threads until the last one ends.
  com::ModuleObjectCount().fetch_add(1);
}

// Runs on whichever thread lets go of the run last, possibly a late worker.
MonitorRun::~MonitorRun() { com::ModuleObjectCount().fetch_sub(1); }

void LiveWorkers::Started() {
  qx::MutexLock lock(mutex_);
  ++running_;
}

void LiveWorkers::Ended() {
  {
    qx::MutexLock lock(mutex_);
    --running_;
  }
  ended_.NotifyAll();
}

bool LiveWorkers::WaitForAll(std::chrono::milliseconds idle,
                             std::chrono::steady_clock::time_point deadline) {
  qx::MutexLock lock(mutex_);
  while (running_ > 0) {
    const size_t before = running_;
    // Each ending renews the idle limit: with 1000 ms, workers ending at 900 and 1800 ms are both
    // awaited, unless the deadline comes first.
    const auto until = std::min(std::chrono::steady_clock::now() + idle, deadline);
    while (running_ >= before) {
      // A timeout counts only if no worker ended meanwhile; a wake-up without an ending waits on.
      if (!ended_.WaitUntil(mutex_, until) && running_ >= before) return false;
    }
  }
  return true;
}

}  // namespace engine
