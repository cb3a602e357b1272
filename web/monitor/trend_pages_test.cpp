// The Report section's HTML report pages and chart pages through the host's page
// objects, on a copy of the shipped database whose poll log the data layer writes as
// the engine does; the reports come from the real report generator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/data/class_poll_log.h"
#include "common/report.h"
#include "common/web/components.h"
#include "common/web/page_host.h"
#include "data/data_test_support.h"
#include "tests/support/test_support.h"
#include "tests/web/page_test_support.h"

namespace {

namespace fs = std::filesystem;
using qxwebtest::FailureOf;
using qxwebtest::TestPage;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// ShownReport and the chart test compare this row byte for byte at the end of a page, so the
// double spaces after 'Print' and 'Cancel' count as much as the words.
constexpr char kPrintRow[] =
    "<br><div align=center><Form><input type=button name='Print' value='Print'  "
    "class='NormalFont' onclick='javascript:doPrint()'>&nbsp;&nbsp;&nbsp;<input type=button "
    "name='back' value='Cancel'  class='NormalFont' onclick='javascript:history.back()'></Form>"
    "</div>";
// Follows the print row as the last text of a report or chart page; the tests look for it with
// ends_with, so nothing may come after it.
constexpr char kCellEnd[] = "</td></tr></table>";
// The Report section's tab bar opens with its strip, the "Summary" tab lit.
constexpr char kSummaryTabLit[] = "../Monitor/EditSummary.asp?TOP3=YES";

// A report's text with its line ends dropped and its print date (the time it was made)
// made one fixed text, so that two reports of one request compare equal.
std::string Comparable(std::string html) {
  // Line ends go first, so a report whose lines the page has joined compares equal to the
  // generator's file, which is read with its line ends still in it.
  std::erase(html, '\r');
  std::erase(html, '\n');
  // The date matches only where ")</title>" or "<br>  Start" follows, so the poll times in the
  // rows of a listing stay part of the comparison. The pattern is built once and then only read,
  // which lets the threads of the concurrency test share it.
  static const std::regex kPrintDate(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d(\)</title>|<br>  Start))");
  // $1 puts back the text that followed the date: "2002/11/05 14:03:22)</title>" becomes
  // "PRINTED)</title>".
  return std::regex_replace(html, kPrintDate, "PRINTED$1");
}

// What a report page shows between "<div id=Content>" and its closing "</div>" before
// the print row; "" when the page has no such part.
std::string ShownReport(const std::string& body) {
  // Here the id has no quotes. The summary chart page writes id='Content' instead, so this
  // function gives "" for it.
  const std::string open = "<div id=Content>";
  const std::string close = std::string("</div>") + kPrintRow + kCellEnd;
  size_t start = body.find(open);
  // The closing part is looked for at the very end of the body and not with find, so a "</div>"
  // inside the report does not cut it short.
  if (start == std::string::npos || !body.ends_with(close)) return "";
  start += open.size();
  // The opening tag cannot overlap the closing part, so the length taken here does not fall below
  // zero; a page with nothing between the two gives "", the same as a page without the part.
  return body.substr(start, body.size() - close.size() - start);
}

// Each test gets a fresh fixture: its own copy of the database and folders, one profile with four
// polls, and a session that is signed in. Polls or profiles that one test adds are therefore not
// seen by the next.
class TrendPagesTest : public ::testing::Test {
 protected:
  static constexpr int32_t kShop = 5;

  TrendPagesTest() {
    signed_in_.SetValue("User", "Administrator");
    signed_in_.SetValue("LoginOK", true);
    // The ampersand and angle brackets in the name make the reports for this profile exercise HTML
    // escaping as well.
    folder_.AddProfile(kShop, 65537, "Shop & <Web>");
    // The report pages need this folder and do not make it: without it they answer "No this
    // Summary" or "No List", which one of the tests below relies on.
    fs::create_directory(reports());
    // Two polls an hour on 30 April and 1 May 2002, one on 1 July.
    Poll(kShop, "2002/04/30 10:00:00", 120, 300, 40);
    Poll(kShop, "2002/04/30 10:30:00", 80, 200, 60);
    Poll(kShop, "2002/05/01 09:15:00", 100, 250, 50);
    // This poll lies outside the ranges that end on 1 May, so it shows only in requests that run
    // into July. With it the four polls make twelve log rows, three measures each, a number the
    // test of odd profile names counts on.
    Poll(kShop, "2002/07/01 12:00:00", 90, 180, 70);
  }

