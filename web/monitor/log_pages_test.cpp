// The alarm-log and system-log pages and their day writers through the host's page
// objects, on a copy of the shipped database whose log rows are written by the data
// layer as the engine and the pages write them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/data/class_alarm_log.h"
#include "common/data/class_service.h"
#include "common/data/class_system_log.h"
#include "common/sql_text.h"
#include "common/web/components.h"
#include "common/web/page_host.h"
#include "data/data_test_support.h"
#include "platform/com/variant.h"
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

// The cells of the result table's rows, each row's cells joined by "|".
std::vector<std::string> Rows(const std::string& html) {
  // Each match of kRow is one data row: a bare <tr> holding nothing but cells with this exact
  // spacing and a percentage width. Other table rows do not match, so the vector's size is the
  // number of listed entries. The dot does not cross a line break, so a row has to stand on one
  // line of the page.
  std::vector<std::string> rows;
  static const std::regex kRow("<tr>((?:<td   width='[0-9]+%'[^>]*>.*?</td>)+)</tr>");
  // The text is taken as the page encodes it, without the leading &nbsp;, so expectations are
  // written with &lt; and &quot; where a value holds such characters.
  static const std::regex kCell("<font class='DefaultFont'>&nbsp;(.*?)</font>");
  for (auto row = std::sregex_iterator(html.begin(), html.end(), kRow);
       row != std::sregex_iterator(); ++row) {
    std::string cells;
    // The row's text needs a named string, because the iterators over the cells point into it for
    // as long as the inner loop runs.
    const std::string text = (*row)[1];
    for (auto cell = std::sregex_iterator(text.begin(), text.end(), kCell);
         cell != std::sregex_iterator(); ++cell) {
      // The bar goes in front of a cell once something has been gathered, so later empty cells
      // still count: "30" followed by two empty cells becomes "30||". An empty first cell would
      // leave no bar; the pages' first cell is the time.
      if (!cells.empty()) cells += "|";
      cells += (*cell)[1];
    }
    rows.push_back(cells);
  }
  return rows;
}

// The lines of a file split at CR LF (the last one's empty rest dropped).
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = qxtest::ReadFile(path);
  size_t start = 0;
  // Searching for the pair keeps a lone CR or LF inside the line's text, where a comparison with
  // the expected line shows it. The step of 2 passes over the pair itself.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  // start reaches the end of the text when the last line is closed by CR LF; any rest after the
  // last pair fails here. An empty text passes and gives no lines.
  EXPECT_EQ(start, text.size()) << "a line without CR LF in " << path;
  return lines;
}

// The first line of an alarm export made by the page, with its trailing space. The day writers
// called directly put no header in the file. The array's size also sets the file-size limit in the
// test of failing exports.
const char kAlarmHeader[] =
    "Alarm Time,Profile,Status,Response Time,Completion Time,Includes Completion Time,"
    "Throughput ";

// Fixture of the tests, built anew for each one: a database folder with two profiles, an empty
// Reports folder and a signed-in session. Tests write log rows through the data layer, run a page
// or a single writer, then check the HTML, the exported files and the rows left. The profile names
// carry the characters that matter: a comma makes CSV quote the name, angle brackets make HTML
// encode it.
class LogPagesTest : public ::testing::Test {
 protected:
  LogPagesTest() {
    // Both values are needed for a page to answer; a session with User alone gets an empty body,
    // as the last test shows. User also goes into the name of a system-log export and into its log
    // entry.
    signed_in_.SetValue("User", "Administrator");
    signed_in_.SetValue("LoginOK", true);
    folder_.AddProfile(5, 65537, "Shop, Inc");
    folder_.AddProfile(7, 65536, "Orders <db>");
    fs::create_directory(reports());
  }

  std::string reports() const { return folder_.path() + "/Reports/"; }

  // Writes one measurement. An alert is made of the rows that share profile, time and status, so
  // an alert with four metrics takes four calls.
  void Alarm(int32_t profile, const std::string& time, const std::string& metric,
             const std::string& status, int32_t value) {
    auto log = qxdata_test::Create<qx::IClassAlarmLog>(qx::kProgIdClassAlarmLog);
    log->put_SVRFNBR(profile);
    log->put_ALTIME(time);
    log->put_MTRFNBR(metric);
    log->put_SSRFNBR(status);
    log->put_ALVAL(value);
    // A failed assertion leaves this helper alone; the test that called it goes on with the row
    // missing.
    ASSERT_EQ(log->Save(), 1) << log->GetLastError();
  }

  void Event(const std::string& time, const std::string& login, const std::string& event) {
    auto log = qxdata_test::Create<qx::IClassSystemLog>(qx::kProgIdClassSystemLog);
    log->put_SLTIME(time);
    log->put_SLLOGIN(login);
    log->put_SLEVENT(event);
    ASSERT_EQ(log->Save(), 1) << log->GetLastError();
  }

  // 1 November 2002: profile 5 at 10:00 (response, completion, completion with page
  // objects, throughput) and 11:00, profile 7 at 10:30; profile 5 the day after.
  void AlarmDay() {
    // These seven rows make four alerts, since the first four share one time and status. Tests
    // that count table rows start from 7, those that count listed rows from the alerts.
    Alarm(5, "2002/11/01 10:00:00", "RESPONSE TIME", "SLOW RESPONSE", 1200);
    Alarm(5, "2002/11/01 10:00:00", "COMPLETION TIME", "SLOW RESPONSE", 2500);
    Alarm(5, "2002/11/01 10:00:00", "COMPLETION TIME INCLUDE", "SLOW RESPONSE", 4100);
    Alarm(5, "2002/11/01 10:00:00", "THROUGHPUT", "SLOW RESPONSE", 12);
    Alarm(5, "2002/11/01 11:00:00", "RESPONSE TIME", "NO RESPONSE", 0);
    Alarm(7, "2002/11/01 10:30:00", "RESPONSE TIME", "SQL ERROR", 30);
    Alarm(5, "2002/11/02 08:00:00", "RESPONSE TIME", "NO RESPONSE", 0);
  }

