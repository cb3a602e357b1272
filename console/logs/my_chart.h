// The chart window of the trend chart dialog: a table of rows (labelled periods or
// times) by columns (labelled series) whose cells hold each series' part of the row,
// drawn as stacked bars (a summary) or as lines at the value each column reaches (a
// listing), and saved as an image file. User-interface thread only.
#ifndef QX_CONSOLE_LOGS_MY_CHART_H_
#define QX_CONSOLE_LOGS_MY_CHART_H_

#include <QChartView>
#include <QImage>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace console {

class CMyChart : public QChartView {
 public:
  explicit CMyChart(QWidget* parent = nullptr);

  // Legend shown, series stacked; a listing draws lines instead of bars.
  void SetChartDefaults(bool listing);
  // One column per label, in order; clears the rows.
  void SetColumnLabels(const QStringList& labels);
  void SetChartTitle(const QString& text);
  void SetXAxisTitle(const QString& text);
  void SetYAxisTitle(const QString& text);
  // Keeps the first `n` rows (and adds empty unlabelled ones up to n).
  void SetChartRowCount(int n);
  // A new last row with `label`.
  void AddChartRow(const QString& label);
  // Cell (row, column), both counted from 1; dropped beyond the counts. Column 1 holds
  // `text`; a later column the text's value minus the values of the columns before it,
  // with three decimals, so that the stacked parts reach the value. A text without a
  // leading number (such as "-") counts as 0.
  void SetChartData(int row, int column, const QString& text);

  int RowCount() const { return static_cast<int>(rows_.size()); }
  int ColumnCount() const { return static_cast<int>(labels_.size()); }
  // The stored cell (row, column counted from 1); empty when never set.
  QString Datum(int row, int column) const;
  const QString& ChartTitle() const { return title_; }

  // Draws the stored table into the chart.
  void Draw();
  // The chart as drawn now, at the window's size.
  QImage Picture();
  // The picture as an image file (chart_image.h); true once the file was written.
  bool SaveChartImage(const std::string& path);

 private:
  struct Row {
    QString label;
    std::vector<QString> cells;
  };

  bool listing_ = false;
  QStringList labels_;
  std::vector<Row> rows_;
  QString title_, x_title_, y_title_;
};

// The value of a text: its leading decimal number, 0 when it has none.
double LeadingValue(const QString& text);

}  // namespace console

#endif  // QX_CONSOLE_LOGS_MY_CHART_H_