  std::string reports() const { return folder_.path() + "/Reports/"; }

  // The iterator throws when the folder is gone, so a test that removes Reports has to create it
  // again before calling this. The order of the names is not defined.
  std::vector<std::string> ReportFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(reports()))
      names.push_back(entry.path().filename());
    return names;
  }

  // One poll's response and completion time and throughput.
  static void Poll(int32_t profile, const std::string& time, int32_t response, int32_t completion,
                   int32_t throughput) {
    auto log = qxdata_test::Create<qx::IClassPollLog>(qx::kProgIdClassPollLog);
    const std::pair<const char*, int32_t> values[] = {
        {"RESPONSE TIME", response}, {"COMPLETION TIME", completion}, {"THROUGHPUT", throughput}};
    // One poll is three rows in the log, one for each measure, all with the same profile and time.
    for (const auto& [metric, value] : values) {
      // All five fields are set again before each Save, so no row depends on what the object keeps
      // from the one before.
      log->put_SVRFNBR(profile);
      log->put_PLTIME(time);
      log->put_MTRFNBR(metric);
      log->put_SSRFNBR("OK");
      log->put_PLVAL(value);
      // A failed assertion leaves only this function; the calling test is marked as failed but
      // runs on.
      ASSERT_EQ(log->Save(), 1) << log->GetLastError();
    }
  }

  // The query of a report request for `profile` over the days "YYYY-MM-DD".
  static web::Request::Pairs Request(const std::string& profile, const std::string& start,
                                     const std::string& end, web::Request::Pairs more = {}) {
    // The day is cut by position, "2002-04-30" into "2002", "04" and "30", and is not checked.
    // Days such as "2002-02-31" thus reach the page as they are, which the tests of refused
    // requests need.
    web::Request::Pairs pairs = {
        {"TOP3", "YES"},
        {"ServiceName", profile},
        {"StartYear", start.substr(0, 4)},
        {"StartMonth", start.substr(5, 2)},
        {"StartDay", start.substr(8, 2)},
        {"EndYear", end.substr(0, 4)},
        {"EndMonth", end.substr(5, 2)},
        {"EndDay", end.substr(8, 2)},
    };
    pairs.insert(pairs.end(), more.begin(), more.end());
    return pairs;
  }

  // What one page call left behind: the text it wrote and the text of its error, where "" stands
  // for a call that succeeded.
  struct Answer {
    std::string body;
    std::string failure;
  };
  using Method = com::HRESULT (qx::IWebMonitor::*)();
  // One page: `method` of a Monitor bound to a page of the query and form.
  Answer Page(Method method, web::Request::Pairs query, web::Request::Pairs form = {},
              web::LocalSession* session = nullptr) {
    // Without a session of its own the page runs in the fixture's signed-in one. The page is
    // declared before the monitor, so it outlives the object bound to it.
    TestPage page("/Monitor/page.asp", std::move(query), std::move(form),
                  session != nullptr ? session : &signed_in_);
    auto monitor = page.Create<qx::IWebMonitor>(qx::kProgIdWebMonitor);
    // The method has to run before the body is read in the return below, since it is the call that
    // fills the body.
    std::string failure = FailureOf((monitor.get()->*method)());
    return {page.body(), failure};
  }

  // What the generator itself writes for a request, made comparable.
  std::string Generated(bool summary, const std::string& profile, std::vector<int32_t> flags,
                        int32_t group, const std::string& start, const std::string& end) {
    com::ComPtr<qx::IReport> report = qxdata_test::Create<qx::IReport>(qx::kProgIdReport);
    // The expected report goes to the test's own folder and not to Reports, so it cannot be taken
    // for a file the page left there. The name is the same for each call, so the text is read back
    // before the next one.
    const std::string file = own_.File("expected.html");
    int32_t result = 0;
    // The flags are read without a bounds check: a summary needs six of them, a listing three. A
    // listing has no grouping and ignores the group given.
    if (summary) {
      EXPECT_EQ(report->QXGenSummaryReport(file, profile, flags[0], flags[1], flags[2], flags[3],
                                           flags[4], flags[5], group, start, end, &result),
                com::S_OK);
    } else {
      EXPECT_EQ(report->QXGenListingReport(file, profile, flags[0], flags[1], flags[2], start, end,
                                           &result),
                com::S_OK);
    }
    // Success shows in two places, the call's S_OK and the 1 in its result; both must hold before
    // the file is worth comparing.
    EXPECT_EQ(result, 1);
    return Comparable(qxtest::ReadFile(file));
  }

  // The images of the tab bar, which every Report page shows.
  size_t TabBarImages() {
    // With an empty query the chart page has no picture of its own, so each "<img" found belongs
    // to the tab bar.
    const std::string body = Page(&qx::IWebMonitor::TrendSummaryChart, {}).body;
    size_t images = 0;
    // Stepping one character past a match is enough for find to move on to the next tag.
    for (size_t at = 0; (at = body.find("<img", at)) != std::string::npos; ++at) ++images;
    return images;
  }

  qxdata_test::InstallFolder folder_;
  qxtest::TempDir own_;
  web::LocalSession signed_in_;
};

