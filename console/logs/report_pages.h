// The Report group's report pages: CProChart ("Trend Analysis": a profile's poll log as a
// listing or a summary per hour, day, week or month, written as HTML or CSV or drawn as a
// chart) and CProList ("Performance Log": listings as CSV, and purges of the poll log).
// CReportPage holds what both share: the profile list, the dates, the validation, the
// report runs and their chart rows.
//
// Every run (HTML, CSV and chart) goes on a worker thread with a Report object of its
// own, so the live Monitor grid keeps running during a long report. Until the worker
// posts WM_REPORT_DONE with its result, the page shows the wait cursor, keeps its buttons
// and every input disabled and one caption at "Creating..."; no second run starts while
// one is under way, whatever asks for it. A run's kind and output are fixed when it
// starts, and the done step goes by them. A chart run's rows arrive as WM_REPORT_ROW at
// the page's window handle, which lives as long as the page, shown or not: the page
// stores each row in its chart dialog and releases the generator (QXReportSetEvent), so
// a run goes on while its group is left, and the dialog opens when it is done. When the
// page goes during a run, its handle goes first, the generator's next row finds no
// window and the run ends; the page waits for its worker. User-interface thread only.
#ifndef QX_CONSOLE_LOGS_REPORT_PAGES_H_
#define QX_CONSOLE_LOGS_REPORT_PAGES_H_

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/report.h"
#include "console/core/log_purge.h"
#include "console/core/message_window.h"
#include "console/core/server_clients.h"
#include "console/logs/save_path.h"
#include "console/logs/trend_chart_dlg.h"

namespace console {

class CReportPage : public QWidget {
  Q_OBJECT

 public:
  // What a run makes; a listing covers every poll, a summary its periods.
  enum class ReportKind { kListing, kSummary };
  enum class ReportOutput { kHtml, kCsv, kChart };
  // The payload of WM_REPORT_DONE.
  struct ReportDone {
    ReportKind kind;
    ReportOutput output;
    int result;  // 1 produced, 0 failed
  };

  ~CReportPage() override;

  // The path of a CSV report (the program's seam is a save dialog).
  void SetSavePathSeam(SavePathSeam seam) { save_path_ = std::move(seam); }

  QComboBox* profileList() const { return profiles_; }
  QDateEdit* startDate() const { return start_date_; }
  QDateEdit* endDate() const { return end_date_; }
  CTrendChartDlg& chartDialog() { return chart_; }
  // A run is under way (between its start and its done step).
  bool Running() const { return running_; }
  // The result of the last run.
  int lastResult() const { return last_result_; }
  // The HTML file of a report of the chosen profile: the install folder's
  // Reports/<profile>_list.html or Reports/<profile>_Summary.html, the profile as a safe
  // file name.
  std::string GetReportFileName(ReportKind kind) const;

 signals:
  // A run's done step has ended (tests wait for it).
  void ReportFinished();

 protected:
  explicit CReportPage(QWidget* parent);

  // The profile list: every profile but those of the Windows service and event-log
  // types, sorted; empty when the profiles cannot be read (the client said why).
  void FillProfileList();
  // Both dates today.
  void ResetDates();
  // Reads the profile and the dates; shows why and answers 0 when there is no profile or
  // the end is before the start, else 1. Answers 0 without a word while a run is under
  // way: every command that starts a run or changes the log asks here first.
  int CheckReportInput();
  // The chosen path of a CSV report; empty for Cancel.
  std::string AskCsvPath();
  // Starts a run: `call` runs on the worker with its own client and the page's window
  // handle and answers the result. The caller has set the captions and buttons; every
  // input still enabled is disabled until the done step.
  void StartRun(ReportKind kind, ReportOutput output,
                std::function<int(CReportClient&, window::HWND)> call);
  // The chart dialog made ready for a run's rows.
  void PrepareListingChart(int response, int completion, int throughput);
  // The done step of the listing side that both pages share: the system-log entry and
  // message of the outcome (HTML: the prompt that opens the viewer on `path`; chart: the
  // chart dialog). The captions and buttons are the caller's.
  void ListingDone(ReportOutput output, int result, const std::string& path);
  // Asks whether to view the report `title` just made at `path`; Yes opens the viewer.
  void OfferReportView(const std::string& title, const std::string& path);
  // The page's own done step, after the wait cursor has ended.
  virtual void OnReportDone(const ReportDone& done) = 0;

  bool event(QEvent* event) override;

  // Read by CheckReportInput.
  std::string profile_;
  QDate start_;
  QDate end_;

  QComboBox* profiles_;
  QDateEdit* start_date_;
  QDateEdit* end_date_;

