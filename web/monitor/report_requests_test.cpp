// The Report section's listing and summary forms, the dispatcher of report requests and
// the CSV exports through the host's page objects, on a copy of the shipped database
// whose poll log is written by the data layer, with the registered report generator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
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
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// "name=value" of each check box and radio written checked.
std::vector<std::string> CheckedInputs(const std::string& html) {
  std::vector<std::string> checked;
  // The pattern depends on the exact attribute order that the page's check boxes and radio buttons
  // are written in: type, name, id, value, then checked. A change to that markup makes this find
  // nothing rather than fail by itself.
  static const std::regex kInput(
      "<input type='(?:checkbox|radio)' name='([^']*)' id='[^']*' "
      "value='([^']*)' checked");
  // Matches come in page order, so the expected lists below follow the form from top to bottom.
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kInput);
       it != std::sregex_iterator(); ++it)
    checked.push_back((*it)[1].str() + "=" + (*it)[2].str());
  return checked;
}

// The selected options of a select, as their values.
std::vector<std::string> SelectedOptions(const std::string& html) {
  std::vector<std::string> values;
  // The value is returned as it stands in the markup, still encoded, so a selected "Orders <db>"
  // appears as "Orders &lt;db&gt;".
  static const std::regex kSelected("<option value='([^']*)' selected>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kSelected);
       it != std::sregex_iterator(); ++it)
    values.push_back((*it)[1]);
  return values;
}

// Gives each test its own install folder with two profiles, an empty Reports/ and a signed-in
// session. The page helpers build a request, run one method of the monitor and return an Answer;
// the Generator helpers call the report component directly, so exports can be compared with its
// own output.
class ReportRequestsTest : public ::testing::Test {
 protected:
  // The profile names carry a comma, a blank and angle brackets so that encoding in markup, query
  // texts and file names is exercised. Reports/ is made here because an export fails without it.
  ReportRequestsTest() {
    signed_in_.SetValue("User", "Administrator");
    signed_in_.SetValue("LoginOK", true);
    folder_.AddProfile(5, 65537, "Shop, Inc");
    folder_.AddProfile(7, 65536, "Orders <db>");
    fs::create_directory(reports());
  }

  // Ends with a slash, so tests can append a file name directly.
  std::string reports() const { return folder_.path() + "/Reports/"; }

  // Saves one row through the data layer. The ASSERT leaves just this helper, so a caller goes on
  // after a failed save, with the failure recorded.
  void Poll(int32_t profile, const std::string& time, const std::string& metric, int32_t value) {
    auto log = qxdata_test::Create<qx::IClassPollLog>(qx::kProgIdClassPollLog);
    log->put_SVRFNBR(profile);
    log->put_PLTIME(time);
    log->put_MTRFNBR(metric);
    log->put_SSRFNBR("OK");
    log->put_PLVAL(value);
    ASSERT_EQ(log->Save(), 1) << log->GetLastError();
  }

  // Profile 5 polled at 10:00 and 11:00 of each day from 29 April to 3 May 2002, profile
  // 7 at noon of 1 May.
  void PollDays() {
    // Profile 5 gets four rows a day, with a second response time, so a daily minimum and maximum
    // differ: 100 and 140.
    for (const char* day : {"2002/04/29", "2002/04/30", "2002/05/01", "2002/05/02", "2002/05/03"}) {
      Poll(5, std::string(day) + " 10:00:00", "RESPONSE TIME", 100);
      Poll(5, std::string(day) + " 10:00:00", "COMPLETION TIME", 300);
      Poll(5, std::string(day) + " 10:00:00", "THROUGHPUT", 2000);
      Poll(5, std::string(day) + " 11:00:00", "RESPONSE TIME", 140);
    }
    Poll(7, "2002/05/01 12:00:00", "RESPONSE TIME", 30);
  }

  // The days of May 2002 (and April) that still hold polls of `profile`.
  std::vector<std::string> PolledDays(int32_t profile) const {
    // Takes the first ten characters of the time and turns dashes into slashes, so either way of
    // storing a date compares equal to the expected texts. In this year-first form, sorting by
    // text is sorting by day.
    return qxdata_test::Rows(folder_.Open("select distinct replace(substr(PLTIME, 1, 10), '-', "
                                          "'/') as D from POLLLOG where SVRFNBR=" +
                                          std::to_string(profile) + " order by D"),
                             {"D"});
  }

