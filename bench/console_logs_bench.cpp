// The Report group's pages at scale, offscreen, over bench/poll_log_folder.h's install
// folder: the Alert Log with 30,000 alarm rows of today (the page opening, then Refresh)
// and with 1,000,000 (the page opening); the Trend Analysis chart of every sample of the
// 1,000,000 poll-log rows (333,334 polls); and the report viewer on the HTML listing of
// 20,000 polls and on that of every poll (opening it, and its next part when it shows the
// report in parts); the purges of a profile's whole poll log (a copy of the 1,000,000
// rows) from the Performance Log page and of 200,000 system-log entries over 334 days
// from the System Log page, each until it has said it finished.
// For each case: the time until the list, chart or report is shown, the user-interface
// thread's longest stall (lateness of a 10 ms timer) meanwhile, and the process's peak
// resident set size during the case.
//
// Usage: console_logs_bench [case...]
//        cases: alert30k alert1m chart viewer viewer1m purgepoll purgesys
//        (default all)
//        (QX_REPORT_BENCH_DIR keeps the install folder between runs; run one case a
//        process for a peak memory of its own)
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "bench/bench_support.h"
#include "bench/poll_log_folder.h"
#include "bench/stall_meter.h"
#include "bench/trend_page.h"
#include "console/core/console_globals.h"
#include "console/logs/log_pages.h"
#include "console/logs/report_pages.h"
#include "console/logs/report_view_dlg.h"
#include "console/logs/trend_chart_dlg.h"
#include "platform/ado/connection.h"

namespace {

using qxbench::Fail;
using qxbench::Ms;
using qxbench::StallMeter;
using Clock = std::chrono::steady_clock;

constexpr int kAlertProfiles = 10;
constexpr char kAlertProfile[] = "Alert ";

// What a case measured.
struct Figures {
  double ms = 0;
  double stall_ms = 0;
  double peak_mb = 0;
};

void Print(const char* name, const Figures& f) {
  std::printf("%-44s %9.0f ms   stall %6.0f ms   peak RSS %6.0f MB\n", name, f.ms, f.stall_ms,
              f.peak_mb);
  std::fflush(stdout);
}

// Runs `start`, then the event loop until `done`; the figures from the start.
Figures Measure(StallMeter& stall, const std::function<void()>& start,
                const std::function<bool()>& done) {
  qxbench::ResetPeakRss();
  stall.Reset();
  const Clock::time_point begin = Clock::now();
  start();
  QTimer tick;
  tick.start(20);
  // At least one turn of the event loop: the stall meter's timer sees a start that held
  // the thread.
  do {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  } while (!done());
  return {Ms(Clock::now() - begin), stall.WorstMs(), qxbench::PeakRssMb()};
}

// Replaces today's alarm log by `rows` rows: alert i / 3 of profile "Alert <i / 3 % 10>"
// with metric 1, 2 or 4, one second after every tenth alert from 00:00 today (UTC).
void MakeTodaysAlerts(int rows) {
  ado::Connection db;
  db.Open((qxbench::PollLogInstallFolder() / "Quolvanix.mdb").string());
  db.BeginTrans();
  db.Execute("delete from ALARMLOG");
  db.Execute(std::string("delete from SERVICE where SVNAME like '") + kAlertProfile + "%'");
  int64_t first = 0;
  for (int p = 0; p < kAlertProfiles; ++p) {
    db.Execute("insert into SERVICE (STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values (65537,'" +
               std::string(kAlertProfile) + std::to_string(p) + "',60000,1,1)");
    if (p == 0) first = db.LastInsertId();
  }
  const std::time_t midnight = std::time(nullptr) / 86400 * 86400;
  db.Execute(
      "insert into ALARMLOG (SVRFNBR,MTRFNBR,SSRFNBR,ALTIME,ALVAL) "
      "with recursive n(i) as (select 0 union all select i + 1 from n where i < " +
      std::to_string(rows - 1) + ") select " + std::to_string(first) + " + (i / 3) % " +
      std::to_string(kAlertProfiles) + ", case i % 3 when 0 then 1 when 1 then 2 else 4 end, 6, " +
      "strftime('%Y-%m-%d %H:%M:%S', " + std::to_string(midnight) + " + i / 3 / " +
      std::to_string(kAlertProfiles) + ", 'unixepoch'), i * 7919 % 5000 from n");
  db.CommitTrans();
}

// What the sheet does when the page is chosen: it joins the sheet and becomes current.
void Open(console::CProAlarmLog& page) {
  page.OnInitDialog();
  page.OnSetActive();
}

void AlertLogCase(StallMeter& stall, int rows, bool refresh) {
  MakeTodaysAlerts(rows);
  console::CProAlarmLog page;
  page.resize(760, 330);
  page.show();
  const int alerts = (rows + 2) / 3;
  auto listed = [&] { return page.list()->rowCount() == alerts; };
  const std::string name =
      "Alert Log, " + QLocale(QLocale::English).toString(rows).toStdString() + " rows today: ";
  Print((name + "page open").c_str(), Measure(
                                          stall, [&] { Open(page); }, listed));
  if (refresh)
    Print((name + "Refresh").c_str(), Measure(
                                          stall, [&] { page.refreshButton()->click(); }, listed));
}

// Closes the chart dialog and the viewer's question once they are shown.
class DialogCloser : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isModal())
        QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
    }
    return false;
  }
};

