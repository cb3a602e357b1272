// The Monitor component's pages through the host's page objects, without HTTP: the
// component made by its ProgID on a copy of the shipped database whose latest results
// are written by the data layer, as the engine writes them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/data/class_poll_rslt.h"
#include "common/sql_text.h"
#include "common/web/components.h"
#include "common/web/page_host.h"
#include "data/data_test_support.h"
#include "platform/com/error.h"
#include "platform/registry/registry.h"
#include "tests/support/test_support.h"
#include "tests/web/page_test_support.h"

namespace {

using qxwebtest::FailureOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// One page request: its objects, and the components bound to it.
class Page {
 public:
  // context_ is built from request_ and response_, so both must stay declared before it, as
  // members are initialised in declaration order. The session belongs to the caller, so several
  // pages can share one and see the same sign-in.
  Page(web::Session& session, std::string path, web::Request::Pairs query = {})
      : request_("GET", std::move(query), {}, path, "127.0.0.1"),
        response_(path),
        context_(request_, response_, session) {}

  // Each call asks the page's server object for the component again. A test that needs two calls
  // on one and the same object keeps the pointer.
  com::ComPtr<qx::IWebMonitor> Monitor() {
    return context_.server().CreateObject<qx::IWebMonitor>(qx::kProgIdWebMonitor);
  }
  com::ComPtr<qx::IAccess> Access() {
    return context_.server().CreateObject<qx::IAccess>(qx::kProgIdAccess);
  }
  // The text grows as components write. A test that wants one component's part notes the size, or
  // copies the body, before the next call.
  const std::string& body() const { return response_.body(); }
  const web::Response& response() const { return response_; }

 private:
  web::Request request_;
  web::Response response_;
  web::PageContext context_;
};

class MonitorPagesTest : public ::testing::Test {
 protected:
  // User and LoginOK together make a signed-in session here; fresh_ is left with neither.
  // GoogleTest builds a new fixture for each test, so what one test changes in a session does not
  // reach the next.
  MonitorPagesTest() {
    signed_in_.SetValue("User", "Administrator");
    signed_in_.SetValue("LoginOK", true);
  }

  // A profile with its first parameter.
  void AddProfile(int32_t number, int32_t type, const std::string& name, int32_t parameter,
                  const std::string& value) {
    // The parameter row is written by plain SQL after the profile's own row, under the same
    // number. QuoteSQL keeps a value with quotes or other signs one literal.
    folder_.AddProfile(number, type, name);
    folder_.Execute("insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) values (" +
                    std::to_string(number) + "," + std::to_string(parameter) + "," +
                    qx::QuoteSQL(value) + ")");
  }

  // One latest result, saved the way the engine saves it.
  void Save(int32_t profile, const std::string& metric, const std::string& status, int32_t value,
            int16_t ack, const std::string& time = "2026/01/05 10:00:00") {
    // A failed ASSERT returns from this helper only: the failure is recorded, but the calling test
    // goes on with a result missing.
    auto results = qxdata_test::Create<qx::IClassPollRslt>(qx::kProgIdClassPollRslt);
    results->put_SVRFNBR(profile);
    results->put_MTRFNBR(metric);
    results->put_SSRFNBR(status);
    results->put_PLVAL(value);
    results->put_PLTIME(time);
    results->put_PLACK(ack);
    ASSERT_EQ(results->Save(), 1) << results->GetLastError();
  }

  // Four profiles: a web page, a TCP port that went down with an alert pending, an SQL
  // query without a status word, and a processor.
  void AddFourProfiles() {
    // The signs &, < and > stand in both the name and the URL, so that a page which wrote them
    // without encoding would differ from the expected text.
    AddProfile(11, 65537, "alpha & <beta>", 1, "shop.example/?a=1&b=2");
    Save(11, "RESPONSE TIME", "OK", 120, 0);
    Save(11, "COMPLETION TIME", "OK", 300, 0);
    Save(11, "THROUGHPUT", "OK", 88, 0);
    AddProfile(12, 21, "zulu \"quoted\" 'name'", 1, "10.0.0.5");
    // The response time is one minute older than the UNKNOWN result below. That second row has the
    // only acknowledgement flag of 1 among the four profiles, so profile 12 alone has an alert
    // pending.
    Save(12, "RESPONSE TIME", "OK", 5, 0, "2026/01/05 09:59:00");
    Save(12, "UNKNOWN", "NO RESPONSE", 0, 1);
    AddProfile(13, 65536, "mid", 2, "orders-dsn");
    // The status is passed as the four-letter text NULL, not as a missing value.
    Save(13, "RESPONSE TIME", "NULL", 0, 0);
    AddProfile(14, 65540, "cpu", 13, "cpu-host");
    Save(14, "RESPONSE TIME", "CPU BUSY", 97, 0);
  }

