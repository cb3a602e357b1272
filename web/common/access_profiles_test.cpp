// The Profile section's list, new-profile start and deletion of Access, called through
// the page host's objects on a copy of the shipped database.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "common/codes.h"
#include "common/data/class_service.h"
#include "common/sql_text.h"
#include "data/data_test_support.h"
#include "engine/scheduler/profile_loader.h"
#include "tests/support/private_bus.h"
#include "tests/support/test_support.h"
#include "web/common/access_test_support.h"
#include "web/common/date_drive_lists.h"

namespace qxweb {
namespace {

using Pairs = web::Request::Pairs;

// A web profile's posted form.
const std::map<std::string, std::string> kWebForm = {
    {"SVRFNBR", ""},   {"Type", "65537"},       {"ServiceName", "Shop"},  {"URL", "shop.example"},
    {"POLL", "30"},    {"ResponseTime", "10"},  {"CompletionTime", "20"}, {"Throughput", "100"},
    {"TimeOut", "30"}, {"CollectData", "TRUE"}, {"Enabled", "TRUE"},      {"_csrf", "test-token"}};

// Fixture for the page tests. GoogleTest builds a new object for each test, so each one starts
// with its own folder_ and no rows from another. A test puts profiles in through AddProfile or a
// saver, asks for a page through a helper that wraps CallAccessPage, and judges the Answer by
// result, body and location. It then reads the tables through folder_ to see whether the page did
// what its answer says. Two tests go one step further and run the engine's loader on the saved
// rows.
class ProfilePagesTest : public ::testing::Test {
 protected:
  // Stores a profile through the data layer: enabled, data kept, and what `describe`
  // sets. Answers its number.
  int32_t AddProfile(int32_t type, const std::string& name,
                     const std::function<void(qx::IClassService&)>& describe = {}) {
    // The row is saved under the number -1 and then looked up by its name to learn the real
    // number, so names must differ within a test.
    auto service = qxdata_test::Create<qx::IClassService>(qx::kProgIdClassService);
    service->put_SVRFNBR(-1);
    service->put_STRFNBR(type);
    service->put_SVNAME(name);
    // The stored period is in milliseconds. The pages show and take seconds, so 30000 here is 30
    // on the page.
    service->put_SVPOLL(30000);
    service->put_SVDATA(1);
    service->put_SVENABLE(1);
    // Runs after the defaults, so `describe` can override them as well as add to them. The row
    // test uses this to set the period to 500 and the data flag to 0.
    if (describe) describe(*service);
    // EXPECT, not ASSERT, because ASSERT returns without a value and cannot be used in a function
    // that returns one. After a failed save the lookup below still runs.
    EXPECT_EQ(service->Save(), 1) << name;
    // QuoteSQL lets a name with quotes or other special characters stand in the statement as plain
    // text.
    return folder_.Scalar("select SVRFNBR from SERVICE where SVNAME=" + qx::QuoteSQL(name))
        .ToLong();
  }

  Answer List(const std::string& sort_name, bool signed_in = true) {
    return CallAccessPage(
        "/Profile/profiles.asp", {{"TOP1", "YES"}, {"SortName", sort_name}}, {},
        [](qx::IAccess& a) { return a.GetProfiles(); }, signed_in);
  }

  // Number and name go into the query as well as into the call, so the page sees the same values
  // whichever of the two it reads. They are texts, not integers, so that tests can pass values
  // such as "ALL" or "1.5".
  Answer Delete(const std::string& number, const std::string& name, bool signed_in = true) {
    return CallAccessPage(
        "/Profile/delprofiles.asp", {{"SVRFNBR", number}, {"Name", name}}, {},
        [&](qx::IAccess& a) { return a.DeleteProfiles(number, name); }, signed_in);
  }

  // `query` is taken by value because the number and the type are appended to it. The test's own
  // pairs come first.
  Answer Editor(const std::string& number, const std::string& type, Pairs query) {
    query.emplace_back("SVRFNBR", number);
    query.emplace_back("TYPE", type);
    return CallAccessPage("/Profile/editprofiles.asp", std::move(query), {},
                          [&](qx::IAccess& a) { return a.EditProfiles(number, type); });
  }

  // Posts the web and TCP-port form: `changes` replace or add to a new web profile's
  // fields.
  Answer SaveWeb(const Pairs& changes) {
    // Works on a copy, so kWebForm stays the same for the next post. Assigning by key gives each
    // field exactly one value: a change of Type to "21" replaces 65537 and does not post Type
    // twice.
    std::map<std::string, std::string> fields = kWebForm;
    for (const auto& [name, value] : changes) fields[name] = value;
    Pairs form(fields.begin(), fields.end());
    return CallAccessPage("/Profile/editprofiles.asp", {{"save", "yes"}}, form,
                          [](qx::IAccess& a) { return a.SaveProfiles(); });
  }

  // The editor page `script` of another kind for the profile `number` ("" new).
  Answer KindEditor(const std::string& script, const std::string& number, Pairs query,
                    const std::function<com::HRESULT(qx::IAccess&, const std::string&)>& editor,
                    bool signed_in = true) {
    // The number reaches the editor twice, in the query and as the argument given to `editor`. The
    // AppType that chooses the type list comes from the caller's `query`.
    query.emplace_back("SVRFNBR", number);
    return CallAccessPage(
        script, std::move(query), {}, [&](qx::IAccess& a) { return editor(a, number); }, signed_in);
  }

  // Posts a form of another kind: `base` with `changes` replacing or adding fields.
  Answer Post(const std::string& script, std::map<std::string, std::string> base,
              const Pairs& changes, const AccessCall& saver) {
    // The event-log, service and CPU forms below have no token field, so it is added here. It is
    // set before the changes are applied, which lets a test replace it.
    base["_csrf"] = "test-token";
    for (const auto& [name, value] : changes) base[name] = value;
    Pairs form(base.begin(), base.end());
    return CallAccessPage(script, {{"save", "yes"}}, form, saver);
  }

  std::string StoredText(const std::string& sql) { return folder_.Scalar(sql).ToText(); }
  // The stored parameter `number` of the profile `name`.
  std::string StoredParameter(const std::string& name, int number) {
    // Finds the profile by name and the parameter by its definition number, PDRFNBR. The same
    // numbers appear in the tests' direct updates of SERVPARA.
    return StoredText(
        "select p.SPVALUE from SERVPARA p join SERVICE v on v.SVRFNBR=p.SVRFNBR where v.SVNAME=" +
        qx::QuoteSQL(name) + " and p.PDRFNBR=" + std::to_string(number));
  }
  // Gives the number as text because it goes back into forms and links as SVRFNBR. A saver that
  // receives it changes the profile instead of adding one.
  std::string KeyOf(const std::string& name) {
    return std::to_string(Stored("select SVRFNBR from SERVICE where SVNAME=" + qx::QuoteSQL(name)));
  }

  // What the engine's profile loader reads from the database now.
  static engine::ProfileRecordArrays LoadedRecords() {
    // Everything is built anew on each call, so a test can alter the tables and call again to see
    // the effect. Nothing of the fixture is passed in, not even folder_: the loader finds the
    // database by itself.
    engine::ResultPoster poster(nullptr);
    engine::ExtraRows extra_rows(poster);
    engine::ProfileRecordArrays records;
    engine::ProfileLoader loader;
    loader.LoadMonitorProfiles(records, extra_rows);
    return records;
  }

  int64_t Stored(const std::string& sql) { return folder_.Scalar(sql).ToInt64(); }
  int64_t StoredPoll(const std::string& name) {
    return Stored("select SVPOLL from SERVICE where SVNAME=" + qx::QuoteSQL(name));
  }
  // The stored threshold of a metric; -2 when the profile has no row for it.
  int64_t StoredThreshold(const std::string& name, int metric) {
    // SERVMETR rows point to a metric definition, not to the metric, so the metric number has to
    // be matched through METRDEFN.
    com::Variant value = folder_.Scalar(
        "select s.SMVAL from SERVMETR s join METRDEFN m on s.MDRFNBR=m.MDRFNBR join SERVICE v on "
        "v.SVRFNBR=s.SVRFNBR where v.SVNAME=" +
        qx::QuoteSQL(name) + " and m.MTRFNBR=" + std::to_string(metric));
    // Keeps two cases apart: -1 is a stored value meaning that the threshold is cleared, while an
    // empty result means that no row was found and becomes -2.
    return value.IsEmpty() ? -2 : value.ToInt64();
  }

  // Matches the whole event text, so callers pass the prefix and the name joined, such as "Delete
  // Service :Two".
  int64_t LogEntries(const std::string& event) {
    return folder_.Count("SYSLOG", "SLEVENT=" + qx::QuoteSQL(event));
  }