void ChartCase(StallMeter& stall) {
  DialogCloser closer;
  qApp->installEventFilter(&closer);
  console::CProChart page;
  qxbench::ShowTrendPage(page);
  page.reportTo()->button(2)->setChecked(true);  // Per Sample to a chart
  bool finished = false;
  QObject::connect(&page, &console::CReportPage::ReportFinished, [&] { finished = true; });
  double before_rows_mb = 0;  // the report server's reading and arranging of the rows
  auto done = [&] {
    if (before_rows_mb == 0 && !page.chartDialog().ListingRows().empty())
      before_rows_mb = qxbench::PeakRssMb();
    return finished;
  };
  Print("Trend chart, every sample of 1,000,000 rows",
        Measure(
            stall, [&] { page.reportButton()->click(); }, done));
  std::printf("  peak RSS before the first row reached the page: %.0f MB\n", before_rows_mb);
  if (page.lastResult() != 1) Fail("the chart report failed");
  qApp->removeEventFilter(&closer);
}

// The report viewer on the HTML listing of the polls up to `end`, from opening it (the
// dialog reads and splits the file as it is made) until the report is shown, then its
// next part when it shows the report in parts.
void ViewerCase(StallMeter& stall, const char* end, const char* polls) {
  const std::string path = (qxbench::PollLogInstallFolder() / "Reports/listing.html").string();
  {
    console::CReportClient report;
    if (report.QXGenListingReport(path, qxbench::kProfile, 1, 1, 1, qxbench::kStart, end) != 1)
      Fail("the listing report failed");
  }
  std::printf("report of %lld bytes\n", static_cast<long long>(std::filesystem::file_size(path)));
  std::optional<console::CReportViewDlg> viewer;
  Print((std::string("Report viewer, listing of ") + polls + " polls").c_str(),
        Measure(
            stall,
            [&] {
              viewer.emplace(path);
              viewer->show();
            },
            [&] { return viewer->isVisible() && !viewer->Browser()->document()->isEmpty(); }));
  if (viewer->nextButton()->isVisible()) {
    Print("  the next part",
          Measure(
              stall, [&] { viewer->nextButton()->click(); }, [] { return true; }));
  }
}

// Answers each box of a purge with Yes (its question) or its only button.
class PurgeBoxAnswerer : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        QTimer::singleShot(0, box, [box] {
          QAbstractButton* yes = box->button(QMessageBox::Yes);
          (yes != nullptr ? yes : box->buttons().front())->click();
        });
      }
    }
    return false;
  }
};

