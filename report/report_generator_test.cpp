// Report assembly and output over a poll log in a SQLite file of the test's own: the rows
// of listings and summaries, the HTML and CSV files against stored copies, and the chart
// rows with their handshake.
#include "report/report_generator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "common/report.h"
#include "platform/com/error.h"
#include "report/report_test_support.h"
#include "report/report_text.h"

namespace qxreport {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

using test::kFixtureProfile;
using test::StoredReport;
using test::WithStoredPrintDate;

// The position here is the metric's column number: it indexes the second dimension of
// SummaryRow::values and, with the aggregate, the nine column flags. Reordering the codes would
// make RowsQueryByQuery put a metric's values in another metric's cells.
constexpr int32_t kCodes[kMetricColumns] = {kMetricResponse, kMetricCompletion, kMetricThroughput};

// Each test gets a fresh poll log, temporary folder and statement list. Tests that run several
// generators share all three between the runs, so they clear the statements or remove the file
// where a check depends on the latest run alone.
class GeneratorTest : public ::testing::Test {
 protected:
  // The expected values below rest on these polls. On 5 November the responses are 120, 80 and
  // 100, the completions 340, 300 and 410, the throughputs 12345 and 12000; 6 November has one
  // response of 90.
  void SetUp() override { test::AddFixture(log_); }

  // Leaves columns, period kind and outputs to the caller. Each generator has its own reader, but
  // all of them record into statements_, so the list grows from one run to the next.
  std::unique_ptr<ReportGenerator> Generator(const std::string& name = kFixtureProfile,
                                             const std::string& start = "2002/11/05",
                                             const std::string& end = "2002/11/06") {
    auto generator = std::make_unique<ReportGenerator>(log_.Reader(statements_));
    generator->SetServiceName(name);
    generator->SetTimeRange(start, end);
    return generator;
  }

  // Runs a listing into a CSV file of its own: its lines after the header.
  std::vector<std::string> ListingLines(ReportGenerator& generator) {
    const std::string path = dir_.File("lines.csv");
    // The arguments go in pairs, a flag and a path for HTML and then for CSV, followed by the
    // chart flag. The call replaces outputs set earlier, so a test need not set any before it
    // calls ListingLines.
    generator.SetOutput(0, "", 1, path, 0);
    EXPECT_EQ(generator.Run(), 1);
    std::vector<std::string> lines;
    const std::string csv = qxtest::ReadFile(path);
    // Each round starts at the line end before a line, which is how the header gets skipped. For
    // "h\r\na\r\n" (6 bytes) the first round has at = 1 and takes "a"; then at = 4, and 4 + 2 is
    // not below 6, so the closing line end adds no empty line.
    for (size_t at = csv.find("\r\n"); at != std::string::npos && at + 2 < csv.size();) {
      size_t end = csv.find("\r\n", at + 2);
      // If the last line had no line end, end would be npos: substr then takes the rest of the
      // text and the loop stops.
      lines.push_back(csv.substr(at + 2, end - at - 2));
      at = end;
    }
    return lines;
  }

  static void AllNine(ReportGenerator& generator) {
    // The flags run maximum, average, minimum, and within each response, completion, throughput.
    // The files and chart rows show the aggregates the other way round, with minima first.
    generator.SetSummaryColumns(1, 1, 1, 1, 1, 1, 1, 1, 1);
  }

