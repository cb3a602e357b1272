// ReportGenerator: the engine of the report server. Its setters choose a profile, a
// listing or summary with its columns, a date range, the summary's period kind and the
// outputs; Run queries the profile's poll log, assembles the rows and writes them to an
// HTML file, a CSV file or, one by one, to a chart window. One thread uses a generator at
// a time; its data source belongs to the thread of its first query.
#ifndef QX_REPORT_REPORT_GENERATOR_H_
#define QX_REPORT_REPORT_GENERATOR_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/error.h"
#include "platform/sync/event.h"
#include "platform/window/window.h"
#include "report/html_report_writer.h"
#include "report/period_grid.h"
#include "report/poll_log_source.h"

namespace qxreport {

// The text of a cell that has no value.
inline constexpr char kNoValue[] = "-";

// Columns of the three metrics, in report order.
enum MetricColumn { kResponse = 0, kCompletion = 1, kThroughput = 2 };
inline constexpr int kMetricColumns = 3;

// One row of a listing: the poll time and a value per metric ("-" for none).
struct ListingRow {
  std::string poll_time;
  std::array<std::string, kMetricColumns> values;
};

// Aggregates of a summary in the order the rows store them.
enum Aggregate { kMaximum = 0, kAverage = 1, kMinimum = 2 };
inline constexpr int kAggregates = 3;

// One period of a summary: its start ("%Y/%m/%d %H:%M:%S") and a value per aggregate and
// metric ("-" for none).
struct SummaryRow {
  std::string period_start;
  std::array<std::array<std::string, kMetricColumns>, kAggregates> values;
};

// The cell line of a CSV file: each "^" a blank, then the cells as qx::CsvRecord joins
// them.
std::string CsvLine(const std::vector<std::string>& cells);

class ReportGenerator {
 public:
  // Reads the poll log through `source`; null stands for the data layer's poll-log class
  // (PollLogSource). Opens the shared row event.
  explicit ReportGenerator(std::unique_ptr<PollLogReader> source = nullptr);
  // Closes files still open.
  ~ReportGenerator();
  ReportGenerator(const ReportGenerator&) = delete;
  ReportGenerator& operator=(const ReportGenerator&) = delete;

  void SetServiceName(std::string name);
  // Listing mode, titled "Trend Analysis Report", with the metrics whose flag is not 0.
  void SetListingColumns(int32_t response, int32_t completion, int32_t throughput);
  // Summary mode, titled "Performance Log Report"; one flag per column, in the order
  // maximum, average, minimum, each of response, completion, throughput.
  void SetSummaryColumns(int32_t max_response, int32_t max_completion, int32_t max_throughput,
                         int32_t avg_response, int32_t avg_completion, int32_t avg_throughput,
                         int32_t min_response, int32_t min_completion, int32_t min_throughput);
  // The range from 00:00 of the start text's date to 00:00 after the end text's date
  // (texts as ReadDateFields reads them; a time in them moves nothing). The texts are
  // kept as passed for the HTML heading.
  void SetTimeRange(std::string start_text, std::string end_text);
  // The summary's period kind, 0 hour, 1 day, 2 week, 3 month.
  void SetGroupKind(int32_t kind);
  // The window that receives chart rows; 0 for none.
  void SetChartWindow(window::HWND window);
  // Replaces all outputs: non-zero flags switch them on.
  void SetOutput(int32_t html, std::string html_path, int32_t csv, std::string csv_path,
                 int32_t chart);
  // Lets a chart run that waits for its row to be taken post the next one. The event is
  // shared by every generator of the process; a signal while none waits is kept for the
  // next row.
  void SignalContinue();

  // The most periods a summary covers: an hourly summary of two years, a daily one of
  // fifty. A wider range would run for hours and outgrow memory.
  static constexpr size_t kMostSummaryPeriods = 20000;