  // What one request left behind: the page text, the redirect target and the failure text, which
  // is empty when the call succeeded.
  struct Answer {
    std::string body;
    std::string location;  // "" when not redirected
    std::string failure;
  };
  // One request of a page whose method `call` runs.
  template <class F>
  Answer Page(const char* path, web::Request::Pairs query, web::Request::Pairs form, F call,
              web::LocalSession* session = nullptr) {
    // Without a session of its own a request uses the fixture's signed-in one, so requests of one
    // test share that session.
    TestPage page(path, std::move(query), std::move(form),
                  session != nullptr ? session : &signed_in_);
    auto monitor = page.Create<qx::IWebMonitor>(qx::kProgIdWebMonitor);
    Answer answer;
    answer.failure = FailureOf(call(*monitor));
    answer.body = page.body();
    // The location is asked for only after a redirect; otherwise it stays empty, which the tests
    // compare against.
    if (page.response().redirected()) answer.location = page.response().location();
    return answer;
  }

  // Takes query and form separately because the listing page reads its purge order from the query
  // and the range from either.
  Answer Listing(web::Request::Pairs query, web::Request::Pairs form = {}) {
    return Page("/Monitor/EditList.asp", std::move(query), std::move(form),
                [](qx::IWebMonitor& m) { return m.EditListing(); });
  }
  Answer Summary(web::Request::Pairs query) {
    return Page("/Monitor/EditSummary.asp", std::move(query), {},
                [](qx::IWebMonitor& m) { return m.EditSummary(); });
  }
  // Posts the form with an empty query, as the summary form does.
  Answer Dispatch(web::Request::Pairs form) {
    return Page("/Monitor/SaveSummary.asp", {}, std::move(form),
                [](qx::IWebMonitor& m) { return m.SaveSummary(); });
  }
  Answer ListExport(web::Request::Pairs query, web::Request::Pairs form = {}) {
    return Page("/Monitor/SaveListExport.asp", std::move(query), std::move(form),
                [](qx::IWebMonitor& m) { return m.SaveListCSV(); });
  }
  // Has no form parameter, since the summary export reads the query alone.
  Answer SummaryExport(web::Request::Pairs query) {
    return Page("/Monitor/SaveSummaryExport.asp", std::move(query), {},
                [](qx::IWebMonitor& m) { return m.SaveSummaryCSV(); });
  }

  static web::Request::Pairs Range(const std::string& start, const std::string& end,
                                   const std::string& profile) {
    // Cuts the parts out by position, so both dates must be written like "2002/04/30": characters
    // 0 to 3 give 2002, 5 and 6 give 04, 8 and 9 give 30.
    return {{"ServiceName", profile},           {"StartYear", start.substr(0, 4)},
            {"StartMonth", start.substr(5, 2)}, {"StartDay", start.substr(8, 2)},
            {"EndYear", end.substr(0, 4)},      {"EndMonth", end.substr(5, 2)},
            {"EndDay", end.substr(8, 2)}};
  }
  // Appends without replacing, so a name may occur twice. Cases that spoil one value of a Range
  // put the spoiled pair in front.
  static web::Request::Pairs With(web::Request::Pairs pairs, const web::Request::Pairs& more) {
    pairs.insert(pairs.end(), more.begin(), more.end());
    return pairs;
  }

  // What the generator writes itself for a listing or summary CSV request.
  std::string GeneratorListing(const std::string& profile, int32_t response, int32_t completion,
                               int32_t throughput, const std::string& start,
                               const std::string& end) {
    // Written to the scratch folder, not Reports/, so the comparison file does not show up in
    // ReportFiles.
    const std::string path = scratch_.File("listing.csv");
    int32_t result = 0;
    EXPECT_EQ(Report()->QXGenListingCSV(path, profile, response, completion, throughput, start, end,
                                        &result),
              com::S_OK);
    EXPECT_EQ(result, 1);
    return qxtest::ReadFile(path);
  }
  // The flags must hold six values in the generator's order: response, completion, throughput,
  // average, minimum, maximum. {1, 0, 0, 0, 1, 1} asks for response time with minimum and maximum.
  std::string GeneratorSummary(const std::string& profile, std::vector<int32_t> flags,
                               int32_t group, const std::string& start, const std::string& end) {
    const std::string path = scratch_.File("summary.csv");
    int32_t result = 0;
    EXPECT_EQ(Report()->QXGenSummaryCSV(path, profile, flags[0], flags[1], flags[2], flags[3],
                                        flags[4], flags[5], group, start, end, &result),
              com::S_OK);
    EXPECT_EQ(result, 1);
    return qxtest::ReadFile(path);
  }
  com::ComPtr<qx::IReport> Report() {
    com::ComPtr<qx::IReport> report;
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(com::CreateInstance(qx::kProgIdReport, &report), com::S_OK);
    return report;
  }

