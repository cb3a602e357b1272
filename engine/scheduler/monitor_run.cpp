#include "engine/scheduler/monitor_run.h"

#include "platform/com/unknown.h"

namespace engine {

bool SaveLock::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  free_.wait(lock, [this] { return !held_ || closed_; });
  if (closed_) return false;
  held_ = true;
  return true;
}

void SaveLock::Give() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
  }
  free_.notify_one();
  idle_.notify_all();
}

void SaveLock::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  free_.notify_all();
}

bool SaveLock::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return !held_; });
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
