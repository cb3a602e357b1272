// The Report group's pages against the real report server and data classes on a scratch
// database: the report runs of the Trend Analysis and Performance Log pages (files,
// messages, system-log texts, charts), their input rules, poll-log purges, runs that
// outlive their group or their page; the Alert Log and System Log pages with their
// ranges, CSV exports (read back with Python's csv module) and purges. The time zone is
// pinned to one with summer time.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/data/class_alarm_log.h"
#include "common/data/class_poll_log.h"
#include "console/core/console_app.h"
#include "console/core/log_purge.h"
#include "console/logs/log_pages.h"
#include "console/logs/report_pages.h"
#include "console/logs/report_view_dlg.h"
#include "platform/ado/connection.h"
#include "tests/console/console_test_support.h"

namespace qxconsole_test {
namespace {

using console::CProAlarmLog;
using console::CProChart;
using console::CProList;
using console::CProSystemLog;
using console::CReportPage;
using console::CReportViewDlg;
using console::CTrendChartDlg;
using V = std::vector<std::string>;

const char* const kMetrics[3] = {"Response Time", "Completion Time", "Throughput"};

std::time_t LocalTime(int year, int month, int day, int hour, int minute = 0, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// The rows of a CSV file as Python's csv module reads them: one line per row, its
// field count, then its fields joined by "|".
V PythonCsvRows(const std::string& path) {
  QProcess python;
  python.start("/usr/bin/python3",
               {"-c",
                "import csv, sys\n"
                "for row in csv.reader(open(sys.argv[1], newline='', encoding='utf-8')):\n"
                "    print(str(len(row)) + ':' + '|'.join(row).replace('\\n', '\\\\n'))\n",
                QString::fromStdString(path)});
  EXPECT_TRUE(python.waitForFinished(60000));
  V rows;
  for (const QString& line : QString::fromUtf8(python.readAllStandardOutput()).split('\n'))
    if (!line.isEmpty()) rows.push_back(line.toStdString());
  return rows;
}

class ReportGroupTest : public ConsoleTest {
 protected:
  ReportGroupTest() : tz_("TZ", "Europe/Berlin") {
    tzset();
    driver_.LeaveOpen<console::CPurgeProgressDlg>();
  }

  std::string Reports() const { return install_folder() + "Reports/"; }
  static bool Exists(const std::string& path) {
    return QFile::exists(QString::fromStdString(path));
  }

  // Runs `start` and waits for the page's done step to end.
  void Run(CReportPage& page, const std::function<void()>& start) {
    int finished = 0;
    auto connection = QObject::connect(&page, &CReportPage::ReportFinished, [&] { ++finished; });
    start();
    EXPECT_TRUE(WaitUntil([&] { return finished > 0; }));
    QObject::disconnect(connection);
  }

  // Clicks the page's Purge (its question answered as AnswerBoxes says) and waits until
  // the purge it starts has said how it went.
  template <class Page>
  void Purge(Page& page) {
    page.purgeButton()->click();
    EXPECT_TRUE(WaitUntil([&] { return !page.Purging(); }));
  }

  qxtest::ScopedEnv tz_;
};

// --- Trend Analysis and Performance Log ---

class ReportPagesTest : public ReportGroupTest {
 protected:
  void SetUp() override {
    folder_.AddProfile(1, 65537, "Shop");
    folder_.AddProfile(2, 65537, "Other");
    folder_.AddProfile(3, 65538, "Service");
    folder_.AddProfile(4, 65539, "Events");
    // Two polls a day for each web profile, 1 to 3 May.
    auto log = qxdata_test::Create<qx::IClassPollLog>(qx::kProgIdClassPollLog);
    for (const char* day : {"2026/05/01", "2026/05/02", "2026/05/03"}) {
      for (int profile : {1, 2}) {
        for (const char* time : {" 10:00:00", " 11:00:00"}) {
          const int values[3] = {31, 45, 120};
          for (int m = 0; m < 3; ++m) {
            log->put_SVRFNBR(profile);
            log->put_PLTIME(std::string(day) + time);
            log->put_MTRFNBR(kMetrics[m]);
            log->put_SSRFNBR("OK");
            log->put_PLVAL(values[m]);
            ASSERT_EQ(log->Save(), 1);
          }
        }
      }
    }
  }

  // The page with "Shop" chosen and the range `first` to `last` of May 2026.
  template <class Page>
  void Choose(Page& page, int first, int last, const char* profile = "Shop") {
    page.OnInitDialog();
    page.profileList()->setCurrentIndex(page.profileList()->findText(profile));
    page.startDate()->setDate(QDate(2026, 5, first));
    page.endDate()->setDate(QDate(2026, 5, last));
    page.SetSavePathSeam([this](QWidget*) { return QString::fromStdString(CsvPath()); });
  }
  std::string CsvPath() const { return install_folder() + "out.csv"; }
  std::string LastEvent() const {
    V events = SystemLogEvents();
    return events.empty() ? "" : events.back();
  }
};

TEST_F(ReportPagesTest, TrendPageRunsEachGroupByToEachOutput) {
  struct Case {
    int group_by;   // 0 Per Sample ... 4 Monthly
    int report_to;  // 0 HTML, 1 CSV, 2 Chart
    std::string file;
    std::string box;  // empty: none
    std::string event;
    size_t chart_rows;  // of Response Time for a summary
  };
  const std::string list_html = Reports() + "Shop_list.html";
  const std::string summary_html = Reports() + "Shop_Summary.html";
  const Case cases[] = {
      {0, 0, list_html,
       "Performance Log Report \n" + list_html + "\n has been created\nView this report?",
       "Create HTML Report. Service:Shop", 0},
      {0, 1, CsvPath(), "Export Performance Log successful!", "Export CSV Report. Service:Shop", 0},
      {0, 2, Reports() + "Shop_List.jpg", "", "Create Chart Report. Service:Shop", 2},
      {1, 0, summary_html,
       "Trend Summary Report \n" + summary_html + "\n has been created\nView this report?",
       "Create HTML Report.", 0},
      {2, 1, CsvPath(), "Export Trend Analysis successful!", "Export CSV Report", 0},
      {1, 2, Reports() + "RT_Shop_Summary.jpg", "", "Create Chart Report.", 2},
      {2, 2, Reports() + "RT_Shop_Summary.jpg", "", "Create Chart Report.", 1},
      {3, 0, summary_html, "", "Create HTML Report.", 0},
      {4, 1, CsvPath(), "Export Trend Analysis successful!", "Export CSV Report", 0},
  };
  CProChart page;
  page.resize(760, 330);
  page.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.group_by) + "/" + std::to_string(c.report_to));
    QFile::remove(QString::fromStdString(c.file));
    Choose(page, 2, 2);  // equal dates run
    page.groupBy()->button(c.group_by)->click();
    page.reportTo()->button(c.report_to)->setChecked(true);
    const size_t boxes = driver_.boxes().size();
    if (c.report_to == 0) driver_.AnswerBoxes({QMessageBox::No});
    if (c.report_to == 2) {
      driver_.OnDialog<CTrendChartDlg>([&](CTrendChartDlg& dialog) {
        const size_t rows = c.group_by == 0 ? dialog.ListingRows().size()
                                            : dialog.SummaryRows(CTrendChartDlg::kResponse).size();
        EXPECT_EQ(rows, c.chart_rows);
        dialog.reject();
      });
    }
    Run(page, [&] { page.reportButton()->click(); });
    EXPECT_EQ(page.lastResult(), 1);
    EXPECT_TRUE(Exists(c.file));
    if (c.report_to == 2) {
      EXPECT_FALSE(Exists(c.file.substr(0, c.file.size() - 3) + "bmp"));
    }
    ASSERT_EQ(driver_.boxes().size(), boxes + (c.report_to == 2 ? 0 : 1));
    if (!c.box.empty()) {
      EXPECT_EQ(driver_.boxes().back().text, c.box);
    }
    EXPECT_EQ(LastEvent(), c.event);
    EXPECT_EQ(page.csvButton()->text(), "Export CSV");
    EXPECT_EQ(page.chartButton()->text(), "Chart Report");
    EXPECT_EQ(page.htmlButton()->text(), "HTML Report");
    EXPECT_TRUE(page.reportButton()->isEnabled());
  }
  EXPECT_EQ(driver_.pending_actions(), 0u);
  SaveScreenshot(&page, "trend-analysis");
}