  std::vector<std::string> ReportFiles() const {
    // The directory is listed in no particular order, so several files need an unordered
    // comparison. Names that begin with a dot are listed too, which reveals a forgotten working
    // file.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(reports()))
      files.push_back(entry.path().filename());
    return files;
  }

  // Returns the system log's entries that begin with "Purge"; the purge test expects none.
  std::vector<std::string> PurgeTrail() const {
    return qxdata_test::Rows(folder_.Open("select SLLOGIN, SLEVENT from SYSLOG where SLEVENT "
                                          "like 'Purge%' order by SLRFNBR"),
                             {"SLLOGIN", "SLEVENT"});
  }

  qxdata_test::InstallFolder folder_;
  qxtest::TempDir scratch_;
  web::LocalSession signed_in_;
};

TEST_F(ReportRequestsTest, DispatcherSendsEachRequestToItsPage) {
  // CompletionTime and Average are left out as a browser leaves out unticked boxes. The blank and
  // the ampersand in the profile name check that values are encoded.
  const web::Request::Pairs form = {
      {"ServiceName", "Shop & Co Web"},
      {"StartYear", "2002"},
      {"StartMonth", "05"},
      {"StartDay", "01"},
      {"EndYear", "2002"},
      {"EndMonth", "05"},
      {"EndDay", "31"},
      {"ResponseTime", "TRUE"},
      {"Throughput", "TRUE"},
      {"Min", "TRUE"},
      {"Max", "TRUE"},
  };
  // The common part of the targets. CompletionTime was not posted and still appears, with an empty
  // value.
  const std::string listing =
      "?TOP3=YES&ServiceName=Shop+%26+Co+Web&StartYear=2002&StartMonth=05&StartDay=01"
      "&EndYear=2002&EndMonth=05&EndDay=31&ResponseTime=TRUE&CompletionTime=&Throughput=TRUE";
  struct Case {
    const char* grouping;  // nullptr: not sent
    const char* format;
    std::string location;  // "" for no redirect
  };
  // The grouping picks the listing or summary page and the format the kind, both regardless of
  // case. A missing grouping counts as a summary, while an unknown or missing format gives no
  // redirect.
  const Case cases[] = {
      {"LIST", "HTML", "/Monitor/SaveListListing.asp" + listing},
      {"list", "chart", "/Monitor/SaveListChart.asp" + listing},
      {"LIST", "TEXT",
       "/Monitor/SaveListExport.asp?TOP3=YES&SUMMARY=YES" +
           listing.substr(std::size("?TOP3=YES") - 1)},
      {"1", "HTML",
       "/Monitor/SaveSummaryList.asp" + listing + "&Min=TRUE&Average=&Max=TRUE&DDate=1"},
      {"3", "Chart",
       "/Monitor/SaveSummaryChart.asp" + listing + "&Min=TRUE&Average=&Max=TRUE&DDate=3"},
      {nullptr, "text",
       "/Monitor/SaveSummaryExport.asp" + listing + "&Min=TRUE&Average=&Max=TRUE&DDate="},
      {"0", "PDF", ""},
      {"LIST", nullptr, ""},
  };
  for (const Case& c : cases) {
    web::Request::Pairs posted = form;
    // A null entry means the field is not sent at all, which is different from sending it empty.
    if (c.grouping != nullptr) posted.push_back({"DDate", c.grouping});
    if (c.format != nullptr) posted.push_back({"ExportFormat", c.format});
    const Answer answer = Dispatch(posted);
    EXPECT_EQ(answer.failure, "");
    EXPECT_EQ(answer.location, c.location) << (c.grouping ? c.grouping : "-") << " " << c.format;
    // Neither a redirect nor an unknown format writes any page text.
    EXPECT_THAT(answer.body, IsEmpty());
  }
  // The dispatcher reads the posted form only.
  EXPECT_EQ(Page("/Monitor/SaveSummary.asp", {{"DDate", "LIST"}, {"ExportFormat", "HTML"}}, {},
                 [](qx::IWebMonitor& m) { return m.SaveSummary(); })
                .location,
            "");
}