  struct DayWrite {
    std::string body;
    std::string failure;
  };
  // Calls the day writer directly, without the page's form, sign-in check or header line. An empty
  // save and file ask for the listing alone.
  DayWrite WriteAlarmDay(const std::string& profile, const std::string& save,
                         const std::string& file, const std::string& day = "01") {
    TestPage page("/Monitor/AlarmLog.asp", {}, {}, &signed_in_);
    auto monitor = page.Create<qx::IWebMonitor>(qx::kProgIdWebMonitor);
    // The writer has to run before the body is read, as the body holds what the call wrote.
    std::string failure = FailureOf(monitor->WriteAlarmLog(profile, "2002", "11", day, save, file));
    return {page.body(), failure};
  }

  // One log page request: the posted form, the query and the session.
  std::string LogPage(const char* path, web::Request::Pairs query, web::Request::Pairs form,
                      web::LocalSession* session = nullptr) {
    // Without a session of its own the request runs in signed_in_, so values a test sets there
    // beforehand reach the page.
    TestPage page(path, std::move(query), std::move(form),
                  session != nullptr ? session : &signed_in_);
    auto monitor = page.Create<qx::IWebMonitor>(qx::kProgIdWebMonitor);
    // The path picks the page method: one containing "Alarm" gets the alarm log, any other the
    // system log.
    const bool alarm = std::string(path).find("Alarm") != std::string::npos;
    // Refused input and failed exports are expected to come back as a normal return too; the page
    // reports them in its HTML through kFailureEnding, not as a failure of the call.
    EXPECT_EQ(FailureOf(alarm ? monitor->GetAlarmLog() : monitor->GetSystemLog()), "");
    return page.body();
  }

  // Cuts two "YYYY/MM/DD" texts into the six posted date fields by position: "2002/11/01" gives
  // "2002", "11" and "01". Nothing is checked here, so a day such as 31 February reaches the page
  // as it is.
  static web::Request::Pairs Range(const std::string& start, const std::string& end,
                                   const char* profile = nullptr) {
    web::Request::Pairs form = {
        {"StartYear", start.substr(0, 4)}, {"StartMonth", start.substr(5, 2)},
        {"StartDay", start.substr(8, 2)},  {"EndYear", end.substr(0, 4)},
        {"EndMonth", end.substr(5, 2)},    {"EndDay", end.substr(8, 2)},
    };
    // A null profile leaves the field out altogether, as for the system log, whose form has no
    // profile select.
    if (profile != nullptr) form.push_back({"ServiceName", profile});
    return form;
  }

  int64_t AlarmRows() const { return folder_.Count("ALARMLOG"); }

  qxdata_test::InstallFolder folder_;
  web::LocalSession signed_in_;
};

// Marks a page that ended in failure. The text is a blank, so the page shows no reason; tests look
// for this exact markup, including the missing space before size.
constexpr char kFailureEnding[] = "<font face='arial'size='3' color='#ff0000'>&nbsp;</font>";

