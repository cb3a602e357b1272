// The console's private window messages, numbered from WM_USER: one table of every
// number, whoever sends it. Constants only.
//
// Messages that cross threads (from the engine, the report generator or a console
// worker) are posted to a window handle (platform/window) that a MessageWindow owns;
// they arrive as a MessageEvent of the same number on the user-interface thread
// (message_window.h). Messages between user-interface objects are Qt signals instead:
// a direct connection where the message is sent, a queued one where it is posted; the
// number then only names the message.
#ifndef QX_CONSOLE_CORE_WINDOW_MESSAGES_H_
#define QX_CONSOLE_CORE_WINDOW_MESSAGES_H_

#include <cstdint>

#include "common/monitor_result_row.h"
#include "common/report.h"
#include "platform/window/window.h"

namespace console {

using window::WM_USER;

// The tray icon's mouse messages (QSystemTrayIcon::activated here). Signal.
inline constexpr uint32_t WM_TRAY_NOTIFY = WM_USER + 101;
// The data list's selection (sent). Signal; lParam 1 when a row is selected.
inline constexpr uint32_t WM_LIST_SELECT = WM_USER + 102;
// A grid cell button pressed or removed with notification (posted). Signal; the grid row.
inline constexpr uint32_t WM_ALERT_ACK = WM_USER + 104;
// The alert selection handed to the alert-method pages (posted). Signal.
inline constexpr uint32_t WM_ALERT_SELECT = WM_USER + 105;
// An alert-method page became active (posted). Signal.
inline constexpr uint32_t WM_ALERT_PAGE_ACTIVE = WM_USER + 106;
// The stop worker's StopMonitor returned (posted across threads). Payload: none.
inline constexpr uint32_t WM_MONITOR_STOPPED = WM_USER + 107;
// The Monitor page asks the view to stop monitoring (posted). Signal.
inline constexpr uint32_t WM_STOP_MONITOR = WM_USER + 108;
// The data list's delete, new and modify (sent). Signals.
inline constexpr uint32_t WM_LIST_DELETE = WM_USER + 109;
inline constexpr uint32_t WM_LIST_NEW = WM_USER + 110;
inline constexpr uint32_t WM_LIST_MODIFY = WM_USER + 111;
// The test-mail worker is done (posted across threads, with its result as the payload,
// an int32_t: a blocking send across threads could deadlock at exit).
inline constexpr uint32_t WM_TEST_MAIL_DONE = WM_USER + 150;
// A result row of the engine (posted across threads). Payload: qx::MonitorResultRow.
using qx::WM_MONITOR_RESULT;
// The engine's results cannot be saved, or are saved again (posted across threads).
// Payload: qx::ResultSaveState.
using qx::WM_MONITOR_SAVE;
// A profile dialog's test worker is done (posted across threads). Payload: the
// dialog's own result type.
inline constexpr uint32_t WM_TEST_RESULT = WM_USER + 201;
// The view's page area is laid out (posted). Signal; width and bottom edge.
inline constexpr uint32_t WM_SHEET_SIZE = WM_USER + 302;
// A chart row of the report generator (posted across threads). Payload:
// qx::ReportChartRow.
using qx::WM_REPORT_ROW;
// The report worker is done (posted across threads).
inline constexpr uint32_t WM_REPORT_DONE = WM_USER + 601;
// The host's service list could not be fetched (posted). Signal.
inline constexpr uint32_t WM_SERVICE_CHECK_FAILED = WM_USER + 1200;

}  // namespace console

#endif  // QX_CONSOLE_CORE_WINDOW_MESSAGES_H_
