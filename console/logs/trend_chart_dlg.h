// The "Trend Chart" dialog: holds the rows of one chart run of a report page, draws them
// when it opens, saves the charts drawn then as JPEG files in the install folder's
// `Reports/`, and switches between the measures of a summary. The page fills it while
// the run delivers rows and opens it with exec() when the run is done. A run of more rows
// than the chart has pixels to show them (kRowsPerPixel a pixel column) is drawn from the
// rows that hold each series' least and greatest value in each pixel column's share of
// the rows, so that drawing costs what the chart's width can show. User-interface
// thread only.
#ifndef QX_CONSOLE_LOGS_TREND_CHART_DLG_H_
#define QX_CONSOLE_LOGS_TREND_CHART_DLG_H_

#include <QDialog>
#include <QImage>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/report.h"
#include "console/logs/save_path.h"

class QPushButton;

namespace console {

class CMyChart;

class CTrendChartDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CTrendChartDlg(QWidget* parent = nullptr);
  ~CTrendChartDlg() override;

  // The data of a run, set in this order before exec().
  void ResetChartData();
  void SetProfile(const std::string& name, int listing, int show_response, int show_completion,
                  int show_throughput);
  // "Hour", "Day", "Week", "Month" or empty.
  void SetAxisUnit(const QString& unit);
  // Appends "Min.", "Avg.", "Max." for the set flags and keeps the flags.
  void SetSummarySeriesLabels(int min, int avg, int max);
  // Appends "Response Time", "Completion Time", "Throughput" for the set flags and keeps
  // them as the measure flags.
  void SetListingSeriesLabels(int response, int completion, int throughput);
  // The rows of a summary (period, then minimum, average and maximum of each measure):
  // each keeps the period and its measure's three values, joined by ",".
  void AddSummaryRowResponse(const qx::ReportChartRow& row);
  void AddSummaryRowCompletion(const qx::ReportChartRow& row);
  void AddSummaryRowThroughput(const qx::ReportChartRow& row);
  // A listing row: time, response, completion and throughput joined by ","; "-" as "0".
  void AddListingRow(const qx::ReportChartRow& row);

  // The install folder (ending in "/") whose `Reports/` gets the images.
  void SetInstallFolder(const std::string& folder) { install_folder_ = folder; }
  void SetExportPathSeam(SavePathSeam seam) { export_path_ = std::move(seam); }

  // The image name of the run: profile + "_List.jpg" or profile + "_Summary.jpg", the
  // profile as a safe file name.
  std::string GetChartFileName() const;

  // For tests and the page: the stored rows and the chart window (while open).
  const std::vector<QString>& ListingRows() const { return listing_rows_; }
  const std::vector<QString>& SummaryRows(int measure) const;
  CMyChart* Chart() const { return chart_; }
  QPushButton* MeasureButton(int measure) const;

  // Measures, as the summary row adders and buttons name them.
  enum Measure { kResponse = 0, kCompletion = 1, kThroughput = 2 };
  // Up to this many rows a pixel column of the chart, every row is drawn.
  static constexpr int kRowsPerPixel = 8;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void InitChart();
  // The values of a row's three series as they are stored, read when the row comes.
  using RowValues = std::array<double, 3>;
  void DrawSeries(const std::vector<QString>& rows, const std::vector<RowValues>& values,
                  const QString& measure);
  void DrawMeasure(int measure);
  void OnExportChart();

  std::string profile_;
  int listing_ = 0;
  int show_[3] = {0, 0, 0};       // response, completion, throughput
  int show_stat_[3] = {0, 0, 0};  // min, avg, max
  std::vector<QString> summary_rows_[3];
  std::vector<RowValues> summary_values_[3];
  std::vector<QString> listing_rows_;
  std::vector<RowValues> listing_values_;
  QStringList labels_;
  QString axis_unit_;
  std::string install_folder_;
  SavePathSeam export_path_;

  CMyChart* chart_ = nullptr;
  QPushButton* buttons_[3] = {nullptr, nullptr, nullptr};
  QPushButton* export_ = nullptr;
  bool drawn_ = false;
};

}  // namespace console

#endif  // QX_CONSOLE_LOGS_TREND_CHART_DLG_H_