  // Reads the table itself and not a page, so a test sees whether an acknowledgement reached the
  // database.
  int64_t PendingOf(int32_t profile) const {
    return folder_.Count("POLLRSLT", "PLACK=1 and SVRFNBR=" + std::to_string(profile));
  }

  // The profile names of the result page's rows, in order.
  static std::vector<std::string> RowNames(const std::string& page) {
    // The pattern is tied to the exact markup of a row's first cell, up to the first < after the
    // name. Names therefore come back still encoded, such as alpha &amp; &lt;beta&gt;, and a
    // change of that markup shows as an empty list.
    std::vector<std::string> names;
    static const std::regex kRow(
        "<tr><td align=center bgcolor=#ffffcc><font class='DefaultFont'><a [^>]*>&nbsp;([^<]*)<");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), kRow);
         it != std::sregex_iterator(); ++it)
      names.push_back((*it)[1]);
    return names;
  }

  // Makes a new page for each call, so bodies never add up between calls. A failure of GetData is
  // recorded but does not stop the test, and the body written so far is returned.
  std::string ResultPage(web::Session& session, web::Request::Pairs query = {{"TOP2", "YES"}}) {
    Page page(session, "/Monitor/Result.asp", std::move(query));
    EXPECT_EQ(FailureOf(page.Monitor()->GetData()), "");
    return page.body();
  }

  qxdata_test::InstallFolder folder_;
  web::LocalSession signed_in_;
  web::LocalSession fresh_;
};

TEST_F(MonitorPagesTest, ResultPageMatchesTheStoredPage) {
  AddFourProfiles();
  // A fixed interval keeps the stored page independent of the value the database came with.
  folder_.Execute("update QXUSER set URREFRSH=45 where URLOGIN='Administrator'");
  std::string page = ResultPage(signed_in_);
  // The processor's figure stands in the response-time column (the cell after its status).
  EXPECT_THAT(page, HasSubstr("return false'>CPU BUSY</a></font></td><td align=center "
                              "bgcolor=#ffffcc><font class='DefaultFont'><a href='http://' "
                              "class='MonitorLink' onclick='openMonitorProfile(14);return "
                              "false'>&nbsp;97</a>"));

  // The banner and footer are the Access component's; they stand in the stored page as
  // markers.
  Page frame(signed_in_, "/Monitor/Result.asp", {{"TOP2", "YES"}});
  // The Access component writes on a page of its own with the same session, path and query, so
  // that its text equals the part inside the result page. Both calls append to one body; the
  // footer is what follows the first top.size() characters.
  auto access = frame.Access();
  ASSERT_EQ(access->top(), com::S_OK);
  const std::string top = frame.body();
  ASSERT_EQ(access->Footer(), com::S_OK);
  const std::string footer = frame.body().substr(top.size());
  for (auto [text, marker] :
       {std::pair{top, "<!-- Access.top -->"}, std::pair{footer, "<!-- Access.Footer -->"}}) {
    // Only the first place found is replaced. The assertion must come before the replace, since
    // std::string::replace throws when the position is npos.
    size_t at = page.find(text);
    ASSERT_NE(at, std::string::npos) << marker;
    page.replace(at, text.size(), marker);
  }
  // Tags one a line, so that a difference shows where it is.
  page = std::regex_replace(page, std::regex("><"), ">\n<");

  const std::string expected_file = std::string(QX_TESTDATA_DIR) + "/result_page.html";
  // When the variable is set, the comparison below reads back what was just written and so passes;
  // only a run without it tests the page.
  if (std::getenv("QX_UPDATE_EXPECTED") != nullptr) qxtest::WriteFile(expected_file, page);
  EXPECT_EQ(page, qxtest::ReadFile(expected_file))
      << "run with QX_UPDATE_EXPECTED=1 to rewrite " << expected_file;
}