// Runs `purge` on `page` (a Performance Log or System Log page set up for it) until the
// purge has said it finished.
template <class Page>
void PurgeCase(StallMeter& stall, Page& page, const char* name) {
  PurgeBoxAnswerer answerer;
  qApp->installEventFilter(&answerer);
  page.resize(760, 330);
  page.show();
  // The same thread idle for 10 s first: what the machine's load alone makes of a stall.
  const Clock::time_point idle_end = Clock::now() + std::chrono::seconds(10);
  Print("  the window idle for 10 s", Measure(
                                          stall, [] {}, [&] { return Clock::now() >= idle_end; }));
  Print(name, Measure(
                  stall, [&] { page.purgeButton()->click(); }, [&] { return !page.Purging(); }));
  qApp->removeEventFilter(&answerer);
}

void PollLogPurgeCase(StallMeter& stall) {
  constexpr char kCopy[] = "Purged";
  {
    ado::Connection db;
    db.Open((qxbench::PollLogInstallFolder() / "Quolvanix.mdb").string());
    db.BeginTrans();
    db.Execute(std::string("delete from POLLLOG where SVRFNBR in (select SVRFNBR from SERVICE "
                           "where SVNAME='") +
               kCopy + "')");
    db.Execute(std::string("delete from SERVICE where SVNAME='") + kCopy + "'");
    db.Execute("insert into SERVICE (STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values (65537,'" +
               std::string(kCopy) + "',60000,1,1)");
    db.Execute("insert into POLLLOG (SVRFNBR,MTRFNBR,SSRFNBR,PLTIME,PLVAL) select " +
               std::to_string(db.LastInsertId()) +
               ",MTRFNBR,SSRFNBR,PLTIME,PLVAL from POLLLOG where SVRFNBR=(select SVRFNBR from "
               "SERVICE where SVNAME='" +
               qxbench::kProfile + "')");
    db.CommitTrans();
  }
  console::CProList page;
  page.OnInitDialog();
  page.profileList()->setCurrentIndex(page.profileList()->findText(kCopy));
  page.startDate()->setDate(QDate::fromString(qxbench::kStart, "yyyy/MM/dd"));
  page.endDate()->setDate(QDate::fromString(qxbench::kEnd, "yyyy/MM/dd"));
  PurgeCase(stall, page, "Poll-log purge, 1,000,000 rows over 232 days");
}

void SystemLogPurgeCase(StallMeter& stall) {
  {
    ado::Connection db;
    db.Open((qxbench::PollLogInstallFolder() / "Quolvanix.mdb").string());
    db.BeginTrans();
    db.Execute("delete from SYSLOG");
    // 200,000 entries, one every 144 seconds from 1 January 2002.
    db.Execute(
        "insert into SYSLOG (SLTIME,SLLOGIN,SLEVENT) with recursive n(i) as (select 0 union all "
        "select i + 1 from n where i < 199999) select strftime('%Y-%m-%d %H:%M:%S', 1009843200 "
        "+ i * 144, 'unixepoch'), 'Administrator', 'Login successfully' from n");
    db.CommitTrans();
  }
  console::CProSystemLog page;
  page.startDate()->setDate(QDate(2002, 1, 1));
  page.endDate()->setDate(QDate(2002, 11, 30));
  PurgeCase(stall, page, "System-log purge, 200,000 rows over 334 days");
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::filesystem::path& folder = qxbench::PollLogInstallFolder();
  std::set<std::string> cases(argv + 1, argv + argc);
  auto wanted = [&](const char* name) { return cases.empty() || cases.count(name) != 0; };
  QApplication app(argc, argv);
  console::ConsoleGlobals globals;
  console::State().g_InstallFolder = folder.string() + "/";
  std::filesystem::create_directories(folder / "Reports");
  StallMeter stall;
  if (wanted("alert30k")) AlertLogCase(stall, 30000, true);
  if (wanted("alert1m")) AlertLogCase(stall, 1000000, false);
  if (wanted("chart")) ChartCase(stall);
  // The first 20,000 polls (13 days and 21 hours), then every poll: 1,000,000 rows.
  if (wanted("viewer")) ViewerCase(stall, "2002/01/14", "20,000");
  if (wanted("viewer1m")) ViewerCase(stall, qxbench::kEnd, "333,334");
  if (wanted("purgepoll")) PollLogPurgeCase(stall);
  if (wanted("purgesys")) SystemLogPurgeCase(stall);
  return 0;
}
