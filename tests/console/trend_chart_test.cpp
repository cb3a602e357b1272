// The trend chart dialog: the rows it keeps of a summary and of a listing, the parts it
// stores so that stacked series reach each value, the images it saves in Reports/ when
// it opens (one per measure of a summary, safe names, any install folder), and Export.
#include "console/logs/trend_chart_dlg.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineSeries>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "console/logs/my_chart.h"
#include "tests/console/console_test_support.h"

namespace qxconsole_test {
namespace {

using console::CMyChart;
using console::CTrendChartDlg;

// A summary row: period, then minimum, average and maximum of response, completion and
// throughput.
qx::ReportChartRow SummaryRow(const std::string& period, double rmin, double ravg, double rmax) {
  // Three decimals, so 1 becomes "1.000". The row is grouped by statistic: the response values
  // stand in columns 1, 4 and 7 after the period in column 0. Completion is fixed at 1, 2, 3 and
  // throughput at 10, 20, 30, so a mix-up of measures shows in the values.
  auto text = [](double v) { return QString::number(v, 'f', 3).toStdString(); };
  return {{period, text(rmin), "1.000", "10.000", text(ravg), "2.000", "20.000", text(rmax),
           "3.000", "30.000"}};
}

// The tests fill a dialog first and then hand it to Open, as the chart is drawn and its images are
// saved when the dialog opens.
class TrendChartTest : public ConsoleTest {
 protected:
  std::string Reports() const { return install_folder() + "Reports/"; }
  bool Exists(const std::string& path) const { return QFile::exists(QString::fromStdString(path)); }
  // The names come sorted, so a test can compare the whole list, and a file too many fails it as
  // well as a missing one.
  std::vector<QString> ReportFiles() const {
    std::vector<QString> names;
    for (const QString& name :
         QDir(QString::fromStdString(Reports())).entryList(QDir::Files, QDir::Name))
      names.push_back(name);
    return names;
  }
  // Opens the dialog and runs `act` on it while it is open.
  void Open(CTrendChartDlg& dialog, std::function<void(CTrendChartDlg&)> act = {}) {
    // The folder has to be set before exec, which saves the images into its Reports folder.
    dialog.SetInstallFolder(install_folder());
    driver_.OnDialog<CTrendChartDlg>([act](CTrendChartDlg& shown) {
      if (act) act(shown);
      // The dialog is closed whatever `act` did, as exec would not return otherwise.
      shown.reject();
    });
    dialog.exec();
    // An action still pending means that the dialog never opened and the checks inside `act` never
    // ran.
    EXPECT_EQ(driver_.pending_actions(), 0u);
  }
};

TEST_F(TrendChartTest, SummaryKeepsEachMeasuresValuesAndStacksTheirParts) {
  CTrendChartDlg dialog;
  dialog.ResetChartData();
  // After the name come a flag for a listing and one flag each for response, completion and
  // throughput.
  dialog.SetProfile("Shop", 0, 1, 1, 1);
  dialog.SetAxisUnit("Hour");
  // These flags choose the minimum, the average and the maximum, in this order.
  dialog.SetSummarySeriesLabels(1, 1, 1);
  for (const auto& row :
       {SummaryRow("2026/03/01 10", 0.031, 0.045, 0.120), SummaryRow("2026/03/01 11", 1, 2, 4)}) {
    dialog.AddSummaryRowResponse(row);
    dialog.AddSummaryRowCompletion(row);
    dialog.AddSummaryRowThroughput(row);
  }
  // The stored rows keep the values as they were given; only the chart's data holds parts.
  EXPECT_EQ(dialog.SummaryRows(CTrendChartDlg::kResponse).front(),
            "2026/03/01 10,0.031,0.045,0.120");
  EXPECT_EQ(dialog.SummaryRows(CTrendChartDlg::kCompletion).front(),
            "2026/03/01 10,1.000,2.000,3.000");
  EXPECT_EQ(dialog.SummaryRows(CTrendChartDlg::kThroughput).front(),
            "2026/03/01 10,10.000,20.000,30.000");
  Open(dialog, [](CTrendChartDlg& shown) {
    // The last measure drawn is Response Time.
    CMyChart* chart = shown.Chart();
    // Rows and columns of Datum count from 1. The bars are stacked, so each column holds the step
    // from the statistic below it: 0.031, then 0.045 - 0.031 = 0.014, then 0.120 - 0.045 = 0.075.
    EXPECT_EQ(chart->ColumnCount(), 3);
    ASSERT_EQ(chart->RowCount(), 2);
    EXPECT_EQ(chart->Datum(1, 1), "0.031");
    EXPECT_EQ(chart->Datum(1, 2), "0.014");
    EXPECT_EQ(chart->Datum(1, 3), "0.075");
    // The name is kept as it is for ChartTitle but escaped for the QChart, which reads its title
    // as rich text and would take <Shop> for a tag.
    EXPECT_EQ(chart->ChartTitle(), "Trend Analysis Chart <Shop>");
    EXPECT_EQ(chart->chart()->title(), "Trend Analysis Chart &lt;Shop&gt;");
    for (int m = 0; m < 3; ++m) EXPECT_TRUE(shown.MeasureButton(m)->isEnabled());
    // The button redraws the same chart with another measure. The second row's throughput of 10
    // and 20 gives the parts 10 and 20 - 10 = 10.
    QTest::mouseClick(shown.MeasureButton(CTrendChartDlg::kThroughput), Qt::LeftButton);
    EXPECT_EQ(chart->Datum(2, 1), "10.000");
    EXPECT_EQ(chart->Datum(2, 2), "10.000");
    SaveScreenshot(&shown, "throughput");
  });
  EXPECT_EQ(ReportFiles(), (std::vector<QString>{"CT_Shop_Summary.jpg", "RT_Shop_Summary.jpg",
                                                 "T_Shop_Summary.jpg"}));
  // An image that could not be loaded has an empty size, so this checks both that the file is
  // readable and that it has the chart's size.
  for (const QString& name : ReportFiles())
    EXPECT_EQ(QImage(QString::fromStdString(Reports()) + name).size(), dialog.Chart()->size())
        << name.toStdString();
}

TEST_F(TrendChartTest, MinAndMaxOnlyGiveTwoColumns) {
  CTrendChartDlg dialog;
  dialog.SetProfile("Shop", 0, 1, 0, 0);
  dialog.SetAxisUnit("Day");
  // Without the average, the maximum's part is counted from the minimum: 2 - 0.5 = 1.5, and the
  // 0.7 appears nowhere.
  dialog.SetSummarySeriesLabels(1, 0, 1);
  dialog.AddSummaryRowResponse(SummaryRow("2026/03/01", 0.5, 0.7, 2));
  Open(dialog, [](CTrendChartDlg& shown) {
    CMyChart* chart = shown.Chart();
    ASSERT_EQ(chart->ColumnCount(), 2);
    EXPECT_EQ(chart->Datum(1, 1), "0.500");
    EXPECT_EQ(chart->Datum(1, 2), "1.500");
    EXPECT_FALSE(shown.MeasureButton(CTrendChartDlg::kThroughput)->isEnabled());
  });
  EXPECT_EQ(ReportFiles(), std::vector<QString>{"RT_Shop_Summary.jpg"});
}

TEST_F(TrendChartTest, ThroughputOnlySavesOneImageAndEnablesOneButton) {
  CTrendChartDlg dialog;
  dialog.SetProfile("Shop", 0, 0, 0, 1);
  // The average alone is drawn; the saved image and the enabled button depend on the measure flags
  // of SetProfile and not on these.
  dialog.SetSummarySeriesLabels(0, 1, 0);
  dialog.AddSummaryRowThroughput(SummaryRow("2026/03/01", 1, 2, 3));
  Open(dialog, [](CTrendChartDlg& shown) {
    EXPECT_TRUE(shown.MeasureButton(CTrendChartDlg::kThroughput)->isEnabled());
    EXPECT_FALSE(shown.MeasureButton(CTrendChartDlg::kResponse)->isEnabled());
    EXPECT_FALSE(shown.MeasureButton(CTrendChartDlg::kCompletion)->isEnabled());
  });
  EXPECT_EQ(ReportFiles(), std::vector<QString>{"T_Shop_Summary.jpg"});
}

TEST_F(TrendChartTest, ListingSkipsUncheckedMeasuresAndStoresDashAsZero) {
  CTrendChartDlg dialog;
  dialog.SetProfile("Shop", 1, 0, 0, 0);
  // For a listing the flags stand for the measures themselves: response and throughput are drawn
  // here, completion is not.
  dialog.SetListingSeriesLabels(1, 0, 1);
  dialog.AddListingRow({{"2026/03/01 10:00:00", "0.200", "-", "512.000"}});
  dialog.AddListingRow({{"2026/03/01 10:05:00", "-", "0.300", "-"}});
  // The unchecked completion is still kept in the stored rows; it is left out only when the chart
  // is filled.
  EXPECT_EQ(dialog.ListingRows(), (std::vector<QString>{"2026/03/01 10:00:00,0.200,0,512.000",
                                                        "2026/03/01 10:05:00,0,0.300,0"}));
  Open(dialog, [](CTrendChartDlg& shown) {
    CMyChart* chart = shown.Chart();
    // The parts skip the unchecked measure: 512.000 - 0.200 = 511.800. In the second row the first
    // column repeats the stored "0", while the second is a computed difference and so has three
    // decimals.
    ASSERT_EQ(chart->ColumnCount(), 2);
    EXPECT_EQ(chart->Datum(1, 1), "0.200");
    EXPECT_EQ(chart->Datum(1, 2), "511.800");
    EXPECT_EQ(chart->Datum(2, 1), "0");
    EXPECT_EQ(chart->Datum(2, 2), "0.000");
    EXPECT_EQ(chart->ChartTitle(), "Performance Log Chart <Shop>");
    // A listing draws its measures together in one chart, so there is nothing to switch between.
    for (int m = 0; m < 3; ++m) EXPECT_FALSE(shown.MeasureButton(m)->isVisible());
  });
  EXPECT_EQ(ReportFiles(), std::vector<QString>{"Shop_List.jpg"});
}

TEST_F(TrendChartTest, NoRowsStillSaveImages) {
  CTrendChartDlg dialog;
  dialog.SetProfile("Empty", 0, 1, 1, 0);
  dialog.SetSummarySeriesLabels(1, 1, 1);
  // An empty chart has no rows but is drawn and saved all the same, one image for each of the two
  // measures chosen.
  Open(dialog, [](CTrendChartDlg& shown) { EXPECT_EQ(shown.Chart()->RowCount(), 0); });
  EXPECT_EQ(ReportFiles(), (std::vector<QString>{"CT_Empty_Summary.jpg", "RT_Empty_Summary.jpg"}));
}

TEST_F(TrendChartTest, ProfileNamesBecomeSafeFileNamesInsideReports) {
  CTrendChartDlg dialog;
  dialog.SetProfile("a/b", 1, 0, 0, 0);
  dialog.SetListingSeriesLabels(1, 1, 1);
  Open(dialog);
  // The slash is escaped, so the name stays one file and does not lead into a folder "a".
  EXPECT_EQ(ReportFiles(), std::vector<QString>{"a%2Fb_List.jpg"});
  dialog.SetProfile("../x", 1, 0, 0, 0);
  // Only the first dot and the slash are escaped, which is enough: the name no longer begins with
  // "../" and cannot leave Reports.
  EXPECT_EQ(dialog.GetChartFileName(), "%2E.%2Fx_List.jpg");
}

TEST_F(TrendChartTest, AnInstallFolderWithCapitalLettersKeepsThem) {
  qxtest::TempDir dir;
  const std::string install = dir.File("My Install") + "/";
  // This install folder is not the fixture's, so its Reports folder has to be made here.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(install + "Reports")));
  CTrendChartDlg dialog;
  dialog.SetProfile("Shop", 1, 0, 0, 0);
  dialog.SetListingSeriesLabels(1, 0, 0);
  dialog.AddListingRow({{"2026/03/01 10:00:00", "0.2", "-", "-"}});
  // Open is not used, since it would set the fixture's install folder over the one under test.
  driver_.OnDialog<CTrendChartDlg>([](CTrendChartDlg& shown) { shown.reject(); });
  dialog.SetInstallFolder(install);
  dialog.exec();
  EXPECT_TRUE(Exists(install + "Reports/Shop_List.jpg"));
  EXPECT_FALSE(Exists(install + "Reports/Shop_List.bmp"));
}

TEST_F(TrendChartTest, ExportSavesWhereTheUserSaysAndReports) {
  qxtest::TempDir dir;
  // The third path lies in a folder that does not exist, so the export to it has to fail with a
  // box of its own.
  struct Case {
    std::string path;  // empty: the user cancels
    std::string box;
  } cases[] = {
      {dir.File("Chart.JPG"), "Export to " + dir.File("Chart.JPG") + " finished !"},
      {dir.File("chart.bmp"), "Export to " + dir.File("chart.bmp") + " finished !"},
      {dir.File("missing/c.jpg"), "Export to " + dir.File("missing/c.jpg") + " failed !"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CTrendChartDlg dialog;
    dialog.SetProfile("Shop", 1, 0, 0, 0);
    dialog.SetListingSeriesLabels(1, 0, 0);
    // The function stands in for the user's choice of a file; an empty path means that the choice
    // was cancelled. It refers to `c`, which outlives the dialog of this pass.
    dialog.SetExportPathSeam([&](QWidget*) { return QString::fromStdString(c.path); });
    const size_t boxes = driver_.boxes().size();
    // Return pressed in the dialog starts the export, as the boxes checked below show.
    Open(dialog, [](CTrendChartDlg& shown) { QTest::keyClick(&shown, Qt::Key_Return); });
    if (c.box.empty()) {
      EXPECT_EQ(driver_.boxes().size(), boxes);
      continue;
    }
    ASSERT_EQ(driver_.boxes().size(), boxes + 1);
    EXPECT_EQ(driver_.boxes().back().text, c.box);
  }
  EXPECT_EQ(QImage(QString::fromStdString(dir.File("Chart.JPG"))).isNull(), false);
  // Names differ by case here, so this is not the chart.bmp of the second case: it would be a
  // bitmap left beside the exported JPEG.
  EXPECT_FALSE(Exists(dir.File("Chart.bmp")));
  // A bitmap file starts with the letters BM, so the extension decided the format and not just the
  // name.
  EXPECT_EQ(qxtest::ReadFile(dir.File("chart.bmp")).substr(0, 2), "BM");
}

TEST_F(TrendChartTest, ASummaryOfMoreThan200PeriodsIsDrawnAsLines) {
  // Bars of more periods would be thinner than a pixel of the dialog's chart.
  for (int periods : {200, 201}) {
    CTrendChartDlg dialog;
    dialog.ResetChartData();
    dialog.SetProfile("Shop", 0, 1, 0, 0);
    dialog.SetAxisUnit("Hour");
    dialog.SetSummarySeriesLabels(1, 1, 1);
    for (int i = 0; i < periods; ++i)
      dialog.AddSummaryRowResponse(SummaryRow(std::to_string(i), 1, 2, 3));
    Open(dialog, [periods](CTrendChartDlg& shown) {
      const QList<QAbstractSeries*> series = shown.Chart()->chart()->series();
      if (periods == 200) {
        ASSERT_EQ(series.size(), 1);
        EXPECT_EQ(series.front()->type(), QAbstractSeries::SeriesTypeStackedBar);
      } else {
        // Bars share one stacked series, while lines need one each. The stored parts of the values
        // 1, 2 and 3 are 1, 1 and 1, so the third line has to add them up to stand at 3.
        ASSERT_EQ(series.size(), 3);
        for (QAbstractSeries* line : series)
          EXPECT_EQ(line->type(), QAbstractSeries::SeriesTypeLine);
        // Each line stands at the value its statistic reaches.
        EXPECT_EQ(static_cast<QLineSeries*>(series[2])->at(0).y(), 3.0);
      }
    });
    EXPECT_TRUE(Exists(Reports() + "RT_Shop_Summary.jpg"));
  }
}

TEST_F(TrendChartTest, AListingOfMoreRowsThanItsPixelsCanShowDrawsEachPixelsLeastAndGreatest) {
  // The chart's width in the dialog, learnt from an empty listing.
  CTrendChartDlg dialog;
  dialog.SetProfile("Shop", 1, 0, 0, 0);
  dialog.SetListingSeriesLabels(1, 1, 1);
  int width = 0;
  Open(dialog, [&](CTrendChartDlg& shown) { width = shown.Chart()->width(); });
  // The counts below are built on the width, so a chart that was never laid out has to stop the
  // test here.
  ASSERT_GT(width, 100);
  // The largest listing that is drawn in full. It has to stay below the 50000 rows used later, or
  // that part would thin nothing out.
  const int every_row = width * CTrendChartDlg::kRowsPerPixel;
  // Row i: response 10-16 with a peak of 900 in row 31234, completion 1000 + i,
  // throughput 100-110 with a trough of 0 in row 4321.
  auto add_rows = [&](int count) {
    // The dialog is used again for each count, so the rows of the last one have to go first.
    dialog.ResetChartData();
    dialog.SetProfile("Shop", 1, 0, 0, 0);
    dialog.SetListingSeriesLabels(1, 1, 1);
    for (int i = 0; i < count; ++i) {
      // The peak and the trough are one row wide each, so a chart that merely skipped rows would
      // most likely lose them.
      const int response = i == 31234 ? 900 : 10 + i % 7;
      const int throughput = i == 4321 ? 0 : 100 + i % 11;
      dialog.AddListingRow({{std::to_string(i), std::to_string(response), std::to_string(1000 + i),
                             std::to_string(throughput)}});
    }
  };
  auto line = [](CTrendChartDlg& shown, int measure) {
    // The series stand in the order response, completion, throughput, and a listing's are lines,
    // which makes the cast valid.
    return static_cast<QLineSeries*>(shown.Chart()->chart()->series().at(measure))->points();
  };

  // As many rows as the pixels show: every row is drawn.
  add_rows(every_row);
  Open(dialog, [&](CTrendChartDlg& shown) {
    EXPECT_EQ(shown.Chart()->RowCount(), every_row);
    EXPECT_EQ(line(shown, 0).size(), every_row);
  });

  // More: each pixel column's share of the rows gives the rows of its least and greatest
  // values, which are stored rows with their own values.
  add_rows(50000);
  Open(dialog, [&](CTrendChartDlg& shown) {
    CMyChart* chart = shown.Chart();
    // Each pixel column gives at least one row and at most six: the rows of the least and the
    // greatest value of three measures, 2 * 3 = 6. A row that serves several of them is taken
    // once.
    EXPECT_GE(chart->RowCount(), width);
    EXPECT_LE(chart->RowCount(), 6 * width);
    // Completion is 1000 + the row's number: the parts of columns 1 and 2 reach it.
    auto number = [&](int r) {
      // Adding 0.5 before the cast rounds to the nearest whole number. For row 31234 the parts are
      // 900 and 32234 - 900 = 31334, which add up to 32234, and taking off 1000 gives 31234.
      return static_cast<int>(console::LeadingValue(chart->Datum(r, 1)) +
                              console::LeadingValue(chart->Datum(r, 2)) + 0.5) -
             1000;
    };
    // Starts below 0, so that row 0 is accepted as the first.
    int previous = -1;
    for (int r = 1; r <= chart->RowCount(); ++r) {
      const int stored = number(r);
      // Strictly rising numbers show that the kept rows are in their old order and that none
      // appears twice.
      ASSERT_GT(stored, previous) << r;
      previous = stored;
      // Chart rows count from 1 and stored rows from 0, hence the way through `stored`. Field 1 of
      // a stored row is its response.
      EXPECT_EQ(chart->Datum(r, 1), dialog.ListingRows()[stored].split(',')[1]) << r;
    }
    // The starting values lie below and above all the data, so the first point replaces them.
    double peak = 0, trough = 1e9;
    for (const QPointF& point : line(shown, 0)) peak = std::max(peak, point.y());
    for (const QPointF& point : line(shown, 2)) trough = std::min(trough, point.y());
    EXPECT_EQ(peak, 900.0);
    EXPECT_EQ(trough, 0.0);
    SaveScreenshot(&shown, "many-rows");
  });
  EXPECT_TRUE(Exists(Reports() + "Shop_List.jpg"));
}

}  // namespace
}  // namespace qxconsole_test
