/*
 * Collects the rows of a report run, draws them as a chart when the dialog opens and saves the
 * images. Each row is kept twice at the same index: as comma-joined text for the chart's cells and
 * as three numbers for thinning out long runs. A run starts with ResetChartData(), then sets the
 * profile, flags and labels and adds its rows; showEvent() then draws through InitChart() just
 * once, so rows added after that stay unseen until a measure button redraws or the next run opens.
 * A listing draws one chart with the measures as series, a summary one chart per measure with the
 * statistics as series.
 */
#include "console/logs/trend_chart_dlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "common/safe_file_name.h"
#include "console/core/message_box.h"
#include "console/logs/my_chart.h"

namespace console {
namespace {

const char* const kMeasureNames[3] = {"Response Time", "Completion Time", "Throughput"};
// Minimum, average, maximum, the order of the values in a summary row. CProChart::Statistic puts
// the average first, so its values are no index here.
const char* const kStatLabels[3] = {"Min.", "Avg.", "Max."};
// The image name prefix of each measure of a summary.
const char* const kMeasurePrefixes[3] = {"RT_", "CT_", "T_"};

// The texts of `indexes` joined by ","; `values` gets the values of all but the first.
QString JoinTexts(const qx::ReportChartRow& row, std::initializer_list<size_t> indexes,
                  bool dash_as_zero, std::vector<std::array<double, 3>>& values) {
  QStringList parts;
  std::array<double, 3> row_values{};
  for (size_t i : indexes) {
    // A text the row does not have becomes an empty one, so later texts keep their column.
    QString text = i < row.texts.size() ? QString::fromStdString(row.texts[i]) : QString();
    if (dash_as_zero && text == QLatin1String("-")) text = QStringLiteral("0");
    // The size of `parts` before the append is the text's position: the label at 0 is passed over
    // and the next three fill values 0 to 2.
    if (!parts.empty() && parts.size() <= 3) row_values[parts.size() - 1] = LeadingValue(text);
    parts << text;
  }
  values.push_back(row_values);
  // DrawSeries() splits on the comma again, so the texts themselves must hold none.
  return parts.join(QLatin1Char(','));
}

// The rows to draw of `values`' rows on a chart `pixels` wide: every row, or when there
// are more than CTrendChartDlg::kRowsPerPixel a pixel, of each pixel's share of the rows
// those that hold a series' least or greatest value, in their order.
std::vector<size_t> RowsToDraw(const std::vector<std::array<double, 3>>& values, int pixels) {
  std::vector<size_t> shown;
  const size_t count = values.size();
  const size_t columns = static_cast<size_t>(std::max(pixels, 1));
  if (count <= columns * CTrendChartDlg::kRowsPerPixel) {
    shown.resize(count);
    for (size_t i = 0; i < count; ++i) shown[i] = i;
    return shown;
  }
  for (size_t column = 0; column < columns; ++column) {
    // Integer bounds share out all rows without gap or overlap: 10 rows on 4 columns give rows
    // 0-1, 2-4, 5-6 and 7-9.
    const size_t first = column * count / columns, end = (column + 1) * count / columns;
    std::vector<size_t> picked;
    for (size_t series = 0; series < 3; ++series) {
      // Starting both at `first` needs a share with at least one row, which holds when there are
      // more rows than columns. Of equal values the earliest row is kept.
      size_t least = first, greatest = first;
      for (size_t i = first; i < end; ++i) {
        if (values[i][series] < values[least][series]) least = i;
        if (values[i][series] > values[greatest][series]) greatest = i;
      }
      picked.push_back(least);
      picked.push_back(greatest);
    }
    // One row may be extreme in several series; sorting and removing repeats draws it once and
    // keeps the rows in order, at most six a pixel.
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    shown.insert(shown.end(), picked.begin(), picked.end());
  }
  return shown;
}

}  // namespace

CTrendChartDlg::CTrendChartDlg(QWidget* parent)
    : QDialog(parent), export_path_(SaveFileDialog(QStringLiteral("JPEG File(*.jpg)"))) {
  setWindowTitle(QStringLiteral("Trend Chart"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  resize(790, 570);
  chart_ = new CMyChart(this);
  auto* buttons = new QHBoxLayout;
  for (int m : {kResponse, kCompletion, kThroughput}) {
    buttons_[m] = new QPushButton(QString::fromLatin1(kMeasureNames[m]), this);
    buttons_[m]->setAutoDefault(false);
    // A click only redraws from the stored rows; the report images are saved in InitChart().
    connect(buttons_[m], &QPushButton::clicked, this, [this, m] { DrawMeasure(m); });
    buttons->addWidget(buttons_[m]);
  }
  buttons->addStretch();
  export_ = new QPushButton(QStringLiteral("Export"), this);
  export_->setVisible(false);
  connect(export_, &QPushButton::clicked, this, &CTrendChartDlg::OnExportChart);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(chart_, 1);
  layout->addLayout(buttons);
}

CTrendChartDlg::~CTrendChartDlg() = default;

// Must come before the label setters, which append to labels_: without it a second run would add
// its labels to those of the first. The profile, flags and axis unit stay until they are set
// again.
void CTrendChartDlg::ResetChartData() {
  for (auto& rows : summary_rows_) rows.clear();
  for (auto& values : summary_values_) values.clear();
  listing_rows_.clear();
  listing_values_.clear();
  labels_.clear();
  drawn_ = false;  // the next opening draws and saves the new run
}

void CTrendChartDlg::SetProfile(const std::string& name, int listing, int show_response,
                                int show_completion, int show_throughput) {
  profile_ = name;
  listing_ = listing;
  show_[kResponse] = show_response;
  show_[kCompletion] = show_completion;
  show_[kThroughput] = show_throughput;
}

void CTrendChartDlg::SetAxisUnit(const QString& unit) { axis_unit_ = unit; }

void CTrendChartDlg::SetSummarySeriesLabels(int min, int avg, int max) {
  show_stat_[0] = min;
  show_stat_[1] = avg;
  show_stat_[2] = max;
  // Only the chosen statistics get a label, matching the columns DrawSeries() fills. With the
  // average off, the labels are "Min." and "Max." for columns 1 and 2.
  for (int i = 0; i < 3; ++i)
    if (show_stat_[i]) labels_ << QString::fromLatin1(kStatLabels[i]);
}

void CTrendChartDlg::SetListingSeriesLabels(int response, int completion, int throughput) {
  // Replaces the flags given to SetProfile(). In a listing they choose the series, in a summary
  // the measures that are drawn and can be clicked.
  show_[kResponse] = response;
  show_[kCompletion] = completion;
  show_[kThroughput] = throughput;
  for (int m = 0; m < 3; ++m)
    if (show_[m]) labels_ << QString::fromLatin1(kMeasureNames[m]);
}

void CTrendChartDlg::AddSummaryRowResponse(const qx::ReportChartRow& row) {
  summary_rows_[kResponse].push_back(
      JoinTexts(row, {0, 1, 4, 7}, false, summary_values_[kResponse]));
}
void CTrendChartDlg::AddSummaryRowCompletion(const qx::ReportChartRow& row) {
  summary_rows_[kCompletion].push_back(
      JoinTexts(row, {0, 2, 5, 8}, false, summary_values_[kCompletion]));
}
void CTrendChartDlg::AddSummaryRowThroughput(const qx::ReportChartRow& row) {
  summary_rows_[kThroughput].push_back(
      JoinTexts(row, {0, 3, 6, 9}, false, summary_values_[kThroughput]));
}
void CTrendChartDlg::AddListingRow(const qx::ReportChartRow& row) {
  // A "-" in a listing is drawn as 0; the summary rows keep it as it is.
  listing_rows_.push_back(JoinTexts(row, {0, 1, 2, 3}, true, listing_values_));
}

const std::vector<QString>& CTrendChartDlg::SummaryRows(int measure) const {
  return summary_rows_[measure];
}

QPushButton* CTrendChartDlg::MeasureButton(int measure) const { return buttons_[measure]; }

std::string CTrendChartDlg::GetChartFileName() const {
  return qx::SafeFolderName(profile_) + (listing_ ? "_List.jpg" : "_Summary.jpg");
}

void CTrendChartDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Drawn and saved once per opening; showing again after a minimise changes nothing.
  if (drawn_) return;
  drawn_ = true;
  // Gives the chart its laid-out size first, because its width decides how many rows are drawn.
  layout()->activate();
  InitChart();
}

void CTrendChartDlg::InitChart() {
  chart_->SetChartDefaults(listing_ != 0);
  chart_->SetColumnLabels(labels_);
  // The folder is joined as it stands, so it must end in a separator.
  const std::string reports = install_folder_ + "Reports/";
  if (listing_) {
    for (QPushButton* button : buttons_) button->setVisible(false);
    chart_->SetXAxisTitle(QString());
    chart_->SetChartTitle(
        QStringLiteral("Performance Log Chart <%1>").arg(QString::fromStdString(profile_)));
    DrawSeries(listing_rows_, listing_values_, QString());
    chart_->SaveChartImage(reports + GetChartFileName());
    return;
  }
  chart_->SetXAxisTitle(axis_unit_);
  chart_->SetChartTitle(
      QStringLiteral("Trend Analysis Chart <%1>").arg(QString::fromStdString(profile_)));
  // The chart holds one measure at a time, so each is drawn and then saved. Going backwards leaves
  // the response time on screen, or the first measure that is shown.
  for (int m : {kThroughput, kCompletion, kResponse}) {
    // An earlier listing may have hidden the buttons.
    buttons_[m]->setVisible(true);
    buttons_[m]->setEnabled(show_[m] != 0);
    if (!show_[m]) continue;
    DrawMeasure(m);
    chart_->SaveChartImage(reports + kMeasurePrefixes[m] + GetChartFileName());
  }
}

void CTrendChartDlg::DrawMeasure(int measure) {
  DrawSeries(summary_rows_[measure], summary_values_[measure],
             QString::fromLatin1(kMeasureNames[measure]));
}

void CTrendChartDlg::DrawSeries(const std::vector<QString>& rows,
                                const std::vector<RowValues>& values, const QString& measure) {
  chart_->SetChartRowCount(0);
  chart_->SetYAxisTitle(listing_ ? QString() : measure);
  const int* flags = listing_ ? show_ : show_stat_;
  int i = 0;
  // `values` and `rows` must run in parallel: the indexes are picked from the numbers and used on
  // the texts.
  for (size_t shown : RowsToDraw(values, chart_->width())) {
    ++i;
    const QStringList tokens = rows[shown].split(QLatin1Char(','));
    chart_->AddChartRow(tokens.value(0));
    int column = 0;
    for (int k = 1; k <= 3 && k < tokens.size(); ++k) {
      // A series switched off takes no column: with flags 1, 0, 1 token 1 goes to column 1 and
      // token 3 to column 2. Chart rows and columns count from 1.
      if (!flags[k - 1]) continue;
      chart_->SetChartData(i, ++column, tokens[k]);
    }
  }
  chart_->Draw();
}

void CTrendChartDlg::OnExportChart() {
  const QString path = export_path_(this);
  if (path.isEmpty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool saved = chart_->SaveChartImage(path.toStdString());
  // Restored before the message, so the box does not open under a wait cursor.
  QApplication::restoreOverrideCursor();
  ShowMessage((saved ? "Export to " + path + " finished !" : "Export to " + path + " failed !")
                  .toStdString(),
              this, saved ? kInformationMessage : kErrorMessage);
}

void CTrendChartDlg::keyPressEvent(QKeyEvent* event) {
  // Enter runs the hidden Export button, the dialog's default.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // QDialog clicks its default button on Enter only while that button is visible, so the export
    // is called directly.
    OnExportChart();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace console
