// The Report group's log pages: CProAlarmLog ("Alert Log": the alerts sent over a range
// of days, for one profile or for all) and CProSystemLog ("System Log": who did what and
// when). Each shows its log in a read-only list (no list signals), exports the list as a
// CSV file and purges the log over the range. The lists change only on Refresh, a purge,
// and for the Alert Log a profile change or the page's activation. The Alert Log reads
// and arranges its days on a worker thread, as a day may hold a million alerts, and holds
// its rows in one model (CLogRowList); purges run on a worker too, with their progress
// shown (log_purge.h); the other commands block until they are done. User-interface
// thread only.
#ifndef QX_CONSOLE_LOGS_LOG_PAGES_H_
#define QX_CONSOLE_LOGS_LOG_PAGES_H_

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/core/data_list_ctrl.h"
#include "console/core/log_clients.h"
#include "console/core/log_purge.h"
#include "console/logs/save_path.h"

namespace console {

// Asks whether to purge the selected range of a Report page's log, in a warning box over
// `parent` whose default is No; true for Yes.
bool ConfirmPurge(QWidget* parent);

// A read-only list of text rows (grid lines, full-row selection) whose rows live in one
// model: no item per cell, and appending rows costs what the new rows cost, whatever the
// list holds already.
class CLogRowList : public QTableView {
  Q_OBJECT

 public:
  explicit CLogRowList(QWidget* parent = nullptr);

  // A left-aligned column after the last, at least `width` wide and as wide as its title.
  void AddColumn(const QString& title, int width);
  int rowCount() const;
  int columnCount() const;
  QString text(int row, int column) const;
  void Clear();
  // Appends the rows whose cells `cells` holds row after row, columnCount() to a row.
  void AppendRows(std::vector<QString> cells);
  // Widens every column to show its values and its title whole; never narrows one.
  void GrowColumnsToContents();

 private:
  class Model;
  Model* model_;
};

// What both log pages share: the dates, the buttons and the CSV export of the list.
class CLogPage : public QWidget {
  Q_OBJECT

 public:
  void SetSavePathSeam(SavePathSeam seam) { save_path_ = std::move(seam); }

  QDateEdit* startDate() const { return start_date_; }
  QDateEdit* endDate() const { return end_date_; }
  QPushButton* refreshButton() const { return refresh_; }
  QPushButton* exportButton() const { return export_; }
  QPushButton* purgeButton() const { return purge_; }

  // A purge of this page is under way.
  bool Purging() const { return purge_run_ != nullptr && purge_run_->Running(); }
  CLogPurgeRun* purgeRun() const { return purge_run_; }

  // Writes `header` and then every list row, its columns as CSV fields, each line ending
  // in CR LF; the file appears whole or not at all. False when it cannot be written.
  bool ExportListCsv(const QString& path, const std::string& header) const;

 protected:
  CLogPage(const char* title, QWidget* parent);

  // The page's list, between the fields and the buttons (the derived page's constructor).
  void PlaceList(QTableView* list);

  // Runs `purge` of `what` (RunLogPurge); `then` shows the log anew once it is done.
  void StartPurge(const std::string& what, std::unique_ptr<LogPurge> purge,
                  std::function<void()> then);

  // Asks for the path and exports; the outcome in a box ("Data has been saved at " +
  // path, else `failure`). Cancel does nothing.
  void ExportCsv(const std::string& header, const char* failure);
  QDateEdit* start_date_;
  QDateEdit* end_date_;
  QPushButton* refresh_;
  QPushButton* export_;
  QPushButton* purge_;
  // The row above the list (the Alert Log's profile list goes there).
  QGridLayout* fields_;
  QVBoxLayout* layout_;

 private:
  QTableView* list_view_;
  SavePathSeam save_path_;
  QPointer<CLogPurgeRun> purge_run_;  // the page's purge, until it has gone
};

// "Alert Log".
class CProAlarmLog : public CLogPage {
  Q_OBJECT

 public:
  explicit CProAlarmLog(QWidget* parent = nullptr);
  // Waits for the worker of a read under way (it stops after its current day).
  ~CProAlarmLog() override;

  // Each time the page joins the sheet: "ALL" and every profile name in the order read
  // (nothing when the profiles cannot be read), today's dates, then OnRefresh.
  void OnInitDialog();
  // Each time the page becomes the current one.
  void OnSetActive() { RefreshAlarmLog(); }
  void OnProfileSelChange();
  void OnRefresh();
  // Every day from the start date to the end date, oldest first: the list is emptied and
  // the days are read on a worker; each day's rows join the list as they come, and a day
  // that cannot be read shows the data-access error. A read under way is dropped (its
  // worker ends after its current day). Export is disabled until the last day is listed.
  void RefreshAlarmLog();
  // A read is under way (from RefreshAlarmLog until its last day is listed).
  bool Reading() const { return run_ != nullptr; }
  void OnExportCsv();
  // Once confirmed, purges the profile's alerts (or every profile's) of the range on a
  // worker, with its progress shown; then OnRefresh and a box that says how it went.
  // Nothing while a purge is under way.
  void OnPurge();

  QComboBox* profileList() const { return profiles_; }
  CLogRowList* list() const { return list_; }

 signals:
  // The list holds every day of the last read.
  void AlarmLogRead();

 private:
  // One read: its worker stops between days once it is dropped.
  struct Read;
  // Reads the profile; false (with a message) when none is chosen.
  bool ReadProfile();
  // The worker of `read`: each day's rows, then the end, posted to the page.
  void ReadDays(const std::shared_ptr<Read>& read);
  void OnDayRead(const std::shared_ptr<Read>& read, std::vector<QString> cells, bool failed);
  void OnReadDone(const std::shared_ptr<Read>& read);
  // Drops the read under way, and waits for the workers that have ended.
  void DropRead();

  CLogRowList* list_;
  QComboBox* profiles_;
  // The chosen profiles: the first item ("ALL") is every profile, any other its own.
  LogProfile profile_;
  std::shared_ptr<Read> run_;  // the read under way
  // Every worker not yet waited for, with its read.
  std::vector<std::pair<std::shared_ptr<Read>, std::thread>> workers_;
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
  // As CProAlarmLog::OnPurge, for every entry of the range; then RefreshSystemLog.
  void OnPurge();

  CDataListCtrl* list() const { return list_; }

 private:
  CDataListCtrl* list_;
};

}  // namespace console

#endif  // QX_CONSOLE_LOGS_LOG_PAGES_H_