TEST_F(LogPagesTest, AlarmDayWriterJoinsTheEntriesOfEachAlert) {
  AlarmDay();
  // A listed row has six cells: time, profile, status, response, completion and throughput. The
  // value 4100, completion with page objects, is not listed; it appears in the exports.
  const std::string first = "11/01/02 10:00:00|Shop, Inc|SLOW RESPONSE|1200|2500|12";
  const std::string second = "11/01/02 11:00:00|Shop, Inc|NO RESPONSE|0||";
  const std::string other = "11/01/02 10:30:00|Orders &lt;db&gt;|SQL ERROR|30||";
  struct Case {
    const char* profile;
    std::vector<std::string> rows;
  };
  // "ALL" is matched in any case and a leading blank before a number is accepted. An unknown
  // number, a word and an empty text list nothing and still count as no failure. Alerts of
  // different profiles are mixed by time: 10:00, 10:30, 11:00.
  const Case cases[] = {
      {"ALL", {first, other, second}},
      {"all", {first, other, second}},
      {"5", {first, second}},
      {" 7", {other}},
      {"9", {}},
      {"x", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    DayWrite day = WriteAlarmDay(c.profile, "", "");
    EXPECT_EQ(day.failure, "");
    EXPECT_THAT(Rows(day.body), ElementsAreArray(c.rows)) << c.profile;
  }
  // A day without alerts writes nothing at all, not even an empty table, so a range can run
  // through such days without leaving traces.
  EXPECT_THAT(WriteAlarmDay("ALL", "", "", "03").body, IsEmpty());
}

TEST_F(LogPagesTest, AlarmDayWriterExportsSevenValuesWithSaveInAnyCase) {
  AlarmDay();
  const std::string file = reports() + "day.csv";
  struct Case {
    const char* save;
    bool exported;
  };
  for (const Case c : {Case{"YES", true}, Case{"yes", true}, Case{"no", false}, Case{"", false}}) {
    // Removing the file first makes its existence tell about this case and not about an earlier
    // one.
    fs::remove(file);
    DayWrite day = WriteAlarmDay("5", c.save, file);
    // The listing has the same two alerts whether or not the day is exported.
    EXPECT_EQ(Rows(day.body).size(), 2u) << c.save;
    EXPECT_EQ(fs::exists(file), c.exported) << c.save;
  }
  fs::remove(file);
  WriteAlarmDay("5", "YES", file);
  // The seventh value missing from the listing, 4100, stands in the sixth column. Quotes go round
  // the name alone, because of its comma, and a metric without a row leaves its column empty while
  // a measured 0 is written as 0.
  EXPECT_THAT(Lines(file),
              ElementsAre("11/01/02 10:00:00,\"Shop, Inc\",SLOW RESPONSE,1200,2500,4100,12",
                          "11/01/02 11:00:00,\"Shop, Inc\",NO RESPONSE,0,,,"));
}

TEST_F(LogPagesTest, AnAlertThatMeasuredNothingShowsItsTimeProfileAndStatus) {
  // The engine's row of an alert without a measurement.
  Alarm(7, "2002/11/01 09:00:00", "UNKNOWN", "NO RESPONSE", 0);
  const std::string file = reports() + "nothing.csv";
  DayWrite day = WriteAlarmDay("ALL", "YES", file);
  // The stored value 0 belongs to a metric without a column, so all measurement cells stay empty.
  // A RESPONSE TIME row with value 0 would show a 0 here, which tells "measured zero" from "not
  // measured".
  EXPECT_THAT(Rows(day.body), ElementsAre("11/01/02 09:00:00|Orders &lt;db&gt;|NO RESPONSE|||"));
  EXPECT_THAT(Lines(file), ElementsAre("11/01/02 09:00:00,Orders <db>,NO RESPONSE,,,,"));
}

TEST_F(LogPagesTest, SystemDayWriterListsAndExportsEachEntry) {
  // This text needs both encodings: &quot; in the page, and in the file quotes round the value
  // with the inner quotes doubled. The next two entries stand on either side of midnight, the end
  // of the day asked for.
  Event("2002/11/01 09:00:00", "Administrator", "Save profile: a, \"b\"");
  Event("2002/11/01 23:59:59", "op", "Login <web>");
  Event("2002/11/02 00:00:00", "op", "next day");
  const std::string file = reports() + "system.csv";
  TestPage page("/Monitor/SystemLog.asp", {}, {}, &signed_in_);
  auto monitor = page.Create<qx::IWebMonitor>(qx::kProgIdWebMonitor);
  ASSERT_EQ(FailureOf(monitor->WriteSystemLog("2002", "11", "01", "Yes", file)), "");
  EXPECT_THAT(Rows(page.body()), ElementsAre("11/01/02 09:00:00|Save profile: a, &quot;b&quot;",
                                             "11/01/02 23:59:59|Login &lt;web&gt;"));
  // The file holds the plain text, so <web> is not encoded there. The login is written to neither
  // the page nor the file.
  EXPECT_THAT(Lines(file), ElementsAre("11/01/02 09:00:00,\"Save profile: a, \"\"b\"\"\"",
                                       "11/01/02 23:59:59,Login <web>"));

  TestPage empty("/Monitor/SystemLog.asp", {}, {}, &signed_in_);
  auto other = empty.Create<qx::IWebMonitor>(qx::kProgIdWebMonitor);
  ASSERT_EQ(FailureOf(other->WriteSystemLog("2002", "11", "03", "YES", reports() + "none.csv")),
            "");
  EXPECT_THAT(empty.body(), IsEmpty());
  // The file is not created for a day without entries even though saving was asked for.
  EXPECT_FALSE(fs::exists(reports() + "none.csv"));
}

TEST_F(LogPagesTest, ProfileSelectEncodesNamesAndSelectsTheChoice) {
  // One pass chooses ALL and one a single profile, so the selected mark is checked both where it
  // belongs and where it must be missing. Profile 5 is chosen in neither pass.
  for (const char* choice : {"ALL", "7"}) {
    TestPage page("/Monitor/AlarmLog.asp", {}, {}, &signed_in_);
    auto monitor = page.Create<qx::IWebMonitor>(qx::kProgIdWebMonitor);
    ASSERT_EQ(FailureOf(monitor->WriteAlertService(choice)), "");
    const std::string& html = page.body();
    EXPECT_THAT(html, HasSubstr("name='ServiceName'> "));
    EXPECT_THAT(html,
                HasSubstr(std::string(choice) == "ALL" ? "<option value='ALL' selected>ALL</option>"
                                                       : "<option value='ALL'>ALL</option>"));
    EXPECT_THAT(html, HasSubstr(std::string("<option value='7'") +
                                (std::string(choice) == "7" ? " selected" : "") +
                                "> Orders &lt;db&gt;</option>"));
    EXPECT_THAT(html, HasSubstr("<option value='5'> Shop, Inc</option>"));
  }
}

TEST_F(LogPagesTest, DateSelectsFillEmptyPartsWithToday) {
  TestPage page("/Monitor/AlarmLog.asp", {}, {}, &signed_in_);
  auto monitor = page.Create<qx::IWebMonitor>(qx::kProgIdWebMonitor);
  // The three texts are both input and output: the two empty ones are to be filled with today's
  // parts, while the given "07" has to survive and be the selected day.
  std::string year, month, day = "07";
  ASSERT_EQ(FailureOf(monitor->WriteComboboxDate(com::Variant(std::string("Long Date")), &year,
                                                 &month, &day, "EndDay", "EndMonth", "EndYear")),
            "");
  const com::Date::Parts today = com::Date::Now().ToParts();
  EXPECT_EQ(year, std::to_string(today.year));
  EXPECT_EQ(std::stoi(month), today.month);
  // The month comes back padded to two digits, so March is "03"; the number itself is compared
  // above.
  EXPECT_EQ(month.size(), 2u);
  EXPECT_EQ(day, "07");
  // The C locale's pattern MM/dd/yy: month, day, year.
  static const std::regex kName("name='(End[A-Za-z]+)'");
  std::vector<std::string> names;
  const std::string& html = page.body();
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kName);
       it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  // The selects follow the order of the date pattern, not the order of the arguments, which name
  // the day first.
  EXPECT_THAT(names, ElementsAre("EndMonth", "EndDay", "EndYear"));
  EXPECT_THAT(html, HasSubstr("<option value='" + year + "' selected> " + year + "</option>"));
  // The value keeps its leading zero while the label drops it.
  EXPECT_THAT(html, HasSubstr("<option value='07' selected> 7</option>"));

  TestPage notice("/Monitor/AlarmLog.asp", {}, {}, &signed_in_);
  auto writer = notice.Create<qx::IWebMonitor>(qx::kProgIdWebMonitor);
  // The path ends up inside a quoted script text, so the slash and the apostrophe must come out as
  // \x2F and \x27; a bare apostrophe would end the text early.
  ASSERT_EQ(FailureOf(writer->AlertFilePath("Reports/x'y.csv")), "");
  EXPECT_THAT(notice.body(),
              HasSubstr("alert('Your file was exported to Reports\\x2Fx\\x27y.csv');"));
}