TEST_F(ReportRequestsTest, FirstVisitsOfBothForms) {
  const com::Date::Parts now = com::Date::Now().ToParts();
  // Room for two digits and the terminating zero; "%02d" pads to match the two-digit values of the
  // date selects.
  char month[3];
  char day[3];
  std::snprintf(month, sizeof month, "%02d", now.month);
  std::snprintf(day, sizeof day, "%02d", now.day);
  // In the order in which the selects stand on the page, so the lists below can be compared
  // directly.
  const std::vector<std::string> today = {month, day, std::to_string(now.year)};

  const Answer summary = Summary({{"TOP3", "YES"}});
  EXPECT_EQ(summary.failure, "");
  // No profile selected; today in both date rows (the C locale: month, day, year).
  EXPECT_THAT(SelectedOptions(summary.body),
              ElementsAre(today[0], today[1], today[2], today[0], today[1], today[2]));
  // The defaults of a first visit: one measure, per-sample grouping and HTML output, with no
  // statistic ticked.
  EXPECT_THAT(CheckedInputs(summary.body),
              ElementsAre("ResponseTime=TRUE", "DDate=LIST", "ExportFormat=HTML"));
  EXPECT_THAT(summary.body,
              HasSubstr("<form id='summaryForm1' name='summaryForm1' method='post'>"));
  EXPECT_THAT(summary.body, HasSubstr("onclick='submitList()'"));
  // Checks that the label points to the id made of name and value, and that the grouping buttons
  // carry their script call.
  EXPECT_THAT(summary.body, HasSubstr("value='1' onclick='Markbox()'><label for='DDate_1'>"
                                      "<font class='NormalFont'>Daily</font>"));
  // The profile's angle brackets must be encoded in the value as well as in the visible text.
  EXPECT_THAT(summary.body, HasSubstr("<option value='Orders &lt;db&gt;'> Orders &lt;db&gt;"));
  EXPECT_THAT(summary.body, Not(HasSubstr("Your file was exported")));
  EXPECT_TRUE(summary.body.ends_with("</form></td></tr></table>"));

  const Answer listing = Listing({{"TOP3", "YES"}});
  EXPECT_EQ(listing.failure, "");
  // No profile name comes before the dates, so none is selected here either.
  EXPECT_THAT(SelectedOptions(listing.body),
              ElementsAre(today[0], today[1], today[2], today[0], today[1], today[2]));
  // The listing form changes data through its purge, so the hidden _csrf field must follow its
  // opening tag.
  EXPECT_THAT(listing.body, HasSubstr("<form id='ListForm1' name='ListForm1' method='post'>"
                                      "<input type=\"hidden\" name=\"_csrf\""));
  EXPECT_THAT(listing.body, HasSubstr("name='B3' onclick='submitExport()'"));
  EXPECT_THAT(listing.body, HasSubstr("name='B2' onclick='SubmitDelete()'"));
  EXPECT_TRUE(listing.body.ends_with("</form></td></tr></table>"));
}

