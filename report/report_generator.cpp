/*
 * Makes one report from the stored settings. Run checks the period kind and the range, then takes
 * one of two paths that meet in EmitReportRows. A listing opens a recordset per shown metric and
 * pulls its rows while they are written; a summary runs one statement and has summary_rows_
 * complete before an output is opened. Each row passes through cells_, which is rebuilt for the
 * files and again for the chart. A read that fails midway sets read_broke_off_, which turns the
 * result into 0.
 */
#include "report/report_generator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

#include "common/csv_text.h"
#include "common/report.h"
#include "platform/com/error.h"
#include "platform/log/log.h"
#include "report/report_text.h"

namespace qxreport {
namespace {

constexpr char kListingTitle[] = "Trend Analysis Report";
constexpr char kSummaryTitle[] = "Performance Log Report";

// How often a chart run waiting for its row to be taken looks whether the window still
// exists: the receiver cannot signal once its window is gone.
constexpr std::chrono::milliseconds kWindowCheckInterval{100};

// Maps a column index to the metric number in the database: 0, 1, 2 become 1, 2, 4, so the number
// cannot be computed from the index. AssembleSummary searches the table the other way, where 4
// gives column 2.
constexpr std::array<int32_t, kMetricColumns> kMetricCodes = {kMetricResponse, kMetricCompletion,
                                                              kMetricThroughput};

constexpr const char* kListingHeaders[kMetricColumns] = {"Response^Time", "Completion^Time",
                                                         "Throughput"};

// Summary columns in the order of the cells: minima, averages, maxima.
constexpr Aggregate kEmissionOrder[kAggregates] = {kMinimum, kAverage, kMaximum};
// Indexed by Aggregate, not by cell position. Joined with a metric header, kMinimum gives
// "Min.^Throughput", which a CSV file shows as "Min. Throughput".
constexpr const char* kAggregateHeaders[kAggregates] = {"Max.^", "Average^", "Min.^"};
constexpr const char* kMetricHeaders[kMetricColumns] = {"Response Time", "Completion Time",
                                                        "Throughput"};

// The columns of the summary statement's rows that hold each aggregate.
constexpr const char* kAggregateColumns[kAggregates] = {kSummaryMaximum, kSummaryAverage,
                                                        kSummaryMinimum};

// The row's value texts in cell order after the period start.
std::array<std::string, 10> EmissionRow(const SummaryRow& row) {
  // Ten texts: the period start and three aggregates of three metrics.
  std::array<std::string, 10> texts;
  texts[0] = row.period_start;
  int i = 1;
  for (Aggregate aggregate : kEmissionOrder) {
    for (int metric = 0; metric < kMetricColumns; ++metric) {
      // Rows store maxima first but cells start with minima, so texts[1] is the minimum response,
      // texts[4] its average and texts[7] its maximum.
      texts[i++] = row.values[aggregate][metric];
    }
  }
  return texts;
}

}  // namespace

std::string CsvLine(const std::vector<std::string>& cells) {
  std::vector<std::string> fields = cells;
  for (std::string& field : fields) std::replace(field.begin(), field.end(), '^', ' ');
  return qx::CsvRecord(fields);
}

// `source` is tested before it is moved from. The default source creates its data-layer object
// only at the first query, not here.
ReportGenerator::ReportGenerator(std::unique_ptr<PollLogReader> source)
    : row_event_(qxsync::CreateEvent(qx::kReportRowEventName, false, false)),
      source_(source ? std::move(source) : std::make_unique<PollLogSource>()) {}

// After a completed run the file is already closed and this does nothing; it matters when an
// exception left Run between opening and closing.
ReportGenerator::~ReportGenerator() { CloseCsvFile(); }

void ReportGenerator::SetServiceName(std::string name) { profile_name_ = std::move(name); }

void ReportGenerator::SetListingColumns(int32_t response, int32_t completion, int32_t throughput) {
  listing_mode_ = true;
  title_ = kListingTitle;
  listing_columns_ = {response != 0, completion != 0, throughput != 0};
}

void ReportGenerator::SetSummaryColumns(int32_t max_response, int32_t max_completion,
                                        int32_t max_throughput, int32_t avg_response,
                                        int32_t avg_completion, int32_t avg_throughput,
                                        int32_t min_response, int32_t min_completion,
                                        int32_t min_throughput) {
  listing_mode_ = false;
  title_ = kSummaryTitle;
  summary_columns_[kMaximum] = {max_response != 0, max_completion != 0, max_throughput != 0};
  summary_columns_[kAverage] = {avg_response != 0, avg_completion != 0, avg_throughput != 0};
  summary_columns_[kMinimum] = {min_response != 0, min_completion != 0, min_throughput != 0};
}

void ReportGenerator::SetTimeRange(std::string start_text, std::string end_text) {
  DateFields start = ReadDateFields(start_text);
  DateFields end = ReadDateFields(end_text);
  range_start_ = LocalTime(start.year, start.month, start.day);
  range_end_ = LocalTime(end.year, end.month, end.day);
  // The upper bound is exclusive, so the end date needs one more day: a range from May 1 to May 1
  // covers 00:00 of May 1 up to 00:00 of May 2. Adding 86400 seconds would miss midnight on a day
  // when the clocks change.
  if (range_end_) range_end_ = AddLocalDays(*range_end_, 1);
  // Moved only now, because the dates above are read from these texts.
  start_text_ = std::move(start_text);
  end_text_ = std::move(end_text);
}

// Not checked here; Run refuses a kind that IsPeriodKind does not accept.
void ReportGenerator::SetGroupKind(int32_t kind) { period_kind_ = kind; }

void ReportGenerator::SetChartWindow(window::HWND window) { chart_window_ = window; }

void ReportGenerator::SetOutput(int32_t html, std::string html_path, int32_t csv,
                                std::string csv_path, int32_t chart) {
  html_output_ = html;
  html_path_ = std::move(html_path);
  csv_output_ = csv;
  csv_path_ = std::move(csv_path);
  chart_output_ = chart;
}

void ReportGenerator::SignalContinue() { row_event_->Set(); }

int32_t ReportGenerator::Run() {
  // Cleared before the checks, so that summary_rows() is empty after a refused run instead of
  // showing the previous one.
  summary_rows_.clear();
  // A generator can run many times; a flag left from a broken read would fail every later run.
  read_broke_off_ = false;
  if (!IsPeriodKind(period_kind_)) return 0;
  if (!range_start_ || !range_end_) {
    qxlog::Warning("report: the range \"" + start_text_ + "\" to \"" + end_text_ +
                   "\" does not name calendar dates; no report was made");
    return 0;
  }
  std::optional<PeriodGrid> grid = MakePeriodGrid(period_kind_, *range_start_);
  if (!grid) return 0;
  if (listing_mode_) {
    // The listing's reads end with the run, however it ends.
    struct EndReads {
      ReportGenerator& generator;
      ~EndReads() {
        // Otherwise a generator that is kept, like the one for charts, would hold its recordsets
        // until the next listing.
        for (qx::RecordsetPtr& records : generator.listing_records_) records.Reset();
      }
    } end_reads{*this};
    if (!OpenListing()) return 1;
    return EmitReportRows();
  }
  // One period more than the limit is requested so that the check below can tell a full range from
  // one too wide: 20000 periods pass, 20001 do not.
  std::vector<Period> periods =
      GridPeriods(*grid, *range_start_, *range_end_, kMostSummaryPeriods + 1);
  if (periods.size() > kMostSummaryPeriods) {
    qxlog::Warning("report: the range \"" + start_text_ + "\" to \"" + end_text_ +
                   "\" holds more than " + std::to_string(kMostSummaryPeriods) +
                   " periods of the summary's kind; no report was made");
    return 0;
  }
  AssembleSummary(periods);
  // Returning before any output is opened leaves an existing file at the output path as it was.
  if (read_broke_off_) return 0;
  return EmitReportRows();
}

std::string ReportGenerator::FormatValue(std::string_view value) {
  size_t point = value.find('.');
  if (point == std::string_view::npos) return std::string(value);
  // Keeps the point and three characters: in "12.34567" the point is at 2, so six characters
  // remain, "12.345". substr stops at the end of shorter texts, and "0.5" stays whole.
  return std::string(value.substr(0, point + 4));
}

std::string ReportGenerator::FormatGroupLabel(std::string_view period_start) const {
  if (listing_mode_) return std::string(period_start);
  return PeriodLabel(period_kind_, period_start);
}

bool ReportGenerator::OpenListing() {
  bool any = false;
  for (int metric = 0; metric < kMetricColumns; ++metric) {
    listing_records_[metric].Reset();
    listing_exhausted_[metric] = false;
    // A metric that is not shown keeps a null recordset, which NextListingRow treats as one
    // already read to its end.
    if (!listing_columns_[metric]) continue;
    listing_records_[metric] = BuildPollLogQuery(*source_, profile_name_, kMetricCodes[metric],
                                                 *range_start_, *range_end_, kQueryListing);
    // One recordset is enough for a report; a metric whose query gave null shows "-" in every row.
    any = any || listing_records_[metric];
  }
  return any;
}

bool ReportGenerator::NextListingRow(ListingRow* next) {
  for (;;) {
    // A fresh row for each turn, so the poll time of a skipped row cannot show up in the next one.
    ListingRow row;
    for (int metric = 0; metric < kMetricColumns; ++metric) {
      qx::RecordsetPtr& recordset = listing_records_[metric];
      bool readable = false;
      try {
        readable = recordset && !listing_exhausted_[metric] && !recordset->IsEof();
      } catch (const com::Error&) {
      }
      // Metrics may end at different rows: with two response polls and three throughput polls, the
      // third row has "-" for the response time.
      if (!readable) {
        row.values[metric] = kNoValue;
        listing_exhausted_[metric] = true;
        continue;
      }
      try {
        // The value is read before the time, and stored only after both succeeded. A record
        // without a readable value therefore does not set the row's time, which comes from the
        // last metric in column order that has one.
        std::string value = VariantToText(recordset->Value("PLVAL"));
        row.poll_time = VariantToText(recordset->Value("PLTIME"));
        row.values[metric] = std::move(value);
      } catch (const com::Error&) {
        row.values[metric] = kNoValue;
      }
      try {
        // Kept apart from the reading above, so that a record with a Null value is still passed;
        // otherwise the loop would meet it again and again. When the move itself fails, the whole
        // row is dropped, including values already read for other metrics.
        recordset->MoveNext();
      } catch (const com::Error& e) {
        ReadBrokeOff(e);
        return false;
      }
    }
    // A metric is marked only on the turn after its last record, so the final row has been handed
    // out before this ends the listing.
    if (listing_exhausted_[kResponse] && listing_exhausted_[kCompletion] &&
        listing_exhausted_[kThroughput]) {
      return false;
    }
    // A row in which each metric has "-" is not worth a line; the loop goes on to the next
    // records.
    for (const std::string& value : row.values) {
      if (value != kNoValue) {
        *next = std::move(row);
        return true;
      }
    }
  }
}

void ReportGenerator::ReadBrokeOff(const com::Error& failure) {
  qxlog::Error("report: the poll log of \"" + profile_name_ +
               "\" could not be read to its end, so the report failed: " + failure.description());
  read_broke_off_ = true;
}

// Fills summary_rows_ from a single statement. Records are placed by their period number and
// metric number, so the order in which they arrive does not matter, and periods without any value
// are left out at the end.
void ReportGenerator::AssembleSummary(const std::vector<Period>& periods) {
  std::vector<int32_t> metrics;
  for (int metric = 0; metric < kMetricColumns; ++metric) {
    bool shown = false;
    for (int aggregate = 0; aggregate < kAggregates; ++aggregate)
      shown = shown || summary_columns_[aggregate][metric];
    // One shown aggregate is enough to query a metric: average response and maximum throughput
    // give the numbers 1 and 4.
    if (shown) metrics.push_back(kMetricCodes[metric]);
  }
  // SummaryQueryText requires both lists to be non-empty. The run goes on without rows and still
  // writes its headings.
  if (periods.empty() || metrics.empty()) return;
  qx::RecordsetPtr recordset = source_->Select(SummaryQueryText(profile_name_, periods, metrics));
  if (!recordset) return;

  // A row per period; a period and metric without polls gives no record and keeps "-".
  SummaryRow empty;
  for (auto& aggregate : empty.values) aggregate.fill(kNoValue);
  std::vector<SummaryRow> rows(periods.size(), empty);
  std::vector<bool> any(periods.size());
  try {
    for (; !recordset->IsEof(); recordset->MoveNext()) {
      int64_t period = recordset->Value(kSummaryPeriod).ToInt64();
      int64_t code = recordset->Value(kSummaryMetric).ToInt64();
      auto metric = std::find(kMetricCodes.begin(), kMetricCodes.end(), code);
      // Checked before the period number is used as an index. `continue` still runs the loop's
      // MoveNext, so an unexpected record is passed over.
      if (period < 0 || static_cast<size_t>(period) >= rows.size() || metric == kMetricCodes.end())
        continue;
      SummaryRow& row = rows[static_cast<size_t>(period)];
      size_t column = static_cast<size_t>(metric - kMetricCodes.begin());
      for (int aggregate = 0; aggregate < kAggregates; ++aggregate) {
        if (!summary_columns_[aggregate][column]) continue;
        try {
          row.values[aggregate][column] =
              VariantToText(recordset->Value(kAggregateColumns[aggregate]));
          // Reached only when the value could be read, so a period whose shown aggregates are all
          // Null stays unmarked and gets no row.
          any[static_cast<size_t>(period)] = true;
        } catch (const com::Error&) {
          // Every value of the period's polls is Null: the aggregate is Null.
        }
      }
    }
  } catch (const com::Error& e) {
    // The rows gathered so far are still local, so summary_rows_ stays empty.
    ReadBrokeOff(e);
    return;
  }
  for (size_t i = 0; i < periods.size(); ++i) {
    if (!any[i]) continue;
    // The start is kept as full text; FormatGroupLabel shortens it to the period's label when the
    // cells are built.
    rows[i].period_start = FormatLocalTime(periods[i].lower);
    summary_rows_.push_back(std::move(rows[i]));
  }
}

// Writes the headings, then each row to every output before the next row is fetched, then closes
// the files. The order lets a listing stream from its recordsets without being held in memory.
int32_t ReportGenerator::EmitReportRows() {
  if (html_output_) {
    html_writer_.SetDates(start_text_, end_text_);
    if (!html_writer_.Open(html_path_, title_, "")) return 0;
    html_writer_.WriteHeading(profile_name_, title_);
    if (listing_mode_) {
      // For a header no text is taken from the row, so an empty one will do. Passing false for
      // all_columns keeps the headings in step with the cells of the file rows.
      BuildListingCells(ListingRow{}, true, false);
    } else {
      BuildSummaryCells({}, true, false);
    }
    html_writer_.WriteHeaderRow(cells_);
  }
  if (csv_output_) {
    if (!OpenCsvFile(csv_path_)) return 0;
    if (listing_mode_) {
      BuildListingCells(ListingRow{}, true, false);
    } else {
      BuildSummaryCells({}, true, false);
    }
    WriteCsvRow(cells_);
  }

  bool chart_delivered = true;
  // A chart without a window is not a failure: nothing is posted and chart_delivered stays true.
  bool post_chart = chart_output_ && chart_window_ != 0;
  ListingRow listing_row;
  for (size_t i = 0;; ++i) {
    // A listing fetches its next row here, as a side effect of the test; a summary only compares
    // the index.
    if (listing_mode_ ? !NextListingRow(&listing_row) : i >= summary_rows_.size()) break;
    auto build = [&](bool all_columns) {
      if (listing_mode_) {
        BuildListingCells(listing_row, false, all_columns);
      } else {
        BuildSummaryCells(EmissionRow(summary_rows_[i]), false, all_columns);
      }
    };
    if (html_output_ || csv_output_) {
      build(false);
      if (html_output_) html_writer_.WriteRow(cells_);
      if (csv_output_) WriteCsvRow(cells_);
    }
    if (post_chart && chart_delivered) {
      // The cells are built again because the widths differ: a chart row has 4 cells for a listing
      // and 10 for a summary, while a file row has only the shown columns.
      build(true);
      chart_delivered = PostChartRow();
      if (!chart_delivered) {
        qxlog::Warning("report: chart window " + std::to_string(chart_window_) +
                       " is gone; the chart of \"" + profile_name_ + "\" ends after " +
                       std::to_string(i) + " rows");
      }
    }
    // With no file to write and no window to take rows, the rest is not read.
    if (!html_output_ && !csv_output_ && !(post_chart && chart_delivered)) break;
  }

  bool written = true;
  if (html_output_) {
    if (!read_broke_off_) html_writer_.WriteFooter();
    // Close stands before &&, so the file is closed whatever happened earlier; the same holds for
    // the CSV file below.
    written = html_writer_.Close() && written;
  }
  if (csv_output_) written = CloseCsvFile() && written;
  return written && chart_delivered && !read_broke_off_ ? 1 : 0;
}

void ReportGenerator::BuildListingCells(const ListingRow& row, bool header, bool all_columns) {
  cells_.clear();
  cells_.push_back(header ? "Log Date & Time" : row.poll_time);
  for (int metric = 0; metric < kMetricColumns; ++metric) {
    if (!all_columns && !listing_columns_[metric]) continue;
    if (header) {
      cells_.push_back(kListingHeaders[metric]);
    } else {
      cells_.push_back(listing_columns_[metric] ? FormatValue(row.values[metric]) : kNoValue);
    }
  }
}

void ReportGenerator::BuildSummaryCells(const std::array<std::string, 10>& row, bool header,
                                        bool all_columns) {
  cells_.clear();
  cells_.push_back(header ? std::string("Date & Time") : FormatGroupLabel(row[0]));
  int i = 1;
  for (Aggregate aggregate : kEmissionOrder) {
    // `i` advances in the loop header, so it also counts the columns that `continue` skips and
    // stays on the text that belongs to the metric.
    for (int metric = 0; metric < kMetricColumns; ++metric, ++i) {
      bool shown = summary_columns_[aggregate][metric];
      if (!all_columns && !shown) continue;
      if (header) {
        cells_.push_back(std::string(kAggregateHeaders[aggregate]) + kMetricHeaders[metric]);
      } else {
        cells_.push_back(shown ? FormatValue(row[i]) : kNoValue);
      }
    }
  }
}

bool ReportGenerator::OpenCsvFile(const std::string& path) {
  CloseCsvFile();
  // Replaces an existing file. Binary mode keeps the "\r\n" that WriteCsvRow appends from being
  // translated.
  csv_file_ = std::fopen(path.c_str(), "wb");
  if (csv_file_ == nullptr) {
    qxlog::Error("report: cannot create the CSV report " + path + ": " + std::strerror(errno));
    return false;
  }
  csv_write_failed_ = false;
  return true;
}

void ReportGenerator::WriteCsvRow(const std::vector<std::string>& cells) {
  // After the first failed write the remaining rows are skipped, so a full disk is logged once and
  // not for each row.
  if (csv_file_ == nullptr || csv_write_failed_) return;
  std::string line = CsvLine(cells);
  // An empty line gets no line end, so nothing is written for it.
  if (!line.empty()) line += "\r\n";
  // Each line is flushed at once, so the file is complete up to the last row written.
  if (std::fwrite(line.data(), 1, line.size(), csv_file_) != line.size() ||
      std::fflush(csv_file_) != 0) {
    qxlog::Error("report: cannot write the CSV report " + csv_path_ + ": " + std::strerror(errno));
    csv_write_failed_ = true;
  }
}

bool ReportGenerator::CloseCsvFile() {
  if (csv_file_ == nullptr) return true;
  // fclose runs first, so the file is closed even after a failed write. It may also be the first
  // to report an error, which then counts as a failed write.
  if (std::fclose(csv_file_) != 0 && !csv_write_failed_) {
    qxlog::Error("report: cannot write the CSV report " + csv_path_ + ": " + std::strerror(errno));
    csv_write_failed_ = true;
  }
  // Cleared even when fclose failed, because the stream must not be used or closed again.
  csv_file_ = nullptr;
  return !csv_write_failed_;
}

// Sends one row at a time: the next is not posted until this one was taken, so rows do not pile up
// in the window's queue.
bool ReportGenerator::PostChartRow() {
  if (!window::PostMessage(chart_window_, qx::WM_REPORT_ROW, 0,
                           window::Payload::Of(qx::ReportChartRow{cells_}))) {
    return false;
  }
  // The receiver releases the event once it has taken the row; a window that closes
  // first never will.
  while (!row_event_->Wait(kWindowCheckInterval)) {
    // Looked at after each interval without a signal: if the window closes 250 ms into the wait,
    // the check at about 300 ms ends it.
    if (!window::IsWindow(chart_window_)) return false;
  }
  return true;
}

}  // namespace qxreport