TEST_F(LogPagesTest, FirstVisitListsTodayOfEveryProfile) {
  const com::Date::Parts now = com::Date::Now().ToParts();
  char today[32];
  // One second after midnight lies within today whatever the hour at which the test runs.
  std::snprintf(today, sizeof today, "%04d/%02d/%02d 00:00:01", now.year, now.month, now.day);
  Alarm(5, today, "RESPONSE TIME", "NO RESPONSE", 7);
  Alarm(7, "2002/11/01 10:30:00", "RESPONSE TIME", "SQL ERROR", 30);
  // An empty form stands for the first visit: no dates and no profile are posted, so the page has
  // to fall back to today and ALL. The row of 2002 must then stay out of the listing.
  const std::string html = LogPage("/Monitor/AlarmLog.asp", {{"TOP3", "YES"}}, {});
  EXPECT_THAT(html, HasSubstr("<option value='ALL' selected>ALL</option>"));
  EXPECT_THAT(html, HasSubstr("action='../Monitor/AlarmLog.asp?TOP3=YES'"));
  EXPECT_THAT(html, HasSubstr("name=\"_csrf\" value=\"test-token\""));
  EXPECT_THAT(html, HasSubstr("<option value='" + std::to_string(now.year) + "' selected>"));
  const auto rows = Rows(html);
  // Stops the test here when no row was listed, since the next line reads the first one.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_THAT(rows[0], HasSubstr("|Shop, Inc|NO RESPONSE|7||"));
  EXPECT_THAT(html, Not(HasSubstr(kFailureEnding)));
  EXPECT_THAT(html, HasSubstr("value='Refresh'    class='NormalFont'"));
  EXPECT_TRUE(html.ends_with("</td></tr></table>"));
  EXPECT_THAT(html, Not(HasSubstr("Your file was exported")));
}