  // Poll times and range ends are local times. UTC has no daylight-saving changes, so the tests
  // don't depend on the machine's zone; those about such changes set another zone over this one.
  test::ScopedTimeZone zone_{"UTC"};
  test::TestPollLog log_;
  qxtest::TempDir dir_;
  // Shared with the readers, so that a test can still look at the statements after the generator
  // and its reader have run.
  std::shared_ptr<std::vector<std::string>> statements_ =
      std::make_shared<std::vector<std::string>>();
};

// Records are paired by position within their metric, and a metric that has run out shows "-":
// throughput has two records here, so the third and fourth rows have none.
TEST_F(GeneratorTest, ListingPairsTheRecordsOfEachMetricInOrder) {
  auto generator = Generator();
  generator->SetListingColumns(1, 1, 1);
  EXPECT_THAT(ListingLines(*generator),
              ElementsAre("2002/11/05 10:00:00,120,340,12345", "2002/11/05 10:30:00,80,300,12000",
                          "2002/11/05 11:15:00,100,410,-", "2002/11/06 09:00:00,90,-,-"));
}

// The first row pairs the response of 00:00 with the throughput of 10:00 and shows 10:00, since
// throughput is read last. Once the three throughputs are used up, the time comes from the
// response again, so the rows go from 12:00 back to 03:00: a listing is not sorted by its shown
// time.
TEST_F(GeneratorTest, ListingRowsTakeTheTimeOfTheLastMetricRead) {
  // Five response records and three throughput records at other times.
  int32_t id = log_.AddProfile("Pairs");
  for (int i = 0; i < 5; ++i) {
    log_.AddPoll(id, "2002/11/05 0" + std::to_string(i) + ":00:00", kMetricResponse, i);
  }
  for (int i = 0; i < 3; ++i) {
    log_.AddPoll(id, "2002/11/05 1" + std::to_string(i) + ":00:00", kMetricThroughput, 10 + i);
  }
  auto generator = Generator("Pairs");
  generator->SetListingColumns(1, 0, 1);
  EXPECT_THAT(ListingLines(*generator),
              ElementsAre("2002/11/05 10:00:00,0,10", "2002/11/05 11:00:00,1,11",
                          "2002/11/05 12:00:00,2,12", "2002/11/05 03:00:00,3,-",
                          "2002/11/05 04:00:00,4,-"));
}

// The 01:00 poll is Null, and response is the one metric shown, so its row would hold nothing but
// "-". With another metric's value in the same row, the row would stay.
TEST_F(GeneratorTest, ListingDropsRowsWithoutAnyValue) {
  int32_t id = log_.AddProfile("Nulls");
  log_.AddPoll(id, "2002/11/05 01:00:00", kMetricResponse, std::nullopt);
  log_.AddPoll(id, "2002/11/05 02:00:00", kMetricResponse, 7);
  auto generator = Generator("Nulls");
  generator->SetListingColumns(1, 0, 0);
  EXPECT_THAT(ListingLines(*generator), ElementsAre("2002/11/05 02:00:00,7"));
}

// A listing holds a row at a time: no limit of the rows or bytes that one fetch may hold
// stops a long one.
TEST_F(GeneratorTest, AListingIsWrittenPastTheLimitsOfAFetch) {
  int32_t id = log_.AddProfile("Long");
  // One transaction for all the inserts; otherwise SQLite would commit each of the 3000 by itself,
  // which is far slower.
  log_.connection().BeginTrans();
  for (int i = 0; i < 3000; ++i)
    log_.AddPoll(id, FormatLocalTime(test::At("2002/11/05 00:00:00") + i * 20), kMetricResponse, i);
  log_.connection().CommitTrans();
  // Built by hand because Generator() leaves the reader's limits at their defaults. The polls are
  // 20 seconds apart, so the last comes 2999 * 20 = 59,980 seconds after midnight, at 16:39:40,
  // still within the single day asked for.
  ReportGenerator generator(log_.Reader(nullptr, {60000, 10, 4096}));
  generator.SetServiceName("Long");
  generator.SetTimeRange("2002/11/05", "2002/11/05");
  generator.SetListingColumns(1, 0, 0);
  const std::vector<std::string> lines = ListingLines(generator);
  ASSERT_EQ(lines.size(), 3000u);
  EXPECT_EQ(lines.front(), "2002/11/05 00:00:00,0");
  EXPECT_EQ(lines.back(), "2002/11/05 16:39:40,2999");
}

// A listing or summary whose read breaks off after its first row (its connection closes
// under it, as when the database goes away) is no report: the run fails, whichever file
// it writes, rather than answer the rows read so far as the whole report.
TEST_F(GeneratorTest, AReportWhoseReadBreaksOffFails) {
  // Gives each select's recordset, then closes the connection it reads through.
  class ClosingReader : public PollLogReader {
   public:
    explicit ClosingReader(const std::string& path) { connection_.Open(path); }
    // A second call gets null, since the connection is opened in the constructor and not again.
    // The recordset is opened before the close, so the failure shows up while rows are read and
    // not when the query is made.
    qx::RecordsetPtr Select(const std::string& sql) override {
      if (!connection_.IsOpen()) return nullptr;
      qx::RecordsetPtr records =
          connection_.OpenForwardOnly(sql, [](const std::vector<std::string>&) {});
      connection_.Close();
      return records;
    }

   private:
    ado::Connection connection_;
  };
  // Listing and summary read their rows in different ways and each output has its own writer, so
  // all four combinations are run.
  for (bool listing : {true, false}) {
    for (bool html : {true, false}) {
      SCOPED_TRACE(std::string(listing ? "listing" : "summary") + (html ? " to HTML" : " to CSV"));
      ReportGenerator generator(std::make_unique<ClosingReader>(log_.path()));
      generator.SetServiceName(kFixtureProfile);
      generator.SetTimeRange("2002/11/05", "2002/11/06");
      if (listing) {
        generator.SetListingColumns(1, 1, 1);
      } else {
        AllNine(generator);
        generator.SetGroupKind(kPeriodHour);
      }
      const std::string path = dir_.File("report");
      generator.SetOutput(html, html ? path : "", !html, html ? "" : path, 0);
      EXPECT_EQ(generator.Run(), 0);
      // Nor does an HTML file that was begun look whole.
      if (html && std::filesystem::exists(path)) {
        EXPECT_FALSE(qxtest::ReadFile(path).ends_with("</html>\r\n"));
      }
    }
  }
}

TEST_F(GeneratorTest, ListingHtmlAndCsvFiles) {
  auto generator = Generator();
  generator->SetListingColumns(1, 1, 1);
  generator->SetOutput(1, dir_.File("listing.html"), 1, dir_.File("listing.csv"), 0);
  EXPECT_EQ(generator->Run(), 1);
  // The page carries the date it was printed, which changes from day to day, so that date is
  // replaced by the stored copy's before the comparison. The CSV file has no such date and is
  // compared byte for byte.
  EXPECT_EQ(WithStoredPrintDate(qxtest::ReadFile(dir_.File("listing.html"))),
            StoredReport("listing.html"));
  EXPECT_EQ(qxtest::ReadFile(dir_.File("listing.csv")), StoredReport("listing.csv"));
}

TEST_F(GeneratorTest, SummaryHtmlAndCsvFiles) {
  auto generator = Generator();
  AllNine(*generator);
  generator->SetGroupKind(kPeriodDay);
  generator->SetOutput(1, dir_.File("summary.html"), 1, dir_.File("summary.csv"), 0);
  EXPECT_EQ(generator->Run(), 1);
  EXPECT_EQ(WithStoredPrintDate(qxtest::ReadFile(dir_.File("summary.html"))),
            StoredReport("summary.html"));
  EXPECT_EQ(qxtest::ReadFile(dir_.File("summary.csv")), StoredReport("summary.csv"));
}

// A range without polls is a success: Run answers 1 and the page is complete, unlike a range that
// can't be read, which answers 0 and makes no file.
TEST_F(GeneratorTest, AnEmptyRangeWritesTheWholePageWithTheHeaderRowOnly) {
  auto generator = Generator(kFixtureProfile, "2003/01/01", "2003/01/31");
  AllNine(*generator);
  generator->SetGroupKind(kPeriodMonth);
  generator->SetOutput(1, dir_.File("empty.html"), 0, "", 0);
  EXPECT_EQ(generator->Run(), 1);
  EXPECT_EQ(WithStoredPrintDate(qxtest::ReadFile(dir_.File("empty.html"))),
            StoredReport("empty.html"));
}

TEST_F(GeneratorTest, AListingWithoutPollsWritesTheCsvHeaderOnly) {
  auto generator = Generator(kFixtureProfile, "2003/01/01", "2003/01/01");
  generator->SetListingColumns(0, 1, 0);
  generator->SetOutput(0, "", 1, dir_.File("empty.csv"), 0);
  EXPECT_EQ(generator->Run(), 1);
  // The header names the shown metrics alone, here completion, and is written although no row
  // follows.
  EXPECT_EQ(qxtest::ReadFile(dir_.File("empty.csv")), "Log Date & Time,Completion Time\r\n");
}

// With no metric there is nothing to read, and the run still answers 1. A summary without columns
// differs: it writes its file with the date heading.
TEST_F(GeneratorTest, AListingWithoutMetricsRunsNoQueryAndWritesNothing) {
  auto generator = Generator();
  generator->SetListingColumns(0, 0, 0);
  generator->SetOutput(1, dir_.File("none.html"), 0, "", 0);
  EXPECT_EQ(generator->Run(), 1);
  EXPECT_TRUE(statements_->empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.File("none.html")));
}