  // Assembles the rows and writes them to each output: a listing row by row as its polls
  // are read, so that a listing holds one row whatever its length; a summary once its
  // periods are assembled. 1 when every output was produced
  // (also without rows), and for a listing for which no query could be run (then nothing
  // is produced at all); 0 when the period kind is not 0-3 or a range text names no date,
  // or a summary's range holds more than kMostSummaryPeriods periods (nothing is queried;
  // logged), when an output file cannot be created or written, when a chart row could
  // not be delivered because the window is gone, or when the poll log could not be read
  // to its end (logged; a summary then writes nothing, a listing stops where the read
  // broke off and its HTML file has no footer).
  int32_t Run();

  // The rows of the last summary run.
  const std::vector<SummaryRow>& summary_rows() const { return summary_rows_; }

  // A value cut three characters after its first "." (no rounding); other texts as they
  // are.
  static std::string FormatValue(std::string_view value);
  // The label of a summary period from its start text (PeriodLabel of the period kind);
  // the text unchanged in listing mode.
  std::string FormatGroupLabel(std::string_view period_start) const;

 private:
  // Runs the queries of the listing's metrics. False when none gave a recordset.
  bool OpenListing();
  // The next listing row with at least one value: the next record of each metric (the
  // k-th records of the metrics make the k-th row; they are not matched by time). False
  // when every metric's records are read, and when a read breaks off (ReadBrokeOff).
  bool NextListingRow(ListingRow* row);
  // Records that the poll log could not be read to its end (logged with `failure`): the
  // rows read so far are not the report, and the run fails.
  void ReadBrokeOff(const com::Error& failure);
  void AssembleSummary(const std::vector<Period>& periods);
  int32_t EmitReportRows();
  // Replace cells_ by a row's cells: the header texts (`header`), or the row's time and
  // values. File rows hold the columns shown; chart rows (`all_columns`) hold every
  // column, "-" where nothing is shown.
  void BuildListingCells(const ListingRow& row, bool header, bool all_columns);
  // `row`: period start, then minima, averages, maxima, each of response, completion,
  // throughput.
  void BuildSummaryCells(const std::array<std::string, 10>& row, bool header, bool all_columns);
  bool OpenCsvFile(const std::string& path);
  void WriteCsvRow(const std::vector<std::string>& cells);
  // False when a write failed (logged).
  bool CloseCsvFile();
  // Posts cells_ to the chart window and waits until the row was taken. False when the
  // window is gone, before or while waiting.
  bool PostChartRow();

  std::shared_ptr<qxsync::Event> row_event_;
  FILE* csv_file_ = nullptr;
  bool csv_write_failed_ = false;
  std::vector<std::string> cells_;
  std::string title_;
  std::string end_text_;
  std::string start_text_;
  std::string html_path_;
  std::string csv_path_;
  HtmlReportWriter html_writer_;
  int32_t html_output_ = 0;
  int32_t csv_output_ = 0;
  int32_t chart_output_ = 0;
  int32_t period_kind_ = kPeriodHour;
  window::HWND chart_window_ = 0;
  std::string profile_name_;
  bool listing_mode_ = true;
  // Seconds since the epoch; nullopt while a range text names no date.
  std::optional<int64_t> range_end_;
  std::optional<int64_t> range_start_;
  // The records of each metric of the running listing, read as its rows are written.
  std::array<qx::RecordsetPtr, kMetricColumns> listing_records_;
  std::array<bool, kMetricColumns> listing_exhausted_{};
  // Whether a read of the running report broke off.
  bool read_broke_off_ = false;
  std::vector<SummaryRow> summary_rows_;
  std::unique_ptr<PollLogReader> source_;
  std::array<bool, kMetricColumns> listing_columns_{};
  std::array<std::array<bool, kMetricColumns>, kAggregates> summary_columns_{};
};

}  // namespace qxreport

#endif  // QX_REPORT_REPORT_GENERATOR_H_
