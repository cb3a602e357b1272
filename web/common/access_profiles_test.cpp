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
#include "web/common/access_test_support.h"

namespace qxweb {
namespace {

using Pairs = web::Request::Pairs;

class ProfilePagesTest : public ::testing::Test {
 protected:
  // Stores a profile through the data layer: enabled, data kept, and what `describe`
  // sets. Answers its number.
  int32_t AddProfile(int32_t type, const std::string& name,
                     const std::function<void(qx::IClassService&)>& describe = {}) {
    auto service = qxdata_test::Create<qx::IClassService>(qx::kProgIdClassService);
    service->put_SVRFNBR(-1);
    service->put_STRFNBR(type);
    service->put_SVNAME(name);
    service->put_SVPOLL(30000);
    service->put_SVDATA(1);
    service->put_SVENABLE(1);
    if (describe) describe(*service);
    EXPECT_EQ(service->Save(), 1) << name;
    return folder_.Scalar("select SVRFNBR from SERVICE where SVNAME=" + qx::QuoteSQL(name))
        .ToLong();
  }

  Answer List(const std::string& sort_name, bool signed_in = true) {
    return CallAccessPage(
        "/Profile/profiles.asp", {{"TOP1", "YES"}, {"SortName", sort_name}}, {},
        [](qx::IAccess& a) { return a.GetProfiles(); }, signed_in);
  }

  Answer Delete(const std::string& number, const std::string& name, bool signed_in = true) {
    return CallAccessPage(
        "/Profile/delprofiles.asp", {{"SVRFNBR", number}, {"Name", name}}, {},
        [&](qx::IAccess& a) { return a.DeleteProfiles(number, name); }, signed_in);
  }

  Answer Editor(const std::string& number, const std::string& type, Pairs query) {
    query.emplace_back("SVRFNBR", number);
    query.emplace_back("TYPE", type);
    return CallAccessPage("/Profile/editprofiles.asp", std::move(query), {},
                          [&](qx::IAccess& a) { return a.EditProfiles(number, type); });
  }

  // Posts the web and TCP-port form: `changes` replace or add to a new web profile's
  // fields.
  Answer SaveWeb(const Pairs& changes) {
    std::map<std::string, std::string> fields = {
        {"SVRFNBR", ""},          {"Type", "65537"},     {"ServiceName", "Shop"},
        {"URL", "shop.example"},  {"POLL", "30"},        {"ResponseTime", "10"},
        {"CompletionTime", "20"}, {"Throughput", "100"}, {"TimeOut", "30"},
        {"CollectData", "TRUE"},  {"Enabled", "TRUE"},   {"_csrf", "test-token"}};
    for (const auto& [name, value] : changes) fields[name] = value;
    Pairs form(fields.begin(), fields.end());
    return CallAccessPage("/Profile/editprofiles.asp", {{"save", "yes"}}, form,
                          [](qx::IAccess& a) { return a.SaveProfiles(); });
  }

  int64_t Stored(const std::string& sql) { return folder_.Scalar(sql).ToInt64(); }
  int64_t StoredPoll(const std::string& name) {
    return Stored("select SVPOLL from SERVICE where SVNAME=" + qx::QuoteSQL(name));
  }
  // The stored threshold of a metric; -2 when the profile has no row for it.
  int64_t StoredThreshold(const std::string& name, int metric) {
    com::Variant value = folder_.Scalar(
        "select s.SMVAL from SERVMETR s join METRDEFN m on s.MDRFNBR=m.MDRFNBR join SERVICE v on "
        "v.SVRFNBR=s.SVRFNBR where v.SVNAME=" +
        qx::QuoteSQL(name) + " and m.MTRFNBR=" + std::to_string(metric));
    return value.IsEmpty() ? -2 : value.ToInt64();
  }

  int64_t LogEntries(const std::string& event) {
    return folder_.Count("SYSLOG", "SLEVENT=" + qx::QuoteSQL(event));
  }