TEST_F(TrendPagesTest, ReportPagesShowTheGeneratorsReportAndLeaveNoFile) {
  struct Case {
    const char* title;
    bool summary;
    web::Request::Pairs flags;            // added to the query
    web::Request::Pairs form;             // posted
    std::vector<int32_t> expected_flags;  // response ... throughput, then average, min, max
    int32_t group;
    const char* end;
  };
  // The expected flags stand in the generator's argument order, which puts the average before the
  // minimum. The second case sends response time, completion time and Min in mixed case and leaves
  // out the rest, giving {1, 1, 0, 0, 1, 0}. A DDate of "1.4" must act as grouping 1.
  const Case cases[] = {
      {"daily summary of everything",
       true,
       {{"ResponseTime", "TRUE"},
        {"CompletionTime", "TRUE"},
        {"Throughput", "TRUE"},
        {"Min", "TRUE"},
        {"Average", "TRUE"},
        {"Max", "TRUE"},
        {"DDate", "1"}},
       {},
       {1, 1, 1, 1, 1, 1},
       1,
       "2002-05-01"},
      {"flags in any case, one missing",
       true,
       {{"ResponseTime", "TRUE"}, {"CompletionTime", "true"}, {"Min", "tRuE"}, {"DDate", "0"}},
       {},
       {1, 1, 0, 0, 1, 0},
       0,
       "2002-05-01"},
      {"monthly over two months",
       true,
       {{"ResponseTime", "TRUE"}, {"Average", "TRUE"}, {"DDate", "3"}},
       {},
       {1, 0, 0, 1, 0, 0},
       3,
       "2002-07-31"},
      {"a fraction of a grouping is rounded",
       true,
       {{"Throughput", "TRUE"}, {"Max", "TRUE"}, {"DDate", "1.4"}},
       {},
       {0, 0, 1, 0, 0, 1},
       1,
       "2002-05-01"},
      {"listing of response and completion time",
       false,
       {{"ResponseTime", "TRUE"}, {"CompletionTime", "true"}},
       {},
       {1, 1, 0},
       0,
       "2002-05-01"},
      {"listing with its flags posted",
       false,
       {},
       {{"Throughput", "TRUE"}},
       {0, 0, 1},
       0,
       "2002-07-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Answer page = Page(c.summary ? &qx::IWebMonitor::TrendSummary : &qx::IWebMonitor::TrendList,
                       Request("Shop & <Web>", "2002-04-30", c.end, c.flags), c.form);
    EXPECT_EQ(page.failure, "");
    EXPECT_THAT(page.body, HasSubstr(kSummaryTabLit));
    const std::string shown = ShownReport(page.body);
    // The expected text comes from the generator, called directly with the flags and grouping the
    // page should have worked out. A flag misread by the page therefore shows as a difference
    // between the two reports.
    EXPECT_EQ(Comparable(shown),
              Generated(c.summary, "Shop & <Web>", c.expected_flags, c.group, "2002-04-30", c.end));
    EXPECT_THAT(shown, HasSubstr("Shop &amp; &lt;Web&gt;"));
    // This looks at the text as the page sent it and not at the Comparable form, which would have
    // no line feeds in any case.
    EXPECT_THAT(shown, Not(HasSubstr("\n")));
    // Looked at after each request, so a file left behind is reported under the title of the case
    // that left it.
    EXPECT_THAT(ReportFiles(), IsEmpty());
  }
  // The listing shows only the measures asked for.
  const std::string listing =
      ShownReport(Page(&qx::IWebMonitor::TrendList,
                       Request("Shop & <Web>", "2002-04-30", "2002-05-01",
                               {{"ResponseTime", "TRUE"}, {"CompletionTime", "true"}}))
                      .body);
  // The generator is not asked here: the heading that must appear and the one that must not are
  // checked in the text itself, so a mistake shared by page and generator would still show.
  EXPECT_THAT(listing, HasSubstr("Completion<br>Time"));
  EXPECT_THAT(listing, Not(HasSubstr("Throughput")));
}