TEST_F(ReportPagesTest, TrendPageListsItsProfilesChecksItsInputAndEnablesByTheRule) {
  CProChart page;
  Choose(page, 2, 2);
  // The Windows service and event-log profiles are never listed.
  QStringList names;
  for (int i = 0; i < page.profileList()->count(); ++i) names << page.profileList()->itemText(i);
  EXPECT_EQ(names, QStringList({"Other", "Shop"}));

  using S = CProChart::Statistic;
  auto stats_enabled = [&] {
    return page.statisticBox(S::kAverage)->isEnabled() &&
           page.statisticBox(S::kMinimum)->isEnabled() &&
           page.statisticBox(S::kMaximum)->isEnabled();
  };
  EXPECT_FALSE(stats_enabled());  // "Per Sample"
  page.groupBy()->button(1)->click();
  EXPECT_TRUE(stats_enabled());
  for (S s : {S::kAverage, S::kMinimum, S::kMaximum}) page.statisticBox(s)->click();
  EXPECT_FALSE(page.reportButton()->isEnabled());
  page.statisticBox(S::kAverage)->click();
  EXPECT_TRUE(page.reportButton()->isEnabled());
  page.measureBox(CProChart::kResponse)->click();
  page.measureBox(CProChart::kCompletion)->click();
  page.measureBox(CProChart::kThroughput)->click();
  EXPECT_FALSE(page.reportButton()->isEnabled());
  page.measureBox(CProChart::kThroughput)->click();
  page.groupBy()->button(0)->click();  // the statistics are checked again, and disabled
  EXPECT_FALSE(stats_enabled());
  EXPECT_TRUE(page.statisticBox(S::kMinimum)->isChecked());
  EXPECT_TRUE(page.reportButton()->isEnabled());

  page.startDate()->setDate(QDate(2026, 5, 3));
  page.reportButton()->click();
  page.profileList()->setCurrentIndex(-1);
  page.reportButton()->click();
  EXPECT_EQ(driver_.texts(), (V{"Start Date must less than End Date.", "Please select profile."}));
  EXPECT_FALSE(page.Running());
}