TEST_F(LogPagesTest, PurgeAndExportOfARange) {
  AlarmDay();
  struct Case {
    const char* name;
    web::Request::Pairs query;
    web::Request::Pairs form;
    // The count in the table after this case. The cases share one database, so a purge carries
    // over to the cases after it.
    int64_t rows_left;
    const char* file;                // the export, "" for none
    std::vector<std::string> lines;  // of the export after the header
    size_t rows_listed;
  };
  // The purges come last because the counts depend on the order: 7 rows until the purge of profile
  // 7 takes its single row, leaving 6; the purge of all on 1 November then takes the five rows of
  // profile 5, leaving the one of 2 November. A purge runs before the export of the same request,
  // so the export of 7 holds its header alone. A reversed range is no failure: it deletes nothing
  // and exports the header.
  const Case cases[] = {
      {"search", {}, Range("2002/11/01", "2002/11/02", "5"), 7, "", {}, 3},
      {"export of 5",
       {{"SAVE", "YES"}},
       Range("2002/11/01", "2002/11/02", "5"),
       7,
       "520021101-20021102AlertLog.csv",
       {"11/01/02 10:00:00,\"Shop, Inc\",SLOW RESPONSE,1200,2500,4100,12",
        "11/01/02 11:00:00,\"Shop, Inc\",NO RESPONSE,0,,,",
        "11/02/02 08:00:00,\"Shop, Inc\",NO RESPONSE,0,,,"},
       3},
      {"export of all",
       {{"save", "yes"}},
       Range("2002/11/01", "2002/11/01", "ALL"),
       7,
       "ALL20021101-20021101AlertLog.csv",
       {"11/01/02 10:00:00,\"Shop, Inc\",SLOW RESPONSE,1200,2500,4100,12",
        "11/01/02 10:30:00,Orders <db>,SQL ERROR,30,,,",
        "11/01/02 11:00:00,\"Shop, Inc\",NO RESPONSE,0,,,"},
       3},
      {"end before start",
       {{"SAVE", "YES"}, {"Delete", "YES"}},
       Range("2002/11/02", "2002/11/01", "ALL"),
       7,
       "ALL20021102-20021101AlertLog.csv",
       {},
       0},
      {"bad profile",
       {{"Delete", "YES"}, {"SAVE", "YES"}},
       Range("2002/11/01", "2002/11/02", "5;x"),
       7,
       "",
       {},
       0},
      {"31 February", {{"Delete", "YES"}}, Range("2002/02/31", "2002/11/02", "ALL"), 7, "", {}, 0},
      {"purge and export of 7",
       {{"Delete", "Yes"}, {"SAVE", "YES"}},
       Range("2002/11/01", "2002/11/02", "7"),
       6,
       "720021101-20021102AlertLog.csv",
       {},
       0},
      {"purge of all", {{"Delete", "YES"}}, Range("2002/11/01", "2002/11/01", "ALL"), 1, "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string html = LogPage("/Monitor/AlarmLog.asp", c.query, c.form);
    EXPECT_EQ(AlarmRows(), c.rows_left);
    EXPECT_EQ(Rows(html).size(), c.rows_listed);
    // A malformed profile and an impossible date are the two inputs refused outright: nothing is
    // purged or exported, and the page still closes its table after the failure ending.
    const bool failed =
        std::string(c.name) == "bad profile" || std::string(c.name) == "31 February";
    EXPECT_EQ(html.find(kFailureEnding) != std::string::npos, failed);
    EXPECT_TRUE(html.ends_with("</td></tr></table>"));
    if (*c.file != '\0') {
      // The header is expected even when no line follows, which sets a page export apart from the
      // day writer's file.
      std::vector<std::string> expected = {kAlarmHeader};
      expected.insert(expected.end(), c.lines.begin(), c.lines.end());
      EXPECT_THAT(Lines(reports() + c.file), ElementsAreArray(expected));
      // The notice writes the slash as \x2F for the script text, whereas the link below holds the
      // path as it is.
      EXPECT_THAT(html, HasSubstr("alert('Your file was exported to Reports\\x2F" +
                                  std::string(c.file) + "');"));
      EXPECT_THAT(html, HasSubstr("<a href='../Reports/" + std::string(c.file) + "'"));
    } else {
      EXPECT_THAT(html, Not(HasSubstr("Your file was exported")));
    }
  }
  // Nothing but the named exports was written; the failures wrote none.
  std::vector<std::string> files;
  // The folder is shared by all cases, so a file that a refused request left behind would appear
  // here as an extra name.
  for (const auto& entry : fs::directory_iterator(reports()))
    files.push_back(entry.path().filename());
  EXPECT_THAT(files, ::testing::UnorderedElementsAre(
                         "520021101-20021102AlertLog.csv", "ALL20021101-20021101AlertLog.csv",
                         "ALL20021102-20021101AlertLog.csv", "720021101-20021102AlertLog.csv"));
  // A purge writes nothing to the system log.
  EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT like 'Purge%'"), 0);
}

// The stored times of the range cases: the first and last days that dates reach, days
// side by side with rows at their first and last second, a leap day.
constexpr const char* kRangeTimes[] = {
    "0100/01/01 00:00:00", "0100/01/01 23:59:59", "0100/01/02 00:00:00", "2002/10/31 23:59:59",
    "2002/11/01 00:00:00", "2002/11/01 12:00:00", "2002/11/02 00:00:00", "2024/02/29 08:00:00",
    "9999/12/30 23:59:59", "9999/12/31 00:00:00", "9999/12/31 23:59:59",
};

// A purge over any range, however many days it names, takes the rows of its days that one
// purge per day takes (every row whose calendar day lies in the range, of the profile
// chosen), and passes the days without rows at the cost of a read: the range of every day
// that dates reach ends within the bound that a walk of its 3.6 million days overruns.
TEST_F(LogPagesTest, APurgeOfAnyRangeTakesTheRowsOfItsDaysAlone) {
  struct Case {
    const char* name;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {"end before start", "2002/11/02", "2002/11/01"},
      {"days without rows", "2002/11/03", "2024/02/28"},
      {"every day that dates reach", "0100/01/01", "9999/12/31"},
      {"first and last day hold rows", "0100/01/01", "2002/11/01"},
      {"one day between two days with rows", "2002/11/01", "2002/11/01"},
      {"from the day after a day's last second", "2002/11/01", "2024/02/29"},
      {"the last day that dates reach", "9999/12/31", "9999/12/31"},
      {"to the day before the last", "2002/11/02", "9999/12/30"},
  };
  struct Log {
    const char* path;
    const char* profile;  // nullptr: the system log
    const char* table;
    const char* time;
  };
  // A single profile, all profiles and the system log are run against the same ranges. The profile
  // is a null pointer where the log has none, and the lambdas below use that to tell the two kinds
  // apart.
  const Log logs[] = {
      {"/Monitor/AlarmLog.asp", "5", "ALARMLOG", "ALTIME"},
      {"/Monitor/AlarmLog.asp", "ALL", "ALARMLOG", "ALTIME"},
      {"/Monitor/SystemLog.asp", nullptr, "SYSLOG", "SLTIME"},
  };
  // Every row of a log, as its profile and time.
  auto rows_of = [&](const Log& log) {
    // The constant 0 stands in for the profile in the system log, so rows of both logs have the
    // same form, such as "5 2002/11/01 12:00:00" or "0 2002/11/01 12:00:00".
    const std::string profile = log.profile != nullptr ? "SVRFNBR" : "0";
    return qxdata_test::Rows(folder_.Open("select " + profile + " as P, " + log.time + " from " +
                                          log.table + " order by 2, 1"),
                             {"P", log.time});
  };
  // Run before each case, because the purge of the case before has removed rows. The same times go
  // to two profiles, so a purge of profile 5 that also took rows of 7 would show.
  auto fill = [&] {
    folder_.Execute("delete from ALARMLOG");
    folder_.Execute("delete from SYSLOG");
    for (const char* time : kRangeTimes) {
      Alarm(5, time, "RESPONSE TIME", "NO RESPONSE", 0);
      Alarm(7, time, "RESPONSE TIME", "NO RESPONSE", 0);
      Event(time, "op", "entry");
    }
  };
  // The page on a thread of its own, which makes its own data objects: a purge that
  // walks every day of the range overruns the bound, is then stopped as the host's stop
  // would stop it, and fails the case.
  auto purge = [&](const Log& log, const Case& c) {
    // Both flags are shared between the two threads: done reports the page's end to this thread,
    // stop tells the page to give up. They and html are locals that the page thread refers to, so
    // the join below must come before the lambda returns.
    std::atomic<bool> stop = false, done = false;
    std::string html;
    std::thread page_thread([&] {
      TestPage page(log.path, {{"Delete", "YES"}},
                    Range(c.start, c.end, log.profile != nullptr ? log.profile : nullptr),
                    &signed_in_);
      page.context().set_stop(&stop);
      auto monitor = page.Create<qx::IWebMonitor>(qx::kProgIdWebMonitor);
      EXPECT_EQ(
          FailureOf(log.profile != nullptr ? monitor->GetAlarmLog() : monitor->GetSystemLog()), "");
      html = page.body();
      // Set last, after the text has been copied out, so a wait that sees it knows the page has
      // finished.
      done = true;
    });
    const bool ended = qxtest::WaitUntil([&] { return done.load(); });
    // Set in either case: it has no effect on a page that has ended, and lets one that overran the
    // bound finish, without which the join would block until its walk was over.
    stop = true;
    page_thread.join();
    // An empty result means that the bound was overrun, even if the page then ended after the
    // stop.
    return ended ? std::optional<std::string>(html) : std::nullopt;
  };
  for (const Log& log : logs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(log.table) + " " + (log.profile ? log.profile : "") + ": " + c.name);
      fill();
      // What one purge per day leaves: the rows outside the range's days and those of
      // another profile ("YYYY/MM/DD" texts sort as their days).
      std::vector<std::string> expected;
      // The expected rows are worked out from the table before the purge runs, in the same order
      // in which they are read afterwards.
      for (const std::string& row : rows_of(log)) {
        // The day is the ten characters after the blank: "5 2002/11/01 12:00:00" gives
        // "2002/11/01".
        const std::string day = row.substr(row.find(' ') + 1, 10);
        const bool other_profile = log.profile != nullptr && std::string(log.profile) != "ALL" &&
                                   !row.starts_with(std::string(log.profile) + " ");
        // The comparison also covers a reversed range: from 2002/11/02 to 2002/11/01, any day is
        // either before the start or after the end, so all rows are expected to stay.
        if (other_profile || day < c.start || day > c.end) expected.push_back(row);
      }
      const std::optional<std::string> html = purge(log, c);
      ASSERT_TRUE(html) << "the purge did not end within a minute: it walks the days";
      EXPECT_TRUE(html->ends_with("</td></tr></table>"));
      EXPECT_THAT(*html, Not(HasSubstr(kFailureEnding)));
      EXPECT_THAT(rows_of(log), ElementsAreArray(expected));
    }
  }
}