TEST_F(MonitorPagesTest, RowsFollowTheSortKeyElseTheStoredOrder) {
  AddFourProfiles();
  // The expected names are in the encoded form that RowNames returns.
  const std::vector<std::string> by_name = {"alpha &amp; &lt;beta&gt;", "cpu", "mid",
                                            "zulu &quot;quoted&quot; &#39;name&#39;"};
  // This is not the order of the type numbers, which would put 21 first: the rows come as 65540,
  // 21, 65537, 65536. by_app_type below is the numeric order 21, 65536, 65537, 65540.
  const std::vector<std::string> by_type = {"cpu", by_name[3], by_name[0], "mid"};
  const std::vector<std::string> by_app_type = {by_name[3], "mid", by_name[0], "cpu"};
  const std::vector<std::string> by_url = {by_name[3], "cpu", "mid", by_name[0]};
  // A SortName in the address wins over the stored order: stored URL with SortName 1 gives the
  // name order. An empty stored order gives the name order too, as does the key 9 with Name
  // stored.
  struct {
    const char* stored;
    const char* sort_name;  // null: no SortName in the address
    std::vector<std::string> rows;
  } cases[] = {
      {"Name", nullptr, by_name}, {"Name", "1", by_name},     {"Name", "2", by_app_type},
      {"Name", "3", by_type},     {"Type", nullptr, by_type}, {"URL", nullptr, by_url},
      {"URL", "1", by_name},      {"Name", "9", by_name},     {"", nullptr, by_name},
  };
  for (const auto& c : cases) {
    // Without a where clause the order is set for all users, the signed-in one among them.
    folder_.Execute("update QXUSER set USSORTORD=" + qx::QuoteSQL(c.stored));
    web::Request::Pairs query = {{"TOP2", "YES"}};
    // A null case leaves the key out of the query altogether, which is not the same request as a
    // key with an empty value.
    if (c.sort_name != nullptr) query.push_back({"SortName", c.sort_name});
    EXPECT_THAT(RowNames(ResultPage(signed_in_, query)), ElementsAreArray(c.rows))
        << c.stored << " " << (c.sort_name ? c.sort_name : "-");
  }
}

TEST_F(MonitorPagesTest, RefreshIntervalOfTheUser) {
  // Only a positive interval is taken over, as 5 is. Zero, a negative number, null and the login
  // nobody all end at 30 seconds.
  struct {
    const char* update;  // of the Administrator's row; null: none
    const char* user;
    const char* content;
  } cases[] = {
      {nullptr, "Administrator", "30;URL=../Monitor/Result.asp?TOP2=YES"},
      {"URREFRSH=5", "Administrator", "5;URL=../Monitor/Result.asp?TOP2=YES"},
      {"URREFRSH=0", "Administrator", "30;URL=../Monitor/Result.asp?TOP2=YES"},
      {"URREFRSH=-4", "Administrator", "30;URL=../Monitor/Result.asp?TOP2=YES"},
      {"URREFRSH=null", "Administrator", "30;URL=../Monitor/Result.asp?TOP2=YES"},
      {nullptr, "nobody", "30;URL=../Monitor/Result.asp?TOP2=YES"},
  };
  for (const auto& c : cases) {
    // Puts the rows back to 30 before each case, so that the 5 or -4 of one case does not carry
    // into the next.
    folder_.Execute("update QXUSER set URREFRSH=30");
    if (c.update) folder_.Execute(std::string("update QXUSER set ") + c.update);
    web::LocalSession session;
    session.SetValue("User", c.user);
    session.SetValue("LoginOK", true);
    EXPECT_THAT(ResultPage(session),
                HasSubstr("<meta http-equiv='refresh' content='" + std::string(c.content) + "'>"))
        << (c.update ? c.update : c.user);
  }
}

TEST_F(MonitorPagesTest, WithoutLatestResultsOnlyTheHeaderRowShows) {
  // RowNames alone would also be empty if rows had other markup, so the second check asks that the
  // table closes straight after the header's last cell.
  std::string page = ResultPage(signed_in_);
  EXPECT_THAT(RowNames(page), ElementsAre());
  EXPECT_THAT(page, HasSubstr(">Alert</b></font></td></tr></tbody></table>"));
}