  qxdata_test::InstallFolder folder_;
};

// The names of the list's rows in the order shown, found by their delete links.
std::vector<std::string> NamesInOrder(const std::string& body,
                                      const std::vector<std::string>& names) {
  std::vector<std::pair<size_t, std::string>> found;
  for (const std::string& name : names) {
    size_t at = body.find("&amp;Name=" + name + "&amp;");
    if (at != std::string::npos) found.emplace_back(at, name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> order;
  for (const auto& [at, name] : found) order.push_back(name);
  return order;
}

TEST_F(ProfilePagesTest, EmptyListHasTheHeaderAndTheNewButton) {
  Answer page = List("");
  ASSERT_EQ(page.result, com::S_OK);
  EXPECT_NE(page.body.find("system_title.gif"), std::string::npos);
  EXPECT_NE(page.body.find("href=\"../Profile/profiles.asp?TOP1=YES&amp;SortName=2\">App Type"),
            std::string::npos);
  EXPECT_NE(page.body.find("Polling Period(sec)"), std::string::npos);
  EXPECT_EQ(page.body.find("delprofiles.asp"), std::string::npos);
  EXPECT_NE(page.body.find("name=\"addTrue\" value=\"New\""), std::string::npos);
  EXPECT_NE(page.body.find("location.href='../Profile/MainEdit.asp'"), std::string::npos);
  EXPECT_TRUE(page.body.ends_with("</form><br></td></tr></table>"));
}

TEST_F(ProfilePagesTest, SortsByNameAppTypeOrServiceType) {
  // WIN "Memory Usage", WIN "CPU Utilization", SQL "SQL Query".
  AddProfile(qx::kServiceTypeMemory, "Alpha", [](auto& s) { s.put_MemServerName("host"); });
  AddProfile(qx::kServiceTypeCpu, "Bravo", [](auto& s) { s.put_CPUServerName("host"); });
  AddProfile(qx::kServiceTypeSqlQuery, "Charlie", [](auto& s) { s.put_DSN("dsn"); });
  const std::vector<std::string> names = {"Alpha", "Bravo", "Charlie"};
  for (const std::string sort_name : {"", "1", "9x"}) {
    EXPECT_EQ(NamesInOrder(List(sort_name).body, names), names) << "SortName " << sort_name;
  }
  EXPECT_EQ(NamesInOrder(List("2").body, names).at(0), "Charlie");
  EXPECT_EQ(NamesInOrder(List("3").body, names),
            (std::vector<std::string>{"Bravo", "Alpha", "Charlie"}));
}

TEST_F(ProfilePagesTest, RowShowsEncodedValuesLinksAndFlags) {
  int32_t number = AddProfile(qx::kServiceTypeHttp, "A&B <\"x\">", [](qx::IClassService& s) {
    s.put_URL("http://shop/?a=1&b=2");
    s.put_SVPOLL(500);
    s.put_SVDATA(0);
  });
  Answer page = List("1");
  ASSERT_EQ(page.result, com::S_OK);
  const std::string key = std::to_string(number);
  EXPECT_NE(page.body.find("href=\"MainEdit.asp?TOP1=YES&amp;AppType=WEB&amp;TYPE=HTTP&amp;"
                           "SVRFNBR=" +
                           key + "\""),
            std::string::npos);
  EXPECT_NE(page.body.find("href=\"delprofiles.asp?SVRFNBR=" + key +
                           "&amp;Name=A%26B+%3C%22x%22%3E&amp;_csrf="),
            std::string::npos);
  EXPECT_NE(page.body.find("onclick='return WarnMessage(\"this profile\")'"), std::string::npos);
  auto cell = [](const std::string& text) {
    return "<span class=\"DefaultFont\">&nbsp;" + text + "</span>";
  };
  EXPECT_NE(page.body.find(cell("A&amp;B &lt;&quot;x&quot;&gt;")), std::string::npos);
  EXPECT_NE(page.body.find(cell("http://shop/?a=1&amp;b=2")), std::string::npos);
  EXPECT_NE(page.body.find(cell("0.5")), std::string::npos);
  EXPECT_NE(page.body.find(cell("")), std::string::npos);  // no time-out
  EXPECT_NE(page.body.find("name=\"C2\" value=\"ON\" disabled"), std::string::npos);
  EXPECT_NE(page.body.find("name=\"C3\" value=\"ON\" checked disabled"), std::string::npos);
}

TEST_F(ProfilePagesTest, SignedOutListIsEmptyAndDeleteRefuses) {
  int32_t number = AddProfile(qx::kServiceTypeCpu, "Kept");
  EXPECT_EQ(List("", false).body, "");
  Answer refused = Delete(std::to_string(number), "Kept", false);
  EXPECT_NE(refused.body.find("You have no right."), std::string::npos);
  EXPECT_EQ(folder_.Count("SERVICE"), 1);
  EXPECT_EQ(LogEntries("Delete Service :Kept"), 0);
}

TEST_F(ProfilePagesTest, DeleteTakesOnlyAWholeNumber) {
  AddProfile(qx::kServiceTypeCpu, "One");
  int32_t two = AddProfile(qx::kServiceTypeMemory, "Two");
  int n = 0;
  for (const std::string bad : {"", "ALL", "all", "abc", "1.5"}) {
    std::string name = "Bad " + std::to_string(++n);
    Answer answer = Delete(bad, name);
    EXPECT_NE(answer.body.find("Delete failed"), std::string::npos) << bad;
    EXPECT_EQ(answer.location, "") << bad;
    EXPECT_EQ(LogEntries("Delete Service :" + name), 1) << bad;
  }
  EXPECT_EQ(folder_.Count("SERVICE"), 2);

  Answer none = Delete("999999", "Nobody");
  EXPECT_EQ(none.location, "/Profile/profiles.asp?TOP1=YES");
  EXPECT_EQ(LogEntries("Delete Service :Nobody"), 1);
  EXPECT_EQ(folder_.Count("SERVICE"), 2);

  Answer gone = Delete(std::to_string(two), "Two");
  EXPECT_EQ(gone.location, "/Profile/profiles.asp?TOP1=YES");
  EXPECT_EQ(folder_.Count("SERVICE"), 1);
  EXPECT_EQ(folder_.Count("SERVICE", "SVNAME='One'"), 1);
}

TEST_F(ProfilePagesTest, MainEditStartsTheWebAndPortEditor) {
  Answer answer = CallAccessPage(
      "/Profile/MainEdit.asp", {}, {}, [](qx::IAccess& a) { return a.MainEdit(); }, false);
  EXPECT_EQ(answer.location, "/Profile/editprofiles.asp?TOP1=YES");
}

// --- The web and TCP-port editor and saver ---

TEST_F(ProfilePagesTest, NewEditorShowsTheWebRowsOnlyForWebTypes) {
  struct Case {
    std::string app_type, atype;
    bool web_rows;
  };
  const Case cases[] = {
      {"WEB", "65537", true}, {"WEB", " 65543 ", true}, {"NET", "21", false}, {"NET", "", false}};
  for (const Case& c : cases) {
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
    EXPECT_EQ(
        page.body.find("name=\"CompletionTime\" size=\"20\" value=\"20\"") != std::string::npos,
        c.web_rows)
        << c.atype;
    EXPECT_EQ(
        page.body.find("type=\"hidden\" name=\"Throughput\" value=\"NULL\"") != std::string::npos,
        !c.web_rows)
        << c.atype;
    EXPECT_NE(page.body.find("name=\"POLL\" size=\"20\" value=\"30\""), std::string::npos);
  }
  // The enabled types of the chosen application type, after the empty option.
  Answer web = Editor("", "", {{"AppType", "WEB"}, {"ATYPE", "65543"}});
  EXPECT_NE(web.body.find("<option value=''>&nbsp;</option><option value='65537'><font "
                          "class='DefaultFont'>http&nbsp; </font></option><option "
                          "value='65543'  selected><font class='DefaultFont'>https(SSL)&nbsp; "
                          "</font></option></select>"),
            std::string::npos);
  Answer net = Editor("", "", {{"AppType", "net"}, {"ATYPE", "21"}});
  EXPECT_NE(net.body.find("<option value='21'  selected><font class='DefaultFont'>ftp&nbsp; "
                          "(21)</font></option>"),
            std::string::npos);
  EXPECT_EQ(net.body.find("value='65537'"), std::string::npos);
}

TEST_F(ProfilePagesTest, SaverConvertsSecondsAndRefusesBadNumbers) {
  struct Case {
    std::string poll;
    int64_t stored;  // -1: refused, nothing stored
  };
  const Case cases[] = {{"0.5", 500},     {"30", 30000}, {"2.25", 2250}, {"1.0004", 1000},
                        {"1.0006", 1001}, {"", -1},      {"abc", -1},    {"1e400", -1},
                        {"NULL", -1},     {"--5", -1},   {"inf", -1},    {"2147484", -1}};
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "P" + std::to_string(++n);
    Answer saved = SaveWeb({{"ServiceName", name}, {"POLL", c.poll}});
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
  Answer saved = SaveWeb({{"Type", "21"},
                          {"ServiceName", "Files"},
                          {"CompletionTime", "NULL"},
                          {"Throughput", "null"},
                          {"ResponseTime", "2.5"},
                          {"CollectData", ""}});
  ASSERT_EQ(saved.location, "/Profile/profiles.asp?TOP1=YES");
  EXPECT_EQ(StoredThreshold("Files", qx::kMetricResponseTime), 2500);
  EXPECT_EQ(StoredThreshold("Files", qx::kMetricTimeout), 30000);
  for (int metric :
       {qx::kMetricCompletionTime, qx::kMetricCompletionTimeInclude, qx::kMetricThroughput}) {
    int64_t stored = StoredThreshold("Files", metric);
    EXPECT_TRUE(stored == -1 || stored == -2) << metric << " " << stored;
  }
  EXPECT_EQ(Stored("select SVDATA from SERVICE where SVNAME='Files'"), 0);
  EXPECT_EQ(Stored("select SVENABLE from SERVICE where SVNAME='Files'"), 1);
}

TEST_F(ProfilePagesTest, EditShowsStoredValuesAndNullClearsAThreshold) {
  ASSERT_EQ(SaveWeb({{"POLL", "1.234"}, {"Throughput", "NULL"}}).location,
            "/Profile/profiles.asp?TOP1=YES");
  std::string key = std::to_string(Stored("select SVRFNBR from SERVICE where SVNAME='Shop'"));
  // The type disabled since: the profile still shows it.
  folder_.Execute("update SERVTYPE set STENABLE=0 where STRFNBR=65537");
  Answer page = Editor(key, "HTTP", {{"AppType", "WEB"}});
  ASSERT_EQ(page.result, com::S_OK);
  EXPECT_EQ(page.body.find("id=\"editconf\""), std::string::npos);
  EXPECT_NE(page.body.find("value=\"Shop\" class=\"NormalFont\" onfocus=\"this.blur()\""),
            std::string::npos);
  EXPECT_NE(page.body.find("<select  name='AppType' style='WIDTH: 150px' onchange='return "
                           "AppType_onchange()' class='NormalFont'><option value='WEB' "
                           "selected>WEB</option></select>"),
            std::string::npos);
  EXPECT_NE(page.body.find("<option value='65537' selected><font class='DefaultFont'>http&nbsp; "
                           "</font></option></select>"),
            std::string::npos);
  EXPECT_NE(page.body.find("name=\"SVRFNBR\" value=\"" + key + "\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"URL\" size=\"40\" value=\"shop.example\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"POLL\" size=\"20\" value=\"1.234\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"Throughput\" size=\"20\" value=\"NULL\""), std::string::npos);
  EXPECT_NE(page.body.find("name=\"CompletionTime\" size=\"20\" value=\"20\""), std::string::npos);

  // The change posts no type.
  Answer changed = SaveWeb({{"SVRFNBR", key}, {"Type", ""}, {"ResponseTime", "4"}});
  ASSERT_EQ(changed.location, "/Profile/profiles.asp?TOP1=YES");
  EXPECT_EQ(StoredThreshold("Shop", qx::kMetricResponseTime), 4000);
  EXPECT_EQ(StoredThreshold("Shop", qx::kMetricThroughput), 100000);
  EXPECT_EQ(LogEntries("Modify Service :Shop"), 1);
  EXPECT_EQ(Stored("select STRFNBR from SERVICE where SVNAME='Shop'"), 65537);

  // A TCP-port type's name hides the two web rows.
  Answer tcp = Editor(key, "FTP", {{"AppType", "NET"}});
  EXPECT_NE(tcp.body.find("type=\"hidden\" name=\"CompletionTime\" value=\"NULL\""),
            std::string::npos);
}

TEST_F(ProfilePagesTest, EditorOfNoProfileAndASecondNameInUse) {
  for (const std::string number : {"999999", "abc"}) {
    Answer page = Editor(number, "HTTP", {});
    ASSERT_EQ(page.result, com::S_OK) << number;
    EXPECT_EQ(page.body.find("name=\"SVRFNBR\""), std::string::npos) << number;
    EXPECT_NE(page.body.find("value=\"Save\""), std::string::npos) << number;
  }
  ASSERT_EQ(SaveWeb({}).location, "/Profile/profiles.asp?TOP1=YES");
  Answer again = SaveWeb({{"ServiceName", "SHOP"}});
  EXPECT_EQ(again.body, "Save failed,Maybe the profile name is the same. ");
  // Both entries: the log's texts compare without regard to case.
  EXPECT_EQ(LogEntries("Add New Service :SHOP"), 2);
  EXPECT_EQ(folder_.Count("SERVICE"), 1);
  // Signed out: nothing written or stored.
  Answer refused = CallAccessPage(
      "/Profile/editprofiles.asp", {{"save", "yes"}}, {{"x", "y"}},
      [](qx::IAccess& a) { return a.SaveProfiles(); }, false);
  EXPECT_NE(refused.body.find("You have no right."), std::string::npos);
  EXPECT_EQ(CallAccessPage(
                "/Profile/editprofiles.asp", {}, {},
                [](qx::IAccess& a) { return a.EditProfiles("", ""); }, false)
                .body,
            "");
}

TEST_F(ProfilePagesTest, EngineLoadsWhatTheSaverStored) {
  ASSERT_EQ(SaveWeb({{"POLL", "0.5"}, {"ResponseTime", "1.5"}, {"Throughput", "12.5"}}).location,
            "/Profile/profiles.asp?TOP1=YES");
  ASSERT_EQ(SaveWeb({{"ServiceName", "Files"},
                     {"Type", "21"},
                     {"URL", "files.example"},
                     {"CompletionTime", "NULL"},
                     {"Throughput", "NULL"},
                     {"Enabled", ""}})
                .location,
            "/Profile/profiles.asp?TOP1=YES");
  engine::ResultPoster poster(nullptr);
  engine::ExtraRows extra_rows(poster);
  engine::ProfileRecordArrays records;
  engine::ProfileLoader loader;
  loader.LoadMonitorProfiles(records, extra_rows);
  // The disabled TCP-port profile gets no record.
  ASSERT_EQ(records.http.size(), 1u);
  const engine::HttpProfileRecord& web = records.http[0];
  EXPECT_EQ(web.serviceType, "http");
  EXPECT_EQ(web.profileName, "Shop");
  EXPECT_EQ(web.target, "shop.example");
  EXPECT_EQ(web.pollPeriod, "500");
  EXPECT_EQ(web.responseThreshold, "1500");
  EXPECT_EQ(web.completionThreshold, "20000");
  EXPECT_EQ(web.throughputThreshold, "12500");
  EXPECT_EQ(web.timeout, "30000");
  EXPECT_EQ(web.collectData, 1);
  EXPECT_EQ(web.enabled, 1);
  folder_.Execute("update SERVICE set SVENABLE=1 where SVNAME='Files'");
  loader.LoadMonitorProfiles(records, extra_rows);
  ASSERT_EQ(records.http.size(), 2u);
  const engine::HttpProfileRecord& tcp =
      records.http[0].profileName == "Files" ? records.http[0] : records.http[1];
  EXPECT_EQ(tcp.serviceType, "ftp");
  EXPECT_EQ(tcp.target, "files.example");
  EXPECT_EQ(tcp.responseThreshold, "10000");
  EXPECT_EQ(tcp.timeout, "30000");
}

}  // namespace
}  // namespace qxweb