TEST_F(ReportPagesTest, DuringARunReportAndEveryInputStayDisabledAndNothingStartsASecondRun) {
  CProChart page;
  page.resize(760, 330);
  page.show();
  Choose(page, 1, 3);  // "Per Sample", "HTML"
  auto inputs = [&] {
    QList<QWidget*> found;
    for (QWidget* widget : page.findChildren<QWidget*>()) {
      if (widget->window() == &page &&
          (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QDateEdit*>(widget)))
        found << widget;
    }
    return found;
  };
  ASSERT_GE(inputs().size(), 17);  // 6 boxes, 8 radios, profile, 2 dates, Report
  driver_.AnswerBoxes({QMessageBox::No});
  int finished = 0;
  QObject::connect(&page, &CReportPage::ReportFinished, [&] { ++finished; });
  page.reportButton()->click();
  ASSERT_TRUE(page.Running());
  for (QWidget* input : inputs())
    EXPECT_FALSE(input->isEnabled()) << input->metaObject()->className();
  SaveScreenshot(&page, "trend-analysis-running");

  // Another Group By and Report again, by the mouse and by every command that starts a run:
  // none starts, none changes the run's captions or the chart's rows.
  QTest::mouseClick(page.groupBy()->button(1), Qt::LeftButton);
  QTest::mouseClick(page.reportButton(), Qt::LeftButton);
  EXPECT_TRUE(page.groupBy()->button(0)->isChecked());
  page.OnGroupBy();
  page.OnMeasureCheck();
  page.OnPerSample();
  for (QWidget* input : inputs())
    EXPECT_FALSE(input->isEnabled()) << input->metaObject()->className();
  page.OnReport();
  page.OnSummaryHtml();
  page.OnSummaryCsv();
  page.OnSummaryChart();
  page.OnListingHtml();
  page.OnListingCsv();
  page.OnListingChart();
  EXPECT_EQ(page.chartButton()->text(), "Chart Report");
  EXPECT_EQ(page.htmlButton()->text(), "HTML Report");
  EXPECT_TRUE(page.Running());

  ASSERT_TRUE(WaitUntil([&] { return finished > 0; }));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(page.lastResult(), 1);
  EXPECT_EQ(driver_.boxes().size(), 1u);  // the one run's "View this report?"
  EXPECT_EQ(driver_.pending_actions(), 0u);
  // Every input is back but the statistics, which "Per Sample" keeps disabled.
  for (QWidget* input : inputs()) {
    const bool statistic = input == page.statisticBox(CProChart::kAverage) ||
                           input == page.statisticBox(CProChart::kMinimum) ||
                           input == page.statisticBox(CProChart::kMaximum);
    EXPECT_EQ(input->isEnabled(), !statistic) << input->metaObject()->className();
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(page.Running());
}

TEST_F(ReportPagesTest, YesOpensTheViewerOnTheReport) {
  CProChart page;
  Choose(page, 1, 3);
  driver_.AnswerBoxes({QMessageBox::Yes});
  std::string shown;
  driver_.OnDialog<CReportViewDlg>([&](CReportViewDlg& viewer) {
    shown = viewer.Browser()->toPlainText().toStdString();
    viewer.reject();
  });
  Run(page, [&] { page.reportButton()->click(); });
  EXPECT_NE(shown.find("Shop"), std::string::npos) << shown;
  EXPECT_EQ(driver_.boxes().front().icon, QMessageBox::Question);
}

TEST_F(ReportPagesTest, ChartsOfTheChosenMeasuresAndStatistics) {
  CProChart page;
  Choose(page, 1, 3);
  // An hourly summary of Throughput with only Min. and Max.: one image, one button.
  page.groupBy()->button(1)->click();
  page.reportTo()->button(2)->setChecked(true);
  page.measureBox(CProChart::kResponse)->click();
  page.measureBox(CProChart::kCompletion)->click();
  page.statisticBox(CProChart::kAverage)->click();
  driver_.OnDialog<CTrendChartDlg>([](CTrendChartDlg& dialog) {
    EXPECT_EQ(dialog.SummaryRows(CTrendChartDlg::kThroughput).size(), 6u);  // two hours a day
    EXPECT_FALSE(dialog.MeasureButton(CTrendChartDlg::kResponse)->isEnabled());
    EXPECT_FALSE(dialog.MeasureButton(CTrendChartDlg::kCompletion)->isEnabled());
    EXPECT_TRUE(dialog.MeasureButton(CTrendChartDlg::kThroughput)->isEnabled());
    dialog.reject();
  });
  Run(page, [&] { page.reportButton()->click(); });
  EXPECT_TRUE(Exists(Reports() + "T_Shop_Summary.jpg"));
  EXPECT_FALSE(Exists(Reports() + "RT_Shop_Summary.jpg"));

  // A listing of Response Time and Throughput: the column not shown is stored as 0.
  page.groupBy()->button(0)->click();
  page.measureBox(CProChart::kResponse)->click();
  V rows;
  driver_.OnDialog<CTrendChartDlg>([&](CTrendChartDlg& dialog) {
    for (const QString& row : dialog.ListingRows()) rows.push_back(row.toStdString());
    dialog.reject();
  });
  Run(page, [&] { page.reportButton()->click(); });
  ASSERT_EQ(rows.size(), 6u);
  const QStringList first = QString::fromStdString(rows.front()).split(',');
  ASSERT_EQ(first.size(), 4);
  EXPECT_EQ(first[2], "0");
  EXPECT_NE(first[1], "0");
  EXPECT_TRUE(Exists(Reports() + "Shop_List.jpg"));
}

TEST_F(ReportPagesTest, AChartRunOutlivesItsGroupAndEndsWithItsPage) {
  CProChart page;
  page.show();
  Choose(page, 1, 3);
  page.reportTo()->button(2)->setChecked(true);
  size_t rows = 0;
  driver_.OnDialog<CTrendChartDlg>([&](CTrendChartDlg& dialog) {
    rows = dialog.ListingRows().size();
    dialog.reject();
  });
  // Leaving the group hides the page; the run goes on and its dialog opens.
  Run(page, [&] {
    page.reportButton()->click();
    page.hide();
  });
  EXPECT_EQ(rows, 6u);
  EXPECT_EQ(page.lastResult(), 1);

  // Closing the console: the page goes during a run, and its worker ends.
  auto* doomed = new CProChart;
  Choose(*doomed, 1, 3);
  doomed->reportTo()->button(2)->setChecked(true);
  doomed->reportButton()->click();
  EXPECT_TRUE(doomed->Running());
  delete doomed;
  EXPECT_EQ(driver_.pending_actions(), 0u);
}

TEST_F(ReportPagesTest, PerformanceLogExportsAndPurgesOneProfile) {
  CProList page;
  page.resize(760, 300);
  page.show();
  Choose(page, 1, 3);
  Run(page, [&] { page.exportButton()->click(); });
  EXPECT_EQ(driver_.texts(), V{"Export Performance Log successful!"});
  EXPECT_EQ(LastEvent(), "Export CSV Report. Service:Shop");
  EXPECT_EQ(page.exportButton()->text(), "Export CSV");
  EXPECT_TRUE(page.exportButton()->isEnabled());
  EXPECT_EQ(PythonCsvRows(CsvPath()).size(), 7u);  // a heading and six polls
  SaveScreenshot(&page, "performance-log");

  driver_.AnswerBoxes({QMessageBox::No, QMessageBox::Yes});
  page.purgeButton()->click();
  EXPECT_FALSE(page.Purging());
  EXPECT_EQ(folder_.Count("POLLLOG"), 36);
  Purge(page);
  EXPECT_EQ(folder_.Count("POLLLOG", "SVRFNBR=1"), 0);
  EXPECT_EQ(folder_.Count("POLLLOG", "SVRFNBR=2"), 18);
  const Box& confirm = driver_.boxes()[1];
  EXPECT_EQ(confirm.caption, "Purge");
  EXPECT_EQ(confirm.default_button, "No");
  EXPECT_EQ(confirm.icon, QMessageBox::Warning);
  EXPECT_EQ(driver_.boxes().back().text, "Purge successfully!");
  EXPECT_EQ(driver_.boxes().back().icon, QMessageBox::Information);
}

// A connection of the test's own that holds the database's write lock from its
// construction until Release: a purge that meets it waits at its first day.
class WriteLock {
 public:
  explicit WriteLock(const std::string& database) {
    connection_.Open(database);
    connection_.BeginTrans();
  }
  void Release() {
    if (connection_.InTransaction()) connection_.RollbackTrans();
  }

 private:
  ado::Connection connection_;
};

TEST_F(ReportPagesTest, APurgeRunsBesideALiveWindowAloneAndSaysWhenItHasFinished) {
  CProList page;
  page.resize(760, 300);
  page.show();
  Choose(page, 1, 3);
  CProSystemLog other;
  other.OnInitDialog();
  WriteLock lock(install_folder() + "Quolvanix.mdb");
  driver_.AnswerBoxes({QMessageBox::Yes});
  page.purgeButton()->click();
  ASSERT_TRUE(page.Purging());
  console::CPurgeProgressDlg* progress = page.purgeRun()->progress();
  // The window goes on while the purge waits at its first day: events are handled and
  // the progress window shows what is purged and how far it is.
  bool handled = false;
  QTimer::singleShot(0, [&] { handled = true; });
  ASSERT_TRUE(WaitUntil([&] { return handled && progress->isVisible(); }));
  EXPECT_EQ(progress->windowModality(), Qt::WindowModal);
  EXPECT_EQ(progress->label().toStdString(),
            "Purging the poll log of Shop.\n0 of 3 days purged; now 2026/05/01.");
  SaveScreenshot(progress, "purge-under-way");

  // No second purge starts, from this page or another (no question is asked), and the
  // program does not end under it.
  page.purgeButton()->click();
  other.purgeButton()->click();
  EXPECT_FALSE(other.Purging());
  EXPECT_FALSE(console::ExitCheck(&page));
  EXPECT_EQ(driver_.texts(), (V{"This will permanently remove the selected log data of the "
                                "profile from the database. Are you sure?",
                                "Quolvanix is purging a log, please wait for a moment!"}));
  EXPECT_TRUE(page.Purging());

  lock.Release();
  ASSERT_TRUE(WaitUntil([&] { return !page.Purging(); }));
  EXPECT_EQ(driver_.texts().back(), "Purge successfully!");
  EXPECT_EQ(folder_.Count("POLLLOG", "SVRFNBR=1"), 0);
  EXPECT_EQ(folder_.Count("POLLLOG", "SVRFNBR=2"), 18);
  EXPECT_EQ(folder_.Count("SYSLOG"), 0);
}

TEST_F(ReportPagesTest, APageThatGoesMidPurgeStopsItBetweenDaysOldestFirst) {
  auto* page = new CProList;
  Choose(*page, 1, 3);
  // The lock is held on a thread of its own, which lets go when told: the page goes
  // while its purge waits at the first day.
  std::promise<void> release;
  std::promise<void> held;
  std::thread holder([&] {
    WriteLock lock(install_folder() + "Quolvanix.mdb");
    held.set_value();
    release.get_future().wait();
    lock.Release();
  });
  held.get_future().wait();
  driver_.AnswerBoxes({QMessageBox::Yes});
  page->purgeButton()->click();
  ASSERT_TRUE(page->Purging());
  release.set_value();
  delete page;  // returns once the worker has ended
  holder.join();
  EXPECT_FALSE(console::CLogPurgeRun::AnyRunning());
  // Whole days went, oldest first, up to where the purge stopped.
  const int64_t left[3] = {
      folder_.Count("POLLLOG", "SVRFNBR=1 and PLTIME<#2026/05/02#"),
      folder_.Count("POLLLOG", "SVRFNBR=1 and PLTIME>=#2026/05/02# and PLTIME<#2026/05/03#"),
      folder_.Count("POLLLOG", "SVRFNBR=1 and PLTIME>=#2026/05/03#")};
  for (int day = 0; day < 3; ++day) {
    EXPECT_TRUE(left[day] == 0 || left[day] == 6) << day;
    if (day > 0 && left[day] == 0) {
      EXPECT_EQ(left[day - 1], 0) << day;
    }
  }
  EXPECT_EQ(folder_.Count("POLLLOG", "SVRFNBR=2"), 18);
  EXPECT_EQ(driver_.texts().size(), 1u);  // the question only: a purge cut short says nothing
}

TEST_F(ReportPagesTest, AFailedReportSaysSo) {
  CProList page;
  Choose(page, 1, 3);
  page.SetSavePathSeam(
      [this](QWidget*) { return QString::fromStdString(install_folder() + "missing/out.csv"); });
  Run(page, [&] { page.exportButton()->click(); });
  EXPECT_EQ(page.lastResult(), 0);
  EXPECT_EQ(driver_.texts(), V{"Report create failed"});
  EXPECT_EQ(LastEvent(), "Report create failed");
  // Cancel in the save dialog: nothing runs.
  page.SetSavePathSeam([](QWidget*) { return QString(); });
  page.exportButton()->click();
  EXPECT_FALSE(page.Running());
}

// --- Alert Log and System Log ---

class LogPagesTest : public ReportGroupTest {
 protected:
  void SetUp() override {
    folder_.AddProfile(1, 65537, "Shop, \"Main\"");
    folder_.AddProfile(2, 65537, "All");
    folder_.AddProfile(3, 65537, "Other");
  }
  void Alarm(int32_t profile, const std::string& time, const char* metric, int32_t value) {
    alarms_->put_SVRFNBR(profile);
    alarms_->put_ALTIME(time);
    alarms_->put_MTRFNBR(metric);
    alarms_->put_SSRFNBR("SLOW RESPONSE");
    alarms_->put_ALVAL(value);
    ASSERT_EQ(alarms_->Save(), 1);
  }
  // Columns Profile to Throughput of each row.
  static V Rows(const CProAlarmLog& page) {
    V rows;
    for (int r = 0; r < page.list()->rowCount(); ++r) {
      std::string row;
      for (int c = 1; c < 6; ++c) row += (c > 1 ? "|" : "") + page.list()->text(r, c).toStdString();
      rows.push_back(row);
    }
    return rows;
  }
  // Waits until the page's read has listed its last day.
  static void Listed(const CProAlarmLog& page) {
    ASSERT_TRUE(WaitUntil([&] { return !page.Reading(); }));
  }
  static void Range(console::CLogPage& page, QDate first, QDate last) {
    page.startDate()->setDate(first);
    page.endDate()->setDate(last);
  }

  com::ComPtr<qx::IClassAlarmLog> alarms_ =
      qxdata_test::Create<qx::IClassAlarmLog>(qx::kProgIdClassAlarmLog);
};

TEST_F(LogPagesTest, AlertLogListsEachDayInReverseGroupOrderAfterTheDayBefore) {
  // 1 May: one alert with three values and one of a metric the list does not show.
  Alarm(1, "2026/05/01 09:00:00", "Response Time", 31);
  Alarm(1, "2026/05/01 09:00:00", "Completion Time", 45);
  Alarm(1, "2026/05/01 09:00:00", "Throughput", 120);
  Alarm(1, "2026/05/01 09:00:00", "Completion Time Include", 99);
  // 2 May: three alerts, 10:00, 11:00 and 12:00 in group order.
  Alarm(1, "2026/05/02 10:00:00", "Response Time", 1);
  Alarm(2, "2026/05/02 11:00:00", "Response Time", 2);
  Alarm(3, "2026/05/02 12:00:00", "Throughput", 3);
  CProAlarmLog page;
  page.resize(760, 330);
  page.show();
  page.OnInitDialog();
  Listed(page);
  EXPECT_EQ(page.profileList()->itemText(0), "ALL");
  EXPECT_EQ(page.list()->rowCount(), 0);  // today
  Range(page, QDate(2026, 5, 1), QDate(2026, 5, 2));
  page.refreshButton()->click();
  Listed(page);
  EXPECT_EQ(Rows(page), (V{"Shop, \"Main\"|SLOW RESPONSE|31|45|120", "Other|SLOW RESPONSE|||3",
                           "All|SLOW RESPONSE|2||", "Shop, \"Main\"|SLOW RESPONSE|1||"}));
  EXPECT_NE(page.list()->text(0, 0).indexOf("09:00"), -1);
  SaveScreenshot(&page, "alert-log");

  // One profile; a start after the end lists nothing, without a message.
  page.profileList()->setCurrentIndex(page.profileList()->findText("Other"));
  page.OnProfileSelChange();
  Listed(page);
  EXPECT_EQ(Rows(page), V{"Other|SLOW RESPONSE|||3"});
  Range(page, QDate(2026, 5, 2), QDate(2026, 5, 1));
  page.refreshButton()->click();
  Listed(page);
  EXPECT_EQ(page.list()->rowCount(), 0);
  EXPECT_TRUE(driver_.texts().empty());
}

TEST_F(LogPagesTest, AlertLogExportsSixFieldsALineAndPurgesAProfileCalledAll) {
  Alarm(1, "2026/05/01 09:00:00", "Response Time", 31);
  Alarm(2, "2026/05/01 10:00:00", "Throughput", 5);
  Alarm(2, "2026/05/02 10:00:00", "Throughput", 6);
  Alarm(3, "2026/05/02 11:00:00", "Throughput", 7);
  CProAlarmLog page;
  page.OnInitDialog();
  Listed(page);
  Range(page, QDate(2026, 5, 1), QDate(2026, 5, 2));
  page.refreshButton()->click();
  Listed(page);
  const std::string path = install_folder() + "alerts.csv";
  page.SetSavePathSeam([&](QWidget*) { return QString::fromStdString(path); });
  page.exportButton()->click();
  EXPECT_EQ(driver_.texts(), V{"Data has been saved at " + path});
  const V rows = PythonCsvRows(path);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "6:Alert Time|Service|Status|Response Time|Completion Time|Throughput");
  for (const std::string& row : rows) EXPECT_EQ(row.substr(0, 2), "6:") << row;
  // The day's alerts stand in the reverse of their order.
  EXPECT_NE(rows[2].find("|Shop, \"Main\"|SLOW RESPONSE|31||"), std::string::npos) << rows[2];
  EXPECT_NE(QFile(QString::fromStdString(path)).size(), 0);

  // A file that cannot be written.
  page.SetSavePathSeam([&](QWidget*) { return QString::fromStdString(path + "/no"); });
  page.exportButton()->click();
  EXPECT_EQ(driver_.texts().back(), "Export alert log failed!");

  // "All" the profile, not every profile.
  page.profileList()->setCurrentIndex(page.profileList()->findText("All"));
  ASSERT_GT(page.profileList()->currentIndex(), 0);
  driver_.AnswerBoxes({QMessageBox::Yes});
  Purge(page);
  Listed(page);
  EXPECT_EQ(driver_.texts().back(), "Purge successfully!");
  EXPECT_EQ(folder_.Count("ALARMLOG", "SVRFNBR=2"), 0);
  EXPECT_EQ(folder_.Count("ALARMLOG"), 2);
  EXPECT_EQ(page.list()->rowCount(), 0);
}