// A purge that finds its host stopping purges no further day.
TEST_F(LogPagesTest, APurgeEndsOnceItsHostStops) {
  for (const char* time : kRangeTimes) Event(time, "op", "entry");
  // The flag is already set when the page starts, so even the first day, which holds rows, must
  // not be purged.
  const std::atomic<bool> stopping = true;
  TestPage page("/Monitor/SystemLog.asp", {{"Delete", "YES"}}, Range("0100/01/01", "9999/12/31"),
                &signed_in_);
  page.context().set_stop(&stopping);
  auto monitor = page.Create<qx::IWebMonitor>(qx::kProgIdWebMonitor);
  EXPECT_EQ(FailureOf(monitor->GetSystemLog()), "");
  // All eleven entries are still there, and the page returned without a failure: being stopped is
  // not treated as an error.
  EXPECT_EQ(folder_.Count("SYSLOG"), static_cast<int64_t>(std::size(kRangeTimes)));
}

TEST_F(LogPagesTest, SystemLogPurgeLeavesOnlyTheExportsEntryWithTheLogin) {
  // Yesterday to today.
  const com::Date now = com::Date::Now();
  const com::Date yesterday = com::Date::FromSeconds(now.seconds() - 24 * 60 * 60);
  // Lies within the purged range, and its comma would force quotes in the file if it were still
  // exported.
  Event(yesterday.ToText(), "op", "old, entry");
  const std::string start = yesterday.ToText().substr(0, 10);
  const std::string end = now.ToText().substr(0, 10);
  // A login with a blank, an apostrophe and a slash, to follow it through the three places where
  // it is used: the log entry, the file name and the link.
  signed_in_.SetValue("User", "Ann O'Neil/ops");
  const std::string html =
      LogPage("/Monitor/SystemLog.asp", {{"Delete", "YES"}, {"SAVE", "YES"}}, Range(start, end));
  EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT='old, entry'"), 0);
  // The purge leaves no entry; the export's entry, today, is in the listing and the file.
  auto rows = Rows(html);
  // One row shows the order of the steps: the purge comes first, then the export logs itself, then
  // the listing and the file are written. With the purge last, the new entry would be gone; with
  // the entry last, it would be in neither.
  ASSERT_EQ(rows.size(), 1u) << html;
  EXPECT_THAT(rows[0], HasSubstr("|Export CSV file"));
  EXPECT_THAT(qxdata_test::Rows(folder_.Open("select SLLOGIN from SYSLOG"), {"SLLOGIN"}),
              ElementsAre("Ann O'Neil/ops"));
  // The later slash goes first, so the position of the earlier one does not shift: "2002/11/01"
  // becomes "2002/1101" and then "20021101".
  auto digits = [](std::string day) { return day.erase(7, 1).erase(4, 1); };
  // The slash of the login is written as %2F in the name, as a bare one would point into a folder.
  // The blank and the apostrophe stay.
  const std::string name = "Ann O'Neil%2Fops" + digits(start) + "-" + digits(end) + "SystemLog.csv";
  const auto lines = Lines(reports() + name);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Date & Time,Event");
  EXPECT_THAT(lines[1], HasSubstr(",Export CSV file"));
  // The link encodes the file's name once more: the % of %2F becomes %25, giving %252F. Decoding
  // the link once gives the name on the disk again.
  EXPECT_THAT(html, HasSubstr("<a href='../Reports/Ann%20O%27Neil%252Fops"));
  EXPECT_THAT(html, Not(HasSubstr("name='ServiceName'")));
  // The action ends after TOP3=YES, so a later search from this form does not repeat the Delete
  // and SAVE of the request that produced it.
  EXPECT_THAT(html, HasSubstr("action='../Monitor/SystemLog.asp?TOP3=YES'"));
}

