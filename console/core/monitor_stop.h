// CMonitorStopper: the main view's part in stopping monitoring. OnStopMonitor (the
// Monitor page's WM_STOP_MONITOR) runs the stop on the engine thread: StopMonitor, a
// pause of 1000 ms, then WM_MONITOR_STOPPED posted from that thread to the view's window
// handle, so the rows the engine re-posts while it stops arrive before it; meanwhile the
// stop dialog shows, and the user-interface thread never waits for the engine.
// OnMonitorStopped (WM_MONITOR_STOPPED) ends the stop.
// User-interface thread only; owned by the view.
#ifndef QX_CONSOLE_CORE_MONITOR_STOP_H_
#define QX_CONSOLE_CORE_MONITOR_STOP_H_

#include <QObject>

#include "console/core/stop_dialog.h"
#include "platform/window/window.h"

class QWidget;

namespace console {

class CProMonitor;

class CMonitorStopper : public QObject {
  Q_OBJECT

 public:
  // `view` owns the stop dialog; `page` is the view's Monitor page; `view_handle` the
  // view's window handle, to which WM_MONITOR_STOPPED is posted.
  CMonitorStopper(QWidget* view, CProMonitor& page, window::HWND view_handle);

  // Starts the stop and shows the stop dialog until it completes or is closed.
  void OnStopMonitor();
  // Completes the dialog and turns the page's button back to "&Start Monitor"; when the
  // stop is still pending (no exit has ended it meanwhile), clears the monitoring and
  // stop flags and logs "Stop Monitor.".
  void OnMonitorStopped();

  CStopDlg& dialog() { return dialog_; }

 signals:
  // g_Stopping or g_Monitoring changed (the menus' texts and states follow them).
  void FlagsChanged();

 private:
  CProMonitor& page_;
  window::HWND view_handle_;
  CStopDlg dialog_;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_MONITOR_STOP_H_