TEST_F(MonitorPagesTest, AcknowledgementClearsOnlyAWholeNumbersProfile) {
  AddFourProfiles();
  // Makes sure there is an alert to clear; without it the cases that expect 0 afterwards would
  // prove nothing.
  ASSERT_EQ(PendingOf(12), 1);
  std::string page = ResultPage(signed_in_);
  EXPECT_THAT(page, HasSubstr("<a href='acknowledge.asp?SVRFNBR=12&amp;_csrf=test-token'>"));

  // The order matters: the cases run on one database, and the last one clears the alert that the
  // earlier ones must leave at 1. 12.5 is not cut down to 12, 11 names a profile with nothing
  // pending, and the blanks around 12 are ignored.
  struct {
    web::Session* session;
    const char* number;
    bool redirected;
    int64_t pending;  // of profile 12 afterwards
  } cases[] = {
      {&fresh_, "12", false, 1},      {&signed_in_, "abc", true, 1}, {&signed_in_, "", true, 1},
      {&signed_in_, "12.5", true, 1}, {&signed_in_, "11", true, 1},  {&signed_in_, " 12 ", true, 0},
  };
  for (const auto& c : cases) {
    Page ack(*c.session, "/Monitor/acknowledge.asp", {{"SVRFNBR", c.number}});
    // Text that is no whole number is not an error: the call succeeds, clears nothing and sends a
    // signed-in user back to the result page. Only the session without a sign-in gets a text
    // instead of the redirect.
    EXPECT_EQ(FailureOf(ack.Monitor()->AcknowledgeAlert(c.number)), "");
    EXPECT_EQ(ack.response().redirected(), c.redirected) << c.number;
    if (c.redirected) {
      EXPECT_EQ(ack.response().location(), "/Monitor/Result.asp");
    } else {
      EXPECT_THAT(ack.body(), HasSubstr("You have no right.Please login again!"));
    }
    EXPECT_EQ(PendingOf(12), c.pending) << c.number;
  }
  // With the last alert cleared, the result page offers no acknowledge link any more.
  EXPECT_THAT(ResultPage(signed_in_), Not(HasSubstr("acknowledge.asp")));
}

TEST_F(MonitorPagesTest, UnsignedSessionsGetTheNoRightBlockOnly) {
  AddFourProfiles();
  // Each of these sessions has just one half of a sign-in: this one has LoginOK without a User,
  // the next a User with LoginOK false. Neither half is enough.
  web::LocalSession wap_only;  // signed in by a phone, then a page gate
  wap_only.SetValue("LoginOK", true);
  web::LocalSession signed_out;  // after a WAP sign-out
  signed_out.SetValue("User", "Administrator");
  signed_out.SetValue("LoginOK", false);
  for (web::Session* session : std::vector<web::Session*>{&fresh_, &wap_only, &signed_out}) {
    Page result(*session, "/Monitor/Result.asp");
    // A refusal still returns S_OK, so a caller can tell it from a drawn page only by the body.
    EXPECT_EQ(result.Monitor()->GetData(), com::S_OK);
    Page popup(*session, "/Monitor/profile.asp");
    // Profile 11 is the one named alpha, so its name in either body would show that data was
    // written in spite of the refusal.
    EXPECT_EQ(popup.Monitor()->GetProfileData("11"), com::S_OK);
    for (const Page* page : {&result, &popup}) {
      EXPECT_THAT(page->body(), testing::StartsWith("<table width=\"100%\" border=\"0\">"));
      EXPECT_THAT(page->body(), HasSubstr("You have no right.Please login again!"));
      EXPECT_THAT(page->body(), Not(HasSubstr("alpha")));
    }
  }
}

TEST_F(MonitorPagesTest, TopAndFooterAreTheAccessComponents) {
  Page page(signed_in_, "/Monitor/AlarmLog.asp", {{"TOP3", "YES"}});
  auto monitor = page.Monitor();
  ASSERT_EQ(FailureOf(monitor->top()), "");
  EXPECT_THAT(page.body(), HasSubstr("class=\"SelMenuLink\" href=\"../Monitor/EditSummary.asp"));
  // Marks where the banner ends, so that the footer's colour is looked for only in what Footer
  // added.
  const size_t top = page.body().size();
  ASSERT_EQ(FailureOf(monitor->Footer()), "");
  EXPECT_THAT(page.body().substr(top), HasSubstr("bgcolor=\"#095D01\""));

  // Without a sign-in top writes the refusal and Footer adds nothing, so the text stands once on
  // the page. The two calls use separately made components, so Footer's silence does not rest on
  // anything top left in the object.
  Page refused(fresh_, "/Monitor/Result.asp");
  ASSERT_EQ(refused.Monitor()->top(), com::S_OK);
  EXPECT_THAT(refused.body(), HasSubstr("You have no right"));
  const size_t no_right = refused.body().size();
  ASSERT_EQ(refused.Monitor()->Footer(), com::S_OK);
  EXPECT_EQ(refused.body().size(), no_right);
}

