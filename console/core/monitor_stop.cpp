#include "console/core/monitor_stop.h"

#include <chrono>
#include <string>
#include <thread>

#include "console/core/console_globals.h"
#include "console/core/monitor_page.h"
#include "console/core/window_messages.h"
#include "platform/log/log.h"

namespace console {

namespace {

// The pause between the engine's stop and the message that ends it.
constexpr std::chrono::milliseconds kPauseAfterStop{1000};

}  // namespace

CMonitorStopper::CMonitorStopper(QWidget* view, CProMonitor& page, window::HWND view_handle)
    : QObject(view), page_(page), view_handle_(view_handle), dialog_(view) {}

void CMonitorStopper::OnStopMonitor() {
  State().g_Stopping = 1;
  emit FlagsChanged();
  const window::HWND view = view_handle_;
  Globals().engine.Run(
      [view](CMonitorClient& monitor) {
        const int result = monitor.StopMonitor();
        if (result == 0)
          qxlog::Error(
              "console: the engine stopped, but its latest poll results could not be deleted");
        std::this_thread::sleep_for(kPauseAfterStop);
        window::PostMessage(view, WM_MONITOR_STOPPED, 0, window::Payload());
        return result;
      },
      this, nullptr);
  dialog_.OnInitDialog();
  dialog_.exec();
}

void CMonitorStopper::OnMonitorStopped() {
  // An exit that came while this stop was under way has waited for it and logged it.
  ConsoleState& state = State();
  const bool pending = state.g_Stopping != 0 || state.g_Monitoring != 0;
  state.g_Stopping = 0;
  state.g_Monitoring = 0;
  if (pending) emit FlagsChanged();
  dialog_.CompleteStopProgress();
  page_.OnMonitorStopped();
  if (pending) Globals().system_log.LogSystemEvent("Stop Monitor.");
}

}  // namespace console