TEST_F(ReportRequestsTest, SummaryFormShowsTheChoicesItCameBackWith) {
  struct Case {
    web::Request::Pairs query;
    std::vector<std::string> checked;
  };
  // Covers the response time's special rule, ticked when blank or missing but not for "false" or
  // "x", and the return to LIST for an unknown grouping such as 7. DDate stands before Min,
  // Average and Max in the expected lists because the form writes it first.
  const Case cases[] = {
      {{{"ResponseTime", "false"}}, {"DDate=LIST", "ExportFormat=HTML"}},
      {{{"ResponseTime", "  "}}, {"ResponseTime=TRUE", "DDate=LIST", "ExportFormat=HTML"}},
      {{{"ResponseTime", "TRUE"}, {"CompletionTime", "true"}, {"Min", "true"}, {"DDate", "2"}},
       {"ResponseTime=TRUE", "CompletionTime=TRUE", "DDate=2", "Min=TRUE", "ExportFormat=HTML"}},
      {{{"ResponseTime", "x"}, {"Throughput", "True"}, {"Max", "TRUE"}, {"DDate", "7"}},
       {"Throughput=TRUE", "DDate=LIST", "Max=TRUE", "ExportFormat=HTML"}},
      {{{"DDate", "list"}, {"Average", "TRUE"}},
       {"ResponseTime=TRUE", "DDate=LIST", "Average=TRUE", "ExportFormat=HTML"}},
  };
  for (const Case& c : cases) {
    // The first query value is printed on failure to tell the cases apart.
    EXPECT_EQ(CheckedInputs(Summary(c.query).body), c.checked) << c.query.front().second;
  }
  // Leaves out the other choices, as only the selects are examined here.
  const auto selected = [&](const char* name) {
    return SelectedOptions(Summary({{"ServiceName", name},
                                    {"StartYear", "2002"},
                                    {"StartMonth", "05"},
                                    {"StartDay", "01"},
                                    {"EndYear", "2002"},
                                    {"EndMonth", "05"},
                                    {"EndDay", "31"}})
                               .body);
  };
  EXPECT_THAT(selected("Orders <db>"),
              ElementsAre("Orders &lt;db&gt;", "05", "01", "2002", "05", "31", "2002"));
  // A name that differs in case selects no profile, which leaves just the six date values.
  EXPECT_THAT(selected("orders <db>"), ElementsAre("05", "01", "2002", "05", "31", "2002"));
}

TEST_F(ReportRequestsTest, FormsAnnounceOnlyAnExportThatTheSiteServes) {
  // The one file that qualifies: a regular file lying directly in Reports/.
  qxtest::WriteFile(reports() + "PL20020501-20020531_Shop, Inc.csv", "x");
  qxtest::WriteFile(folder_.path() + "/outside.csv", "x");
  // A directory and a link that carry the right ending. Both exist under Reports/, so a test for
  // mere existence would accept them.
  fs::create_directory(reports() + "dir.csv");
  fs::create_symlink(folder_.path() + "/outside.csv", reports() + "link.csv");
  struct Case {
    const char* file_name;
    bool shown;
  };
  // Besides blank names and a missing file, there are names that lead out of Reports/, by a
  // relative and by an absolute path.
  const Case cases[] = {
      {"PL20020501-20020531_Shop, Inc.csv", true},
      {"   ", false},
      {"", false},
      {"PL20020501-20020531_Other.csv", false},
      {"../outside.csv", false},
      {"dir.csv", false},
      {"link.csv", false},
      {"/etc/passwd", false},
  };
  for (const Case& c : cases) {
    // Both forms write the notice through the same head, so each must give the same answer.
    for (bool summary : {false, true}) {
      const web::Request::Pairs query = {{"TOP3", "YES"}, {"FileName", c.file_name}};
      const std::string html = summary ? Summary(query).body : Listing(query).body;
      // Message and link have to appear together or not at all.
      EXPECT_EQ(html.find("Your file was exported") != std::string::npos, c.shown) << c.file_name;
      EXPECT_EQ(html.find("<a href='../Reports/") != std::string::npos, c.shown) << c.file_name;
    }
  }
  const std::string html = Listing({{"FileName", "PL20020501-20020531_Shop, Inc.csv"}}).body;
  // The same name is encoded in two ways: in the script text the slash becomes \x2F, in the link
  // the comma and the blank become %2C and %20.
  EXPECT_THAT(html, HasSubstr("alert('Your file was exported to "
                              "Reports\\x2FPL20020501-20020531_Shop, Inc.csv');"));
  EXPECT_THAT(html, HasSubstr("<a href='../Reports/PL20020501-20020531_Shop%2C%20Inc.csv'"));
}