// Several days, written out of time order and with entries that no row shows: each page
// and export over the range is compared with its stored copy.
TEST_F(LogPagesTest, RangePagesAndExportsAsStored) {
  Alarm(5, "2002/11/02 08:00:00", "RESPONSE TIME", "NO RESPONSE", 0);
  Alarm(5, "2002/11/01 10:00:00", "THROUGHPUT", "SLOW RESPONSE", 12);
  Alarm(7, "2002/11/01 10:30:00", "RESPONSE TIME", "SQL ERROR", 30);
  Alarm(5, "2002/11/01 10:00:00", "RESPONSE TIME", "SLOW RESPONSE", 1200);
  Alarm(5, "2002/11/01 10:00:00", "COMPLETION TIME INCLUDE", "SLOW RESPONSE", 4100);
  Alarm(5, "2002/11/01 10:00:00", "COMPLETION TIME", "SLOW RESPONSE", 2500);
  Alarm(5, "2002/11/01 10:00:00", "RESPONSE TIME", "SLOW RESPONSE", 1300);  // the later wins
  Alarm(5, "2002/11/01 09:00:00", "RESPONSE TIME", "NO SUCH STATUS", 1);    // no status row
  Alarm(9, "2002/11/01 09:30:00", "RESPONSE TIME", "NO RESPONSE", 2);       // no profile
  Alarm(5, "2002/11/01 11:00:00", "RESPONSE TIME", "NO RESPONSE", 0);
  Alarm(7, "2002/10/31 23:59:59", "RESPONSE TIME", "SQL ERROR", 40);
  Alarm(5, "2002/11/03 00:00:00", "UNKNOWN", "NO RESPONSE", 0);
  Alarm(5, "2002/11/04 00:00:00", "RESPONSE TIME", "NO RESPONSE", 0);  // after the range
  Alarm(7, "2002/10/29 23:59:59", "RESPONSE TIME", "SQL ERROR", 0);    // before it
  // The system entries follow the same plan as the alarms: the day's later entry is written first,
  // and the first and last second of the range each have an entry, with one more just outside
  // either end.
  Event("2002/11/01 15:00:00", "op", "late");
  Event("2002/11/01 09:00:00", "op", "early, with a comma");
  Event("2002/11/03 23:59:59", "op", "last <b>");
  Event("2002/10/30 00:00:00", "op", "first");
  Event("2002/11/02 12:00:00", "Administrator", "between");
  Event("2002/11/04 00:00:00", "op", "after the range");
  Event("2002/10/29 23:59:59", "op", "before the range");

  struct Case {
    const char* name;  // of the stored copies
    const char* path;
    const char* profile;
    bool save;
    const char* file;  // the export
  };
  const Case cases[] = {
      {"alarm_log_all", "/Monitor/AlarmLog.asp", "ALL", true, "ALL20021030-20021103AlertLog.csv"},
      {"alarm_log_5", "/Monitor/AlarmLog.asp", "5", true, "520021030-20021103AlertLog.csv"},
      {"alarm_log_7", "/Monitor/AlarmLog.asp", "7", false, ""},
      {"system_log", "/Monitor/SystemLog.asp", nullptr, true,
       "Administrator20021030-20021103SystemLog.csv"},
  };
  // With this variable set, each copy is rewritten from the present output before it is read back,
  // so the comparison then passes by itself.
  const bool update = std::getenv("QX_UPDATE_EXPECTED") != nullptr;
  auto compare = [&](const std::string& text, const std::string& stored) {
    const std::string expected_file = std::string(QX_TESTDATA_DIR) + "/" + stored;
    if (update) qxtest::WriteFile(expected_file, text);
    EXPECT_EQ(text, qxtest::ReadFile(expected_file))
        << "run with QX_UPDATE_EXPECTED=1 to rewrite " << expected_file;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    web::Request::Pairs query;
    if (c.save) query.push_back({"SAVE", "YES"});
    std::string html = LogPage(c.path, query, Range("2002/10/30", "2002/11/03", c.profile));
    // From the result table on: the form's year list grows with the years.
    html = html.substr(html.find("<div align=center><table"));
    // Neighbouring tags are put on lines of their own, the form in which the HTML copies are
    // stored. The exports are compared as they were written.
    compare(std::regex_replace(html, std::regex("><"), ">\n<"), std::string(c.name) + ".html");
    if (c.save) compare(qxtest::ReadFile(reports() + c.file), std::string(c.name) + ".csv");
  }
}

