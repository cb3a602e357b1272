// CProMonitor: the Monitor page, where monitoring starts and stops and every profile's
// latest result shows live: one grid row per profile with its application type, service
// type, target, status (coloured) and measurements, and an "ACK" button in the rows whose
// alert waits for acknowledgement. A status line under the grid says when results or
// the system log cannot be saved, and when results are saved again. The page object lives
// as long as the view, shown or not; its rows are its own and take the engine's results
// also while it is hidden.
//
// An ACK button stays paired with the profile number that raised it: the number is the
// item data of the row's "Alert" cell, which moves with the row. A button removed
// without a press (a result cleared the flag, the rows were reloaded) acknowledges
// nothing. User-interface thread only.
#ifndef QX_CONSOLE_CORE_MONITOR_PAGE_H_
#define QX_CONSOLE_CORE_MONITOR_PAGE_H_

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "common/monitor_result_row.h"
#include "console/core/grid_ctrl.h"
#include "console/core/log_clients.h"

class QLabel;
class QPushButton;

namespace console {

class CProMonitor : public QWidget {
  Q_OBJECT

 public:
  // Grid columns.
  enum Column {
    kColumnProfile = 0,
    kColumnAppType = 1,
    kColumnServiceType = 2,
    kColumnUrl = 3,
    kColumnStatus = 4,
    kColumnResponseTime = 5,
    kColumnCompletionTime = 6,
    kColumnThroughput = 7,
    kColumnAlert = 8,
  };

  explicit CProMonitor(QWidget* parent = nullptr);
  ~CProMonitor() override;

  // Each time the page joins the sheet: the grid's layout, the rows from the database
  // while idle, the button's text.
  void OnInitDialog();
  // The Start/Stop button, the menu's "Start Monitoring" and the automatic start;
  // nothing while a stop is under way.
  void OnStartStopMonitor();
  // Rebuilds the rows from the profiles of the database.
  void LoadProfiles();
  // One result row of the engine: WM_MONITOR_RESULT, which the view hands on to the page
  // as the message's event (event()). A row with an empty text other than its target is
  // ignored; an empty target shows as "NULL".
  void OnMonitorResult(const qx::MonitorResultRow& row);
  // WM_MONITOR_SAVE, which the view hands on like WM_MONITOR_RESULT: the status line says why
  // results cannot be saved, or that they are saved again.
  void OnSaveState(const qx::ResultSaveState& state);
  // The status line after a system-log entry (`event`) that could not be saved.
  void OnSystemLogFault(const std::string& event);
  // The ACK button of grid row `row` was pressed.
  void OnAlertAcked(int row);
  // A double click on grid row `row`.
  void ShowMonitorDetails(int row);
  // The stop has completed (the view's OnMonitorStopped): the button reads
  // "&Start Monitor" again.
  void OnMonitorStopped();

  static QColor GetStatusColor(std::string_view status);
  // "WEB", "SQL", "WIN" or "NET".
  static std::string GetAppTypeOfService(std::string_view service_type);

  CGridCtrl* grid() const { return grid_; }
  QPushButton* startStopButton() const { return button_; }
  QLabel* saveStateLabel() const { return save_state_; }

 signals:
  // WM_STOP_MONITOR: asks the owner view to stop monitoring (connect it queued).
  void StopMonitorRequested();
  // g_Monitoring was set (the menus' texts and states follow it).
  void MonitoringStarted();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct ProfileEntry {
    std::string name;
    std::string serviceType;
    std::string target;
  };

  void SetupMonitorGrid();
  void RebuildRowIndex();
  // The grid row of a profile name, compared without case; 0 when none.
  int FindRow(const QString& name) const;
  void SetAckProfile(int row, int profile_id);
  void ClearAckProfile(int row);
  void SetButton(const char* text, bool enabled);
  // The status line: the results' state and the last system-log entry lost, in red
  // while either is a fault; hidden while both are empty.
  void ShowSaveState();

  CGridCtrl* grid_;
  QPushButton* button_;
  QLabel* save_state_;
  QFont header_font_;
  std::string results_state_;
  bool results_fault_ = false;
  std::string log_state_;
  std::vector<ProfileEntry> profiles_;
  CPollRsltClient results_;
  QHash<QString, int> rows_;  // case-folded profile name -> grid row
  // Counts the stops asked for: a start's answer that a stop has overtaken leaves the
  // button to the stop.
  int stops_requested_ = 0;
  // From the request of a stop (before the view sets g_Stopping) to its completion.
  bool stop_pending_ = false;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_MONITOR_PAGE_H_