 private:
  void OnReportRow(const qx::ReportChartRow& row);
  void FinishRun(const ReportDone& done);
  // The page's own enabled inputs (buttons, boxes, radios, lists, dates; not those of its
  // dialogs) are disabled for a run and enabled again at its done step.
  void LockInputs();
  void UnlockInputs();

  CTrendChartDlg chart_;
  SavePathSeam save_path_;
  int last_result_ = 0;
  bool running_ = false;
  ReportKind run_kind_ = ReportKind::kListing;
  std::string run_profile_;                // profile_ when the run started
  std::vector<QPointer<QWidget>> locked_;  // the inputs a run disabled
  std::thread worker_;
  // Goes before the worker is joined (see the file comment).
  std::unique_ptr<MessageWindow> window_;
};

// "Trend Analysis".
class CProChart : public CReportPage {
  Q_OBJECT

 public:
  explicit CProChart(QWidget* parent = nullptr);

  // Each time the page joins the sheet (not while a run is under way): the profile
  // list, today's dates, every measure and statistic checked, "Per Sample", "HTML".
  void OnInitDialog();

  void OnMeasureCheck();
  void OnAverageCheck() { OnMeasureCheck(); }
  void OnPerSample();
  void OnGroupBy();
  // "Report": the run of the chosen Group By and Report To.
  void OnReport();
  void OnSummaryHtml();
  void OnSummaryCsv();
  void OnSummaryChart();
  void OnListingHtml();
  void OnListingCsv();
  void OnListingChart();

  enum Measure { kResponse = 0, kCompletion = 1, kThroughput = 2 };
  enum Statistic { kAverage = 0, kMinimum = 1, kMaximum = 2 };
  QCheckBox* measureBox(Measure m) const { return measures_[m]; }
  QCheckBox* statisticBox(Statistic s) const { return statistics_[s]; }
  // 0 "Per Sample", 1 "Hourly", 2 "Daily", 3 "Weekly", 4 "Monthly".
  QButtonGroup* groupBy() const { return group_by_; }
  // 0 "HTML", 1 "Text (CSV)", 2 "Chart".
  QButtonGroup* reportTo() const { return report_to_; }
  QPushButton* reportButton() const { return report_; }
  // Not shown: their captions mark a run's progress.
  QPushButton* htmlButton() const { return html_; }
  QPushButton* chartButton() const { return chart_button_; }
  QPushButton* csvButton() const { return csv_; }

 protected:
  void OnReportDone(const ReportDone& done) override;

 private:
  // Reads the check boxes and radio groups into the flags below.
  void ReadControls();
  void ApplyEnablingRule();
  void BeginSummaryRun(QPushButton* marked);
  std::function<int(CReportClient&, window::HWND)> SummaryCall(ReportOutput output,
                                                               const std::string& path);

  QCheckBox* measures_[3];
  QCheckBox* statistics_[3];
  QButtonGroup* group_by_;
  QButtonGroup* report_to_;
  QPushButton* report_;
  QPushButton* html_;
  QPushButton* chart_button_;
  QPushButton* csv_;

  int show_[3] = {1, 1, 1};  // by Measure
  int stat_[3] = {1, 1, 1};  // by Statistic
  int group_ = 0;
  std::string path_;  // the file of the running report
};

// "Performance Log".
class CProList : public CReportPage {
  Q_OBJECT

 public:
  explicit CProList(QWidget* parent = nullptr);

  // Each time the page joins the sheet (not while a run is under way): the profile list
  // and today's dates.
  void OnInitDialog();

  void OnMeasureCheck();
  void OnListingHtml();
  void OnListingCsv();
  void OnListingChart();
  // "Purge": once confirmed, the poll log of the profile on the days of the range, on a
  // worker with its progress shown (log_purge.h); then a box says how it went. Nothing
  // while a purge is under way.
  void OnPurge();
  bool Purging() const { return purge_run_ != nullptr && purge_run_->Running(); }
  CLogPurgeRun* purgeRun() const { return purge_run_; }

  QPushButton* exportButton() const { return export_; }
  QPushButton* purgeButton() const { return purge_; }
  // Not shown (and disabled until a measure box is clicked, which is never shown).
  QPushButton* htmlButton() const { return html_; }
  QPushButton* chartButton() const { return chart_button_; }

 protected:
  void OnReportDone(const ReportDone& done) override;

 private:
  void BeginRun(QPushButton* marked);

  QCheckBox* measures_[3];
  QPushButton* export_;
  QPushButton* purge_;
  QPushButton* html_;
  QPushButton* chart_button_;
  std::string path_;
  QPointer<CLogPurgeRun> purge_run_;  // the page's purge, until it has gone
};

}  // namespace console

#endif  // QX_CONSOLE_LOGS_REPORT_PAGES_H_