TEST_F(ReportRequestsTest, PurgeOfTheChosenProfilesDays) {
  struct Case {
    const char* name;
    web::Request::Pairs query;
    web::Request::Pairs form;
    std::vector<std::string> days_left;  // of profile 5
    bool date_error;
  };
  // The days expected to remain whenever a case must purge nothing.
  const std::vector<std::string> all = {"2002/04/29", "2002/04/30", "2002/05/01", "2002/05/02",
                                        "2002/05/03"};
  // The purge takes both ends of the range: 30 April to 2 May leaves 29 April and 3 May. A
  // reversed range and an unknown or empty profile purge nothing without a message, while 31 April
  // shows the date error. The last case has its range in the query instead of the form.
  const Case cases[] = {
      {"three days",
       {{"TOP3", "YES"}, {"Delete", "YES"}},
       Range("2002/04/30", "2002/05/02", "Shop, Inc"),
       {"2002/04/29", "2002/05/03"},
       false},
      {"one day, yes in lower case",
       {{"Delete", "yes"}},
       Range("2002/05/01", "2002/05/01", "Shop, Inc"),
       {"2002/04/29", "2002/04/30", "2002/05/02", "2002/05/03"},
       false},
      {"end before start",
       {{"Delete", "YES"}},
       Range("2002/05/02", "2002/04/30", "Shop, Inc"),
       all,
       false},
      {"31 April", {{"Delete", "YES"}}, Range("2002/04/29", "2002/04/31", "Shop, Inc"), all, true},
      {"no such profile",
       {{"Delete", "YES"}},
       Range("2002/04/29", "2002/05/03", "Shop"),
       all,
       false},
      {"no profile", {{"Delete", "YES"}}, Range("2002/04/29", "2002/05/03", ""), all, false},
      {"no Delete", {{"Delete", "NO"}}, Range("2002/04/29", "2002/05/03", "Shop, Inc"), all, false},
      {"query values",
       With({{"Delete", "YES"}}, Range("2002/05/03", "2002/05/03", "Shop, Inc")),
       {},
       {"2002/04/29", "2002/04/30", "2002/05/01", "2002/05/02"},
       false},
  };
  PollDays();
  // Keeps a copy of the polls, so each case can start from the full set without saving it again
  // through the data layer.
  folder_.Execute("create table POLLS as select * from POLLLOG");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.Execute("delete from POLLLOG");
    folder_.Execute("insert into POLLLOG select * from POLLS");
    // Emptied for each case, so an entry found below would come from that case's purge.
    folder_.Execute("delete from SYSLOG");
    const Answer answer = Listing(c.query, c.form);
    EXPECT_EQ(answer.failure, "");
    EXPECT_EQ(PolledDays(5), c.days_left);
    // Profile 7 has a poll on 1 May, inside several of the ranges, and must keep it throughout.
    EXPECT_THAT(PolledDays(7), ElementsAre("2002/05/01"));
    EXPECT_EQ(answer.body.find("Date error") != std::string::npos, c.date_error);
    // The form comes first, the date error after it.
    EXPECT_TRUE(answer.body.ends_with(c.date_error ? "Date error</font></p></td></tr></table>"
                                                   : "</form></td></tr></table>"));
    EXPECT_THAT(PurgeTrail(), IsEmpty());
  }
  const Answer answer =
      Listing({{"Delete", "YES"}}, Range("2002/04/30", "2002/05/02", "Shop, Inc"));
  // After a purge the form still shows the profile and the range that were sent.
  EXPECT_THAT(SelectedOptions(answer.body),
              ElementsAre("Shop, Inc", "04", "30", "2002", "05", "02", "2002"));
  EXPECT_THAT(PurgeTrail(), IsEmpty());
}