  // As a base class member it is built before the members of SqlProfilePagesTest and destroyed
  // after them, so the database is there for the whole life of a derived fixture.
  qxdata_test::InstallFolder folder_;
};

// The names of the list's rows in the order shown, found by their delete links.
std::vector<std::string> NamesInOrder(const std::string& body,
                                      const std::vector<std::string>& names) {
  // Pairs each name with its offset in the page, so that sorting the pairs gives the order of the
  // rows.
  std::vector<std::pair<size_t, std::string>> found;
  for (const std::string& name : names) {
    // The text on both sides makes the match exact: a profile "Al" would not be found inside the
    // link of "Alpha". Names are searched as they stand, so they must be ones that URL encoding
    // leaves alone.
    size_t at = body.find("&amp;Name=" + name + "&amp;");
    // A name that is not on the page is dropped, which makes the result shorter than `names`, and
    // the comparison in the test fails.
    if (at != std::string::npos) found.emplace_back(at, name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> order;
  for (const auto& [at, name] : found) order.push_back(name);
  return order;
}

// The database copy starts without profiles, so this is the page with no row at all.
TEST_F(ProfilePagesTest, EmptyListHasTheHeaderAndTheNewButton) {
  Answer page = List("");
  ASSERT_EQ(page.result, com::S_OK);
  EXPECT_NE(page.body.find("system_title.gif"), std::string::npos);
  // The column title is itself a link that asks for the same list sorted by 2, and its ampersand
  // is encoded because it stands in an attribute.
  EXPECT_NE(page.body.find("href=\"../Profile/profiles.asp?TOP1=YES&amp;SortName=2\">App Type"),
            std::string::npos);
  EXPECT_NE(page.body.find("Polling Period(sec)"), std::string::npos);
  // Each row carries a delete link, so the lack of this script name shows that no row was written.
  EXPECT_EQ(page.body.find("delprofiles.asp"), std::string::npos);
  EXPECT_NE(page.body.find("name=\"addTrue\" value=\"New\""), std::string::npos);
  EXPECT_NE(page.body.find("location.href='../Profile/MainEdit.asp'"), std::string::npos);
  // Checking the end of the body shows that the page was written to its last tag and did not stop
  // after the header.
  EXPECT_TRUE(page.body.ends_with("</form><br></td></tr></table>"));
}

// The names are chosen so that the three sort orders can be told apart: by name it is Alpha,
// Bravo, Charlie, while the service types of the first two sort the other way round.
TEST_F(ProfilePagesTest, SortsByNameAppTypeOrServiceType) {
  // WIN "Memory Usage", WIN "CPU Utilization", SQL "SQL Query".
  AddProfile(qx::kServiceTypeMemory, "Alpha", [](auto& s) { s.put_MemServerName("host"); });
  AddProfile(qx::kServiceTypeCpu, "Bravo", [](auto& s) { s.put_CPUServerName("host"); });
  AddProfile(qx::kServiceTypeSqlQuery, "Charlie", [](auto& s) { s.put_DSN("dsn"); });
  const std::vector<std::string> names = {"Alpha", "Bravo", "Charlie"};
  // No sort name, "1" and a value that is no known choice must all give the order by name.
  for (const std::string sort_name : {"", "1", "9x"}) {
    EXPECT_EQ(NamesInOrder(List(sort_name).body, names), names) << "SortName " << sort_name;
  }
  // SQL sorts before WIN, so Charlie comes first. The other two share an application type and
  // their order is left open. at(0) throws when nothing was found, which fails the test instead of
  // reading past the end.
  EXPECT_EQ(NamesInOrder(List("2").body, names).at(0), "Charlie");
  // Sorted by the type's text: "CPU Utilization", "Memory Usage", "SQL Query".
  EXPECT_EQ(NamesInOrder(List("3").body, names),
            (std::vector<std::string>{"Bravo", "Alpha", "Charlie"}));
}

TEST_F(ProfilePagesTest, RowShowsEncodedValuesLinksAndFlags) {
  // The name holds an ampersand, a space, angle brackets and quotes, so that it must be encoded in
  // one way for the link and in another for the cell.
  int32_t number = AddProfile(qx::kServiceTypeHttp, "A&B <\"x\">", [](qx::IClassService& s) {
    s.put_URL("http://shop/?a=1&b=2");
    s.put_SVPOLL(500);
    s.put_SVDATA(0);
  });
  Answer page = List("1");
  ASSERT_EQ(page.result, com::S_OK);
  const std::string key = std::to_string(number);
  // The edit link carries the application type and the type's name, WEB and HTTP, not the type's
  // number.
  EXPECT_NE(page.body.find("href=\"MainEdit.asp?TOP1=YES&amp;AppType=WEB&amp;TYPE=HTTP&amp;"
                           "SVRFNBR=" +
                           key + "\""),
            std::string::npos);
  // In the link the name is URL encoded: the ampersand becomes %26, the space a plus sign and the
  // quote %22. The separators between the fields are HTML encoded on top of that.
  EXPECT_NE(page.body.find("href=\"delprofiles.asp?SVRFNBR=" + key +
                           "&amp;Name=A%26B+%3C%22x%22%3E&amp;_csrf="),
            std::string::npos);
  EXPECT_NE(page.body.find("onclick='return WarnMessage(\"this profile\")'"), std::string::npos);
  // Builds the full markup of a cell, so a value is found only when it fills the cell alone.
  auto cell = [](const std::string& text) {
    return "<span class=\"DefaultFont\">&nbsp;" + text + "</span>";
  };
  EXPECT_NE(page.body.find(cell("A&amp;B &lt;&quot;x&quot;&gt;")), std::string::npos);
  EXPECT_NE(page.body.find(cell("http://shop/?a=1&amp;b=2")), std::string::npos);
  // The stored 500 milliseconds are shown as 0.5 seconds.
  EXPECT_NE(page.body.find(cell("0.5")), std::string::npos);
  EXPECT_NE(page.body.find(cell("")), std::string::npos);  // no time-out
  // The two boxes show the flags: the data flag was set to 0 and gives an unchecked box, the
  // enabled flag stayed at 1 and gives a checked one. Both are disabled, as the list only displays
  // them.
  EXPECT_NE(page.body.find("name=\"C2\" value=\"ON\" disabled"), std::string::npos);
  EXPECT_NE(page.body.find("name=\"C3\" value=\"ON\" checked disabled"), std::string::npos);
}

TEST_F(ProfilePagesTest, SignedOutListIsEmptyAndDeleteRefuses) {
  int32_t number = AddProfile(qx::kServiceTypeCpu, "Kept");
  // Signed out, the list writes no text at all, while the deletion below answers with a message.
  EXPECT_EQ(List("", false).body, "");
  Answer refused = Delete(std::to_string(number), "Kept", false);
  EXPECT_NE(refused.body.find("You have no right."), std::string::npos);
  // The message alone would not prove the refusal, so the row and the log are checked as well.
  EXPECT_EQ(folder_.Count("SERVICE"), 1);
  EXPECT_EQ(LogEntries("Delete Service :Kept"), 0);
}

TEST_F(ProfilePagesTest, DeleteTakesOnlyAWholeNumber) {
  AddProfile(qx::kServiceTypeCpu, "One");
  int32_t two = AddProfile(qx::kServiceTypeMemory, "Two");
  int n = 0;
  // "ALL" and "all" must not be taken as a request to delete every profile, and "1.5" must not be
  // cut down to profile 1.
  for (const std::string bad : {"", "ALL", "all", "abc", "1.5"}) {
    // Each bad value gets its own name, "Bad 1" to "Bad 5", so that a wrong log entry can be
    // traced to the value that caused it.
    std::string name = "Bad " + std::to_string(++n);
    Answer answer = Delete(bad, name);
    EXPECT_NE(answer.body.find("Delete failed"), std::string::npos) << bad;
    // A refusal stays on the page with its text. Only an accepted number leads back to the list.
    EXPECT_EQ(answer.location, "") << bad;
    EXPECT_EQ(LogEntries("Delete Service :" + name), 0) << bad;  // nothing deleted
  }
  EXPECT_EQ(folder_.Count("SERVICE"), 2);

  // A well-formed number without a profile is answered like a success, with the redirect to the
  // list. Only the log and the row count show that nothing was removed.
  Answer none = Delete("999999", "Nobody");
  EXPECT_EQ(none.location, "/Profile/profiles.asp?TOP1=YES");
  EXPECT_EQ(LogEntries("Delete Service :Nobody"), 0);  // no such profile: nothing deleted
  EXPECT_EQ(folder_.Count("SERVICE"), 2);

  Answer gone = Delete(std::to_string(two), "Two");
  EXPECT_EQ(gone.location, "/Profile/profiles.asp?TOP1=YES");
  EXPECT_EQ(LogEntries("Delete Service :Two"), 1);
  EXPECT_EQ(folder_.Count("SERVICE"), 1);
  // The total alone could not tell which of the two went, so the remaining row is checked by name.
  EXPECT_EQ(folder_.Count("SERVICE", "SVNAME='One'"), 1);
}

TEST_F(ProfilePagesTest, MainEditStartsTheWebAndPortEditor) {
  // Called signed out and still redirected: the check comes in the editor it leads to, which
  // writes nothing without a sign-in.
  Answer answer = CallAccessPage(
      "/Profile/MainEdit.asp", {}, {}, [](qx::IAccess& a) { return a.MainEdit(); }, false);
  EXPECT_EQ(answer.location, "/Profile/editprofiles.asp?TOP1=YES");
}

// --- The web and TCP-port editor and saver ---

TEST_F(ProfilePagesTest, NewEditorShowsTheWebRowsOnlyForWebTypes) {
  // `web_rows` tells whether the completion-time and throughput rows are expected to be visible.
  // `atype` is the type chosen in the form, passed as ATYPE.
  struct Case {
    std::string app_type, atype;
    bool web_rows;
  };
  // The spaces around 65543 must not keep it from being recognized as a web type. An empty type
  // under NET counts as a TCP-port type.
  const Case cases[] = {
      {"WEB", "65537", true}, {"WEB", " 65543 ", true}, {"NET", "21", false}, {"NET", "", false}};
  for (const Case& c : cases) {
    // No number makes this the editor of a new profile. The name typed so far comes in through the
    // query and must be written back encoded.
    Answer page =
        Editor("", "", {{"AppType", c.app_type}, {"ATYPE", c.atype}, {"ServiceName", "A<b>"}});
    ASSERT_EQ(page.result, com::S_OK) << c.atype;
    EXPECT_NE(page.body.find("id=\"editconf\" name=\"editconf\" method=\"post\" "
                             "action=\"/Profile/editprofiles.asp?save=yes\" "
                             "onsubmit=\"return checksys()\">"),
              std::string::npos);
    EXPECT_NE(page.body.find("name=\"ServiceName\" size=\"40\" value=\"A&lt;b&gt;\""),
              std::string::npos);
    EXPECT_NE(page.body.find("<option value='" + c.app_type + "' selected>"), std::string::npos);
    // This check and the next are opposites. A web type shows the completion time with its default
    // of 20, and any other type gets a hidden field instead.
    EXPECT_EQ(
        page.body.find("name=\"CompletionTime\" size=\"20\" value=\"20\"") != std::string::npos,
        c.web_rows)
        << c.atype;
    // The hidden field posts the text NULL, which the saver takes as "no threshold", so the same
    // form can serve both sorts of type.
    EXPECT_EQ(
        page.body.find("type=\"hidden\" name=\"Throughput\" value=\"NULL\"") != std::string::npos,
        !c.web_rows)
        << c.atype;
    EXPECT_NE(page.body.find("name=\"POLL\" size=\"20\" value=\"30\""), std::string::npos);
  }
  // The enabled types of the chosen application type, after the empty option.
  Answer web = Editor("", "", {{"AppType", "WEB"}, {"ATYPE", "65543"}});
  // The match runs from the empty option to the closing select tag, so it also proves that no
  // other type is offered. The two blanks before "selected" are part of the markup written for a
  // new profile; a stored profile's option has one.
  EXPECT_NE(web.body.find("<option value=''>&nbsp;</option><option value='65537'><font "
                          "class='DefaultFont'>http&nbsp; </font></option><option "
                          "value='65543'  selected><font class='DefaultFont'>https(SSL)&nbsp; "
                          "</font></option></select>"),
            std::string::npos);
  // The application type is given in lower case here and still finds the NET types.
  Answer net = Editor("", "", {{"AppType", "net"}, {"ATYPE", "21"}});
  EXPECT_NE(net.body.find("<option value='21'  selected><font class='DefaultFont'>ftp&nbsp; "
                          "(21)</font></option>"),
            std::string::npos);
  EXPECT_EQ(net.body.find("value='65537'"), std::string::npos);
}

TEST_F(ProfilePagesTest, SaverConvertsSecondsAndRefusesBadNumbers) {
  // `poll` is the text as typed in seconds, and `stored` is the period expected in the table in
  // milliseconds.
  struct Case {
    std::string poll;
    int64_t stored;  // -1: refused, nothing stored
  };
  // The product is rounded to the nearest millisecond: 1.0004 gives 1000.4 and is stored as 1000,
  // 1.0006 gives 1000.6 and becomes 1001. 1e400 is beyond the range of a double. 2147484 seconds
  // would be 2147484000 milliseconds, more than the 2147483647 that a signed 32-bit number holds.
  // NULL is accepted for a threshold but not for the period.
  const Case cases[] = {{"0.5", 500},     {"30", 30000}, {"2.25", 2250}, {"1.0004", 1000},
                        {"1.0006", 1001}, {"", -1},      {"abc", -1},    {"1e400", -1},
                        {"NULL", -1},     {"--5", -1},   {"inf", -1},    {"2147484", -1}};
  int n = 0;
  for (const Case& c : cases) {
    // A new name for each case, because a name already in use would be refused for that reason and
    // hide what is tested.
    std::string name = "P" + std::to_string(++n);
    Answer saved = SaveWeb({{"ServiceName", name}, {"POLL", c.poll}});
    // A refused number fails the request itself, so there is no text to compare. The row and the
    // log must both be untouched.
    if (c.stored == -1) {
      EXPECT_NE(saved.result, com::S_OK) << c.poll;
      EXPECT_EQ(folder_.Count("SERVICE", "SVNAME=" + qx::QuoteSQL(name)), 0) << c.poll;
      EXPECT_EQ(LogEntries("Add New Service :" + name), 0) << c.poll;
    } else {
      EXPECT_EQ(saved.location, "/Profile/profiles.asp?TOP1=YES") << c.poll;
      EXPECT_EQ(StoredPoll(name), c.stored) << c.poll;
      EXPECT_EQ(LogEntries("Add New Service :" + name), 1) << c.poll;
    }
  }
  // A type that is no number fails before anything is stored.
  EXPECT_NE(SaveWeb({{"ServiceName", "NoType"}, {"Type", ""}}).result, com::S_OK);
  EXPECT_EQ(folder_.Count("SERVICE", "SVNAME='NoType'"), 0);
}

TEST_F(ProfilePagesTest, TcpPortProfileSetsOnlyResponseAndTimeOut) {
  // The two web thresholds are posted as the hidden fields of the editor post them, once in upper
  // and once in lower case, and both must mean "none". The empty CollectData stands for an
  // unchecked box.
  Answer saved = SaveWeb({{"Type", "21"},
                          {"ServiceName", "Files"},
                          {"CompletionTime", "NULL"},
                          {"Throughput", "null"},
                          {"ResponseTime", "2.5"},
                          {"CollectData", ""}});
  ASSERT_EQ(saved.location, "/Profile/profiles.asp?TOP1=YES");
  // 2.5 seconds become 2500 milliseconds. The time-out comes from kWebForm, 30 seconds, and
  // becomes 30000.
  EXPECT_EQ(StoredThreshold("Files", qx::kMetricResponseTime), 2500);
  EXPECT_EQ(StoredThreshold("Files", qx::kMetricTimeout), 30000);
  for (int metric :
       {qx::kMetricCompletionTime, qx::kMetricCompletionTimeInclude, qx::kMetricThroughput}) {
    int64_t stored = StoredThreshold("Files", metric);
    // Either form of "no threshold" will do: a row holding -1 or no row at all.
    EXPECT_TRUE(stored == -1 || stored == -2) << metric << " " << stored;
  }
  EXPECT_EQ(Stored("select SVDATA from SERVICE where SVNAME='Files'"), 0);
  EXPECT_EQ(Stored("select SVENABLE from SERVICE where SVNAME='Files'"), 1);
}

TEST_F(ProfilePagesTest, EditShowsStoredValuesAndNullClearsAThreshold) {
  // 1.234 seconds are stored as 1234 milliseconds and must come back as the same text, which shows
  // that the way there and back loses no digit.
  ASSERT_EQ(SaveWeb({{"POLL", "1.234"}, {"Throughput", "NULL"}}).location,
            "/Profile/profiles.asp?TOP1=YES");
  std::string key = std::to_string(Stored("select SVRFNBR from SERVICE where SVNAME='Shop'"));
  // The type disabled since: the profile still shows it.
  folder_.Execute("update SERVTYPE set STENABLE=0 where STRFNBR=65537");
  Answer page = Editor(key, "HTTP", {{"AppType", "WEB"}});
  ASSERT_EQ(page.result, com::S_OK);
  // The form of a stored profile lacks the id that the editor of a new one writes.
  EXPECT_EQ(page.body.find("id=\"editconf\""), std::string::npos);
  // The name can be seen but not typed into, since the box gives up the focus as soon as it gets
  // it.
  EXPECT_NE(page.body.find("value=\"Shop\" class=\"NormalFont\" onfocus=\"this.blur()\""),
            std::string::npos);
  // Only the profile's own application type is offered, so the list cannot be used to move a
  // stored profile to another one.
  EXPECT_NE(page.body.find("<select  name='AppType' style='WIDTH: 150px' onchange='return "
                           "AppType_onchange()' class='NormalFont'><option value='WEB' "
                           "selected>WEB</option></select>"),
            std::string::npos);
  // The type list too ends after the one option, the profile's own type.
  EXPECT_NE(page.body.find("<option value='65537' selected><font class='DefaultFont'>http&nbsp; "
                           "</font></option></select>"),
            std::string::npos);
  EXPECT_NE(page.body.find("name=\"SVRFNBR\" value=\"" + key + "\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"URL\" size=\"40\" value=\"shop.example\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"POLL\" size=\"20\" value=\"1.234\""), std::string::npos);
  // A cleared threshold is shown as the text NULL. Posting the form unchanged therefore leaves it
  // cleared.
  EXPECT_NE(page.body.find("name=\"Throughput\" size=\"20\" value=\"NULL\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"CompletionTime\" size=\"20\" value=\"20\""), std::string::npos);

  // The change posts no type.
  Answer changed = SaveWeb({{"SVRFNBR", key}, {"Type", ""}, {"ResponseTime", "4"}});
  ASSERT_EQ(changed.location, "/Profile/profiles.asp?TOP1=YES");
  EXPECT_EQ(StoredThreshold("Shop", qx::kMetricResponseTime), 4000);
  // The form posts kWebForm's 100 again in place of the earlier NULL, so the cleared threshold is
  // set once more, as 100000.
  EXPECT_EQ(StoredThreshold("Shop", qx::kMetricThroughput), 100000);
  EXPECT_EQ(LogEntries("Modify Service :Shop"), 1);
  // The empty type was ignored and the stored one kept. For a new profile the same empty type
  // makes the request fail.
  EXPECT_EQ(Stored("select STRFNBR from SERVICE where SVNAME='Shop'"), 65537);

  // A threshold changed to NULL is cleared.
  ASSERT_EQ(
      SaveWeb({{"SVRFNBR", key}, {"ResponseTime", "4"}, {"CompletionTime", "null "}}).location,
      "/Profile/profiles.asp?TOP1=YES");
  // The value posted was "null" in lower case with a blank behind it, and it still clears the
  // threshold.
  EXPECT_EQ(StoredThreshold("Shop", qx::kMetricCompletionTime), -1);
  EXPECT_NE(Editor(key, "HTTP", {}).body.find("name=\"CompletionTime\" size=\"20\" value=\"NULL\""),
            std::string::npos);

  // A TCP-port type's name hides the two web rows.
  Answer tcp = Editor(key, "FTP", {{"AppType", "NET"}});
  EXPECT_NE(tcp.body.find("type=\"hidden\" name=\"CompletionTime\" value=\"NULL\""),
            std::string::npos);
}

TEST_F(ProfilePagesTest, EditorOfNoProfileAndASecondNameInUse) {
  // One number that no profile has and one text that is no number. Both still open a form with a
  // Save button, but without the field that would name a profile.
  for (const std::string number : {"999999", "abc"}) {
    Answer page = Editor(number, "HTTP", {});
    ASSERT_EQ(page.result, com::S_OK) << number;
    EXPECT_EQ(page.body.find("name=\"SVRFNBR\""), std::string::npos) << number;
    EXPECT_NE(page.body.find("value=\"Save\""), std::string::npos) << number;
  }
  ASSERT_EQ(SaveWeb({}).location, "/Profile/profiles.asp?TOP1=YES");
  Answer again = SaveWeb({{"ServiceName", "SHOP"}});
  // Names are compared without regard to case, so "SHOP" collides with the stored "Shop". Unlike a
  // bad number, this gives a readable text.
  EXPECT_EQ(again.body, "Save failed,Maybe the profile name is the same. ");
  // Only the addition made: the log's texts compare without regard to case.
  EXPECT_EQ(LogEntries("Add New Service :SHOP"), 1);
  EXPECT_EQ(folder_.Count("SERVICE"), 1);
  // Signed out: nothing written or stored.
  Answer refused = CallAccessPage(
      "/Profile/editprofiles.asp", {{"save", "yes"}}, {{"x", "y"}},
      [](qx::IAccess& a) { return a.SaveProfiles(); }, false);
  EXPECT_NE(refused.body.find("You have no right."), std::string::npos);
  // The editor differs from the saver: signed out it writes an empty body, not the message.
  EXPECT_EQ(CallAccessPage(
                "/Profile/editprofiles.asp", {}, {},
                [](qx::IAccess& a) { return a.EditProfiles("", ""); }, false)
                .body,
            "");
}

TEST_F(ProfilePagesTest, EngineLoadsWhatTheSaverStored) {
  // Runs the whole way from the posted form through the tables to the engine's records, so both
  // sides must agree on units, columns and parameter numbers.
  ASSERT_EQ(SaveWeb({{"POLL", "0.5"}, {"ResponseTime", "1.5"}, {"Throughput", "12.5"}}).location,
            "/Profile/profiles.asp?TOP1=YES");
  // The empty Enabled field stands for an unchecked box and stores the profile as disabled.
  ASSERT_EQ(SaveWeb({{"ServiceName", "Files"},
                     {"Type", "21"},
                     {"URL", "files.example"},
                     {"CompletionTime", "NULL"},
                     {"Throughput", "NULL"},
                     {"Enabled", ""}})
                .location,
            "/Profile/profiles.asp?TOP1=YES");
  engine::ProfileRecordArrays records = LoadedRecords();
  // The disabled TCP-port profile gets no record.
  ASSERT_EQ(records.http.size(), 1u);
  const engine::HttpProfileRecord& web = records.http[0];
  EXPECT_EQ(web.serviceType, "http");
  EXPECT_EQ(web.profileName, "Shop");
  EXPECT_EQ(web.target, "shop.example");
  // The record holds numbers as text in milliseconds: 0.5 seconds arrive as "500", and the
  // throughput of 12.5 as "12500".
  EXPECT_EQ(web.pollPeriod, "500");
  EXPECT_EQ(web.responseThreshold, "1500");
  EXPECT_EQ(web.completionThreshold, "20000");
  EXPECT_EQ(web.throughputThreshold, "12500");
  EXPECT_EQ(web.timeout, "30000");
  EXPECT_EQ(web.collectData, 1);
  EXPECT_EQ(web.enabled, 1);
  // Enabled directly in the table, after which a second load must find both profiles.
  folder_.Execute("update SERVICE set SVENABLE=1 where SVNAME='Files'");
  records = LoadedRecords();
  ASSERT_EQ(records.http.size(), 2u);
  // The order of the records is not relied on, so the TCP-port one is picked by its name.
  const engine::HttpProfileRecord& tcp =
      records.http[0].profileName == "Files" ? records.http[0] : records.http[1];
  EXPECT_EQ(tcp.serviceType, "ftp");
  EXPECT_EQ(tcp.target, "files.example");
  // Not among the changes posted for this profile, so it is kWebForm's 10 seconds.
  EXPECT_EQ(tcp.responseThreshold, "10000");
  EXPECT_EQ(tcp.timeout, "30000");
}

// --- The event-log, Windows-service, SQL and utilization editors and savers ---

const std::map<std::string, std::string> kEventLogForm = {
    {"SVRFNBR", ""},          {"Type", "65539"},        {"ServiceName", "Events"},
    {"NTServerName", "host"}, {"LogType", "System"},    {"SourceName", "disk"},
    {"EventID", "7"},         {"EventType", "Warning"}, {"POLL", "30"},
    {"Enabled", "TRUE"}};
// The period of 0.25 seconds is there to show that fractions survive: it is stored as 250.
const std::map<std::string, std::string> kServiceForm = {
    {"SVRFNBR", ""},     {"Type", "65538"}, {"ServiceName", "Spool"}, {"NTServerName", "host"},
    {"NTSVName", "lpd"}, {"POLL", "0.25"},  {"Enabled", "TRUE"}};
// Also the base of the memory and disk posts, which replace the type and the name. Util is stored
// as typed and not multiplied by 1000 as the times are.
const std::map<std::string, std::string> kCpuForm = {
    {"SVRFNBR", ""}, {"Type", "65540"}, {"ServiceName", "Busy"}, {"CPUServerName", "host"},
    {"POLL", "30"},  {"Util", "80"},    {"CollectData", "TRUE"}, {"Enabled", "TRUE"}};

// These four functions give the saver of a kind as a value for Post and for the tables below. The
// lambdas capture nothing, so the copies do not depend on anything local.
AccessCall SaveEventLog() {
  return [](qx::IAccess& a) { return a.SaveNTEventLog(); };
}
AccessCall SaveService() {
  return [](qx::IAccess& a) { return a.SaveNTService(); };
}
AccessCall SaveSql() {
  return [](qx::IAccess& a) { return a.SaveSQLServer(); };
}
AccessCall SaveCpu() {
  return [](qx::IAccess& a) { return a.SaveCPUUtilization(); };
}

// The address each profile saver redirects to after success. Comparing with it is how the tests
// tell a saved form from a refused one, which has no redirect but a text or a failed result.
constexpr char kList[] = "/Profile/profiles.asp?TOP1=YES";

// Every saver refuses a name with a control character with the consoles' message:
// nothing is stored and nothing logged.
TEST_F(ProfilePagesTest, SaversRefuseNamesWithControlCharacters) {
  // `form` is a pointer to spare a copy. It refers to constants at namespace scope, which outlive
  // the table.
  struct Saver {
    const char* script;
    const std::map<std::string, std::string>* form;
    AccessCall save;
  };
  const Saver savers[] = {
      {"/Profile/editprofiles.asp", &kWebForm, [](qx::IAccess& a) { return a.SaveProfiles(); }},
      {"/Profile/editnteventlog.asp", &kEventLogForm, SaveEventLog()},
      {"/Profile/editsqlserver.asp", &kSqlProfileForm, SaveSql()},
      {"/Profile/editcpu.asp", &kCpuForm, SaveCpu()},
  };
  for (const Saver& saver : savers) {
    // A tab, a line feed, a carriage return and the character 1. The third name also holds angle
    // brackets, so the message must encode the name it repeats.
    for (const std::string name : {"a\tb", "a\nb", "<a>\r", "\x01"}) {
      SCOPED_TRACE(std::string(saver.script) + " " + name);
      Answer refused = Post(saver.script, *saver.form, {{"ServiceName", name}}, saver.save);
      // The refusal is a normal page with a message, so the result is S_OK and the body has to be
      // compared.
      ASSERT_EQ(refused.result, com::S_OK);
      EXPECT_EQ(refused.body, "The name:" + web::HTMLEncode(name) +
                                  " include invalid character(s) &quot; &#39; &quot;.<br>"
                                  "Please use another one.");
    }
  }
  // Counted once after all savers and names, so a single row left by one of them fails the test.
  EXPECT_EQ(folder_.Count("SERVICE"), 0);
  EXPECT_EQ(folder_.Count("SYSLOG"), 0);
  // Added from a profile's editor, a service type is refused alike.
  Answer type = CallAccessPage("/Profile/addport.asp", {{"save", "yes"}},
                               {{"Number", "8081"}, {"Service", "alt\tweb"}, {"SVRFNBR", "7"}},
                               [](qx::IAccess& a) { return a.SaveConPort("7"); });
  // The tab comes back unchanged in the message, since HTML encoding does not touch it.
  EXPECT_EQ(type.body,
            "The name:alt\tweb include invalid character(s) &quot; &#39; &quot;.<br>"
            "Please use another one.");
  EXPECT_EQ(folder_.Count("SERVTYPE", "STCLASS='U'"), 0);
  EXPECT_EQ(folder_.Count("SYSLOG"), 0);
}

// Every saver logs an addition or a change only once the data layer took it: adding a
// name that another profile has (in any case) gives the failure text and no entry.
TEST_F(ProfilePagesTest, SaversLogOnlyWhatWasSaved) {
  // `added` and `changed` are the starts of the log texts, to which the profile's name is joined.
  struct Saver {
    const char* script;
    const std::map<std::string, std::string>* form;
    AccessCall save;
    std::string added, changed;
  };
  // One entry for each kind with its own script, form, saver and log wording. Each form has a
  // different name, so all the profiles can stand in one database.
  const Saver savers[] = {
      {"/Profile/editprofiles.asp", &kWebForm, [](qx::IAccess& a) { return a.SaveProfiles(); },
       "Add New Service :", "Modify Service :"},
      {"/Profile/editnteventlog.asp", &kEventLogForm, SaveEventLog(),
       "Add New NT Event Log :", "Modify NT Event Log :"},
      {"/Profile/editntservice.asp", &kServiceForm, SaveService(),
       "Add New Windows Service :", "Modify Windows Service :"},
      {"/Profile/editsqlserver.asp", &kSqlProfileForm, SaveSql(),
       "Add New SQL Server :", "Modify SQL Server :"},
      {"/Profile/editcpu.asp", &kCpuForm, SaveCpu(),
       "Add New CPU Utilization :", "Modify CPU Utilization :"},
  };
  for (const Saver& saver : savers) {
    const std::string name = saver.form->at("ServiceName");
    SCOPED_TRACE(name);
    ASSERT_EQ(Post(saver.script, *saver.form, {}, saver.save).location, kList);
    std::string upper = name;
    // "Shop" becomes "SHOP", the same name in another case, which must count as taken.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    Answer refused = Post(saver.script, *saver.form, {{"ServiceName", upper}}, saver.save);
    EXPECT_EQ(refused.body, "Save failed,Maybe the profile name is the same. ");
    // The same form with the number filled in. The name is now the profile's own and must not be
    // reported as already in use.
    ASSERT_EQ(Post(saver.script, *saver.form, {{"SVRFNBR", KeyOf(name)}}, saver.save).location,
              kList);
    // Three posts, two entries: the addition and the change. A third entry would mean that the
    // refused post had been logged too.
    EXPECT_EQ(Stored("select count(*) from SYSLOG where SLEVENT like " + qx::QuoteSQL("%:" + name)),
              2);
    EXPECT_EQ(LogEntries(saver.added + name), 1);
    EXPECT_EQ(LogEntries(saver.changed + name), 1);
  }
}

TEST_F(ProfilePagesTest, EventLogEditorMarksOptionsAndNullParameters) {
  Answer fresh =
      KindEditor("/Profile/editnteventlog.asp", "", {{"AppType", "WIN"}},
                 [](qx::IAccess& a, const std::string& n) { return a.EditNTEventLog(n); });
  ASSERT_EQ(fresh.result, com::S_OK);
  // A new profile gets the type of the editor's own kind chosen beforehand, without an ATYPE in
  // the query.
  EXPECT_NE(fresh.body.find("<option value='65539'  selected>"), std::string::npos);
  EXPECT_NE(fresh.body.find("<select name=\"LogType\" style=\"WIDTH: 150px\" class=\"NormalFont\">"
                            "<option value=\"ALL\">ALL</option><option value=\"Application\">"),
            std::string::npos);
  // No log is marked as selected in a new form, not even the first option.
  EXPECT_EQ(fresh.body.find(" selected>ALL"), std::string::npos);
  // The form offers no field for keeping data, which is why the checks of SVDATA below matter: the
  // saver cannot learn the flag from the post.
  EXPECT_EQ(fresh.body.find("CollectData"), std::string::npos);
  EXPECT_NE(fresh.body.find("width=\"158\"><font class=\"BoldFont\">Event ID (Optional)"),
            std::string::npos);

  // A new profile stores no data flag outside its values; a change keeps it.
  ASSERT_EQ(Post("/Profile/editnteventlog.asp", kEventLogForm, {}, SaveEventLog()).location, kList);
  EXPECT_EQ(Stored("select SVDATA from SERVICE where SVNAME='Events'"), 0);
  EXPECT_EQ(LogEntries("Add New NT Event Log :Events"), 1);
  std::string key = KeyOf("Events");
  // These updates make the stored texts differ from the option texts. Those on SERVPARA name no
  // profile, which is fine as long as the test has stored only one.
  folder_.Execute("update SERVICE set SVDATA=1 where SVNAME='Events'");
  folder_.Execute("update SERVPARA set SPVALUE='system' where PDRFNBR=9");
  folder_.Execute("update SERVPARA set SPVALUE='audit failure' where PDRFNBR=12");
  folder_.Execute("update SERVPARA set SPVALUE=null where PDRFNBR=11");
  folder_.Execute("update SERVTYPE set STENABLE=0 where STRFNBR=65539");
  Answer page =
      KindEditor("/Profile/editnteventlog.asp", key, {{"AppType", "WIN"}},
                 [](qx::IAccess& a, const std::string& n) { return a.EditNTEventLog(n); });
  ASSERT_EQ(page.result, com::S_OK);
  // The stored "system" in lower case still selects the option "System", and "audit failure" is
  // matched in the same way.
  EXPECT_NE(page.body.find("<option value=\"System\" selected>System</option>"), std::string::npos);
  EXPECT_NE(page.body.find("<option value=\"Audit Failure\" selected>"), std::string::npos);
  // A parameter that is null in the table is shown as the text NULL for the event ID.
  EXPECT_NE(page.body.find("name=\"EventID\" size=\"20\" value=\"NULL\""), std::string::npos);
  EXPECT_NE(page.body.find("<option value='65539' selected>"), std::string::npos);
  EXPECT_NE(page.body.find("name=\"NTServerName\" size=\"40\" value=\"host\""), std::string::npos);

  ASSERT_EQ(
      Post("/Profile/editnteventlog.asp", kEventLogForm,
           {{"SVRFNBR", key}, {"Type", ""}, {"EventID", "NULL"}, {"POLL", "60"}}, SaveEventLog())
          .location,
      kList);
  // The text NULL is stored as it was typed. It does not turn into a database null.
  EXPECT_EQ(StoredParameter("Events", qx::kParamEventId), "NULL");
  EXPECT_EQ(StoredPoll("Events"), 60000);
  // The flag set directly in the table is still 1: a change leaves alone what the form does not
  // hold.
  EXPECT_EQ(Stored("select SVDATA from SERVICE where SVNAME='Events'"), 1);
  EXPECT_EQ(LogEntries("Modify NT Event Log :Events"), 1);
}

TEST_F(ProfilePagesTest, ServiceEditorAndSaver) {
  auto editor = [](qx::IAccess& a, const std::string& n) { return a.EditNTService(n); };
  Answer fresh = KindEditor("/Profile/editntservice.asp", "", {{"AppType", "WIN"}}, editor);
  // In the form of a new profile the service's name has a Search button beside it, which opens the
  // list of services.
  EXPECT_NE(fresh.body.find("name=\"NTSVName\" size=\"40\" value=\"\" class=\"NormalFont\">"
                            "&nbsp;&nbsp;<input type=\"button\" name=\"search\" value=\"Search\" "
                            "class=\"NormalFont\" onclick=\"openNTService()\">"),
            std::string::npos);
  EXPECT_NE(fresh.body.find("<option value='65538'  selected>"), std::string::npos);
  // Another application type: only its own types.
  Answer web = KindEditor("/Profile/editntservice.asp", "", {{"AppType", "WEB"}}, editor);
  // With WEB in the query the preselected Windows-service type is not there, as the list is
  // limited by the application type.
  EXPECT_EQ(web.body.find("value='65538'"), std::string::npos);
  EXPECT_NE(web.body.find("value='65537'"), std::string::npos);

  ASSERT_EQ(Post("/Profile/editntservice.asp", kServiceForm, {}, SaveService()).location, kList);
  EXPECT_EQ(StoredPoll("Spool"), 250);
  EXPECT_EQ(Stored("select SVDATA from SERVICE where SVNAME='Spool'"), 0);
  EXPECT_EQ(StoredParameter("Spool", qx::kParamNtServiceName), "lpd");
  EXPECT_EQ(LogEntries("Add New Windows Service :Spool"), 1);
  std::string key = KeyOf("Spool");
  // Parameter 6 is the server. When it is null the box is empty, unlike the event ID, which shows
  // the text NULL.
  folder_.Execute("update SERVPARA set SPVALUE=null where PDRFNBR=6");
  Answer page = KindEditor("/Profile/editntservice.asp", key, {}, editor);
  EXPECT_NE(page.body.find("name=\"NTServerName\" size=\"40\" value=\"\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"NTSVName\" size=\"20\" value=\"lpd\""), std::string::npos);
  // The stored 250 milliseconds are turned back into 0.25 seconds.
  EXPECT_NE(page.body.find("name=\"POLL\" size=\"20\" value=\"0.25\""), std::string::npos);
  ASSERT_EQ(Post("/Profile/editntservice.asp", kServiceForm,
                 {{"SVRFNBR", key}, {"NTServerName", "far"}, {"Enabled", ""}}, SaveService())
                .location,
            kList);
  EXPECT_EQ(StoredParameter("Spool", qx::kParamServiceServer), "far");
  // An empty Enabled field in a change disables the profile.
  EXPECT_EQ(Stored("select SVENABLE from SERVICE where SVNAME='Spool'"), 0);
  EXPECT_EQ(LogEntries("Modify Windows Service :Spool"), 1);
  // A name in use, and a type that is no number.
  EXPECT_EQ(
      Post("/Profile/editntservice.asp", kServiceForm, {{"ServiceName", "SPOOL"}}, SaveService())
          .body,
      "Save failed,Maybe the profile name is the same. ");
  // The name X is free, so only the type can be the reason for the failure.
  EXPECT_NE(Post("/Profile/editntservice.asp", kServiceForm, {{"ServiceName", "X"}, {"Type", "a"}},
                 SaveService())
                .result,
            com::S_OK);
  EXPECT_EQ(LogEntries("Add New Windows Service :X"), 0);
}

// The SQL editor with the data sources of the test's own ODBC files.
class SqlProfilePagesTest : public ProfilePagesTest {
 protected:
  // Writes the ODBC files into the fixture's own directory. The body runs after the members are
  // built, so the directory exists and the environment already points to it. The list thus does
  // not depend on the data sources of the machine.
  SqlProfilePagesTest() {
    qxtest::WriteFile(dir_.File("odbcinst.ini"),
                      "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
    qxtest::WriteFile(dir_.File("odbc.ini"),
                      "[Sales]\nDriver=SQLite3\nDatabase=" + dir_.File("sales.db") +
                          "\n\n[Stock]\nDriver=SQLite3\nDatabase=" + dir_.File("stock.db") + "\n");
    // An empty user file keeps the sources of the account running the tests out of the list.
    qxtest::WriteFile(dir_.File("user.ini"), "");
  }
  Answer Edit(const std::string& number) {
    return KindEditor("/Profile/editsqlserver.asp", number, {{"AppType", "SQL"}},
                      [](qx::IAccess& a, const std::string& n) { return a.EditSQLServer(n); });
  }

  // Must stay before the two settings, which take their paths from it. Members are destroyed in
  // reverse order, so the environment is restored before the directory object goes.
  qxtest::TempDir dir_;
  qxtest::ScopedEnv system_ini_{"ODBCSYSINI", dir_.path()};
  qxtest::ScopedEnv user_ini_{"ODBCINI", dir_.File("user.ini")};
};

TEST_F(SqlProfilePagesTest, DataSourcesPasswordAndThresholds) {
  Answer fresh = Edit("");
  ASSERT_EQ(fresh.result, com::S_OK);
  // The names come from the section titles of odbc.ini. The match covers the whole list, so no
  // other source may appear.
  EXPECT_NE(fresh.body.find("<select name=\"DSN\" style=\"WIDTH: 150px\" class=\"NormalFont\">"
                            "<option value=\"Sales\">Sales</option><option value=\"Stock\">Stock"
                            "</option></select>"),
            std::string::npos);
  EXPECT_NE(fresh.body.find("name=\"CompletionTime\" size=\"20\" value=\"20\""), std::string::npos);

  ASSERT_EQ(Post("/Profile/editsqlserver.asp", kSqlProfileForm,
                 {{"SQLStatement", "select \"a\""}, {"ResponseTime", "NULL"}}, SaveSql())
                .location,
            kList);
  EXPECT_EQ(LogEntries("Add New SQL Server :Orders"), 1);
  // The double quotes of the posted statement are stored as single quotes.
  EXPECT_EQ(StoredParameter("Orders", qx::kParamSqlStatement), "select 'a'");
  EXPECT_EQ(StoredThreshold("Orders", qx::kMetricResponseTime), -1);
  EXPECT_EQ(StoredThreshold("Orders", qx::kMetricCompletionTime), 20000);
  int64_t throughput = StoredThreshold("Orders", qx::kMetricThroughput);
  EXPECT_TRUE(throughput == -1 || throughput == -2) << throughput;
  std::string key = KeyOf("Orders");
  // Parameter 2 is the data source and 3 the login. The lower-case "sales" must still select
  // "Sales", and the null login must give an empty box.
  folder_.Execute("update SERVPARA set SPVALUE='sales' where PDRFNBR=2");
  folder_.Execute("update SERVPARA set SPVALUE=null where PDRFNBR=3");

  Answer page = Edit(key);
  // The stored password must not appear anywhere in the page, and the password box below is
  // checked to be empty.
  EXPECT_EQ(page.body.find("s3cret"), std::string::npos);
  EXPECT_NE(page.body.find("<option value=\"Sales\" selected>"), std::string::npos);
  EXPECT_NE(page.body.find("name=\"LoginID\" size=\"40\" value=\"\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"SQLStatement\" size=\"40\" value=\"select &#39;a&#39;\""),
            std::string::npos);
  EXPECT_NE(page.body.find("name=\"ResponseTime\" size=\"20\" value=\"NULL\""), std::string::npos);
  EXPECT_NE(page.body.find("type=\"password\" name=\"LoginPassword\" size=\"40\" value=\"\""),
            std::string::npos);

  // An empty password field keeps the stored password, a typed one replaces it.
  ASSERT_EQ(Post("/Profile/editsqlserver.asp", kSqlProfileForm,
                 {{"SVRFNBR", key},
                  {"LoginPassword", ""},
                  {"ResponseTime", "NULL"},
                  {"CompletionTime", "null"}},
                 SaveSql())
                .location,
            kList);
  // This is why the box can be left empty: an empty field in a change means "unchanged", so a user
  // who edits another field does not lose the password.
  EXPECT_EQ(StoredParameter("Orders", qx::kParamPassword), "s3cret");
  EXPECT_EQ(StoredThreshold("Orders", qx::kMetricCompletionTime), -1);
  EXPECT_EQ(LogEntries("Modify SQL Server :Orders"), 1);
  ASSERT_EQ(Post("/Profile/editsqlserver.asp", kSqlProfileForm,
                 {{"SVRFNBR", key}, {"LoginPassword", "n"}}, SaveSql())
                .location,
            kList);
  EXPECT_EQ(StoredParameter("Orders", qx::kParamPassword), "n");
  // A new profile with an empty field stores an empty password.
  ASSERT_EQ(Post("/Profile/editsqlserver.asp", kSqlProfileForm,
                 {{"ServiceName", "Open"}, {"LoginPassword", ""}}, SaveSql())
                .location,
            kList);
  // There is no older password to keep here, so the empty field is taken as it is.
  EXPECT_EQ(StoredParameter("Open", qx::kParamPassword), "");

  // A data source the host no longer lists stays selected.
  folder_.Execute("update SERVPARA set SPVALUE='Gone' where PDRFNBR=2");
  // The missing source is added after the listed ones and selected. Without it the browser would
  // show the first source, and the next save would change the profile unnoticed.
  EXPECT_NE(Edit(key).body.find("<option value=\"Stock\">Stock</option><option value=\"Gone\" "
                                "selected>Gone</option>"),
            std::string::npos);
  // No conversion for a time that is no number: nothing stored.
  EXPECT_NE(Post("/Profile/editsqlserver.asp", kSqlProfileForm,
                 {{"ServiceName", "Bad"}, {"TimeOut", "abc"}}, SaveSql())
                .result,
            com::S_OK);
  // The time-out is converted before the profile is saved, so a failure leaves no half-stored
  // profile.
  EXPECT_EQ(folder_.Count("SERVICE", "SVNAME='Bad'"), 0);
}

TEST_F(ProfilePagesTest, UtilizationSaversConvertAndTrapFailures) {
  auto cpu_editor = [](qx::IAccess& a, const std::string& n) { return a.EditCPUUtilization(n); };
  Answer fresh = KindEditor("/Profile/editcpu.asp", "", {{"AppType", "WIN"}}, cpu_editor);
  // 80 is the threshold proposed for a new profile.
  EXPECT_NE(fresh.body.find("name=\"Util\" size=\"20\" value=\"80\""), std::string::npos);
  EXPECT_NE(fresh.body.find("<option value='65540'  selected>"), std::string::npos);
  EXPECT_NE(fresh.body.find("align=\"right\" nowrap><font class=\"BoldFont\">Polling Period(sec)"),
            std::string::npos);

  ASSERT_EQ(Post("/Profile/editcpu.asp", kCpuForm, {}, SaveCpu()).location, kList);
  EXPECT_EQ(StoredPoll("Busy"), 30000);
  // Stored as typed. The thresholds in seconds are multiplied by 1000, this one is not.
  EXPECT_EQ(StoredThreshold("Busy", qx::kMetricUtilization), 80);
  // The sum is 2 only when both flags are 1, so one query checks both.
  EXPECT_EQ(Stored("select SVDATA+SVENABLE from SERVICE where SVNAME='Busy'"), 2);
  EXPECT_EQ(LogEntries("Add New CPU Utilization :Busy"), 1);

  struct Case {
    std::string util;
    int64_t stored;
  };
  // An empty field and NULL, in any case and with blanks around it, clear the threshold. Halves
  // are rounded to the even neighbour: 70.5 gives 70 and 71.5 gives 72.
  const Case cases[] = {{"", -1}, {"NULL", -1}, {" null ", -1}, {"70.5", 70}, {"71.5", 72}};
  std::string key = KeyOf("Busy");
  for (const Case& c : cases) {
    // All cases change the same profile one after the other, so the last one leaves 72 for the
    // check after the loop.
    ASSERT_EQ(
        Post("/Profile/editcpu.asp", kCpuForm, {{"SVRFNBR", key}, {"Util", c.util}}, SaveCpu())
            .location,
        kList)
        << c.util;
    EXPECT_EQ(StoredThreshold("Busy", qx::kMetricUtilization), c.stored) << c.util;
  }
  EXPECT_NE(KindEditor("/Profile/editcpu.asp", key, {}, cpu_editor)
                .body.find("name=\"Util\" size=\"20\" value=\"72\""),
            std::string::npos);

  // A threshold that is no number fails the request; an empty period writes "Save failed".
  Answer bad =
      Post("/Profile/editcpu.asp", kCpuForm, {{"ServiceName", "B"}, {"Util", "x"}}, SaveCpu());
  EXPECT_NE(bad.result, com::S_OK);
  Answer no_poll =
      Post("/Profile/editcpu.asp", kCpuForm, {{"ServiceName", "C"}, {"POLL", ""}}, SaveCpu());
  // An empty period is reported as text with a normal result here, whereas the web saver fails the
  // whole request for it.
  EXPECT_EQ(no_poll.result, com::S_OK);
  EXPECT_EQ(no_poll.body, "Save failed");
  // Only "Busy" is there, so neither of the two failed posts stored anything.
  EXPECT_EQ(folder_.Count("SERVICE"), 1);
  EXPECT_EQ(LogEntries("Add New CPU Utilization :C"), 0);

  // Memory: the computer posted as CPUServerName is the memory profile's server.
  ASSERT_EQ(Post("/Profile/editmem.asp", kCpuForm,
                 {{"ServiceName", "Mem"}, {"Type", "65541"}, {"CPUServerName", "m1"}},
                 [](qx::IAccess& a) { return a.SaveMemUtilization(); })
                .location,
            kList);
  // The memory form shares the field name CPUServerName with the CPU form, but the value must go
  // to the memory profile's own parameter.
  EXPECT_EQ(StoredParameter("Mem", qx::kParamMemoryServer), "m1");
  EXPECT_EQ(LogEntries("Add New Memory Utilization :Mem"), 1);
}

TEST_F(ProfilePagesTest, DiskEditorListsTheHostsDrives) {
  // The expected options are worked out from the machine the test runs on, so no drive name is
  // fixed here.
  std::vector<std::string> drives = GetLogicalDriveList();
  // Asserted because drives[0] is used below and would be undefined on an empty list.
  ASSERT_FALSE(drives.empty());
  auto editor = [](qx::IAccess& a, const std::string& n) { return a.EditDiskUtilization(n); };
  Answer fresh = KindEditor("/Profile/editdisk.asp", "", {{"AppType", "WIN"}}, editor);
  for (const std::string& root : drives) {
    EXPECT_NE(fresh.body.find("<option value=\"" + web::HTMLEncode(root) +
                              "\"><font class=\"DefaultFont\">" + web::HTMLEncode(root) +
                              "&nbsp; (" + GetDriveTypeName(root) + ")</font></option>"),
              std::string::npos)
        << root;
  }
  // The CPU form with the type and the name of a disk profile, and the drive added.
  ASSERT_EQ(Post("/Profile/editdisk.asp", kCpuForm,
                 {{"ServiceName", "Disk"}, {"Type", "65542"}, {"Drive", drives[0]}},
                 [](qx::IAccess& a) { return a.SaveDiskUtilization(); })
                .location,
            kList);
  EXPECT_EQ(StoredParameter("Disk", qx::kParamDiskDrive), drives[0]);
  EXPECT_EQ(LogEntries("Add New Disk Utilization :Disk"), 1);
  std::string key = KeyOf("Disk");
  Answer page = KindEditor("/Profile/editdisk.asp", key, {}, editor);
  EXPECT_NE(page.body.find("<option value=\"" + web::HTMLEncode(drives[0]) + "\" selected>"),
            std::string::npos);
  EXPECT_NE(page.body.find("<select name=\"Type\" style=\"WIDTH: 120px\""), std::string::npos);
  // A drive the host no longer has stays selected.
  folder_.Execute("update SERVPARA set SPVALUE='/gone <x>' where PDRFNBR=16");
  // The drive is not one of the host's, so its kind is given as UNKNOWN. Its name is encoded in
  // the value and in the text.
  EXPECT_NE(KindEditor("/Profile/editdisk.asp", key, {}, editor)
                .body.find("<option value=\"/gone &lt;x&gt;\" selected><font "
                           "class=\"DefaultFont\">/gone &lt;x&gt;&nbsp; (UNKNOWN)</font>"),
            std::string::npos);
}

TEST_F(ProfilePagesTest, OtherKindsSignedOut) {
  const std::vector<std::function<com::HRESULT(qx::IAccess&)>> editors = {
      [](qx::IAccess& a) { return a.EditNTEventLog(""); },
      [](qx::IAccess& a) { return a.EditNTService(""); },
      [](qx::IAccess& a) { return a.EditSQLServer(""); },
      [](qx::IAccess& a) { return a.EditCPUUtilization(""); },
      [](qx::IAccess& a) { return a.EditMemUtilization(""); },
      [](qx::IAccess& a) { return a.EditDiskUtilization(""); }};
  // All the editors keep to the same rule: without a sign-in nothing is written.
  for (const auto& editor : editors) {
    EXPECT_EQ(CallAccessPage("/Profile/x.asp", {}, {}, editor, false).body, "");
  }
  // The service search and the two service-type calls are tested with the savers because they
  // answer with the message too, not with an empty body.
  const std::vector<AccessCall> savers = {SaveEventLog(),
                                          SaveService(),
                                          SaveSql(),
                                          SaveCpu(),
                                          [](qx::IAccess& a) { return a.SaveMemUtilization(); },
                                          [](qx::IAccess& a) { return a.SaveDiskUtilization(); },
                                          [](qx::IAccess& a) { return a.SearchNTService(""); },
                                          [](qx::IAccess& a) { return a.AddConPort(""); },
                                          [](qx::IAccess& a) { return a.SaveConPort(""); }};
  for (const auto& saver : savers) {
    // A filled form is posted, so a saver that ignored the missing sign-in would have fields to
    // work with. The count after the loop shows that none was stored.
    Answer refused = CallAccessPage("/Profile/x.asp", {{"save", "yes"}},
                                    Pairs(kCpuForm.begin(), kCpuForm.end()), saver, false);
    EXPECT_NE(refused.body.find("You have no right."), std::string::npos);
  }
  EXPECT_EQ(folder_.Count("SERVICE"), 0);
}

TEST_F(ProfilePagesTest, ServiceListOfThisHostOneRowPerName) {
  qxtest::PrivateBus bus;
  qxtest::ServiceManagerStandIn manager(
      bus, {{"alpha.service", "Alpha <Daemon>", "active"},
            {"beta.service", "Beta, Worker", "inactive", "", "loaded", "dead"}});
  qxtest::ScopedEnv system_bus("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
  // An empty server and one of blanks only both mean this host.
  for (const std::string server : {"", "  "}) {
    Answer rows = CallAccessPage("/Profile/ntservice.asp", {{"Server", server}}, {},
                                 [&](qx::IAccess& a) { return a.SearchNTService(server); });
    ASSERT_EQ(rows.result, com::S_OK);
    // The comma in "Beta, Worker" splits the description into two rows, and the second keeps its
    // leading blank. The inactive service is listed as well as the active one.
    EXPECT_EQ(rows.body,
              "<tr><td width='100%'  align='center'><font face='Arial' size='2'>Alpha "
              "&lt;Daemon&gt;</font></td></tr><tr><td width='100%'  align='center'><font "
              "face='Arial' size='2'>Beta</font></td></tr><tr><td width='100%'  "
              "align='center'><font face='Arial' size='2'> Worker</font></td></tr>");
  }
  // Names under .invalid are reserved and never resolve, so this server cannot be reached. The
  // answer is an empty list, not an error text.
  Answer none = CallAccessPage("/Profile/ntservice.asp", {}, {}, [](qx::IAccess& a) {
    return a.SearchNTService("no-such-host.invalid");
  });
  EXPECT_EQ(none.body, "");
}

TEST_F(ProfilePagesTest, ServiceTypeAddedFromTheEditor) {
  Answer form = CallAccessPage("/Profile/addport.asp", {{"SVRFNBR", "12"}}, {},
                               [](qx::IAccess& a) { return a.AddConPort("12"); });
  ASSERT_EQ(form.result, com::S_OK);
  EXPECT_NE(
      form.body.find("<form name=\"editport\" method=\"post\" "
                     "action=\"/Profile/addport.asp?save=yes\" onsubmit=\"return IsPort()\">"),
      std::string::npos);
  EXPECT_NE(form.body.find("name=\"Number\" value=\"\" class=\"NormalFont\" "
                           "onkeyup=\"searchPort()\""),
            std::string::npos);
  // The number of the profile being edited travels through this form in a hidden field, so that
  // saving can lead back to the same editor.
  EXPECT_NE(form.body.find("type=\"hidden\" name=\"SVRFNBR\" value=\"12\""), std::string::npos);
  EXPECT_NE(form.body.find("location.href='../Profile/editprofiles.asp?SVRFNBR=12'"),
            std::string::npos);
  // The number is written into a quoted script text for the Cancel button, so only an empty text
  // or a plain whole number may pass. Even -1 is refused.
  for (const std::string bad : {"1'2", "<x>", "-1"}) {
    EXPECT_NE(CallAccessPage("/Profile/addport.asp", {}, {},
                             [&](qx::IAccess& a) { return a.AddConPort(bad); })
                  .result,
              com::S_OK)
        << bad;
  }

  // The port number is the same in each call and only the name changes. The second name is
  // accepted with the same port, so it is the name that must be unique.
  auto save = [&](const std::string& number, const std::string& name, const std::string& enabled) {
    return CallAccessPage("/Profile/addport.asp", {{"save", "yes"}},
                          {{"Number", "8081"},
                           {"Service", name},
                           {"Enabled", enabled},
                           {"SVRFNBR", number},
                           {"_csrf", "test-token"}},
                          [&](qx::IAccess& a) { return a.SaveConPort(number); });
  };
  // A new profile's editor comes back with the added type chosen.
  EXPECT_EQ(save("", "alt-web", "TRUE").location,
            "/Profile/editprofiles.asp?SVRFNBR=&AppType=NET&ATYPE=100001");
  EXPECT_EQ(LogEntries("Add New ServiceType :alt-web"), 1);
  // With a number given, the redirect leads back to that profile and names no type. The saver does
  // not need profile 7 to exist, as none was stored here.
  EXPECT_EQ(save("7", "off-web", "").location, "/Profile/editprofiles.asp?SVRFNBR=7");
  EXPECT_EQ(save("7", "ALT-WEB", "TRUE").body, "Save failed,Maybe the Service Type existed.");
  // The one entry found is that of "alt-web", because the log's texts compare without regard to
  // case. A second would come from the refused addition.
  EXPECT_EQ(LogEntries("Add New ServiceType :ALT-WEB"), 1) << "a refused addition is not logged";
  // A number with further text behind it fails the request, and the type is not added.
  EXPECT_NE(save("7 or 1", "x", "TRUE").result, com::S_OK);
  EXPECT_EQ(LogEntries("Add New ServiceType :x"), 0);

  // The new editor lists the enabled one among the TCP-port types.
  Answer editor = Editor("", "", {{"AppType", "NET"}});
  EXPECT_NE(editor.body.find(">alt-web&nbsp;(8081)</font></option>"), std::string::npos);
  // This type was saved with an empty Enabled field, so the editor of a new profile does not offer
  // it.
  EXPECT_EQ(editor.body.find(">off-web"), std::string::npos);
}

TEST_F(ProfilePagesTest, ServiceTypeFormReturnsToTheEditorAsItWasLeft) {
  // The form carries what the editor held, and Cancel returns with it.
  Answer form = CallAccessPage(
      "/Profile/addport.asp",
      {{"SVRFNBR", ""}, {"AppType", "NET"}, {"ServiceName", "B & c"}, {"ATYPE", "21"}}, {},
      [](qx::IAccess& a) { return a.AddConPort(""); });
  ASSERT_EQ(form.result, com::S_OK);
  // Each value comes back as a hidden field, with the ampersand in the name encoded for HTML.
  for (const char* field :
       {"name=\"AppType\" value=\"NET\"", "name=\"ServiceName\" value=\"B &amp; c\"",
        "name=\"ATYPE\" value=\"21\""}) {
    EXPECT_NE(form.body.find("<input type=\"hidden\" " + std::string(field)), std::string::npos)
        << field;
  }
  // The name is encoded twice over: first for the address, giving B+%26+c, and then the address as
  // a whole for the attribute, which turns its separators into &amp;.
  EXPECT_NE(form.body.find("location.href='../Profile/editprofiles.asp?SVRFNBR=&amp;AppType=NET"
                           "&amp;ServiceName=B+%26+c&amp;ATYPE=21'"),
            std::string::npos);

  // Both calls post the same WEB type, 65537, so the two redirects can differ only because of the
  // number: without one the new type replaces what was chosen, with one the posted choice is kept.
  auto save = [&](const std::string& number, const std::string& name) {
    return CallAccessPage("/Profile/addport.asp", {{"save", "yes"}},
                          {{"Number", "8081"},
                           {"Service", name},
                           {"Enabled", "TRUE"},
                           {"SVRFNBR", number},
                           {"AppType", "WEB"},
                           {"ServiceName", "B & c"},
                           {"ATYPE", "65537"}},
                          [&](qx::IAccess& a) { return a.SaveConPort(number); });
  };
  // A profile still being made: the new type chosen among the TCP-port types.
  EXPECT_EQ(save("", "alt-web").location,
            "/Profile/editprofiles.asp?SVRFNBR=&AppType=NET&ServiceName=B+%26+c&ATYPE=100001");
  // A stored profile: its application type back, its own type kept.
  EXPECT_EQ(save("7", "alt-two").location,
            "/Profile/editprofiles.asp?SVRFNBR=7&AppType=WEB&ServiceName=B+%26+c&ATYPE=65537");
  // Follows the first redirect by hand: its ATYPE must select the added type in the editor.
  Answer editor = Editor("", "", {{"AppType", "NET"}, {"ATYPE", "100001"}});
  EXPECT_NE(editor.body.find("<option value='100001'  selected><font class='DefaultFont'>alt-web"),
            std::string::npos);
}

TEST_F(ProfilePagesTest, EngineLoadsTheOtherKinds) {
  // One profile of each kind is stored through its own saver, so that each array of the loader's
  // result should hold exactly one record.
  ASSERT_EQ(Post("/Profile/editnteventlog.asp", kEventLogForm, {}, SaveEventLog()).location, kList);
  ASSERT_EQ(Post("/Profile/editntservice.asp", kServiceForm, {}, SaveService()).location, kList);
  // The period is changed to 45 seconds to tell it apart from the usual 30; it must arrive as
  // "45000".
  ASSERT_EQ(
      Post("/Profile/editsqlserver.asp", kSqlProfileForm, {{"POLL", "45"}}, SaveSql()).location,
      kList);
  ASSERT_EQ(Post("/Profile/editcpu.asp", kCpuForm, {{"Util", "90"}}, SaveCpu()).location, kList);
  engine::ProfileRecordArrays records = LoadedRecords();
  ASSERT_EQ(records.eventLog.size(), 1u);
  const engine::EventLogProfileRecord& events = records.eventLog[0];
  EXPECT_EQ(events.profileName, "Events");
  EXPECT_EQ(events.server, "host");
  EXPECT_EQ(events.logType, "System");
  EXPECT_EQ(events.sourceName, "disk");
  EXPECT_EQ(events.eventId, "7");
  EXPECT_EQ(events.eventType, "Warning");
  // The form's 30 seconds in milliseconds.
  EXPECT_EQ(events.pollPeriod, "30000");
  ASSERT_EQ(records.service.size(), 1u);
  EXPECT_EQ(records.service[0].server, "host");
  EXPECT_EQ(records.service[0].ntServiceName, "lpd");
  EXPECT_EQ(records.service[0].pollPeriod, "250");
  ASSERT_EQ(records.sql.size(), 1u);
  const engine::SqlProfileRecord& sql = records.sql[0];
  EXPECT_EQ(sql.dataSource, "Sales");
  EXPECT_EQ(sql.sqlLogin, "reader");
  // The engine needs the real password to log in, so the loader must give back what was posted,
  // although the editor page never shows it.
  EXPECT_EQ(sql.sqlPassword, "s3cret");
  EXPECT_EQ(sql.sqlStatement, "select 1");
  EXPECT_EQ(sql.pollPeriod, "45000");
  EXPECT_EQ(sql.responseThreshold, "10000");
  EXPECT_EQ(sql.completionThreshold, "20000");
  EXPECT_EQ(sql.timeout, "30000");
  EXPECT_EQ(sql.collectData, 1);
  ASSERT_EQ(records.utilization.size(), 1u);
  const engine::UtilizationProfileRecord& cpu = records.utilization[0];
  EXPECT_EQ(cpu.serviceType, "CPU Utilization");
  EXPECT_EQ(cpu.server, "host");
  // The threshold arrives as typed, while the period beside it has been multiplied by 1000.
  EXPECT_EQ(cpu.utilizationThreshold, "90");
  EXPECT_EQ(cpu.pollPeriod, "30000");
  EXPECT_EQ(cpu.enabled, 1);
}

}  // namespace
}  // namespace qxweb