// The three polls of hour 3 average (1 + 2 + 2) / 3 = 5 / 3. The row keeps the value to 15 digits,
// while the file cuts it to 1.666 without rounding. The other 22 hours have no response poll and
// give no row.
TEST_F(GeneratorTest, SummaryOfTheAverageResponseOnly) {
  int32_t id = log_.AddProfile("Thirds");
  log_.AddPoll(id, "2002/11/05 03:10:00", kMetricResponse, 1);
  log_.AddPoll(id, "2002/11/05 03:20:00", kMetricResponse, 2);
  log_.AddPoll(id, "2002/11/05 03:30:00", kMetricResponse, 2);
  log_.AddPoll(id, "2002/11/05 05:00:00", kMetricResponse, 4);
  // A metric that is not shown: this poll must leave the completion cells of hour 5 at "-".
  log_.AddPoll(id, "2002/11/05 05:00:00", kMetricCompletion, 4);
  auto generator = Generator("Thirds", "2002/11/05", "2002/11/05");
  generator->SetSummaryColumns(0, 0, 0, 1, 0, 0, 0, 0, 0);
  generator->SetGroupKind(kPeriodHour);
  generator->SetOutput(0, "", 1, dir_.File("thirds.csv"), 0);
  EXPECT_EQ(generator->Run(), 1);
  EXPECT_EQ(statements_->size(), 1u);  // one statement for the 24 hours
  const std::vector<SummaryRow>& rows = generator->summary_rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].period_start, "2002/11/05 03:00:00");
  EXPECT_EQ(rows[0].values[kAverage][kResponse], "1.66666666666667");
  for (const SummaryRow& row : rows) {
    // One of the nine cells is shown, so the other eight must hold "-" rather than an empty text
    // or a value nobody asked for.
    int dashes = 0;
    for (const auto& aggregate : row.values)
      dashes += std::count(aggregate.begin(), aggregate.end(), "-");
    EXPECT_EQ(dashes, 8);
  }
  EXPECT_EQ(qxtest::ReadFile(dir_.File("thirds.csv")),
            "Date & Time,Average Response Time\r\n"
            "2002/11/05 03,1.666\r\n"
            "2002/11/05 05,4\r\n");
}

