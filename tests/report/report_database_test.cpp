// Reports as the console and the web pages make them: a Report object created by ProgID
// reads the poll log of a copy of the shipped database through the data layer
// (QXData.ClassPollLog) and writes HTML and CSV files and chart rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "common/report.h"
#include "platform/com/class_registry.h"
#include "platform/registry/settings.h"
#include "platform/sync/event.h"
#include "platform/window/window.h"
#include "report/report_test_support.h"

namespace qxreport {
namespace {

using namespace std::chrono_literals;
using test::kFixtureProfile;

// Gives each test its own copy of the database and two separate folders: install_ for the
// database, output_ for the files a test makes. Members are destroyed in reverse order, so the
// report and the poll log go before the folders.
class ReportDatabaseTest : public ::testing::Test {
 protected:
  // The copy comes first because the poll log is opened on it, and the setting and the fixture
  // polls are in place before the report is created. A failed creation is fatal, so no test body
  // runs with an empty report_.
  void SetUp() override {
    std::filesystem::copy_file(qxtest::BuildDir() + "/Quolvanix.mdb",
                               install_.File("Quolvanix.mdb"));
    // The setting names the folder, not the file; no report call takes a database path.
    registry::SetSetting("Path", install_.path());
    log_.emplace(install_.File("Quolvanix.mdb"));
    test::AddFixture(*log_);
    ASSERT_EQ(com::CreateInstance(qx::kProgIdReport, &report_), com::S_OK);
  }

  std::string File(const std::string& name) const { return output_.File(name); }

