#include "console/logs/my_chart.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QCoreApplication>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <algorithm>
#include <cstdlib>

#include "console/logs/chart_image.h"

namespace console {
namespace {

// Category labels kept so that at most this many are written under the axis.
constexpr int kMostAxisLabels = 12;
// A summary of more periods than this is drawn as lines: its bars would be thinner than a
// pixel.
constexpr int kMostBars = 200;

}  // namespace

double LeadingValue(const QString& text) {
  const std::string bytes = text.trimmed().toStdString();
  char* end = nullptr;
  const double value = std::strtod(bytes.c_str(), &end);
  return end == bytes.c_str() ? 0.0 : value;
}

CMyChart::CMyChart(QWidget* parent) : QChartView(parent) { setRenderHint(QPainter::Antialiasing); }

void CMyChart::SetChartDefaults(bool listing) { listing_ = listing; }

void CMyChart::SetColumnLabels(const QStringList& labels) {
  labels_ = labels;
  rows_.clear();
}

void CMyChart::SetChartTitle(const QString& text) { title_ = text; }
void CMyChart::SetXAxisTitle(const QString& text) { x_title_ = text; }
void CMyChart::SetYAxisTitle(const QString& text) { y_title_ = text; }

void CMyChart::SetChartRowCount(int n) { rows_.resize(std::max(n, 0)); }

void CMyChart::AddChartRow(const QString& label) { rows_.push_back(Row{label, {}}); }

void CMyChart::SetChartData(int row, int column, const QString& text) {
  if (row < 1 || column < 1 || row > RowCount() || column > ColumnCount()) return;
  std::vector<QString>& cells = rows_[row - 1].cells;
  if (cells.size() < static_cast<size_t>(column)) cells.resize(column);
  if (column == 1) {
    cells[0] = text;
    return;
  }
  double before = 0;
  for (int c = 0; c < column - 1; ++c) before += LeadingValue(cells[c]);
  cells[column - 1] = QString::number(LeadingValue(text) - before, 'f', 3);
}

QString CMyChart::Datum(int row, int column) const {
  if (row < 1 || column < 1 || row > RowCount()) return {};
  const std::vector<QString>& cells = rows_[row - 1].cells;
  return static_cast<size_t>(column) <= cells.size() ? cells[column - 1] : QString();
}

void CMyChart::Draw() {
  // A chart of its own for each drawing: the items of removed axes and series would
  // otherwise stay in a picture taken before the event loop has run again.
  auto* chart = new QChart;
  chart->legend()->setVisible(true);
  chart->legend()->setAlignment(Qt::AlignRight);
  QChart* old = this->chart();
  setChart(chart);
  delete old;
  // The chart draws its title as rich text: "<name>" must stay text.
  chart->setTitle(title_.toHtmlEscaped());

  // Row r stands at x = r - 1. Thinned labels: every step-th row keeps its text under
  // it, so that no two texts overlap; the axis holds only those (a label per row would
  // cost seconds for a few thousand rows).
  auto* x_axis = new QCategoryAxis;
  x_axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  x_axis->setRange(-0.5, std::max(RowCount(), 1) - 0.5);
  const int step = std::max(1, (RowCount() + kMostAxisLabels - 1) / kMostAxisLabels);
  for (int r = 0; r < RowCount(); r += step) x_axis->append(rows_[r].label, r);
  x_axis->setLabelsAngle(-90);  // whole dates and times, not elided ones
  x_axis->setTitleText(x_title_);
  auto* y_axis = new QValueAxis;
  y_axis->setTitleText(y_title_);
  chart->addAxis(x_axis, Qt::AlignBottom);
  chart->addAxis(y_axis, Qt::AlignLeft);

  double top = 0;
  // A listing, and a summary of so many periods that its bars would be thinner than a
  // pixel: a line per column at the value the column reaches.
  if (listing_ || RowCount() > kMostBars) {
    for (int c = 1; c <= ColumnCount(); ++c) {
      auto* series = new QLineSeries;
      series->setName(labels_[c - 1]);
      for (int r = 1; r <= RowCount(); ++r) {
        double reached = 0;
        for (int k = 1; k <= c; ++k) reached += LeadingValue(Datum(r, k));
        series->append(r - 1, reached);
        top = std::max(top, reached);
      }
      chart->addSeries(series);
      series->attachAxis(x_axis);
      series->attachAxis(y_axis);
    }
  } else {
    auto* series = new QStackedBarSeries;
    for (int c = 1; c <= ColumnCount(); ++c) {
      auto* set = new QBarSet(labels_[c - 1]);
      for (int r = 1; r <= RowCount(); ++r) *set << LeadingValue(Datum(r, c));
      series->append(set);
    }
    for (int r = 1; r <= RowCount(); ++r) {
      double reached = 0;
      for (int c = 1; c <= ColumnCount(); ++c) reached += LeadingValue(Datum(r, c));
      top = std::max(top, reached);
    }
    chart->addSeries(series);
    series->attachAxis(x_axis);
    series->attachAxis(y_axis);
  }
  y_axis->setRange(0, top > 0 ? top * 1.1 : 1.0);
  y_axis->applyNiceNumbers();
}

QImage CMyChart::Picture() {
  // The chart lays out its title, axes and legend on a posted request: a picture taken
  // right after Draw() needs that layout first.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QImage image(size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  render(&painter);
  return image;
}

bool CMyChart::SaveChartImage(const std::string& path) {
  return console::SaveChartImage(Picture(), path);
}

}  // namespace console