// The report pages and the listing export of some hundreds of polls (past the pieces in
// which the report is written and read) are those stored in web/monitor/testdata, made
// before reports read the poll log as its rows come; only the print date differs.
TEST_F(TrendPagesTest, ListingAndSummaryPagesAndTheExportAreTheStoredCopies) {
  constexpr int32_t kMany = 6;
  folder_.AddProfile(kMany, 65537, "Many & <Polls>");
  // Times are counted in seconds from this start. 400 polls seven minutes apart end 2793 minutes
  // later, on 2 June at 22:33, so all of them fall within the two days asked for below.
  const int64_t first = com::Date::Parse("2002/06/01 00:00:00")->ToTimeT();
  for (int i = 0; i < 400; ++i) {
    const std::string time = com::Date::FromTimeT(first + int64_t{i} * 7 * 60).ToText();
    // The values follow from the index alone, so each run writes the same log. Poll 30, for
    // example, gets 110, 2590 and 57570. The stored files depend on these formulas, the step of
    // seven minutes and the profile's name.
    Poll(kMany, time, i * 37 % 1000, i * 53 % 3000 + 1000, i * 7919 % 90000);
  }
  static const std::regex kPrintDate(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d(\)</title>|<br>  Start))");
  auto stored = [](const std::string& name) {
    return qxtest::ReadFile(qxtest::SourceDir() + "/web/monitor/testdata/" + name);
  };
  // Compares more strictly than Comparable does: the whole page counts, tab bar and line ends
  // included, and only the print date is replaced.
  auto page = [&](Method method, web::Request::Pairs flags) {
    Answer answer =
        Page(method, Request("Many & <Polls>", "2002-06-01", "2002-06-02", std::move(flags)));
    EXPECT_EQ(answer.failure, "");
    // The date put in here has to be the one that stands in the stored pages.
    return std::regex_replace(answer.body, kPrintDate, "2002/11/05 14:03:22$1");
  };
  EXPECT_EQ(page(&qx::IWebMonitor::TrendList,
                 {{"ResponseTime", "TRUE"}, {"CompletionTime", "TRUE"}, {"Throughput", "TRUE"}}),
            stored("listing_page.html"));
  EXPECT_EQ(page(&qx::IWebMonitor::TrendSummary, {{"ResponseTime", "TRUE"},
                                                  {"Throughput", "TRUE"},
                                                  {"Min", "TRUE"},
                                                  {"Average", "TRUE"},
                                                  {"Max", "TRUE"},
                                                  {"DDate", "0"}}),
            stored("summary_page.html"));
  // The folder must be empty at this point, because the export below is found by being the one
  // file in it.
  EXPECT_THAT(ReportFiles(), IsEmpty());
  // Unlike the report pages, the export leaves its file in Reports. The request carries no measure
  // flags.
  EXPECT_EQ(
      Page(&qx::IWebMonitor::SaveListCSV, Request("Many & <Polls>", "2002-06-01", "2002-06-02"))
          .failure,
      "");
  const std::vector<std::string> exported = ReportFiles();
  // An assertion that ends the test, since the next line reads the first name. The file's name
  // itself is not checked.
  ASSERT_EQ(exported.size(), 1u);
  // Nothing is replaced in the export before it is compared, so it must match the stored copy byte
  // for byte.
  EXPECT_EQ(qxtest::ReadFile(reports() + exported[0]), stored("listing_export.csv"));
}

