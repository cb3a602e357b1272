// The Trend Analysis page over bench/poll_log_folder.h's 1,000,000 poll-log rows,
// offscreen: an hourly summary chart from the page's "Report" button (every period
// through the row handshake, then the chart dialog, which draws and saves its three
// images), and an hourly summary CSV report. Prints the chart rows per second, the time
// from the run's last row until the dialog is open with its images saved, the size of
// each image, the user-interface thread's longest stall (lateness of a 10 ms timer) while
// the rows arrive and during the CSV run, and how long the dialog's drawing and saving
// holds that thread.
//
// Usage: report_page_bench   (QX_REPORT_BENCH_DIR keeps the install folder between runs)
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "bench/poll_log_folder.h"
#include "bench/stall_meter.h"
#include "bench/trend_page.h"
#include "console/core/console_globals.h"
#include "console/core/message_window.h"
#include "console/core/window_messages.h"
#include "console/logs/report_pages.h"
#include "console/logs/trend_chart_dlg.h"

namespace {

using qxbench::Ms;
using qxbench::StallMeter;
using Clock = std::chrono::steady_clock;

// Counts the page's chart rows, and closes every modal dialog and box once it is shown.
class Observer : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (console::MessageEvent::Of(event, console::WM_REPORT_ROW) != nullptr) {
      if (rows == 0) first_row = Clock::now();
      ++rows;
      last_row = Clock::now();
    }
    if (event->type() == QEvent::Show) {
      if (auto* dialog = qobject_cast<QDialog*>(watched); dialog != nullptr && dialog->isModal()) {
        if (qobject_cast<console::CTrendChartDlg*>(dialog) != nullptr) {
          rows_phase_stall = stall->WorstMs();
          dialog_show = Clock::now();
        }
        // After the dialog's own show handling (the chart's drawing and images).
        QTimer::singleShot(0, dialog, [this, dialog] {
          if (qobject_cast<console::CTrendChartDlg*>(dialog) != nullptr) dialog_open = Clock::now();
          dialog->reject();
        });
      }
    }
    return false;
  }

  StallMeter* stall = nullptr;
  long rows = 0;
  Clock::time_point first_row, last_row, dialog_show, dialog_open;
  double rows_phase_stall = 0;
};

void RunReport(console::CProChart& page) {
  bool finished = false;
  auto connection =
      QObject::connect(&page, &console::CReportPage::ReportFinished, [&] { finished = true; });
  page.reportButton()->click();
  QTimer tick;
  tick.start(20);
  while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QObject::disconnect(connection);
  if (page.lastResult() != 1) {
    std::fprintf(stderr, "report_page_bench: the report failed\n");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::filesystem::path& folder = qxbench::PollLogInstallFolder();
  QApplication app(argc, argv);
  console::ConsoleGlobals globals;
  console::State().g_InstallFolder = folder.string() + "/";
  std::filesystem::create_directories(folder / "Reports");

  StallMeter stall;
  Observer observer;
  observer.stall = &stall;
  app.installEventFilter(&observer);

  console::CProChart page;
  qxbench::ShowTrendPage(page);
  page.groupBy()->button(1)->click();  // Hourly

  page.reportTo()->button(2)->setChecked(true);
  stall.Reset();
  const Clock::time_point start = Clock::now();
  RunReport(page);
  const Clock::time_point end = Clock::now();
  const double rows_ms = Ms(observer.last_row - observer.first_row);
  std::printf(
      "hourly summary chart: %ld rows in %.0f ms from the click (%.0f ms from the "
      "first row to the last: %.0f rows/s)\n",
      observer.rows, Ms(observer.last_row - start), rows_ms,
      rows_ms > 0 ? observer.rows * 1000.0 / rows_ms : 0.0);
  std::printf(
      "  dialog open with its three images saved %.0f ms after the last row; "
      "whole run %.0f ms\n",
      Ms(observer.dialog_open - observer.last_row), Ms(end - start));
  for (const char* prefix : {"RT_", "CT_", "T_"}) {
    const std::string image =
        (folder / "Reports" / (std::string(prefix) + qxbench::kProfile + "_Summary.jpg")).string();
    std::printf("  %s: %lld bytes\n", image.c_str(),
                static_cast<long long>(QFileInfo(QString::fromStdString(image)).size()));
  }
  std::printf(
      "  longest stall of the user-interface thread: %.0f ms while the rows arrive; "
      "the dialog's drawing and saving holds it %.0f ms\n",
      observer.rows_phase_stall, Ms(observer.dialog_open - observer.dialog_show));

  const std::string csv = (folder / "summary.csv").string();
  page.SetSavePathSeam([&](QWidget*) { return QString::fromStdString(csv); });
  page.reportTo()->button(1)->setChecked(true);
  stall.Reset();
  const Clock::time_point csv_start = Clock::now();
  RunReport(page);
  std::printf("hourly summary CSV: %.0f ms; longest stall of the user-interface thread %.0f ms\n",
              Ms(Clock::now() - csv_start), stall.WorstMs());
  return 0;
}