TEST_F(ReportRequestsTest, ExportsWriteWhatTheGeneratorWritesUnderNamesOfTheirOwn) {
  PollDays();
  // The listing form's Export: every measure, whatever the form's flags, back to the
  // listing form.
  Answer answer = ListExport({{"TOP3", "YES"}}, With(Range("2002/04/30", "2002/05/02", "Shop, Inc"),
                                                     {{"ResponseTime", "FALSE"}}));
  // The steps below depend on the export having succeeded, so the test stops here if it did not.
  ASSERT_EQ(answer.failure, "");
  const std::string listing_name = "PL20020430-20020502_Shop, Inc.csv";
  // In the query the file name's blank becomes a plus sign and its comma %2C; on disk the name
  // keeps both as they are.
  EXPECT_EQ(answer.location,
            "/Monitor/EditList.asp?TOP3=YES&FileName=PL20020430-20020502_Shop%2C+Inc.csv"
            "&ServiceName=Shop%2C+Inc&StartYear=2002&StartMonth=04&StartDay=30&EndYear=2002"
            "&EndMonth=05&EndDay=02");
  // Compares with a direct call that has the three measures on, which shows that the FALSE sent
  // for the response time had no effect.
  EXPECT_EQ(qxtest::ReadFile(reports() + listing_name),
            GeneratorListing("Shop, Inc", 1, 1, 1, "2002-04-30", "2002-05-02"));

  // A listing from the summary form: its flags count, back to the summary form.
  answer = ListExport(With({{"TOP3", "YES"}, {"SUMMARY", "yes"}, {"Throughput", "TRUE"}},
                           Range("2002/05/01", "2002/05/01", "Orders <db>")));
  ASSERT_EQ(answer.failure, "");
  // The way back from a listing names no measures, though the request sent one; only a summary
  // export returns its choices.
  EXPECT_EQ(answer.location,
            "/Monitor/EditSummary.asp?TOP3=YES&FileName=PL20020501-20020501_Orders+%3Cdb%3E.csv"
            "&ServiceName=Orders+%3Cdb%3E&StartYear=2002&StartMonth=05&StartDay=01&EndYear=2002"
            "&EndMonth=05&EndDay=01");
  // Throughput was the one flag sent, hence 0, 0, 1.
  EXPECT_EQ(qxtest::ReadFile(reports() + "PL20020501-20020501_Orders <db>.csv"),
            GeneratorListing("Orders <db>", 0, 0, 1, "2002-05-01", "2002-05-01"));

  // A daily summary with minimum and maximum; the same range for the other profile keeps
  // a file of its own.
  for (const char* profile : {"Shop, Inc", "Orders <db>"}) {
    // Min and Max differ in case here, so the flags are checked to accept both spellings.
    answer = SummaryExport(With({{"TOP3", "YES"},
                                 {"ResponseTime", "TRUE"},
                                 {"Min", "TRUE"},
                                 {"Max", "true"},
                                 {"DDate", "1"}},
                                Range("2002/04/29", "2002/05/03", profile)));
    ASSERT_EQ(answer.failure, "");
  }
  // The answer is that of the loop's last profile. Max comes back as the "true" that was sent, and
  // the measures not sent come back empty.
  EXPECT_EQ(answer.location,
            "/Monitor/EditSummary.asp?TOP3=YES&FileName=TA20020429-20020503_Orders+%3Cdb%3E.csv"
            "&ServiceName=Orders+%3Cdb%3E&StartYear=2002&StartMonth=04&StartDay=29&EndYear=2002"
            "&EndMonth=05&EndDay=03&ResponseTime=TRUE&CompletionTime=&Throughput=&Min=TRUE"
            "&Average=&Max=true&DDate=1");
  // Both files are read after both exports, so a name shared by the two profiles would show as
  // wrong content in one of them.
  EXPECT_EQ(qxtest::ReadFile(reports() + "TA20020429-20020503_Shop, Inc.csv"),
            GeneratorSummary("Shop, Inc", {1, 0, 0, 0, 1, 1}, 1, "2002-04-29", "2002-05-03"));
  EXPECT_EQ(qxtest::ReadFile(reports() + "TA20020429-20020503_Orders <db>.csv"),
            GeneratorSummary("Orders <db>", {1, 0, 0, 0, 1, 1}, 1, "2002-04-29", "2002-05-03"));
  // No working file is left behind.
  EXPECT_THAT(ReportFiles(),
              UnorderedElementsAre(listing_name, "PL20020501-20020501_Orders <db>.csv",
                                   "TA20020429-20020503_Shop, Inc.csv",
                                   "TA20020429-20020503_Orders <db>.csv"));
  // A profile name that is no file name gets its file all the same.
  answer = ListExport({}, Range("2002/04/30", "2002/05/02", "../a/b"));
  ASSERT_EQ(answer.failure, "");
  // The slashes and the leading dot are encoded in the file name, so the export stays inside
  // Reports/. The generator still receives the plain profile name.
  EXPECT_EQ(qxtest::ReadFile(reports() + "PL20020430-20020502_%2E.%2Fa%2Fb.csv"),
            GeneratorListing("../a/b", 1, 1, 1, "2002-04-30", "2002-05-02"));
}