// An export that cannot be completed ends the page with the failure ending, without the
// notice, and leaves no partial file: a folder in the file's place (the header cannot be
// written; the folder stays), a link to a full device (the link goes, the device stays),
// and a file that stops growing after its header (a file-size limit on the process).
TEST_F(LogPagesTest, AnExportThatCannotBeWrittenEndsInTheFailureEnding) {
  AlarmDay();
  const char kFile[] = "ALL20021101-20021102AlertLog.csv";
  const std::string path = reports() + kFile;
  struct Case {
    const char* name;
    std::function<void()> prepare;
    // The limit of the third case is the header's array size plus 40 bytes. The size counts the
    // closing zero, so after the header and its CR LF 39 bytes are left, fewer than the 61
    // characters of the first alert's line, which is therefore cut off.
    rlim_t size_limit;  // RLIM_INFINITY: none
  };
  const Case cases[] = {
      {"folder in the file's place", [&] { fs::create_directory(path); }, RLIM_INFINITY},
      {"link to a full device", [&] { fs::create_symlink("/dev/full", path); }, RLIM_INFINITY},
      {"file that stops after its header", [] {}, sizeof kAlarmHeader + 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears whatever the case before left, such as the folder in the file's place, so that
    // prepare finds an empty Reports folder.
    fs::remove_all(reports());
    fs::create_directory(reports());
    c.prepare();
    // Looks at the path itself without following a link. The type noted here decides below whether
    // the entry has to stay or go.
    const fs::file_type before = fs::symlink_status(path).type();
    std::string html;
    {
      // The page's data objects share the thread's connection, opened here before the
      // limit, which would refuse the database's own writes too.
      auto connection = qxdata_test::Create<qx::IClassService>(qx::kProgIdClassService);
      rlimit old_limit{};
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
      // The signal's default action would end the whole test process. Ignored, it lets the write
      // return an error that the page can handle.
      auto old_handler = std::signal(SIGXFSZ, SIG_IGN);  // a refused write, not the end
      rlimit limit = old_limit;
      // Lowers the soft limit alone. The hard limit stays, which allows the process to raise the
      // soft one again afterwards.
      limit.rlim_cur = c.size_limit;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
      html = LogPage("/Monitor/AlarmLog.asp", {{"SAVE", "YES"}},
                     Range("2002/11/01", "2002/11/02", "ALL"));
      // The limit holds for the whole process, so it is put back right after the page, before
      // anything else writes a file.
      setrlimit(RLIMIT_FSIZE, &old_limit);
      std::signal(SIGXFSZ, old_handler);
    }
    EXPECT_THAT(html, HasSubstr(kFailureEnding));
    EXPECT_THAT(html, Not(HasSubstr("Your file was exported")));
    // No link to the file is offered either, in addition to the missing notice.
    EXPECT_THAT(html, Not(HasSubstr("../Reports/")));
    EXPECT_TRUE(html.ends_with("</td></tr></table>"));
    if (before == fs::file_type::directory) {
      EXPECT_TRUE(fs::is_directory(path));
    } else {
      // Passing the link's own status matters: the plain path would be followed to the device,
      // which exists, and the check would fail even with the link's removal left out of the
      // question.
      EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "a partial export was left";
    }
    EXPECT_TRUE(fs::exists("/dev/full"));
  }
  EXPECT_EQ(AlarmRows(), 7);
}

TEST_F(LogPagesTest, UnsignedSessionsGetAnEmptyAnswerAndChangeNothing) {
  AlarmDay();
  // Two ways of not being signed in: a session without any values, and one with a User but without
  // LoginOK.
  web::LocalSession fresh;
  web::LocalSession no_login_ok;
  no_login_ok.SetValue("User", "Administrator");
  for (web::LocalSession* session : {&fresh, &no_login_ok}) {
    for (const char* path : {"/Monitor/AlarmLog.asp", "/Monitor/SystemLog.asp"}) {
      // The request asks for a purge and an export together, so a page that checked the session
      // after its work would show in the counts below.
      EXPECT_THAT(LogPage(path, {{"Delete", "YES"}, {"SAVE", "YES"}},
                          Range("2002/11/01", "2002/11/02", "ALL"), session),
                  IsEmpty());
    }
  }
  EXPECT_EQ(AlarmRows(), 7);
  // The Reports folder stays empty over all four requests, so no export was begun for either
  // session.
  EXPECT_TRUE(fs::is_empty(reports()));
}

}  // namespace