TEST_F(LogPagesTest, ADaylightSavingDayIsListedAndPurgedOnce) {
  // Summer time ends on 25 October 2026 here: a day of 25 hours.
  for (int day : {24, 25, 26})
    Alarm(3, "2026/10/" + std::to_string(day) + " 00:30:00", "Response Time", day);
  CProAlarmLog page;
  page.OnInitDialog();
  Listed(page);
  Range(page, QDate(2026, 10, 24), QDate(2026, 10, 26));
  page.refreshButton()->click();
  Listed(page);
  EXPECT_EQ(Rows(page), (V{"Other|SLOW RESPONSE|24||", "Other|SLOW RESPONSE|25||",
                           "Other|SLOW RESPONSE|26||"}));
  Range(page, QDate(2026, 10, 25), QDate(2026, 10, 26));
  driver_.AnswerBoxes({QMessageBox::Yes});
  Purge(page);
  Listed(page);
  EXPECT_EQ(folder_.Count("ALARMLOG"), 1);
}

TEST_F(LogPagesTest, AlertLogShowsOneRowPerTimeAndProfileWithEachMetricsLastValue) {
  // 3 May: two profiles alert at 08:00, one twice with the same metric; one alert at 09:30.
  Alarm(1, "2026/05/03 08:00:00", "Response Time", 10);
  Alarm(2, "2026/05/03 08:00:00", "Response Time", 20);
  Alarm(1, "2026/05/03 08:00:00", "Response Time", 11);
  Alarm(1, "2026/05/03 08:00:00", "Throughput", 7);
  Alarm(1, "2026/05/03 09:30:00", "Throughput", 5);
  Alarm(3, "2026/05/04 00:00:00", "Completion Time", 9);
  CProAlarmLog page;
  page.resize(760, 330);
  page.show();
  page.OnInitDialog();
  Range(page, QDate(2026, 5, 3), QDate(2026, 5, 4));
  page.refreshButton()->click();
  Listed(page);
  EXPECT_EQ(Rows(page), (V{"Shop, \"Main\"|SLOW RESPONSE|||5", "All|SLOW RESPONSE|20||",
                           "Shop, \"Main\"|SLOW RESPONSE|11||7", "Other|SLOW RESPONSE||9|"}));
  ASSERT_EQ(page.list()->rowCount(), 4);
  EXPECT_NE(page.list()->text(0, 0).indexOf("09:30"), -1);
  EXPECT_NE(page.list()->text(1, 0).indexOf("08:00"), -1);
  SaveScreenshot(&page, "alert-log-groups");

  // The export writes the listed texts, quoted where a field needs it, lines in CR LF.
  const std::string path = install_folder() + "groups.csv";
  page.SetSavePathSeam([&](QWidget*) { return QString::fromStdString(path); });
  page.exportButton()->click();
  std::string expected = "Alert Time,Service,Status,Response Time,Completion Time,Throughput\r\n";
  const char* const rest[4] = {
      ",\"Shop, \"\"Main\"\"\",SLOW RESPONSE,,,5\r\n", ",All,SLOW RESPONSE,20,,\r\n",
      ",\"Shop, \"\"Main\"\"\",SLOW RESPONSE,11,,7\r\n", ",Other,SLOW RESPONSE,,9,\r\n"};
  for (int row = 0; row < 4; ++row) expected += page.list()->text(row, 0).toStdString() + rest[row];
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toStdString(), expected);

  // A page that goes during a read waits for its worker.
  auto* doomed = new CProAlarmLog;
  doomed->OnInitDialog();
  Range(*doomed, QDate(2026, 5, 1), QDate(2026, 5, 31));
  doomed->refreshButton()->click();
  EXPECT_TRUE(doomed->Reading());
  EXPECT_FALSE(doomed->exportButton()->isEnabled());
  delete doomed;
  EXPECT_EQ(driver_.texts(), V{"Data has been saved at " + path});
}