TEST_F(ReportRequestsTest, FailedExportsTouchNoFile) {
  PollDays();
  // The name that an export of 30 April to 2 May for this profile would take, so a failing run
  // that wrote under the final name would overwrite it.
  const std::string earlier = "PL20020430-20020502_Shop, Inc.csv";
  qxtest::WriteFile(reports() + earlier, "earlier");
  struct Case {
    const char* name;
    bool summary;
    web::Request::Pairs query;
  };
  // The cases fail at different stages: a sign, a blank or a grouping that is no number is refused
  // before the generator is called, while 31 April and grouping 7 pass those checks and fail in
  // the generator.
  const Case cases[] = {
      {"month with a sign", false,
       With({{"StartMonth", "+4"}}, Range("2002/04/30", "2002/05/02", "Shop, Inc"))},
      {"blank day", false, With({{"EndDay", ""}}, Range("2002/04/30", "2002/05/02", "Shop, Inc"))},
      {"31 April", false, Range("2002/04/31", "2002/05/02", "Shop, Inc")},
      {"summary without grouping", true,
       With({{"ResponseTime", "TRUE"}}, Range("2002/04/30", "2002/05/02", "Shop, Inc"))},
      {"grouping no number", true,
       With({{"DDate", "LIST"}}, Range("2002/04/30", "2002/05/02", "Shop, Inc"))},
      {"grouping 7", true, With({{"DDate", "7"}}, Range("2002/04/30", "2002/05/02", "Shop, Inc"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = c.summary ? SummaryExport(c.query) : ListExport(c.query);
    EXPECT_EQ(answer.failure, "");
    // The failure text is the whole page, with no redirect and no form around it.
    EXPECT_EQ(answer.body, "Export failed");
    EXPECT_EQ(answer.location, "");
    // Finding only the earlier file also proves that a working file of a failed run was removed.
    EXPECT_THAT(ReportFiles(), ElementsAre(earlier));
    EXPECT_EQ(qxtest::ReadFile(reports() + earlier), "earlier");
  }
  // Without Reports/ nothing can be written.
  fs::remove_all(reports());
  // The input is valid here, so the missing folder is the one reason for the failure.
  EXPECT_EQ(ListExport({}, Range("2002/04/30", "2002/05/02", "Shop, Inc")).body, "Export failed");
}

TEST_F(ReportRequestsTest, UnsignedSessionsGetTheNoRightBlockAndChangeNothing) {
  PollDays();
  // A session without the values that the fixture sets for a signed-in user.
  web::LocalSession fresh;
  const web::Request::Pairs range = Range("2002/04/29", "2002/05/03", "Shop, Inc");
  // Carries what the five methods need to act, a purge order, a grouping and a format, so a
  // refusal cannot be mistaken for missing input.
  const web::Request::Pairs query =
      With(range, {{"Delete", "YES"}, {"DDate", "1"}, {"ExportFormat", "TEXT"}});
  using Call = com::HRESULT (*)(qx::IWebMonitor&);
  // The lambdas capture nothing and therefore convert to the plain function pointers of the array.
  const Call calls[] = {
      [](qx::IWebMonitor& m) { return m.EditListing(); },
      [](qx::IWebMonitor& m) { return m.EditSummary(); },
      [](qx::IWebMonitor& m) { return m.SaveSummary(); },
      [](qx::IWebMonitor& m) { return m.SaveListCSV(); },
      [](qx::IWebMonitor& m) { return m.SaveSummaryCSV(); },
  };
  for (Call call : calls) {
    // The values are sent both as query and as form, so it does not matter which of the two a
    // method reads.
    const Answer answer = Page("/Monitor/EditList.asp", query, query, call, &fresh);
    EXPECT_EQ(answer.failure, "");
    // The no-right block is recognised by its reference to the start page.
    EXPECT_THAT(answer.body, HasSubstr("../default.asp"));
    EXPECT_THAT(answer.body, Not(HasSubstr("<form")));
    EXPECT_EQ(answer.location, "");
  }
  // The five days of profile 5 are still there although the listing call carried a valid purge
  // order.
  EXPECT_EQ(PolledDays(5).size(), 5u);
  EXPECT_THAT(ReportFiles(), IsEmpty());
}

}  // namespace