TEST_F(TrendPagesTest, ReportPagesThatFindNoReportSayNoAndLeaveNoFile) {
  const std::string tab_bar =
      Page(&qx::IWebMonitor::TrendSummaryChart, Request("x", "2002-04-30", "2002-04-30")).body;
  // What stands before the content part is the tab bar alone. The refused report pages must
  // consist of exactly this and their message, so the expected bodies are built from it.
  const std::string tab_bar_only = tab_bar.substr(0, tab_bar.find("<div id='Content'>"));
  struct Case {
    const char* title;
    bool summary;
    web::Request::Pairs flags;
    const char* end;
    bool remove_reports;
    std::string body;  // "!" + text: the request fails with that text in its error
  };
  // With the Reports folder in place a refusal follows the tab bar; with the folder gone the
  // message is the whole body. A grouping that is missing or no number is not a refusal of this
  // kind but a failed call.
  const Case cases[] = {
      {"grouping outside 0 to 3",
       true,
       {{"ResponseTime", "TRUE"}, {"DDate", "7"}},
       "2002-05-01",
       false,
       tab_bar_only + "No this Summary"},
      {"no calendar day",
       true,
       {{"ResponseTime", "TRUE"}, {"DDate", "1"}},
       "2002-02-31",
       false,
       tab_bar_only + "No this Summary"},
      {"a listing of no measure", false, {}, "2002-05-01", false, tab_bar_only + "No List"},
      {"a listing of no calendar day",
       false,
       {{"ResponseTime", "TRUE"}},
       "2002-13-01",
       false,
       tab_bar_only + "No List"},
      {"no Reports folder: summary",
       true,
       {{"ResponseTime", "TRUE"}, {"DDate", "1"}},
       "2002-05-01",
       true,
       "No this Summary"},
      {"no Reports folder: listing",
       false,
       {{"ResponseTime", "TRUE"}},
       "2002-05-01",
       true,
       "No List"},
      {"a grouping that is no number",
       true,
       {{"ResponseTime", "TRUE"}, {"DDate", "LIST"}},
       "2002-05-01",
       false,
       "!"},
      {"no grouping", true, {{"ResponseTime", "TRUE"}}, "2002-05-01", false, "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.remove_reports) fs::remove_all(reports());
    Answer page = Page(c.summary ? &qx::IWebMonitor::TrendSummary : &qx::IWebMonitor::TrendList,
                       Request("Shop & <Web>", "2002-04-30", c.end, c.flags));
    // A failed call must not leave half a page, so its body has to be empty and not just lack the
    // report.
    if (c.body == "!") {
      EXPECT_NE(page.failure, "");
      EXPECT_EQ(page.body, "");
    } else {
      EXPECT_EQ(page.failure, "");
      EXPECT_EQ(page.body, c.body);
    }
    if (c.remove_reports) {
      // The page must not have made the folder by itself. It is created again afterwards for the
      // next case and for ReportFiles below, which would throw without it.
      EXPECT_FALSE(fs::exists(reports()));
      fs::create_directory(reports());
    }
    EXPECT_THAT(ReportFiles(), IsEmpty());
  }
}

TEST_F(TrendPagesTest, RequestsForOneProfileAtOnceGetTheirOwnReports) {
  // Two threads ask for the same profile at the same moment, over different ranges,
  // several times each; each page shows the report of its own range.
  const std::string first =
      Generated(false, "Shop & <Web>", {1, 1, 1}, 0, "2002-04-30", "2002-04-30");
  const std::string second =
      Generated(false, "Shop & <Web>", {1, 1, 1}, 0, "2002-05-01", "2002-07-01");
  // If the two reports were equal, a thread that got the other one's report would go unnoticed.
  ASSERT_NE(first, second);
  constexpr int kRounds = 20;
  // Each thread appends to its own vector, so no lock is needed; the test reads them only after
  // both joins.
  std::vector<std::string> shown[2];
  // Neither thread passes the latch until both have arrived, so the slower start of one does not
  // let the other finish its rounds alone.
  std::latch start(2);
  auto ask = [&](int side, const std::string& from, const std::string& to) {
    start.arrive_and_wait();
    // Each thread signs in a session of its own instead of using the fixture's, so the two share
    // the profile and the Reports folder but no session.
    web::LocalSession session;
    session.SetValue("User", "Administrator");
    session.SetValue("LoginOK", true);
    for (int i = 0; i < kRounds; ++i) {
      shown[side].push_back(Comparable(ShownReport(
          Page(&qx::IWebMonitor::TrendList,
               Request(
                   "Shop & <Web>", from, to,
                   {{"ResponseTime", "TRUE"}, {"CompletionTime", "TRUE"}, {"Throughput", "TRUE"}}),
               {}, &session)
              .body)));
    }
  };
  std::thread one(ask, 0, "2002-04-30", "2002-04-30");
  std::thread two(ask, 1, "2002-05-01", "2002-07-01");
  one.join();
  two.join();
  // All twenty answers are compared at once; a single mixed-up report fails the test and is shown
  // with its place in the list.
  EXPECT_THAT(shown[0], ElementsAreArray(std::vector<std::string>(kRounds, first)));
  EXPECT_THAT(shown[1], ElementsAreArray(std::vector<std::string>(kRounds, second)));
  EXPECT_THAT(ReportFiles(), IsEmpty());
}

TEST_F(TrendPagesTest, ProfilesWhoseNamesNoFileMayHoldGetTheirReports) {
  // A path separator, the name of the parent folder, a set of characters that Windows forbids in
  // file names, and a leading dot: used unchanged, such names would point elsewhere or could not
  // be created.
  const std::vector<std::string> names = {"a/b", "..", "x\\y:*?\"<>|z", ".hidden"};
  // Counted up before use, so the profiles get the numbers 21 to 24 and stay clear of the
  // fixture's profile 5.
  int32_t number = 20;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    folder_.AddProfile(++number, 65537, name);
    Poll(number, "2002/04/30 10:00:00", 7, 8, 9);
    Answer summary = Page(&qx::IWebMonitor::TrendSummary,
                          Request(name, "2002-04-30", "2002-04-30",
                                  {{"ResponseTime", "TRUE"}, {"Average", "TRUE"}, {"DDate", "1"}}));
    EXPECT_EQ(Comparable(ShownReport(summary.body)),
              Generated(true, name, {1, 0, 0, 1, 0, 0}, 1, "2002-04-30", "2002-04-30"));
    Answer listing = Page(&qx::IWebMonitor::TrendList,
                          Request(name, "2002-04-30", "2002-04-30", {{"ResponseTime", "TRUE"}}));
    const std::string shown = ShownReport(listing.body);
    EXPECT_EQ(Comparable(shown), Generated(false, name, {1, 0, 0}, 0, "2002-04-30", "2002-04-30"));
    // The response time of 7 must really be in a cell. Without this, two reports that were both
    // empty would also compare equal.
    EXPECT_THAT(shown, HasSubstr(">7<"));
    EXPECT_THAT(ReportFiles(), IsEmpty());
  }
  // Twelve rows from the fixture and three for each of the four names make 24, so the reports
  // neither added nor removed any poll.
  EXPECT_EQ(folder_.Count("POLLLOG"), 12 + 3 * static_cast<int64_t>(names.size()));
}

