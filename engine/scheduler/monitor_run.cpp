#include "engine/scheduler/monitor_run.h"

#include "platform/com/unknown.h"

namespace engine {

MonitorRun::MonitorRun(int32_t alertBySound, window::HWND owner)
    : stopEvent(qxsync::CreateEvent("", /*manual_reset=*/true, /*initially_set=*/false)),
      stop(stopEvent),
      poster(stop),
      extraRows(poster),
      probes(stop, WebProbeUse::kPoll),
      writer(OpenRunDatabase,
             [this](const qx::MonitorResultRow& row) { poster.PostResultRow(row, false); }) {
  sound.SetOn(alertBySound);
  poster.SetOwnerWindow(owner);
  // The server's code runs on the run's threads until the last one ends.
  com::ModuleObjectCount().fetch_add(1);
}

MonitorRun::~MonitorRun() { com::ModuleObjectCount().fetch_sub(1); }

}  // namespace engine
