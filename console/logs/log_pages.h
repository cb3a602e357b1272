// The Report group's log pages: CProAlarmLog ("Alert Log": the alerts sent over a range
// of days, for one profile or for all) and CProSystemLog ("System Log": who did what and
// when). Each shows its log in a data list (no list signals), exports the list as a CSV
// file and purges the log over the range. The lists change only on Refresh, a purge,
// and for the Alert Log a profile change or the page's activation. User-interface thread
// only; each command blocks until it is done.
#ifndef QX_CONSOLE_LOGS_LOG_PAGES_H_
#define QX_CONSOLE_LOGS_LOG_PAGES_H_

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <string>

#include "console/core/data_list_ctrl.h"
#include "console/core/log_clients.h"
#include "console/logs/save_path.h"

namespace console {

// What both log pages share: the dates, the list, the buttons and the CSV export.
class CLogPage : public QWidget {
  Q_OBJECT

 public:
  void SetSavePathSeam(SavePathSeam seam) { save_path_ = std::move(seam); }

  QDateEdit* startDate() const { return start_date_; }
  QDateEdit* endDate() const { return end_date_; }
  CDataListCtrl* list() const { return list_; }
  QPushButton* refreshButton() const { return refresh_; }
  QPushButton* exportButton() const { return export_; }
  QPushButton* purgeButton() const { return purge_; }

  // Writes `header` and then every list row, its columns as CSV fields, each line ending
  // in CR LF; the file appears whole or not at all. False when it cannot be written.
  bool ExportListCsv(const QString& path, const std::string& header) const;

 protected:
  CLogPage(const char* title, QWidget* parent);

  // Asks for the path and exports; the outcome in a box ("Data has been saved at " +
  // path, else `failure`). Cancel does nothing.
  void ExportCsv(const std::string& header, const char* failure);
  // Asks to purge the range; true for Yes.
  bool ConfirmPurge();

  QDateEdit* start_date_;
  QDateEdit* end_date_;
  CDataListCtrl* list_;
  QPushButton* refresh_;
  QPushButton* export_;
  QPushButton* purge_;
  // The row above the list (the Alert Log's profile list goes there).
  QGridLayout* fields_;

 private:
  SavePathSeam save_path_;
};

// "Alert Log".
class CProAlarmLog : public CLogPage {
  Q_OBJECT

 public:
  explicit CProAlarmLog(QWidget* parent = nullptr);

  // Each time the page joins the sheet: "ALL" and every profile name in the order read
  // (nothing when the profiles cannot be read), today's dates, then OnRefresh.
  void OnInitDialog();
  // Each time the page becomes the current one.
  void OnSetActive() { RefreshAlarmLog(); }
  void OnProfileSelChange();
  void OnRefresh();
  // Every day from the start date to the end date, oldest first.
  void RefreshAlarmLog();
  void OnExportCsv();
  void OnPurge();

  QComboBox* profileList() const { return profiles_; }

 private:
  // Reads the profile; false (with a message) when none is chosen.
  bool ReadProfile();
  void FillAlarmLogDay(const QDate& day);

  QComboBox* profiles_;
  // The chosen profiles: the first item ("ALL") is every profile, any other its own.
  LogProfile profile_;
};

// "System Log".
class CProSystemLog : public CLogPage {
  Q_OBJECT

 public:
  explicit CProSystemLog(QWidget* parent = nullptr);

  // Each time the page joins the sheet: today's dates, then RefreshSystemLog.
  void OnInitDialog();
  // The entries from 00:00 of the start day up to, not including, 00:00 after the end
  // day.
  void RefreshSystemLog();
  void OnExportCsv();
  void OnPurge();
};

}  // namespace console

#endif  // QX_CONSOLE_LOGS_LOG_PAGES_H_