// The picture addresses of a chart page, in order.
std::vector<std::string> Pictures(const std::string& body) {
  std::vector<std::string> sources;
  // The address ends at the first single quote. A quote from a profile name that was not encoded
  // would cut it short here, and the comparison would fail.
  static const std::regex kPicture("<p align='center'><img src='([^']*)'>");
  for (auto match = std::sregex_iterator(body.begin(), body.end(), kPicture);
       match != std::sregex_iterator(); ++match)
    sources.push_back((*match)[1]);
  return sources;
}

TEST_F(TrendPagesTest, ChartPagesAddressTheConsolesPicturesThroughTheDownloadRoute) {
  struct Case {
    const char* title;
    bool summary;
    std::string profile;
    web::Request::Pairs query;
    web::Request::Pairs form;
    std::vector<std::string> pictures;
  };
  // The pictures come in a fixed order: response time, completion time, throughput. A slash in the
  // name becomes "%2F" in the file name, and the address encodes that percent sign again, giving
  // "%252F"; decoding the address once leads back to the file name. Unlike the report pages, the
  // summary chart accepts a flag only when it is exactly "TRUE".
  const Case cases[] = {
      {"response time and throughput",
       true,
       "Shop",
       {{"ResponseTime", "TRUE"}, {"Throughput", "TRUE"}},
       {},
       {"../Reports/RT_Shop_Summary.jpg", "../Reports/T_Shop_Summary.jpg"}},
      {"all three",
       true,
       "Shop",
       {{"ResponseTime", "TRUE"}, {"CompletionTime", "TRUE"}, {"Throughput", "TRUE"}},
       {},
       {"../Reports/RT_Shop_Summary.jpg", "../Reports/CT_Shop_Summary.jpg",
        "../Reports/T_Shop_Summary.jpg"}},
      {"only exactly TRUE counts",
       true,
       "Shop",
       {{"ResponseTime", "true"}, {"CompletionTime", "TRUE "}, {"Throughput", "1"}},
       {},
       {}},
      {"the summary reads the query only", true, "Shop", {}, {{"ResponseTime", "TRUE"}}, {}},
      {"a quote, an ampersand, an angle bracket",
       true,
       "O'Neil & <Co>",
       {{"CompletionTime", "TRUE"}},
       {},
       {"../Reports/CT_O%27Neil%20%26%20%3CCo%3E_Summary.jpg"}},
      {"a slash and a leading dot",
       true,
       ".a/b",
       {{"ResponseTime", "TRUE"}},
       {},
       {"../Reports/RT_%252Ea%252Fb_Summary.jpg"}},
      {"the listing's one picture", false, "Shop", {}, {}, {"../Reports/Shop_List.jpg"}},
      {"the listing's name posted",
       false,
       "",
       {},
       {{"ServiceName", "a b&c"}},
       {"../Reports/a%20b%26c_List.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    web::Request::Pairs query = c.query;
    // An empty profile leaves ServiceName out of the query altogether, so that the posted name is
    // the only one the page can use.
    if (!c.profile.empty()) query.push_back({"ServiceName", c.profile});
    Answer page =
        Page(c.summary ? &qx::IWebMonitor::TrendSummaryChart : &qx::IWebMonitor::TrendChart, query,
             c.form);
    EXPECT_EQ(page.failure, "");
    EXPECT_THAT(page.body, HasSubstr(kSummaryTabLit));
    // The two chart pages differ in the quotes around this id, and each is held to its own form.
    EXPECT_THAT(page.body, HasSubstr(c.summary ? "<div id='Content'>" : "<div id=Content>"));
    EXPECT_TRUE(page.body.ends_with(std::string("</div>") + kPrintRow + kCellEnd));
    EXPECT_THAT(Pictures(page.body), ElementsAreArray(c.pictures));
    // Every image tag of the page is one the pattern reads: no name cut one open.
    size_t images = 0;
    for (size_t at = 0; (at = page.body.find("<img", at)) != std::string::npos; ++at) ++images;
    // For the case of all three pictures this expects three tags more than the tab bar has.
    EXPECT_EQ(images, c.pictures.size() + TabBarImages());
  }
}

TEST_F(TrendPagesTest, EveryPageOfASessionNotSignedInIsTheNoRightBlock) {
  // A session with no values at all, neither a user nor a sign-in mark.
  web::LocalSession signed_out;
  for (Method method : {&qx::IWebMonitor::TrendSummary, &qx::IWebMonitor::TrendList,
                        &qx::IWebMonitor::TrendSummaryChart, &qx::IWebMonitor::TrendChart}) {
    Answer page = Page(method,
                       Request("Shop & <Web>", "2002-04-30", "2002-05-01",
                               {{"ResponseTime", "TRUE"}, {"DDate", "1"}}),
                       {}, &signed_out);
    EXPECT_EQ(page.failure, "");
    EXPECT_THAT(page.body, HasSubstr("You have no right.Please login again!"));
    // Without quotes or an id, the word rules out both forms of the content part that the pages
    // write.
    EXPECT_THAT(page.body, Not(HasSubstr("Content")));
  }
  // The requests were complete enough to make a report, so an empty folder shows that none was
  // left by a session that may not see it.
  EXPECT_THAT(ReportFiles(), IsEmpty());
}

}  // namespace
