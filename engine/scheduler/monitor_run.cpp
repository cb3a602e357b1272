#include "engine/scheduler/monitor_run.h"

#include "platform/com/unknown.h"

namespace engine {

SaveLock::SaveLock()
    : free_(qxsync::CreateEvent("", /*manual_reset=*/false, /*initially_set=*/true)) {}

bool SaveLock::Take() {
  free_->Wait();
  if (closed_.load()) {
    free_->Set();
    return false;
  }
  return true;
}

void SaveLock::Give() { free_->Set(); }

bool SaveLock::Close(std::chrono::milliseconds timeout) {
  bool taken = free_->Wait(timeout);
  closed_.store(true);
  if (taken) free_->Set();
  return taken;
}

MonitorRun::MonitorRun(int32_t alertBySound, window::HWND owner)
    : stopEvent(qxsync::CreateEvent("", /*manual_reset=*/true, /*initially_set=*/false)),
      stop(stopEvent),
      poster(stop),
      extraRows(poster),
      probes(stop, WebProbeUse::kPoll) {
  sound.SetOn(alertBySound);
  poster.SetOwnerWindow(owner);
  // The server's code runs on the run's threads until the last one ends.
  com::ModuleObjectCount().fetch_add(1);
}

MonitorRun::~MonitorRun() { com::ModuleObjectCount().fetch_sub(1); }

}  // namespace engine