// The rows of a summary made query by query: a kind 11-13 query for each shown column of
// each period, as summaries were made before they were one statement. The reference
// that the generator's rows are held to.
std::vector<SummaryRow> RowsQueryByQuery(PollLogReader& reader, const std::string& profile,
                                         int32_t kind, const std::string& start_text,
                                         const std::string& end_text,
                                         const std::array<int32_t, 9>& flags) {
  // The order fixes the first index of SummaryRow::values and the place in the flags: aggregate 1
  // and metric 2, average throughput, is flags[1 * 3 + 2], that is flags[5].
  constexpr int32_t kKinds[kAggregates] = {kQueryMaximum, kQueryAverage, kQueryMinimum};
  DateFields first = ReadDateFields(start_text);
  DateFields last = ReadDateFields(end_text);
  // The dates are used without a check, so callers must pass texts that name real dates, and below
  // a kind for which MakePeriodGrid gives a grid.
  int64_t start = *LocalTime(first.year, first.month, first.day);
  // The range ends at the midnight after the last day. Adding a local day rather than 24 hours
  // keeps this right on days of 23 or 25 hours.
  int64_t end = AddLocalDays(*LocalTime(last.year, last.month, last.day), 1);
  std::vector<SummaryRow> rows;
  for (const Period& period : GridPeriods(*MakePeriodGrid(kind, start), start, end)) {
    SummaryRow row;
    bool any = false;
    for (int aggregate = 0; aggregate < kAggregates; ++aggregate) {
      for (int metric = 0; metric < kMetricColumns; ++metric) {
        std::string& text = row.values[aggregate][metric];
        // Set before the flag is looked at, so that a column not shown holds "-" just as it does
        // in the generator's rows.
        text = kNoValue;
        if (!flags[aggregate * kMetricColumns + metric]) continue;
        qx::RecordsetPtr recordset = BuildPollLogQuery(
            reader, profile, kCodes[metric], period.lower, period.upper, kKinds[aggregate]);
        // The cell is assigned after both the read and the conversion succeed, so an error in
        // either leaves "-" in it and the other columns go on.
        try {
          if (recordset && !recordset->IsEof()) text = VariantToText(recordset->Value("MYPLVAL"));
        } catch (const com::Error&) {
        }
        any = any || text != kNoValue;
      }
    }
    // Periods in which no shown column has a value are left out, as the generator leaves them out.
    if (!any) continue;
    row.period_start = FormatLocalTime(period.lower);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Joins the rows into one text with a line for each period, so that a failed comparison prints the
// rows themselves and a missing or extra row counts as a difference too.
std::string RowsText(const std::vector<SummaryRow>& rows) {
  std::string text;
  for (const SummaryRow& row : rows) {
    text += row.period_start;
    for (const auto& aggregate : row.values)
      for (const std::string& value : aggregate) text += " | " + value;
    text += "\n";
  }
  return text;
}

// The one statement gives the rows that the queries of each period gave, over the
// stored reports' polls and polls chosen for the edges: every period kind, column
// choices, days of a daylight-saving change, Null values, negative and large values, a
// quote in the name and hundreds of periods.
TEST_F(GeneratorTest, SummaryRowsAreThoseOfAQueryPerPeriodAndColumn) {
  // Clocks go forward on 31 March 2002 and back on 27 October 2002 in this zone. The polls of
  // 01:59:59 and 03:00:00 in March are one second apart, and 02:30 in October happens twice.
  test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  int32_t changes = log_.AddProfile("Changes");
  for (const char* time :
       {"2002/03/31 01:59:59", "2002/03/31 03:00:00", "2002/03/31 23:30:00", "2002/04/01 00:30:00",
        "2002/10/27 02:30:00", "2002/10/27 23:30:00", "2002/10/28 00:00:00"}) {
    log_.AddPoll(changes, time, kMetricResponse, 7);
    log_.AddPoll(changes, time, kMetricThroughput, 70000);
  }
  int32_t nulls = log_.AddProfile("Nulls");
  // Hour 1 holds nothing but a Null and must give no row. Hour 2 has a Null beside a 3, so its
  // maximum, average and minimum must all be 3.
  log_.AddPoll(nulls, "2002/11/05 01:00:00", kMetricResponse, std::nullopt);
  log_.AddPoll(nulls, "2002/11/05 02:00:00", kMetricResponse, std::nullopt);
  log_.AddPoll(nulls, "2002/11/05 02:10:00", kMetricResponse, 3);
  log_.AddPoll(nulls, "2002/11/05 02:10:00", kMetricCompletion, std::nullopt);
  int32_t quote = log_.AddProfile("O'Brien's");
  log_.AddPoll(quote, "2002/11/05 01:00:00", kMetricCompletion, 42);
  // Every 7 minutes for 9 days, values from -2,000,000,000 up by steps of 7,919,000.
  int32_t many = log_.AddProfile("Many");
  log_.connection().BeginTrans();
  // 12,960 minutes / 7 gives 1851 polls. The metrics take turns, so each has a poll every 21
  // minutes and every hour covered has values of all three.
  for (int i = 0; i < 9 * 24 * 60 / 7; ++i) {
    int64_t t = test::At("2002/10/24 00:00:00") + int64_t{i} * 7 * 60;
    // The product is taken in 64 bits because it passes the 32-bit range from i = 272 on. The
    // remainder is applied before the subtraction, so values stay from -2,000,000,000 to below
    // 2,000,000,000 and fit an int32_t: i = 506 gives 4,007,014,000, remainder 7,014,000, value
    // -1,992,986,000.
    int32_t value = static_cast<int32_t>(-2000000000 + int64_t{i} * 7919000 % 4000000000);
    log_.AddPoll(many, FormatLocalTime(t), kCodes[i % 3], value);
  }
  log_.connection().CommitTrans();

  const std::array<int32_t, 9> all = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  const std::array<int32_t, 9> averages = {0, 0, 0, 1, 1, 1, 0, 0, 0};
  // Maximum response, maximum throughput, average completion and minimum throughput: a choice with
  // gaps, which would show values that slip into a neighbouring column.
  const std::array<int32_t, 9> mixed = {1, 0, 1, 0, 1, 0, 0, 0, 1};
  // Maximum and minimum completion. For "Nulls" each completion value is Null, so no row may come
  // out at all.
  const std::array<int32_t, 9> completion = {0, 1, 0, 0, 0, 0, 0, 1, 0};
  struct Case {
    const char* profile;
    const char* start;
    const char* end;
    std::array<int32_t, 9> flags;
  } cases[] = {
      {kFixtureProfile, "2002/11/04", "2002/11/07", all},
      {kFixtureProfile, "2002/11/05", "2002/11/06", mixed},
      {"Changes", "2002/03/30", "2002/04/01", all},
      {"Changes", "2002/10/26", "2002/10/28", mixed},
      {"Nulls", "2002/11/05", "2002/11/05", all},
      {"Nulls", "2002/11/05", "2002/11/05", completion},
      {"O'Brien's", "2002/11/01", "2002/11/30", all},
      {"Many", "2002/10/20", "2002/11/05", all},
      {"Many", "2002/10/25", "2002/10/31", averages},
      {"Nobody", "2002/11/05", "2002/11/06", all},
  };
  for (const Case& c : cases) {
    for (int32_t kind : {kPeriodHour, kPeriodDay, kPeriodWeek, kPeriodMonth}) {
      auto generator = Generator(c.profile, c.start, c.end);
      const auto& f = c.flags;
      generator->SetSummaryColumns(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
      generator->SetGroupKind(kind);
      // The list still holds the statement of the round before, and the check below counts those
      // of this run alone.
      statements_->clear();
      EXPECT_EQ(generator->Run(), 1);
      EXPECT_EQ(statements_->size(), 1u);
      // The reference reads through a reader that is not given statements_, so its many queries
      // don't disturb the count.
      auto reader = log_.Reader();
      std::string expected =
          RowsText(RowsQueryByQuery(*reader, c.profile, kind, c.start, c.end, c.flags));
      EXPECT_EQ(RowsText(generator->summary_rows()), expected)
          << c.profile << " " << c.start << " " << c.end << " kind " << kind;
      // Two empty texts would compare equal as well. This makes sure that the comparison really
      // covered many rows: even the shorter range, seven days with one of 25 hours, spans 169
      // hours.
      if (std::string(c.profile) == "Many" && kind == kPeriodHour) {
        EXPECT_GT(generator->summary_rows().size(), 100u);
      }
    }
  }
}

// No period kind is set here, and the run succeeds with the one a new generator has.
TEST_F(GeneratorTest, ASummaryWithoutColumnsRunsNoQuery) {
  auto generator = Generator();
  generator->SetSummaryColumns(0, 0, 0, 0, 0, 0, 0, 0, 0);
  generator->SetOutput(0, "", 1, dir_.File("none.csv"), 0);
  EXPECT_EQ(generator->Run(), 1);
  EXPECT_TRUE(statements_->empty());
  EXPECT_TRUE(generator->summary_rows().empty());
  EXPECT_EQ(qxtest::ReadFile(dir_.File("none.csv")), "Date & Time\r\n");
}

// In hour 10 the responses are 120 and 80. The longer periods add 100, and week and month also the
// 90 of 6 November, none of which moves the minimum or maximum: the values stay 80 and 120 and
// just the label differs.
TEST_F(GeneratorTest, PeriodLabelsFollowTheKind) {
  struct Case {
    int32_t kind;
    const char* first_line;
  } cases[] = {{kPeriodHour, "2002/11/05 10,80,120"},
               {kPeriodDay, "2002/11/05,80,120"},
               {kPeriodWeek, "2002-WEEK 45,80,120"},
               {kPeriodMonth, "2002-November,80,120"}};
  for (const Case& c : cases) {
    auto generator = Generator();
    // The first flag is the maximum and the seventh the minimum, yet the file shows the minimum
    // first: 80, then 120.
    generator->SetSummaryColumns(1, 0, 0, 0, 0, 0, 1, 0, 0);
    generator->SetGroupKind(c.kind);
    std::string path = dir_.File("labels.csv");
    generator->SetOutput(0, "", 1, path, 0);
    EXPECT_EQ(generator->Run(), 1);
    std::string csv = qxtest::ReadFile(path);
    size_t first = csv.find("\r\n") + 2;
    EXPECT_EQ(csv.substr(first, csv.find("\r\n", first) - first), c.first_line) << c.kind;
  }
}

TEST_F(GeneratorTest, AQuoteInTheProfileNameIsPartOfTheName) {
  int32_t id = log_.AddProfile("O'Brien's");
  log_.AddPoll(id, "2002/11/05 01:00:00", kMetricResponse, 42);
  // A name cut off at its first quote would find this profile, which has no polls, and the listing
  // would come out empty.
  log_.AddProfile("O");
  auto generator = Generator("O'Brien's");
  generator->SetListingColumns(1, 0, 0);
  EXPECT_THAT(ListingLines(*generator), ElementsAre("2002/11/05 01:00:00,42"));
  ASSERT_EQ(statements_->size(), 1u);
  // Inside an SQL text a quote is written twice, so both quotes of the name appear doubled.
  EXPECT_NE(statements_->front().find("SERVICE.SVNAME='O''Brien''s'"), std::string::npos);
}

// The kind is checked before anything is read or made: a refused run leaves neither a statement
// nor a file behind.
TEST_F(GeneratorTest, APeriodKindOutsideTheFourRunsNothing) {
  for (int32_t kind : {-1, 4}) {
    auto generator = Generator();
    AllNine(*generator);
    generator->SetGroupKind(kind);
    generator->SetOutput(1, dir_.File("bad.html"), 0, "", 0);
    EXPECT_EQ(generator->Run(), 0);
    EXPECT_TRUE(statements_->empty());
    EXPECT_FALSE(std::filesystem::exists(dir_.File("bad.html")));
  }
  // A listing checks the kind too: it is what an earlier summary left.
  auto generator = Generator();
  generator->SetGroupKind(7);
  generator->SetListingColumns(1, 1, 1);
  EXPECT_EQ(generator->Run(), 0);
}

TEST_F(GeneratorTest, ARangeThatNamesNoDateRunsNothing) {
  // An empty start, an end with month 0, and 30 February, which has the form of a date but is not
  // in the calendar. Both ends of the range are checked.
  for (auto [start, end] : {std::pair{"", "2002/11/06"}, std::pair{"2002/11/05", "2002/0/06"},
                            std::pair{"2002/02/30", "2002/03/01"}}) {
    auto generator = Generator(kFixtureProfile, start, end);
    generator->SetListingColumns(1, 1, 1);
    generator->SetOutput(0, "", 1, dir_.File("bad.csv"), 0);
    EXPECT_EQ(generator->Run(), 0) << start << " " << end;
    EXPECT_TRUE(statements_->empty());
    EXPECT_FALSE(std::filesystem::exists(dir_.File("bad.csv")));
  }
}

// The number of periods is judged from the range and kind, before any query. The same three years
// that are too long by the hour could pass with a longer kind, and eight years by the month, 2922
// days or about 98 periods of 30 days, do pass.
TEST_F(GeneratorTest, ASummaryOfMorePeriodsThanItHoldsRunsNothing) {
  struct Case {
    int32_t kind;
    const char* start;
    const char* end;
    int32_t result;
  } cases[] = {
      {kPeriodHour, "100/1/1", "9999/12/31", 0},
      {kPeriodHour, "2002/1/1", "2004/12/31", 0},  // 26,304 hours
      {kPeriodDay, "1900/1/1", "2002/12/31", 0},
      {kPeriodHour, "2002/1/1", "2002/1/2", 1},
      {kPeriodMonth, "1970/1/1", "9999/12/31", 0},  // some 97,000 periods of 30 days
      {kPeriodMonth, "1995/1/1", "2002/12/31", 1},
  };
  for (const Case& c : cases) {
    auto generator = Generator(kFixtureProfile, c.start, c.end);
    generator->SetSummaryColumns(0, 0, 0, 1, 0, 0, 0, 0, 0);
    generator->SetGroupKind(c.kind);
    generator->SetOutput(0, "", 1, dir_.File("wide.csv"), 0);
    EXPECT_EQ(generator->Run(), c.result) << c.start << " " << c.end;
    EXPECT_EQ(statements_->empty(), c.result == 0) << c.start << " " << c.end;
    EXPECT_EQ(std::filesystem::exists(dir_.File("wide.csv")), c.result == 1);
    // The rounds share one path, so a file left by an accepted range would make the next refused
    // one look as if it had written something.
    std::filesystem::remove(dir_.File("wide.csv"));
    statements_->clear();
  }
}

// The polls of 10:00 to 11:15 are listed although the start text says 13:20, so the range begins
// at midnight. The end shows that dashes and a day of one digit are read too, and that the poll of
// 6 November stays out.
TEST_F(GeneratorTest, TheTimeInARangeTextMovesNothing) {
  auto with_time = Generator(kFixtureProfile, "2002/11/05 13:20:00", "2002-11-5");
  with_time->SetListingColumns(1, 0, 0);
  EXPECT_THAT(
      ListingLines(*with_time),
      ElementsAre("2002/11/05 10:00:00,120", "2002/11/05 10:30:00,80", "2002/11/05 11:15:00,100"));
}

TEST_F(GeneratorTest, TheRangeEndsAtTheMidnightAfterItsLastDayAcrossDaylightSavingChanges) {
  // Central European time: 27 October 2002 has 25 hours, 31 March 2002 23.
  test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  int32_t id = log_.AddProfile("Changes");
  log_.AddPoll(id, "2002/10/27 23:30:00", kMetricResponse, 1);
  log_.AddPoll(id, "2002/10/28 00:00:00", kMetricResponse, 2);
  log_.AddPoll(id, "2002/03/31 23:30:00", kMetricResponse, 3);
  log_.AddPoll(id, "2002/04/01 00:30:00", kMetricResponse, 4);
  // An end 24 hours after midnight would be wrong on both days. On 27 October it would fall at
  // 23:00 and lose the 23:30 poll; on 31 March it would fall at 01:00 on 1 April and take in the
  // 00:30 poll. The poll at exactly 00:00 on 28 October shows that the end itself is not in the
  // range.
  for (auto [day, value] : {std::pair{"2002/10/27", "1"}, std::pair{"2002/03/31", "3"}}) {
    auto generator = Generator("Changes", day, day);
    generator->SetListingColumns(1, 0, 0);
    const std::vector<std::string> lines = ListingLines(*generator);
    ASSERT_EQ(lines.size(), 1u) << day;
    EXPECT_EQ(lines[0].substr(lines[0].find(',') + 1), value) << day;
  }
}

// Folders on the way to a file are not made by the run: a missing one is a failure for either kind
// of file.
TEST_F(GeneratorTest, OutputFilesThatCannotBeMadeOrWritten) {
  std::string missing = dir_.File("no/such/folder/report");
  auto csv = Generator();
  csv->SetListingColumns(1, 1, 1);
  csv->SetOutput(0, "", 1, missing + ".csv", 0);
  EXPECT_EQ(csv->Run(), 0);

  auto html = Generator();
  AllNine(*html);
  html->SetOutput(1, missing + ".html", 0, "", 0);
  EXPECT_EQ(html->Run(), 0);

  // This Linux device opens normally but refuses each write as if the disk were full, so the run
  // must notice failed writes and not just a failed open. Systems without it skip the check.
  if (std::filesystem::exists("/dev/full")) {
    auto full = Generator();
    full->SetListingColumns(1, 1, 1);
    full->SetOutput(0, "", 1, "/dev/full", 0);
    EXPECT_EQ(full->Run(), 0);
  }
}

TEST(FormatValue, CutsThreeDigitsAfterThePoint) {
  struct Case {
    const char* value;
    const char* text;
  } cases[] = {{"12.3456789", "12.345"}, {"12.3", "12.3"}, {"12.345", "12.345"},
               {"120", "120"},           {"-", "-"},       {"-0.98765", "-0.987"}};
  for (const Case& c : cases) EXPECT_EQ(ReportGenerator::FormatValue(c.value), c.text);
}

// A caret in a heading becomes a space. A comma, quote, line feed or carriage return makes a cell
// quoted, with its own quotes doubled. The line comes back without a line end, which is why no
// cells give an empty text.
TEST(CsvLine, QuotesOnlyCellsThatNeedIt) {
  EXPECT_EQ(CsvLine({"Log Date & Time", "Response^Time", "Throughput"}),
            "Log Date & Time,Response Time,Throughput");
  EXPECT_EQ(CsvLine({"a,b", "say \"hi\"", "two\nlines", "cr\r"}),
            "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\"");
  EXPECT_EQ(CsvLine({}), "");
}

// Chart rows go to a window on the test's thread; the report runs on a worker, as the
// console runs it.
class ChartTest : public GeneratorTest {
 protected:
  // A test that stops at a failed assertion leaves its worker waiting for a row signal. Destroying
  // the window ends that wait, so it must come before the join, which would otherwise hang; and a
  // std::thread destroyed unjoined would terminate the program.
  void TearDown() override {
    if (worker_.joinable()) {
      window::DestroyWindowHandle(window_);
      worker_.join();
    }
    window::DestroyWindowHandle(window_);
  }

  // Starts a chart run of the fixture's listing (all metrics) or daily summary.
  void Start(bool listing, int32_t r = 1, int32_t c = 1, int32_t t = 1) {
    // The worker uses the fixture's members through this, statements_ and result_ among them, so
    // the test must not read those until Finish has joined it.
    worker_ = std::thread([this, listing, r, c, t] {
      auto generator = Generator();
      if (listing) {
        generator->SetListingColumns(r, c, t);
      } else {
        // The three choices apply to maxima and averages alike; the minima stay off.
        generator->SetSummaryColumns(r, c, t, r, c, t, 0, 0, 0);
        generator->SetGroupKind(kPeriodDay);
      }
      generator->SetChartWindow(window_);
      generator->SetOutput(0, "", 0, "", 1);
      result_ = generator->Run();
    });
  }

  // Waits for the next posted row and gives a copy of its texts, since the message that owns them
  // ends with this call. The 10 seconds bound a failing test; a row that is ready is taken at
  // once.
  std::vector<std::string> TakeRow() {
    std::optional<window::Message> message = queue_->Take(10s);
    if (!message) {
      ADD_FAILURE() << "no row arrived";
      return {};
    }
    EXPECT_EQ(message->id, qx::WM_REPORT_ROW);
    EXPECT_EQ(message->wparam, 0u);
    const qx::ReportChartRow* row = message->payload.As<qx::ReportChartRow>();
    if (row == nullptr) {
      ADD_FAILURE() << "the message carries no chart row";
      return {};
    }
    return row->texts;
  }

  // Blocks until the run ends, so the signal for the last row must have been set or the window
  // destroyed beforehand. The join also makes the worker's write of result_ visible here.
  int32_t Finish() {
    worker_.join();
    return result_;
  }

  // Declared before the window, which is created on it: members are initialized in this order.
  std::shared_ptr<window::MessageQueue> queue_ = std::make_shared<window::MessageQueue>();
  window::HWND window_ = window::CreateWindowHandle(queue_);
  // The receiver's side of the row event, as a window's own Report object holds it.
  std::shared_ptr<qxsync::Event> row_event_ =
      qxsync::CreateEvent(qx::kReportRowEventName, false, false);
  std::thread worker_;
  // Neither of the answers that Run gives in these tests, so a result that was not set can't pass
  // for one.
  int32_t result_ = -1;
};

TEST_F(ChartTest, OneRowIsReleasedPerSignal) {
  Start(/*listing=*/true);
  EXPECT_EQ(TakeRow(), (std::vector<std::string>{"2002/11/05 10:00:00", "120", "340", "12345"}));
  // Nothing more comes until the row was taken.
  EXPECT_FALSE(queue_->Take(200ms));
  row_event_->Set();
  EXPECT_EQ(TakeRow(), (std::vector<std::string>{"2002/11/05 10:30:00", "80", "300", "12000"}));
  row_event_->Set();
  EXPECT_EQ(TakeRow(), (std::vector<std::string>{"2002/11/05 11:15:00", "100", "410", "-"}));
  row_event_->Set();
  EXPECT_EQ(TakeRow(), (std::vector<std::string>{"2002/11/06 09:00:00", "90", "-", "-"}));
  EXPECT_TRUE(worker_.joinable());
  EXPECT_EQ(QXReportSetEvent(), 1);  // the exported release works the same way
  EXPECT_EQ(Finish(), 1);
  EXPECT_EQ(queue_->size(), 0u);
}

// The event keeps a signal set before anyone waits. The wait after "120" uses it up, so "80"
// follows at once; it is spent after that one row, and "100" and "90" need signals of their own.
TEST_F(ChartTest, ASignalThatComesEarlyLetsTheNextRowGoAtOnce) {
  row_event_->Set();
  Start(/*listing=*/true);
  EXPECT_EQ(TakeRow()[1], "120");
  EXPECT_EQ(TakeRow()[1], "80");  // no signal after the first row
  row_event_->Set();
  EXPECT_EQ(TakeRow()[1], "100");
  row_event_->Set();
  EXPECT_EQ(TakeRow()[1], "90");
  row_event_->Set();
  EXPECT_EQ(Finish(), 1);
}

TEST_F(ChartTest, TheWindowClosingMidReportEndsTheRun) {
  Start(/*listing=*/true);
  EXPECT_EQ(TakeRow()[1], "120");
  // The worker is waiting for a signal that the test does not give. Closing the window has to end
  // that wait, and the run answers 0 because its rows were not all delivered.
  window::DestroyWindowHandle(window_);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(queue_->size(), 0u);
}

// No signal is set here, so a run that waited after a failed post would hang in Finish.
TEST_F(ChartTest, AWindowThatDoesNotExistGetsNothingAndIsNotWaitedFor) {
  window::DestroyWindowHandle(window_);
  Start(/*listing=*/true);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(queue_->size(), 0u);
}

// Hidden metrics keep their place as "-", so a receiver finds throughput at index 3 whatever is
// shown. They add no rows either: two throughput records give two rows, where the full listing has
// four.
TEST_F(ChartTest, RowsHoldEveryColumnWhateverIsShown) {
  Start(/*listing=*/true, 0, 0, 1);
  EXPECT_EQ(TakeRow(), (std::vector<std::string>{"2002/11/05 10:00:00", "-", "-", "12345"}));
  row_event_->Set();
  EXPECT_EQ(TakeRow(), (std::vector<std::string>{"2002/11/05 10:30:00", "-", "-", "12000"}));
  row_event_->Set();
  EXPECT_EQ(Finish(), 1);
}

// An export whose read is open while polls are written, as the engine writes them during a
// long export: the writers neither wait for the read nor fail (their busy time-out is
// short enough that waiting would fail them), the export is the poll log as it was when it
// began, and no written poll is lost. The chart's handshake holds the export mid-way.
TEST_F(ChartTest, AnExportWhilePollsAreWrittenCompletesAndLosesNoPoll) {
  const std::string csv = dir_.File("export.csv");
  worker_ = std::thread([this, csv] {
    auto generator = Generator();
    generator->SetListingColumns(1, 1, 1);
    generator->SetChartWindow(window_);
    generator->SetOutput(0, "", 1, csv, 1);
    result_ = generator->Run();
  });
  // The first row's arrival proves that the read is open and the worker held, so the writes below
  // do fall in the middle of the export.
  EXPECT_EQ(TakeRow()[1], "120");
  std::string failure;
  std::thread engine([&] {
    // An exception that left the thread's function would end the whole program. The text is kept
    // instead and looked at after the join.
    try {
      ado::Connection::Options quick;
      quick.busy_timeout_ms = 200;
      ado::Connection db;
      db.Open(log_.path(), quick);
      for (int i = 0; i < 1500; ++i) {
        // Both times lie within the exported range and the metrics take turns, so an export that
        // saw these polls would have other rows than the stored listing.
        db.Execute("INSERT INTO POLLLOG (SVRFNBR, PLTIME, MTRFNBR, SSRFNBR, PLVAL) VALUES (1, " +
                   std::string(i % 2 ? "#2002/11/05 10:45:00#" : "#2002/11/06 12:00:00#") + ", " +
                   std::to_string(kCodes[i % 3]) + ", 6, " + std::to_string(i) + ")");
      }
    } catch (const com::Error& e) {
      failure = e.description();
    }
  });
  // All 1500 writes are finished before the next row is released; the rest of the export is read
  // with every one of them in the log.
  engine.join();
  EXPECT_EQ(failure, "");
  for (int row = 1; row < 4; ++row) {
    row_event_->Set();
    EXPECT_EQ(TakeRow().size(), 4u);
  }
  row_event_->Set();
  EXPECT_EQ(Finish(), 1);
  EXPECT_EQ(qxtest::ReadFile(csv), StoredReport("listing.csv"));
  EXPECT_EQ(log_.connection()
                .OpenRecordset("SELECT COUNT(*) FROM POLLLOG WHERE PLVAL < 1500 AND "
                               "PLTIME IN (#2002/11/05 10:45:00#, #2002/11/06 12:00:00#)")
                ->ValueAt(0)
                .ToLong(),
            1500);
}

// A listing whose poll log fails while it is read (here its file is cut short under the
// read, as when the database is overwritten or its disk fails): the run fails, rather than
// answer a listing that ends where the read broke off as if it were whole. The chart's
// handshake holds the export after its first row while the file is cut.
TEST_F(ChartTest, AListingWhoseReadFailsMidwayFails) {
  // One poll a second up to 11:06:39 of the same day. The number makes the file large enough for
  // most of it to be unread when it is cut after the first row.
  constexpr int kPolls = 40000;
  const int32_t id = log_.AddProfile("Long");
  log_.connection().BeginTrans();
  for (int i = 0; i < kPolls; ++i)
    log_.AddPoll(id, FormatLocalTime(test::At("2002/11/05 00:00:00") + i), kMetricResponse, i);
  log_.connection().CommitTrans();
  // Every page in the database file itself, none left in its journal.
  log_.connection().Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  // An id of its own for the end of the run. The worker posts it after its last row, so the loop
  // below can tell the end from a slow row without knowing how many rows will come.
  constexpr uint32_t kRunEnded = qx::WM_REPORT_ROW + 1;
  const std::string csv = dir_.File("export.csv");
  worker_ = std::thread([this, csv] {
    auto generator = Generator("Long");
    generator->SetListingColumns(1, 0, 0);
    generator->SetChartWindow(window_);
    generator->SetOutput(0, "", 1, csv, 1);
    result_ = generator->Run();
    window::PostMessage(window_, kRunEnded, 0, {});
  });
  EXPECT_EQ(TakeRow()[1], "0");
  std::filesystem::resize_file(log_.path(), std::filesystem::file_size(log_.path()) / 4);
  int rows = 1;
  for (;;) {
    // Set in each round, because the number of rows before the read fails is not known. A signal
    // too many does no harm, since the run no longer waits for one.
    row_event_->Set();
    std::optional<window::Message> message = queue_->Take(10s);
    ASSERT_TRUE(message);
    if (message->id == kRunEnded) break;
    ++rows;
  }
  // The run must have ended before the last poll, and its answer of 0 is what tells a caller that
  // the rows are incomplete.
  EXPECT_LT(rows, kPolls);
  EXPECT_EQ(Finish(), 0);
}

// After the date come minima, averages and maxima, each for response, completion and throughput.
// For 5 November the averages are (120 + 80 + 100) / 3 = 100 and (12345 + 12000) / 2 = 12172.5. On
// 6 November the single response, 90, is both average and maximum.
TEST_F(ChartTest, SummaryRowsHoldMinimaAveragesAndMaxima) {
  Start(/*listing=*/false, 1, 0, 1);  // maxima and averages of response and throughput
  EXPECT_EQ(TakeRow(), (std::vector<std::string>{"2002/11/05", "-", "-", "-", "100", "-", "12172.5",
                                                 "120", "-", "12345"}));
  row_event_->Set();
  EXPECT_EQ(TakeRow(), (std::vector<std::string>{"2002/11/06", "-", "-", "-", "90", "-", "-", "90",
                                                 "-", "-"}));
  row_event_->Set();
  EXPECT_EQ(Finish(), 1);
}

// With no window set there is nobody to signal, so the run must not wait between rows. It
// succeeds, and its two rows, one for each day, can still be read from summary_rows().
TEST_F(GeneratorTest, AChartWithoutAWindowRunsTheQueriesAndPostsNothing) {
  auto generator = Generator();
  AllNine(*generator);
  generator->SetGroupKind(kPeriodDay);
  generator->SetOutput(0, "", 0, "", 1);
  EXPECT_EQ(generator->Run(), 1);
  EXPECT_EQ(generator->summary_rows().size(), 2u);
  EXPECT_FALSE(statements_->empty());
}

}  // namespace
}  // namespace qxreport