  test::ScopedTimeZone zone_{"UTC"};
  qxtest::ScopedRegistry registry_;
  qxtest::TempDir install_;
  qxtest::TempDir output_;
  // Empty until SetUp has made the copy that it opens.
  std::optional<test::TestPollLog> log_;
  com::ComPtr<qx::IReport> report_;
  // Starts at a value no test expects, so a first call that leaves the out value untouched fails
  // the check for 1.
  int32_t result_ = -5;
};

// The HTML carries a print date, which is replaced by the stored one before the comparison; the
// CSV is compared exactly as read.
TEST_F(ReportDatabaseTest, ListingFiles) {
  ASSERT_EQ(report_->QXGenListingReport(File("list.html"), kFixtureProfile, 1, 1, 1, "2002/11/05",
                                        "2002/11/06", &result_),
            com::S_OK);
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(test::WithStoredPrintDate(qxtest::ReadFile(File("list.html"))),
            test::StoredReport("listing.html"));
  // The days are written with dashes here, the first without its leading zero, and must be
  // accepted like the slashed form.
  ASSERT_EQ(report_->QXGenListingCSV(File("list.csv"), kFixtureProfile, 1, 1, 1, "2002-11-5",
                                     "2002-11-06", &result_),
            com::S_OK);
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(qxtest::ReadFile(File("list.csv")), test::StoredReport("listing.csv"));
}

TEST_F(ReportDatabaseTest, SummaryFiles) {
  // The first three flags choose response time, completion time and throughput, the next three the
  // minimum, average and maximum columns, and the last number is the period kind. The end has a
  // time of day here, while the CSV call below gives only the day.
  ASSERT_EQ(report_->QXGenSummaryReport(File("summary.html"), kFixtureProfile, 1, 1, 1, 1, 1, 1, 1,
                                        "2002/11/05", "2002/11/06 23:59:59", &result_),
            com::S_OK);
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(test::WithStoredPrintDate(qxtest::ReadFile(File("summary.html"))),
            test::StoredReport("summary.html"));
  ASSERT_EQ(report_->QXGenSummaryCSV(File("summary.csv"), kFixtureProfile, 1, 1, 1, 1, 1, 1, 1,
                                     "2002/11/05", "2002/11/06", &result_),
            com::S_OK);
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(qxtest::ReadFile(File("summary.csv")), test::StoredReport("summary.csv"));
}

// Polls sit at both edges of one day and at the first second of the next. An end taken as midnight
// would lose the 23:59:59 poll, and an end one day later would let in the third.
TEST_F(ReportDatabaseTest, TheRangeRunsFromTheStartDayToTheEndOfTheEndDay) {
  int32_t id = log_->AddProfile("Edges");
  // The third argument picks the metric and the fourth is its value: 1 lands in the Response Time
  // column, and 4 in the throughput columns of the next test. The values 1, 2 and 3 show which
  // polls came through.
  log_->AddPoll(id, "2002/11/05 00:00:00", 1, 1);
  log_->AddPoll(id, "2002/11/05 23:59:59", 1, 2);
  log_->AddPoll(id, "2002/11/06 00:00:00", 1, 3);
  ASSERT_EQ(report_->QXGenListingCSV(File("edges.csv"), "Edges", 1, 0, 0, "2002-11-5", "2002-11-05",
                                     &result_),
            com::S_OK);
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(qxtest::ReadFile(File("edges.csv")),
            "Log Date & Time,Response Time\r\n"
            "2002/11/05 00:00:00,1\r\n"
            "2002/11/05 23:59:59,2\r\n");
}

// An apostrophe ends a string literal in SQL, so a name put into a query as it stands would break
// the statement. The single poll of 512 is minimum, average and maximum at once, and period kind 3
// groups by month, hence 2002-November.
TEST_F(ReportDatabaseTest, AQuoteInTheProfileNameSelectsThatProfile) {
  int32_t id = log_->AddProfile("O'Brien's page");
  log_->AddPoll(id, "2002/11/05 08:00:00", 4, 512);
  ASSERT_EQ(report_->QXGenSummaryCSV(File("quote.csv"), "O'Brien's page", 0, 0, 1, 1, 1, 1, 3,
                                     "2002/11/01", "2002/11/30", &result_),
            com::S_OK);
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(qxtest::ReadFile(File("quote.csv")),
            "Date & Time,Min. Throughput,Average Throughput,Max. Throughput\r\n"
            "2002-November,512,512,512\r\n");
}

// Every outcome of the file methods, with the data layer in place.
TEST_F(ReportDatabaseTest, Results) {
  std::string missing = File("no/such/folder/report");
  // Each call is expected to return S_OK, even when no file can be written; success or failure
  // shows only in the out value, 1 or 0.
  struct Case {
    const char* what;
    std::function<com::HRESULT(int32_t*)> call;
    int32_t result;
    std::string file;  // made when not empty
  } cases[] = {
      {"listing without metrics",
       [&](int32_t* r) {
         // With no metric chosen the call reports 1 yet writes no file, which is checked by name
         // after the loop.
         return report_->QXGenListingReport(File("none.html"), kFixtureProfile, 0, 0, 0,
                                            "2002/11/05", "2002/11/06", r);
       },
       1, ""},
      {"listing to a missing folder",
       [&](int32_t* r) {
         return report_->QXGenListingCSV(missing + ".csv", kFixtureProfile, 1, 1, 1, "2002/11/05",
                                         "2002/11/06", r);
       },
       0, ""},
      {"summary to a missing folder",
       [&](int32_t* r) {
         return report_->QXGenSummaryReport(missing + ".html", kFixtureProfile, 1, 1, 1, 1, 1, 1, 0,
                                            "2002/11/05", "2002/11/06", r);
       },
       0, ""},
      {"summary of a fifth period kind",
       [&](int32_t* r) {
         // Period kinds run from 0, which the summary chart uses for hours, to 3 for months, so 4
         // is the first one refused.
         return report_->QXGenSummaryCSV(File("bad.csv"), kFixtureProfile, 1, 1, 1, 1, 1, 1, 4,
                                         "2002/11/05", "2002/11/06", r);
       },
       0, ""},
      {"summary without polls",
       [&](int32_t* r) {
         // A range that holds no polls is still a success and still makes a page.
         return report_->QXGenSummaryReport(File("empty.html"), kFixtureProfile, 1, 1, 1, 1, 1, 1,
                                            3, "2003/01/01", "2003/01/31", r);
       },
       1, "empty.html"},
      {"listing of an unknown profile",
       [&](int32_t* r) {
         return report_->QXGenListingCSV(File("unknown.csv"), "Nobody", 1, 1, 1, "2002/11/05",
                                         "2002/11/06", r);
       },
       1, "unknown.csv"},
  };
  for (const Case& c : cases) {
    // Set anew for each case, so a call that writes no result cannot pass on the value of the one
    // before.
    int32_t result = -5;
    EXPECT_EQ(c.call(&result), com::S_OK) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
    if (!c.file.empty()) {
      EXPECT_TRUE(std::filesystem::exists(File(c.file))) << c.what;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(File("none.html")));
  EXPECT_FALSE(std::filesystem::exists(File("bad.csv")));
  EXPECT_EQ(test::WithStoredPrintDate(qxtest::ReadFile(File("empty.html"))),
            test::StoredReport("empty.html"));
  EXPECT_EQ(qxtest::ReadFile(File("unknown.csv")),
            "Log Date & Time,Response Time,Completion Time,Throughput\r\n");
}

// The console's way: the chart call runs on a worker thread with a Report object of its
// own; the window's thread takes each row and releases the worker through its own
// Report object.
TEST_F(ReportDatabaseTest, ChartRowsReachTheWindowOneByOne) {
  // What the console's worker posts when the call has returned.
  constexpr uint32_t kChartDone = window::WM_USER + 601;
  auto queue = std::make_shared<window::MessageQueue>();
  window::HWND page = window::CreateWindowHandle(queue);
  for (bool listing : {true, false}) {
    // The lambda captures by reference, so page and listing must outlive the thread; the join
    // below ends it before the next round changes listing.
    std::thread worker([&] {
      com::ComPtr<qx::IReport> own;
      // When the Report object cannot be created this value is posted instead, so the window's
      // loop still ends and the check for 1 fails.
      int32_t result = -5;
      if (com::Succeeded(com::CreateInstance(qx::kProgIdReport, &own))) {
        if (listing) {
          own->QXGenListingChart(kFixtureProfile, 1, 0, 1, "2002/11/05", "2002/11/06", page,
                                 &result);
        } else {
          own->QXGenSummaryChart(kFixtureProfile, 1, 1, 1, 1, 1, 1, 0, "2002/11/05", "2002/11/06",
                                 page, &result);
        }
      }
      window::PostMessage(page, kChartDone, static_cast<uintptr_t>(result), {});
    });
    std::vector<std::vector<std::string>> rows;
    // Keeps this value when ten seconds pass without a message, since the loop then ends without
    // the done message.
    int32_t chart_result = -5;
    // Each row is stored, then the worker is released for the next one.
    while (std::optional<window::Message> message = queue->Take(10s)) {
      if (message->id == kChartDone) {
        chart_result = static_cast<int32_t>(message->wparam);
        break;
      }
      ASSERT_EQ(message->id, qx::WM_REPORT_ROW);
      rows.push_back(message->payload.As<qx::ReportChartRow>()->texts);
      int32_t released = 0;
      EXPECT_EQ(report_->QXReportSetEvent(&released), com::S_OK);
      EXPECT_EQ(released, 1);
    }
    worker.join();
    EXPECT_EQ(chart_result, 1);
    if (listing) {
      ASSERT_EQ(rows.size(), 4u);
      // A row keeps a place for each metric. Completion time was not asked for and shows a dash;
      // throughput was asked for, yet the last row shows a dash there too, having no value at that
      // time.
      EXPECT_EQ(rows[0], (std::vector<std::string>{"2002/11/05 10:00:00", "120", "-", "12345"}));
      EXPECT_EQ(rows[3], (std::vector<std::string>{"2002/11/06 09:00:00", "90", "-", "-"}));
    } else {
      ASSERT_EQ(rows.size(), 3u);  // the hours 10 and 11 of 5 November, 9 of 6 November
      // After the hour come three minimums, three averages and three maximums, each group in the
      // order response, completion, throughput. The averages keep their fraction: (12000 + 12345)
      // / 2 gives 12172.5.
      EXPECT_EQ(rows[0], (std::vector<std::string>{"2002/11/05 10", "80", "300", "12000", "100",
                                                   "320", "12172.5", "120", "340", "12345"}));
      EXPECT_EQ(rows[2][0], "2002/11/06 09");
    }
  }
  window::DestroyWindowHandle(page);
}

}  // namespace
}  // namespace qxreport
