/*
 * Runs the performance reports of two pages, CProChart (listings and grouped summaries) and
 * CProList (listings and the purge of the poll log), on the common base CReportPage. A button
 * handler copies the inputs into members, marks the buttons and hands StartRun a call that a
 * worker thread makes with a report client of its own. The worker reaches the page by posted
 * messages: chart rows while it runs and one final result, which event() passes to OnReportRow and
 * FinishRun on the user-interface thread. FinishRun joins the worker and unlocks the inputs before
 * the page's OnReportDone shows the outcome. running_ admits one run at a time per page.
 */
#include "console/logs/report_pages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <utility>

#include "common/codes.h"
#include "common/safe_file_name.h"
#include "console/core/console_globals.h"
#include "console/core/data_util.h"
#include "console/core/dialog_launcher.h"
#include "console/core/message_box.h"
#include "console/core/window_messages.h"
#include "console/logs/log_dates.h"
#include "console/logs/log_pages.h"

namespace console {
namespace {

// Caption of the button that stands for the run under way; OnReportDone puts the usual caption
// back.
constexpr char kCreating[] = "Creating...";
// Serves both as the text of the warning box and, for a listing, as the system log entry.
constexpr char kReportFailed[] = "Report create failed";
// The order is that of measures_: index 0, 1 and 2 go to the generator as its r, c and t
// arguments, so the labels and those arguments must change together.
const char* const kMeasureLabels[3] = {"Response Time", "Completion Time", "Throughput"};
// The chart's axis unit of Group By 1-4.
const char* const kAxisUnits[4] = {"Hour", "Day", "Week", "Month"};

}  // namespace

// Creates the profile list and the date fields without placing them; each derived constructor puts
// them into its own layout. window_ takes the worker's messages for this page.
CReportPage::CReportPage(QWidget* parent)
    : QWidget(parent),
      profiles_(new QComboBox(this)),
      start_date_(MakeDateEdit(this)),
      end_date_(MakeDateEdit(this)),
      chart_(this),
      save_path_(SaveFileDialog(QStringLiteral("CSV File(*.csv)"))),
      window_(std::make_unique<MessageWindow>(this)) {
  profiles_->setMinimumWidth(220);
}

CReportPage::~CReportPage() {
  // Without the handle the generator's wait for its next row ends, and so does the run.
  window_.reset();
  // A std::thread destroyed while still joinable ends the program, so the worker is waited for
  // even when its result will not be shown.
  if (worker_.joinable()) worker_.join();
  // running_ is still set when FinishRun has not come for the run. The override cursor is
  // application-wide and stacked, so it would outlive the page if it were not taken off here.
  if (running_) QApplication::restoreOverrideCursor();
}

// The path depends only on the profile and the kind, not on dates or measures, so a later report
// of the same kind gets the same path. No separator is added after g_InstallFolder, which
// therefore has to end in one.
std::string CReportPage::GetReportFileName(ReportKind kind) const {
  return State().g_InstallFolder + "Reports/" + qx::SafeFolderName(profile_) +
         (kind == ReportKind::kListing ? "_list.html" : "_Summary.html");
}

// Rebuilds the list from the profiles read now. When they cannot be read the list stays empty, and
// CheckReportInput then asks for a profile. Windows service and event log profiles are left out.
void CReportPage::FillProfileList() {
  profiles_->clear();
  qx::RecordsetPtr profiles = Globals().service.ReadProfiles("ALL");
  if (!profiles) return;
  QStringList names;
  try {
    for (profiles->MoveFirst(); !profiles->IsEof(); profiles->MoveNext()) {
      const std::string type = GetFieldByPath(profiles, "rsPort.STSERV", false);
      if (type == qx::kServiceWindowsService || type == qx::kServiceEventLog) continue;
      names << QString::fromStdString(GetFieldByPath(profiles, "SVNAME", false));
    }
  } catch (const com::Error&) {
    // A recordset that cannot be walked ends the list there.
  }
  // Sorted only after the walk, so names gathered before a failed read are sorted and listed too.
  // Adding to the emptied box makes the first name the current one.
  names.sort(Qt::CaseInsensitive);
  profiles_->addItems(names);
}

void CReportPage::ResetDates() {
  start_date_->setDate(QDate::currentDate());
  end_date_->setDate(QDate::currentDate());
}

// Copies the profile and dates into profile_, start_ and end_ and returns 1 when a run or purge
// may use them, else 0, after a message unless a run is the reason. Handlers call it before
// GetReportFileName, PrepareListingChart or a generator call, which all work from these copies.
// The running_ test comes first so that a refused click leaves the copies as they were.
int CReportPage::CheckReportInput() {
  if (running_) return 0;  // one run at a time: the worker is busy
  profile_ = profiles_->currentText().toStdString();
  start_ = start_date_->date();
  end_ = end_date_->date();
  if (profile_.empty()) {
    ShowBox(this, "Please select profile.", QMessageBox::Warning);
    profiles_->setFocus();
    return 0;
  }
  // Equal dates pass: a range from the 5th to the 5th is a report of one day.
  if (end_ < start_) {
    ShowBox(this, "Start Date must less than End Date.", QMessageBox::Warning);
    return 0;
  }
  return 1;
}

// An empty result means that no path was chosen, and the callers then return without starting
// anything.
std::string CReportPage::AskCsvPath() { return save_path_(this).toStdString(); }

// Locks the page and starts `call` on the worker. The caller must have passed CheckReportInput:
// assigning to worker_ while it still holds a joinable thread would end the program, and that
// cannot happen because running_ is cleared only after FinishRun has joined it. `call` must carry
// its arguments by value, as it runs beside the page.
void CReportPage::StartRun(ReportKind kind, ReportOutput output,
                           std::function<int(CReportClient&, window::HWND)> call) {
  running_ = true;
  run_kind_ = kind;
  run_profile_ = profile_;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  LockInputs();
  // The worker gets a copy of the handle rather than the page, so it never reads window_, which
  // the destructor resets on the other thread.
  const window::HWND handle = window_->handle();
  worker_ = std::thread([handle, kind, output, call = std::move(call)] {
    // 0 is the failure value that ListingDone and OnReportDone test for; any other result counts
    // as success.
    int result = 0;
    {
      CReportClient report;  // released on this thread
      result = call(report, handle);
    }
    // Posted once the inner block has closed, so the client is already gone when the page learns
    // of the end. It is the thread's last act, which keeps the join in FinishRun short.
    window::PostMessage(handle, WM_REPORT_DONE, 0,
                        window::Payload::Of(ReportDone{kind, output, result}));
  });
}

// Clears and labels the chart for a listing. It has to come before StartRun, because OnReportRow
// appends rows while the run goes on and a later reset would lose them.
void CReportPage::PrepareListingChart(int response, int completion, int throughput) {
  chart_.ResetChartData();
  chart_.SetInstallFolder(State().g_InstallFolder);
  chart_.SetProfile(profile_, 1, response, completion, throughput);
  chart_.SetListingSeriesLabels(response, completion, throughput);
}

void CReportPage::OfferReportView(const std::string& title, const std::string& path) {
  if (ShowBox(this, title + " \n" + path + "\n has been created\nView this report?",
              QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
    RunReportViewDialog(path, this);
}

// Shows and logs the outcome of a listing for both pages. `path` matters only to the HTML case.
// The boxes and the chart dialog block here, so the caller restores its captions only after they
// are closed.
void CReportPage::ListingDone(ReportOutput output, int result, const std::string& path) {
  CSystemLogClient& log = Globals().system_log;
  if (result == 0) {
    log.LogSystemEvent(kReportFailed);
    ShowBox(this, kReportFailed, QMessageBox::Warning);
    return;
  }
  switch (output) {
    case ReportOutput::kHtml:
      // run_profile_ is the name stored by StartRun, so the entry names the profile of the run
      // whatever the profile list shows now.
      log.LogSystemEvent("Create HTML Report. Service:" + run_profile_);
      OfferReportView("Performance Log Report", path);
      break;
    case ReportOutput::kCsv:
      log.LogSystemEvent("Export CSV Report. Service:" + run_profile_);
      ShowBox(this, "Export Performance Log successful!", QMessageBox::Information);
      break;
    case ReportOutput::kChart:
      log.LogSystemEvent("Create Chart Report. Service:" + run_profile_);
      chart_.exec();
      break;
  }
}

// Takes the worker's two messages on the user-interface thread, where the handlers may touch
// widgets and the chart; everything else goes on to QWidget.
bool CReportPage::event(QEvent* event) {
  if (auto* message = MessageEvent::Of(event, WM_REPORT_ROW)) {
    if (const auto* row = message->payload<qx::ReportChartRow>()) OnReportRow(*row);
    return true;
  }
  if (auto* message = MessageEvent::Of(event, WM_REPORT_DONE)) {
    if (const auto* done = message->payload<ReportDone>()) FinishRun(*done);
    return true;
  }
  return QWidget::event(event);
}

// Disables the page's buttons, lists and date fields for the run and remembers them in locked_.
// Controls that are already off are not remembered, so UnlockInputs does not turn them on: under
// Per Sample, for example, the three statistics boxes stay disabled after the run.
void CReportPage::LockInputs() {
  for (QWidget* input : findChildren<QWidget*>()) {
    const bool is_input = qobject_cast<QAbstractButton*>(input) != nullptr ||
                          qobject_cast<QComboBox*>(input) != nullptr ||
                          qobject_cast<QDateEdit*>(input) != nullptr;
    // A child may live in a window of its own, such as a dialog whose parent is the page; its
    // controls are left alone. isEnabledTo(this) looks at the state within the page, so a page
    // disabled from outside does not make every control look disabled.
    if (!is_input || input->window() != window() || !input->isEnabledTo(this)) continue;
    input->setEnabled(false);
    locked_.emplace_back(input);
  }
}

void CReportPage::UnlockInputs() {
  // locked_ holds QPointers, which turn null when a widget is deleted during the run.
  for (const QPointer<QWidget>& input : locked_)
    if (input) input->setEnabled(true);
  locked_.clear();
}

// Adds one posted row to the chart, if it belongs to the present run. A row that comes when no run
// is under way, or has too few texts for its kind, is dropped.
void CReportPage::OnReportRow(const qx::ReportChartRow& row) {
  if (running_) {
    // The counts guard what the chart is given: a listing row with 3 texts or a summary row with 9
    // is skipped.
    if (run_kind_ == ReportKind::kListing && row.texts.size() >= 4) {
      chart_.AddListingRow(row);
    } else if (run_kind_ == ReportKind::kSummary && row.texts.size() >= 10) {
      chart_.AddSummaryRowResponse(row);
      chart_.AddSummaryRowCompletion(row);
      chart_.AddSummaryRowThroughput(row);
    }
  }
  // Every row is released, stored or not: the generator waits for it.
  Globals().report.QXReportSetEvent();
}

// Ends a run in a fixed order. The worker is joined before running_ is cleared, so that the next
// StartRun finds worker_ free. The cursor and inputs come back before OnReportDone, whose boxes
// and dialogs would otherwise open under the wait cursor. ReportFinished follows once those are
// closed.
void CReportPage::FinishRun(const ReportDone& done) {
  if (worker_.joinable()) worker_.join();  // it has posted its last message
  running_ = false;
  last_result_ = done.result;
  QApplication::restoreOverrideCursor();
  UnlockInputs();
  OnReportDone(done);
  emit ReportFinished();
}

// --- CProChart ---------------------------------------------------------------------------

CProChart::CProChart(QWidget* parent)
    : CReportPage(parent),
      group_by_(new QButtonGroup(this)),
      report_to_(new QButtonGroup(this)),
      report_(new QPushButton(QStringLiteral("Report"), this)),
      html_(new QPushButton(QStringLiteral("HTML Report"), this)),
      chart_button_(new QPushButton(QStringLiteral("Chart Report"), this)),
      csv_(new QPushButton(QStringLiteral("CSV"), this)) {
  setWindowTitle(QStringLiteral("Trend Analysis"));
  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(QStringLiteral("Profile:"), this), 0, 0);
  fields->addWidget(profiles_, 0, 1, 1, 3);
  fields->addWidget(new QLabel(QStringLiteral("Start Date:"), this), 1, 0);
  fields->addWidget(start_date_, 1, 1);
  fields->addWidget(new QLabel(QStringLiteral("End Date:"), this), 1, 2);
  fields->addWidget(end_date_, 1, 3);
  fields->setColumnStretch(4, 1);

  auto* trend = new QGroupBox(QStringLiteral("Trend Analysis"), this);
  auto* trend_layout = new QGridLayout(trend);
  const char* const stat_labels[3] = {"Average", "Min.", "Max."};
  for (int i = 0; i < 3; ++i) {
    measures_[i] = new QCheckBox(QString::fromLatin1(kMeasureLabels[i]), trend);
    statistics_[i] = new QCheckBox(QString::fromLatin1(stat_labels[i]), trend);
    trend_layout->addWidget(measures_[i], i, 0);
    trend_layout->addWidget(statistics_[i], i, 1);
    // clicked is emitted for the user's clicks but not for setChecked, so code that sets boxes
    // itself, as OnInitDialog does, has to apply the enabling rule too.
    connect(measures_[i], &QCheckBox::clicked, this, &CProChart::OnMeasureCheck);
  }
  connect(statistics_[kAverage], &QCheckBox::clicked, this, &CProChart::OnAverageCheck);
  connect(statistics_[kMinimum], &QCheckBox::clicked, this, &CProChart::OnMeasureCheck);
  connect(statistics_[kMaximum], &QCheckBox::clicked, this, &CProChart::OnMeasureCheck);

  auto* group_box = new QGroupBox(QStringLiteral("Group By"), this);
  auto* group_layout = new QVBoxLayout(group_box);
  const char* const groups[5] = {"Per Sample", "Hourly", "Daily", "Weekly", "Monthly"};
  for (int i = 0; i < 5; ++i) {
    auto* radio = new QRadioButton(QString::fromLatin1(groups[i]), group_box);
    // The id becomes group_: 0 is Per Sample, which makes a listing, and 1 to 4 are the periods of
    // a summary, in the order of kAxisUnits.
    group_by_->addButton(radio, i);
    group_layout->addWidget(radio);
    connect(radio, &QRadioButton::clicked, this,
            i == 0 ? &CProChart::OnPerSample : &CProChart::OnGroupBy);
  }
  auto* output_box = new QGroupBox(QStringLiteral("Report To"), this);
  auto* output_layout = new QVBoxLayout(output_box);
  const char* const outputs[3] = {"HTML", "Text (CSV)", "Chart"};
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(QString::fromLatin1(outputs[i]), output_box);
    // OnReport chooses by these ids: 0 for HTML, 1 for CSV, 2 for the chart.
    report_to_->addButton(radio, i);
    output_layout->addWidget(radio);
  }
  output_layout->addStretch();

  auto* boxes = new QHBoxLayout;
  boxes->addWidget(trend);
  boxes->addWidget(group_box);
  boxes->addWidget(output_box);
  boxes->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(report_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(boxes);
  layout->addLayout(buttons);
  layout->addStretch();
  // These three are in no layout and stay hidden; report_ leads to the same handlers. They still
  // carry captions and enabled states, which the run steps set along with report_.
  for (QPushButton* hidden : {html_, chart_button_, csv_}) hidden->hide();

  connect(report_, &QPushButton::clicked, this, &CProChart::OnReport);
  connect(html_, &QPushButton::clicked, this, &CProChart::OnSummaryHtml);
  connect(chart_button_, &QPushButton::clicked, this, &CProChart::OnSummaryChart);
  connect(csv_, &QPushButton::clicked, this, &CProChart::OnSummaryCsv);
}

void CProChart::OnInitDialog() {
  if (Running()) return;  // the run's captions and buttons stay until its done step
  FillProfileList();
  ResetDates();
  for (int i = 0; i < 3; ++i) {
    show_[i] = stat_[i] = 1;
    measures_[i]->setChecked(true);
    statistics_[i]->setChecked(true);
    // Per Sample is the starting choice, and there all statistics are on and cannot be changed, as
    // in OnPerSample.
    statistics_[i]->setEnabled(false);
  }
  // Set by hand, as checking the radio button below does not call its clicked handler.
  group_ = 0;
  group_by_->button(0)->setChecked(true);
  report_to_->button(0)->setChecked(true);
  ApplyEnablingRule();
}

// Copies the boxes into show_ and stat_ as 0 or 1, the form the generator calls take, and the
// chosen group id into group_.
void CProChart::ReadControls() {
  for (int i = 0; i < 3; ++i) {
    show_[i] = measures_[i]->isChecked() ? 1 : 0;
    stat_[i] = statistics_[i]->isChecked() ? 1 : 0;
  }
  group_ = group_by_->checkedId();
}

// A report needs at least one measure and one statistic. Completion Time with Max. alone is
// enough; with all three measures off every report button is disabled, whatever the statistics. It
// reads the copies, so ReadControls must have run before.
void CProChart::ApplyEnablingRule() {
  const bool possible = (show_[0] || show_[1] || show_[2]) && (stat_[0] || stat_[1] || stat_[2]);
  for (QPushButton* button : {html_, chart_button_, csv_, report_}) button->setEnabled(possible);
}

void CProChart::OnMeasureCheck() {
  if (Running()) return;  // the inputs stay as the run left them
  ReadControls();
  ApplyEnablingRule();
}

// A listing has no choice of statistics, so all three are ticked and fixed. The user's earlier
// ticks are not kept.
void CProChart::OnPerSample() {
  if (Running()) return;  // the inputs stay as the run left them
  ReadControls();
  for (int i = 0; i < 3; ++i) {
    stat_[i] = 1;
    statistics_[i]->setChecked(true);
    statistics_[i]->setEnabled(false);
  }
  ApplyEnablingRule();
}

// Only makes the statistics changeable again. After Per Sample they are all still ticked, while a
// move from Hourly to Daily keeps the user's choice.
void CProChart::OnGroupBy() {
  if (Running()) return;  // the inputs stay as the run left them
  ReadControls();
  for (QCheckBox* box : statistics_) box->setEnabled(true);
  ApplyEnablingRule();
}

// Turns the two radio groups into one of six handlers. The input is checked here first, so a wrong
// input gives its message once and no handler is entered; the handlers read and check again for
// themselves.
void CProChart::OnReport() {
  ReadControls();
  if (!CheckReportInput()) return;
  const int output = report_to_->checkedId();
  if (group_ == 0) {
    if (output == 0) OnListingHtml();
    if (output == 1) OnListingCsv();
    if (output == 2) OnListingChart();
  } else {
    if (output == 0) OnSummaryHtml();
    if (output == 1) OnSummaryCsv();
    if (output == 2) OnSummaryChart();
  }
}

// Builds the worker's call for a summary. Everything it needs is captured by value, including the
// string behind `path`, and no member is used inside, so later changes on the page cannot reach a
// run under way.
std::function<int(CReportClient&, window::HWND)> CProChart::SummaryCall(ReportOutput output,
                                                                        const std::string& path) {
  const int r = show_[kResponse], c = show_[kCompletion], t = show_[kThroughput];
  const int av = stat_[kAverage], mi = stat_[kMinimum], ma = stat_[kMaximum];
  // The generator counts periods from 0: Weekly has button id 3 and goes out as 2.
  const int group = group_ - 1;
  return [=, name = profile_, start = DateText(start_), end = DateText(end_)](CReportClient& report,
                                                                              window::HWND window) {
    switch (output) {
      case ReportOutput::kHtml:
        return report.QXGenSummaryReport(path, name, r, c, t, av, mi, ma, group, start, end);
      case ReportOutput::kCsv:
        return report.QXGenSummaryCSV(path, name, r, c, t, av, mi, ma, group, start, end);
      case ReportOutput::kChart:
        break;
    }
    // Reached for the chart only, which writes no file: it takes the window to send its rows to in
    // place of a path.
    return report.QXGenSummaryChart(name, r, c, t, av, mi, ma, group, start, end, window);
  };
}

// Must run before StartRun. The buttons it disables are then passed over by LockInputs, so they
// stay off until OnReportDone enables them, after the result boxes are closed.
void CProChart::BeginSummaryRun(QPushButton* marked) {
  marked->setText(QString::fromLatin1(kCreating));
  for (QPushButton* button : {csv_, html_, chart_button_, report_}) button->setEnabled(false);
}

void CProChart::OnSummaryHtml() {
  ReadControls();
  if (!CheckReportInput()) return;
  // Kept in path_ as well as in the call, because OnReportDone offers to view this file.
  path_ = GetReportFileName(ReportKind::kSummary);
  BeginSummaryRun(html_);
  StartRun(ReportKind::kSummary, ReportOutput::kHtml, SummaryCall(ReportOutput::kHtml, path_));
}

void CProChart::OnSummaryCsv() {
  ReadControls();
  if (!CheckReportInput()) return;
  // Asked before anything on the page changes, so a cancelled dialog leaves captions, buttons and
  // the previous path_ as they were.
  std::string path = AskCsvPath();
  if (path.empty()) return;
  path_ = std::move(path);
  BeginSummaryRun(csv_);
  StartRun(ReportKind::kSummary, ReportOutput::kCsv, SummaryCall(ReportOutput::kCsv, path_));
}

void CProChart::OnSummaryChart() {
  ReadControls();
  if (!CheckReportInput()) return;
  CTrendChartDlg& chart = chartDialog();
  chart.ResetChartData();
  chart.SetInstallFolder(State().g_InstallFolder);
  chart.SetProfile(profile_, 0, show_[kResponse], show_[kCompletion], show_[kThroughput]);
  // Group 3 gives kAxisUnits[2], "Week"; a group outside 1 to 4 gives an empty unit instead of
  // reading past the array.
  chart.SetAxisUnit(group_ >= 1 && group_ <= 4 ? QString::fromLatin1(kAxisUnits[group_ - 1])
                                               : QString());
  // The order here is minimum, average, maximum, whereas SummaryCall passes average, minimum,
  // maximum. All are ints, so the compiler would not notice a swap.
  chart.SetSummarySeriesLabels(stat_[kMinimum], stat_[kAverage], stat_[kMaximum]);
  BeginSummaryRun(chart_button_);
  StartRun(ReportKind::kSummary, ReportOutput::kChart, SummaryCall(ReportOutput::kChart, {}));
}

void CProChart::OnListingHtml() {
  ReadControls();
  if (!CheckReportInput()) return;
  path_ = GetReportFileName(ReportKind::kListing);
  // Disabled ahead of StartRun, so the button is not in locked_ and stays off until OnReportDone;
  // the other inputs are left to LockInputs.
  report_->setEnabled(false);
  StartRun(ReportKind::kListing, ReportOutput::kHtml,
           [path = path_, name = profile_, r = show_[0], c = show_[1], t = show_[2],
            start = DateText(start_), end = DateText(end_)](CReportClient& report, window::HWND) {
             return report.QXGenListingReport(path, name, r, c, t, start, end);
           });
}

void CProChart::OnListingCsv() {
  ReadControls();
  if (!CheckReportInput()) return;
  std::string path = AskCsvPath();
  if (path.empty()) return;
  path_ = std::move(path);
  csv_->setText(QString::fromLatin1(kCreating));
  report_->setEnabled(false);
  StartRun(ReportKind::kListing, ReportOutput::kCsv,
           [path = path_, name = profile_, r = show_[0], c = show_[1], t = show_[2],
            start = DateText(start_), end = DateText(end_)](CReportClient& report, window::HWND) {
             return report.QXGenListingCSV(path, name, r, c, t, start, end);
           });
}

void CProChart::OnListingChart() {
  ReadControls();
  if (!CheckReportInput()) return;
  // Uses the profile just stored by CheckReportInput, and the same three flags as the call below,
  // so the series labels match the rows that arrive.
  PrepareListingChart(show_[0], show_[1], show_[2]);
  chart_button_->setText(QString::fromLatin1(kCreating));
  report_->setEnabled(false);
  StartRun(ReportKind::kListing, ReportOutput::kChart,
           [name = profile_, r = show_[0], c = show_[1], t = show_[2], start = DateText(start_),
            end = DateText(end_)](CReportClient& report, window::HWND window) {
             return report.QXGenListingChart(name, r, c, t, start, end, window);
           });
}

// Reports the outcome first and resets the buttons last. Since the boxes and the chart dialog
// block, "Creating..." stays on the marked button until the user has closed them.
void CProChart::OnReportDone(const ReportDone& done) {
  if (done.kind == ReportKind::kListing) {
    ListingDone(done.output, done.result, path_);
  } else if (done.result == 0) {
    ShowBox(this, kReportFailed, QMessageBox::Warning);
  } else {
    CSystemLogClient& log = Globals().system_log;
    switch (done.output) {
      case ReportOutput::kHtml:
        log.LogSystemEvent("Create HTML Report.");
        OfferReportView("Trend Summary Report", path_);
        break;
      case ReportOutput::kCsv:
        log.LogSystemEvent("Export CSV Report");
        ShowBox(this, "Export Trend Analysis successful!", QMessageBox::Information);
        break;
      case ReportOutput::kChart:
        log.LogSystemEvent("Create Chart Report.");
        chartDialog().exec();
        break;
    }
  }
  chart_button_->setText(QStringLiteral("Chart Report"));
  html_->setText(QStringLiteral("HTML Report"));
  csv_->setText(QStringLiteral("Export CSV"));
  report_->setText(QStringLiteral("Report"));
  // UnlockInputs has not enabled the buttons that were switched off before StartRun, so this has
  // to.
  for (QPushButton* button : {chart_button_, html_, csv_, report_}) button->setEnabled(true);
}

// --- CProList ----------------------------------------------------------------------------

CProList::CProList(QWidget* parent)
    : CReportPage(parent),
      export_(new QPushButton(QStringLiteral("Export"), this)),
      purge_(new QPushButton(QStringLiteral("Purge"), this)),
      html_(new QPushButton(QStringLiteral("HTML Report"), this)),
      chart_button_(new QPushButton(QStringLiteral("Chart Report"), this)) {
  setWindowTitle(QStringLiteral("Performance Log"));
  auto* box = new QGroupBox(QStringLiteral("Performance Log"), this);
  auto* fields = new QGridLayout(box);
  fields->addWidget(new QLabel(QStringLiteral("Profile:"), box), 0, 0);
  fields->addWidget(profiles_, 0, 1, 1, 3);
  fields->addWidget(new QLabel(QStringLiteral("Start Date:"), box), 1, 0);
  fields->addWidget(start_date_, 1, 1);
  fields->addWidget(new QLabel(QStringLiteral("End Date:"), box), 1, 2);
  fields->addWidget(end_date_, 1, 3);
  fields->setColumnStretch(4, 1);
  for (int i = 0; i < 3; ++i) {
    measures_[i] = new QCheckBox(QString::fromLatin1(kMeasureLabels[i]), this);
    measures_[i]->setChecked(true);
    // The measure boxes are never placed or shown and start ticked, so a listing from this page
    // covers all three measures unless code changes them.
    measures_[i]->hide();
    connect(measures_[i], &QCheckBox::clicked, this, &CProList::OnMeasureCheck);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(export_);
  buttons->addWidget(purge_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box);
  layout->addLayout(buttons);
  layout->addStretch();
  for (QPushButton* hidden : {html_, chart_button_}) {
    hidden->hide();
    hidden->setEnabled(false);
  }
  connect(export_, &QPushButton::clicked, this, &CProList::OnListingCsv);
  connect(purge_, &QPushButton::clicked, this, &CProList::OnPurge);
  connect(html_, &QPushButton::clicked, this, &CProList::OnListingHtml);
  connect(chart_button_, &QPushButton::clicked, this, &CProList::OnListingChart);
}

void CProList::OnInitDialog() {
  if (Running()) return;  // the run's captions and buttons stay until its done step
  FillProfileList();
  ResetDates();
  for (QCheckBox* box : measures_) box->setChecked(true);
}

// Purging takes no measures, so purge_ is not tied to them.
void CProList::OnMeasureCheck() {
  const bool any =
      measures_[0]->isChecked() || measures_[1]->isChecked() || measures_[2]->isChecked();
  for (QPushButton* button : {html_, chart_button_, export_}) button->setEnabled(any);
}

// As BeginSummaryRun, to be called before StartRun. purge_ is not among these buttons: LockInputs
// disables it and UnlockInputs brings it back.
void CProList::BeginRun(QPushButton* marked) {
  marked->setText(QString::fromLatin1(kCreating));
  for (QPushButton* button : {export_, html_, chart_button_}) button->setEnabled(false);
}

void CProList::OnListingHtml() {
  if (!CheckReportInput()) return;
  path_ = GetReportFileName(ReportKind::kListing);
  BeginRun(html_);
  StartRun(ReportKind::kListing, ReportOutput::kHtml,
           [path = path_, name = profile_, r = int{measures_[0]->isChecked()},
            c = int{measures_[1]->isChecked()}, t = int{measures_[2]->isChecked()},
            start = DateText(start_), end = DateText(end_)](CReportClient& report, window::HWND) {
             return report.QXGenListingReport(path, name, r, c, t, start, end);
           });
}

void CProList::OnListingCsv() {
  if (!CheckReportInput()) return;
  // The path is asked for only after the input has passed, and BeginRun waits for a real path, so
  // a cancel needs nothing undone.
  std::string path = AskCsvPath();
  if (path.empty()) return;
  path_ = std::move(path);
  BeginRun(export_);
  StartRun(ReportKind::kListing, ReportOutput::kCsv,
           [path = path_, name = profile_, r = int{measures_[0]->isChecked()},
            c = int{measures_[1]->isChecked()}, t = int{measures_[2]->isChecked()},
            start = DateText(start_), end = DateText(end_)](CReportClient& report, window::HWND) {
             return report.QXGenListingCSV(path, name, r, c, t, start, end);
           });
}

void CProList::OnListingChart() {
  if (!CheckReportInput()) return;
  // Read once, so the chart's series labels and the generator's arguments come from the same
  // ticks.
  const int r = measures_[0]->isChecked(), c = measures_[1]->isChecked(),
            t = measures_[2]->isChecked();
  PrepareListingChart(r, c, t);
  BeginRun(chart_button_);
  StartRun(ReportKind::kListing, ReportOutput::kChart,
           [name = profile_, r, c, t, start = DateText(start_), end = DateText(end_)](
               CReportClient& report, window::HWND window) {
             return report.QXGenListingChart(name, r, c, t, start, end, window);
           });
}

// path_ still names the file of this run, as no new run could replace it before FinishRun.
void CProList::OnReportDone(const ReportDone& done) {
  ListingDone(done.output, done.result, path_);
  chart_button_->setText(QStringLiteral("Chart Report"));
  html_->setText(QStringLiteral("HTML Report"));
  export_->setText(QStringLiteral("Export CSV"));
  for (QPushButton* button : {chart_button_, html_, export_}) button->setEnabled(true);
}

// The checks go from the silent to the visible: a purge already running anywhere, then a report
// run or wrong input on this page, and the question last, so the user is asked only about a range
// that can be purged.
void CProList::OnPurge() {
  if (CLogPurgeRun::AnyRunning()) return;  // one purge at a time
  if (!CheckReportInput()) return;
  if (!ConfirmPurge(this)) return;
  // Works from the profile and dates stored before the question was shown, not from the fields as
  // they stand after it.
  purge_run_ = RunLogPurge(
      this, "the poll log of " + profile_,
      Globals().poll_log.PurgePollLog(profile_, LocalNoon(start_), LocalNoon(end_)), {});
}

}  // namespace console