TEST_F(MonitorPagesTest, TopFailsWithoutTheAccessClass) {
  // Both ProgIDs go, the one with a version and the one without. The Monitor component's own keys
  // stay, so it is still created and the failure comes from top and Footer themselves.
  registry::Store store = registry::Store::Default();
  for (const char* key :
       {"HKEY_CLASSES_ROOT\\Quolvanix.Access", "HKEY_CLASSES_ROOT\\Quolvanix.Access.1"})
    store.DeleteKey(key);
  Page page(signed_in_, "/Monitor/Result.asp", {{"TOP2", "YES"}});
  auto monitor = page.Monitor();
  EXPECT_TRUE(com::Failed(monitor->top()));
  EXPECT_TRUE(com::Failed(monitor->Footer()));
  // The failed calls leave no partial banner behind.
  EXPECT_EQ(page.body(), "");
}

TEST_F(MonitorPagesTest, ProfilePopup) {
  AddFourProfiles();
  // Draws the popup for one number and returns its rows as label=value, in page order and still
  // encoded. It also checks the Close button each time, so the button is required even for a
  // profile without results.
  auto popup = [&](const std::string& number) {
    Page page(signed_in_, "/Monitor/profile.asp", {{"SVRFNBR", number}});
    EXPECT_EQ(FailureOf(page.Monitor()->GetProfileData(number)), "") << number;
    std::vector<std::string> rows;
    static const std::regex kRow("<b>([^<]*)</b></font></td><td [^>]*><font [^>]*>&nbsp;([^<]*)<");
    for (auto it = std::sregex_iterator(page.body().begin(), page.body().end(), kRow);
         it != std::sregex_iterator(); ++it)
      rows.push_back((*it)[1].str() + "=" + (*it)[2].str());
    EXPECT_THAT(page.body(), HasSubstr("value='Close' onclick='javascript:window.close()'"));
    return rows;
  };
  // No result was saved for the completion time with objects, so its row stands with an empty
  // value and is not left out.
  EXPECT_THAT(popup("11"),
              ElementsAre("Profile=alpha &amp; &lt;beta&gt;", "Service=http",
                          "URL=shop.example/?a=1&amp;b=2", "Status=OK", "Response Time (msec)=120",
                          "Completion Time (HTML Only) (msec)=300",
                          "Completion Time with Objects (msec)=", "Throughput(kbps)=88"));
  // The processor has one saved figure, 97 under RESPONSE TIME, and the popup shows it twice: as
  // the response time and in a ninth row, Utilization, that profile 11 does not get.
  EXPECT_THAT(popup("14"), ElementsAre("Profile=cpu", "Service=CPU Utilization", "URL=cpu-host",
                                       "Status=CPU BUSY", "Response Time (msec)=97",
                                       "Completion Time (HTML Only) (msec)=",
                                       "Completion Time with Objects (msec)=", "Throughput(kbps)=",
                                       "Utilization (%)=97"));
  // A profile whose results went since the result page was drawn.
  EXPECT_THAT(popup("99"),
              ElementsAre("Profile=", "Service=", "URL=", "Status=", "Response Time (msec)=",
                          "Completion Time (HTML Only) (msec)=",
                          "Completion Time with Objects (msec)=", "Throughput(kbps)="));

  // Unlike AcknowledgeAlert, GetProfileData fails on text that is no number and writes nothing.
  // The text starts with the valid number 11, so this also shows that the whole text must be a
  // number.
  Page bad(signed_in_, "/Monitor/profile.asp");
  EXPECT_THAT(FailureOf(bad.Monitor()->GetProfileData("11 or 1=1")),
              HasSubstr("No profile number"));
  EXPECT_EQ(bad.body(), "");
}

}  // namespace