TEST_F(LogPagesTest, SystemLogRunsFromMidnightToMidnightExportsAndPurges) {
  console::CSystemLogClient& log = globals().system_log;
  struct Entry {
    std::time_t at;
    const char* text;
  };
  const Entry entries[] = {
      {LocalTime(2026, 4, 30, 23, 59, 59), "Before"},
      {LocalTime(2026, 5, 1, 0, 0, 0), "Begin Monitor, first run"},
      {LocalTime(2026, 5, 1, 23, 59, 59), "Said \"stop\""},
      {LocalTime(2026, 5, 2, 0, 0, 0), "Next day"},
  };
  for (const Entry& entry : entries) {
    log.set_clock([at = entry.at] { return at; });
    ASSERT_EQ(log.LogSystemEvent(entry.text), 1);
  }
  CProSystemLog page;
  page.resize(760, 330);
  page.show();
  page.OnInitDialog();
  Range(page, QDate(2026, 5, 1), QDate(2026, 5, 1));
  page.refreshButton()->click();
  ASSERT_EQ(page.list()->rowCount(), 2);
  EXPECT_EQ(page.list()->item(0, 1)->text(), "Begin Monitor, first run");
  EXPECT_EQ(page.list()->item(1, 1)->text(), "Said \"stop\"");
  SaveScreenshot(&page, "system-log");

  const std::string path = install_folder() + "system.csv";
  page.SetSavePathSeam([&](QWidget*) { return QString::fromStdString(path); });
  page.exportButton()->click();
  const V rows = PythonCsvRows(path);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "2:Date & Time|Event");
  EXPECT_EQ(rows[1].substr(rows[1].find('|')), "|Begin Monitor, first run");
  EXPECT_EQ(rows[2].substr(rows[2].find('|')), "|Said \"stop\"");

  Range(page, QDate(2026, 5, 2), QDate(2026, 5, 1));
  page.refreshButton()->click();
  EXPECT_EQ(page.list()->rowCount(), 0);

  Range(page, QDate(2026, 5, 1), QDate(2026, 5, 1));
  driver_.AnswerBoxes({QMessageBox::Yes});
  Purge(page);
  EXPECT_EQ(driver_.texts().back(), "Purge successfully!");
  EXPECT_EQ(page.list()->rowCount(), 0);
  const V left = SystemLogEvents();
  EXPECT_EQ(std::count(left.begin(), left.end(), "Before"), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), "Next day"), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), "Begin Monitor, first run"), 0);
}

}  // namespace
}  // namespace qxconsole_test
