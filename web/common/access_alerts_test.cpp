// The Alert section's policy matrix of Access and the routines the alert pages share,
// on a copy of the shipped database through the servers the build registered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codes.h"
#include "common/data/class_alerts.h"
#include "common/sql_text.h"
#include "data/data_test_support.h"
#include "web/common/access_test_support.h"
#include "web/common/alert_routines.h"
#include "web/common/data_object.h"

namespace qxweb {
namespace {

using Words = std::vector<std::string>;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// --- Routines without data ---

TEST(AlertRoutines, RowNamesGiveTheirWordsAndNothingElse) {
  const struct {
    const char* row;
    const char* word;
  } kCases[] = {
      {"radio1", "SLOW RESPONSE"},
      {"radio3", "NO RESPONSE"},
      {"radio9", "CPU BUSY"},
      {"radio15", "SQL ERROR"},
      {"radio6", ""},
      {"Radio1", ""},
      {"radio16", ""},
      {"radio0", ""},
      {"radio01", ""},
      {"radio+3", ""},
      {" radio3", ""},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(RowStatusWord(c.row), c.word) << c.row;
}

TEST(AlertRoutines, StatusListsByTypeNumberOrName) {
  const Words web = {"SLOW RESPONSE", "SLOW COMPLETION", "NO RESPONSE",
                     "NO COMPLETION", "LOW THROUGHPUT",  "ALL"};
  Words sql = web;
  sql.insert(sql.end() - 1, "SQL ERROR");
  const Words cpu = {"NO RESPONSE", "CPU BUSY", "ALL"};
  const Words other = {"NO RESPONSE", "SLOW RESPONSE", "ALL"};
  const struct {
    const char* type;
    Words list;
  } kCases[] = {
      {"65537", web},
      {"HTTPS(ssl)", web},
      {"65536", sql},
      {"sql query", sql},
      {"65539", {"ALERT", "ALL"}},
      {"65540", cpu},
      {"cpu utilization", cpu},
      {"  CPU Utilization  ", cpu},
      {"Memory Usage", {"NO RESPONSE", "MEMORY LOW", "ALL"}},
      {"65538", {"NO RESPONSE", "STOPPED", "PAUSED", "PENDING", "ALL"}},
      {"65542", other},
      {"100001", other},
      {"21", other},
      {"", other},
  };
  for (const auto& c : kCases) EXPECT_EQ(StatusListOfType(c.type), c.list) << c.type;
}

// --- Routines and pages on a database ---

class AlertPagesTest : public ::testing::Test {
 protected:
  AlertPagesTest() : alerts_(CreateDataObject<qx::IClassAlerts>(qx::kProgIdClassAlerts)) {}

  void Add(int32_t profile, const std::string& status, const std::string& method,
           const std::string& name) {
    ASSERT_EQ(alerts_->AddNew(profile, status, method, name), 1);
  }
  int64_t Entries(const std::string& where) { return folder_.Count("ALERTS", where); }

  Answer Matrix(const std::string& profile, bool signed_in = true) {
    return CallAccessPage(
        "/Alerts/alertConfig.asp", {{"TOP4", "YES"}, {"SVRFNBR", profile}}, {},
        [&](qx::IAccess& a) { return a.GetAlertConfig(profile); }, signed_in);
  }

  qxdata_test::InstallFolder folder_;
  com::ComPtr<qx::IClassAlerts> alerts_;
};

TEST_F(AlertPagesTest, HasAlertRuleByCellAndForAll) {
  folder_.AddProfile(4, qx::kServiceTypeCpu, "Box");
  const Words statuses = StatusListOfType("65540");
  Add(4, "CPU BUSY", "TO", "Ann");
  Add(4, "NO RESPONSE", "PROGRAM", "x");
  Add(4, "CPU BUSY", "PROGRAM", "x");
  qx::RecordsetPtr entries = alerts_->ReadAlert("4");
  EXPECT_TRUE(HasAlertRule(*alerts_, "4", statuses, entries.get(), "CPU BUSY", "TO"));
  EXPECT_FALSE(HasAlertRule(*alerts_, "4", statuses, entries.get(), "CPU BUSY", "CC"));
  EXPECT_FALSE(HasAlertRule(*alerts_, "4", statuses, entries.get(), "OK", "TO"));
  EXPECT_FALSE(HasAlertRule(*alerts_, "4", statuses, nullptr, "CPU BUSY", "TO"));
  // "ALL": a name under every status of the list.
  EXPECT_TRUE(HasAlertRule(*alerts_, "4", statuses, nullptr, "all", "PROGRAM"));
  EXPECT_FALSE(HasAlertRule(*alerts_, "4", statuses, nullptr, "ALL", "TO"));
}

TEST_F(AlertPagesTest, ReplaceRecipientsDeletesBeforeItAdds) {
  folder_.AddProfile(4, qx::kServiceTypeCpu, "Box");
  Add(4, "CPU BUSY", "TO", "A");
  Add(4, "CPU BUSY", "TO", "B");
  EXPECT_EQ(ReplaceAlertRecipients(*alerts_, 4, "CPU BUSY", "TO", "A, B", ""), 1);
  EXPECT_EQ(Entries("SVRFNBR=4"), 0);
  Add(4, "CPU BUSY", "TO", "A");
  EXPECT_EQ(ReplaceAlertRecipients(*alerts_, 4, "CPU BUSY", "TO", "A", " A , C"), 1);
  EXPECT_EQ(Entries("SVRFNBR=4 and SSRFNBR=9 and ALMETHOD='TO' and ALPARA='A'"), 1);
  EXPECT_EQ(Entries("SVRFNBR=4 and SSRFNBR=9 and ALMETHOD='TO' and ALPARA='C'"), 1);
  EXPECT_EQ(Entries("SVRFNBR=4"), 2);
  EXPECT_EQ(ReplaceAlertRecipients(*alerts_, 4, "CPU BUSY", "TO", "", "  "), 0);
  EXPECT_EQ(Entries("SVRFNBR=4"), 2);
}

TEST_F(AlertPagesTest, RemoveEntriesKeepsAllStatusNamesAndOtherProfiles) {
  folder_.AddProfile(4, qx::kServiceTypeCpu, "Box");
  folder_.AddProfile(5, qx::kServiceTypeCpu, "Other");
  const Words statuses = StatusListOfType("65540");
  Add(4, "CPU BUSY", "PROGRAM", "Y");  // stored before the kept name
  Add(4, "NO RESPONSE", "PROGRAM", "X");
  Add(4, "CPU BUSY", "PROGRAM", "X");
  Add(4, "CPU BUSY", "HTTP", "Y");  // another method
  Add(5, "CPU BUSY", "PROGRAM", "Z");
  Add(5, "CPU BUSY", "PROGRAM", "Y");
  EXPECT_EQ(RemoveAlertEntries(*alerts_, 4, "PROGRAM", statuses), 1);
  EXPECT_EQ(Entries("SVRFNBR=4 and ALMETHOD='PROGRAM' and ALPARA='X'"), 2);
  EXPECT_EQ(Entries("SVRFNBR=4 and ALMETHOD='PROGRAM' and ALPARA='Y'"), 0);
  EXPECT_EQ(Entries("SVRFNBR=4 and ALMETHOD='HTTP'"), 1);
  EXPECT_EQ(Entries("SVRFNBR=5"), 2);
  EXPECT_EQ(RemoveAlertEntries(*alerts_, 4, "SNMPTRAP", statuses), 0);
}

// --- The matrix ---

TEST_F(AlertPagesTest, NoProfileShowsTheDefaultRowsUnlit) {
  Answer page = Matrix("");
  ASSERT_EQ(page.result, com::S_OK);
  EXPECT_TRUE(Has(page.body, "onchange=\"return radiosubmit()\"></select>"));
  EXPECT_TRUE(Has(page.body, "ALter_Settings_1.gif"));
  EXPECT_TRUE(Has(page.body, "<span class=\"DefaultFont\">NO RESPONSE</span>"));
  EXPECT_TRUE(Has(page.body, "<span class=\"DefaultFont\">SLOW RESPONSE</span>"));
  EXPECT_EQ(Occurrences(page.body, "dot.gif"), 12);  // two rows, six columns
  EXPECT_FALSE(Has(page.body, "hook.gif"));
  EXPECT_TRUE(Has(page.body, "alert.asp?TOP4=YES&amp;SVREFNBR=0&amp;radionname=NO+RESPONSE"));
}

TEST_F(AlertPagesTest, BccOnlyLightsTheEmailCellOfItsRow) {
  folder_.AddProfile(3, 21, "Shop & Co");
  folder_.AddProfile(8, qx::kServiceTypeHttp, "A first");
  Add(3, "SLOW RESPONSE", "BCC", "Ann");
  Answer page = Matrix("3");
  ASSERT_EQ(page.result, com::S_OK);
  // Options by name, the chosen one selected, the name encoded for its place.
  EXPECT_TRUE(Has(page.body,
                  "<option value=\"8\">A first</option><option value=\"3\" selected>Shop &amp; "
                  "Co</option>"));
  EXPECT_EQ(Occurrences(page.body, "hook.gif"), 1);
  size_t row = page.body.find(">SLOW RESPONSE</span></td>");
  size_t lit = page.body.find("class=\"Alerttablecolorcontent\"");
  ASSERT_NE(lit, std::string::npos);
  EXPECT_LT(row, lit);
  EXPECT_TRUE(Has(page.body.substr(lit, 300),
                  "radionname=SLOW+RESPONSE&amp;name=Shop+%26+Co"
                  "&amp;UrlType=ftp&amp;page=email"));
  // The ALL buttons carry the same values as a script string in an attribute.
  EXPECT_EQ(Occurrences(page.body, "value=\"  ALL  \""), 6);
  EXPECT_TRUE(Has(page.body, "Windows Message"));
  EXPECT_TRUE(Has(page.body, "page=NTMESSAGE"));
}

TEST_F(AlertPagesTest, RowsFollowTheProfileType) {
  folder_.AddProfile(3, qx::kServiceTypeEventLog, "Log");
  folder_.AddProfile(4, qx::kServiceTypeWindowsService, "Spooler");
  folder_.AddProfile(5, qx::kServiceTypeSqlQuery, "Orders");
  const struct {
    const char* profile;
    Words rows;
  } kCases[] = {
      {"3", {"ALERT"}},
      {"4", {"NO RESPONSE", "STOPPED", "PAUSED", "PENDING"}},
      {"5",
       {"SLOW RESPONSE", "SLOW COMPLETION", "NO RESPONSE", "NO COMPLETION", "LOW THROUGHPUT",
        "SQL ERROR"}},
      {"99", {"NO RESPONSE", "SLOW RESPONSE"}},  // no such profile
  };
  for (const auto& c : kCases) {
    Answer page = Matrix(c.profile);
    ASSERT_EQ(page.result, com::S_OK) << c.profile;
    EXPECT_EQ(Occurrences(page.body, "tablecolortitle\" align=\"center\" height=\"40\""),
              static_cast<int>(c.rows.size()))
        << c.profile;
    size_t at = 0;
    for (const std::string& word : c.rows) {
      at = page.body.find("<span class=\"DefaultFont\">" + word + "</span></td>", at);
      EXPECT_NE(at, std::string::npos) << c.profile << " " << word;
    }
    EXPECT_EQ(Occurrences(page.body, "dot.gif"), static_cast<int>(c.rows.size()) * 6);
  }
}

TEST_F(AlertPagesTest, RefusesWithoutSignInOrAWholeNumber) {
  folder_.AddProfile(3, 21, "Shop");
  Answer gate = Matrix("3", false);
  EXPECT_EQ(gate.result, com::S_OK);
  EXPECT_FALSE(Has(gate.body, "powersearch"));
  for (const char* bad : {"3 or 1=1", "x", "99999999999"}) {
    Answer page = Matrix(bad);
    EXPECT_TRUE(com::Failed(page.result)) << bad;
    EXPECT_FALSE(Has(page.body, "<option")) << bad;
  }
}

TEST_F(AlertPagesTest, TabBarAndRowNamesThroughTheComponent) {
  Answer bar = CallAccessPage(
      "/Alerts/alert.asp", {}, {}, [](qx::IAccess& a) { return a.Mainalert(); }, false);
  EXPECT_TRUE(Has(bar.body, "ALter_Settings_1.gif"));
  EXPECT_TRUE(Has(bar.body, "ALter_Settings_title.gif"));
  EXPECT_TRUE(Has(bar.body, "Enail_Recipients.gif"));
  std::string word;
  CallAccessPage("/Alerts/alert.asp", {}, {},
                 [&](qx::IAccess& a) { return a.Radio2Status("radio12", &word); });
  EXPECT_EQ(word, "STOPPED");
}

// --- Recipients ---

class RecipientPagesTest : public AlertPagesTest {
 protected:
  Answer Save(const std::string& key, web::Request::Pairs form) {
    form.emplace_back("REFNBR", key);
    return CallAccessPage("/Alerts/editEmailUsr.asp", {{"save", "yes"}}, std::move(form),
                          [&](qx::IAccess& a) { return a.SaveEmaiUserInfo(key); });
  }
  Answer Form(const std::string& key, web::Request::Pairs query = {}) {
    query.emplace_back("REFNBR", key);
    return CallAccessPage("/Alerts/editEmailUsr.asp", std::move(query), {},
                          [&](qx::IAccess& a) { return a.EditEmailUserInfo(key); });
  }
  int64_t LogEntries(const std::string& event) {
    return folder_.Count("SYSLOG", "SLEVENT=" + qx::QuoteSQL(event));
  }
};

TEST_F(RecipientPagesTest, ListShowsNullAndFalseAndEncodedLinks) {
  folder_.Execute(
      "insert into ALERTRCPT (ARRFNBR,ARNAME,AREMAIL,ARICQ,ARMOBILE,ARENABLE) values "
      "(7,'Jo & <Al>','jo@x.test',NULL,'',0)");
  Answer list = CallAccessPage("/Alerts/emailUser.asp", {}, {},
                               [](qx::IAccess& a) { return a.GetEmailUserInfo(); });
  ASSERT_EQ(list.result, com::S_OK);
  EXPECT_TRUE(Has(list.body, "Enail_Recipients_1.gif"));
  EXPECT_TRUE(Has(list.body, "&nbsp;Jo &amp; &lt;Al&gt;</span>"));
  EXPECT_EQ(Occurrences(list.body, "&nbsp;NULL</span>"), 2);
  EXPECT_TRUE(Has(list.body, "<span class=\"DefaultFont\">FALSE</span>"));
  EXPECT_TRUE(Has(list.body, "href=\"editEmailUsr.asp?TOP4=YES&amp;REFNBR=7\""));
  EXPECT_TRUE(
      Has(list.body, "href=\"delEmailUsr.asp?REFNBR=7&amp;Name=Jo+%26+%3CAl%3E&amp;_csrf="));
  Answer gate = CallAccessPage(
      "/Alerts/emailUser.asp", {}, {}, [](qx::IAccess& a) { return a.GetEmailUserInfo(); }, false);
  EXPECT_FALSE(Has(gate.body, "Jo &amp;"));
}

TEST_F(RecipientPagesTest, FormInEditAndNewMode) {
  folder_.Execute(
      "insert into ALERTRCPT (ARRFNBR,ARNAME,AREMAIL,ARICQ,ARMOBILE,ARENABLE) values "
      "(7,'Jo','jo@x.test',NULL,'555',0)");
  Answer edit = Form("7");
  ASSERT_EQ(edit.result, com::S_OK);
  EXPECT_TRUE(
      Has(edit.body, "name=\"ARNAME\" class=\"NormalFont\" value=\"Jo\" onfocus=\"blur()\""));
  EXPECT_TRUE(Has(edit.body, "name=\"ARICQ\" class=\"NormalFont\" value=\"\">"));
  EXPECT_TRUE(Has(edit.body, "<option value=\"0\" selected>FALSE"));
  EXPECT_TRUE(Has(edit.body, "name=\"REFNBR\" value=\"7\""));
  EXPECT_TRUE(Has(edit.body, "window.location=&#39;..\\x2FAlerts\\x2FemailUser.asp"));

  Answer missing = Form("99");
  EXPECT_FALSE(Has(missing.body, "name=\"ARNAME\""));
  EXPECT_TRUE(Has(missing.body, "value=\"Cancel\""));
  EXPECT_TRUE(com::Failed(Form("7 or 1=1").result));

  Answer fresh = Form("", {{"SVREFNBR", "3"},
                           {"name", "A'b \"c\""},
                           {"Page", "ICQ"},
                           {"radionname", "ALL"},
                           {"UrlType", "ftp"}});
  ASSERT_EQ(fresh.result, com::S_OK);
  EXPECT_TRUE(Has(fresh.body, "<option value=\"1\">TRUE</option><option value=\"0\">FALSE"));
  EXPECT_TRUE(Has(fresh.body, "name=\"name\" value=\"A&#39;b &quot;c&quot;\""));
  EXPECT_TRUE(Has(fresh.body,
                  "..\\x2FAlerts\\x2Falert."
                  "asp\\x3FTOP4\\x3DYES\\x26SVREFNBR\\x3D3\\x26name\\x3DA\\x2527b\\x2B\\x2522c\\x25"
                  "22\\x26page\\x3DICQ"));
  EXPECT_TRUE(com::Failed(Form("", {{"SVREFNBR", "3;x"}, {"Page", "email"}}).result));
}

TEST_F(RecipientPagesTest, SaveReturnsToTheOpenerAndRefusesUnsafeNames) {
  Answer added = Save("", {{"ARNAME", "Jo"},
                           {"AREMAIL", "jo@x.test"},
                           {"ARICQ", ""},
                           {"ARMOBILE", ""},
                           {"ARENBALE", "1"},
                           {"SVREFNBR", "3"},
                           {"name", "Shop & Co"},
                           {"Page", "icq"},
                           {"radionname", "NO RESPONSE"},
                           {"UrlType", "ftp"}});
  ASSERT_EQ(added.result, com::S_OK);
  EXPECT_EQ(added.location,
            "/Alerts/alert.asp?TOP4=YES&SVREFNBR=3&name=Shop+%26+Co&page=icq"
            "&radionname=NO+RESPONSE&UrlType=ftp");
  EXPECT_EQ(Entries("1=1"), 0);
  EXPECT_EQ(folder_.Count("ALERTRCPT", "ARNAME='Jo' and ARENABLE=1 and AREMAIL='jo@x.test'"), 1);
  EXPECT_EQ(LogEntries("Add New AlertRecipient :Jo"), 1);

  const std::string key = folder_.Scalar("select ARRFNBR from ALERTRCPT").ToText();
  Answer changed = Save(key, {{"ARNAME", "Jo"}, {"AREMAIL", "j@x.test"}, {"ARENBALE", "0"}});
  EXPECT_EQ(changed.location, "/Alerts/emailUser.asp?TOP4=YES");
  EXPECT_EQ(folder_.Count("ALERTRCPT", "ARENABLE=0 and AREMAIL='j@x.test'"), 1);
  EXPECT_EQ(LogEntries("Modify AlertRecipient :Jo"), 1);

  const struct {
    const char* field;
    const char* value;
    const char* text;
  } kRefused[] = {
      {"ARNAME", "Smith, Jo", "Save failed: a recipient name cannot hold a comma."},
      {"ARNAME", "Jo\r\nBcc: x", "Save failed: a recipient field cannot hold a line break."},
      {"AREMAIL", "a@x.test\nBcc: b@x.test",
       "Save failed: a recipient field cannot hold a line break."},
  };
  for (const auto& c : kRefused) {
    web::Request::Pairs form = {{"ARNAME", "Ok"}, {"AREMAIL", ""}, {"ARENBALE", "1"}};
    for (auto& [field, value] : form)
      if (field == c.field) value = c.value;
    Answer refused = Save("", form);
    EXPECT_EQ(refused.body, c.text) << c.value;
    EXPECT_EQ(refused.location, "");
  }
  EXPECT_EQ(folder_.Count("ALERTRCPT"), 1);
  EXPECT_TRUE(com::Failed(Save("x", {{"ARNAME", "Q"}, {"ARENBALE", "1"}}).result));
  EXPECT_EQ(folder_.Count("ALERTRCPT"), 1);
}

TEST_F(RecipientPagesTest, DeleteRemovesTheAssignmentsToo) {
  folder_.AddProfile(3, 21, "Shop");
  folder_.Execute(
      "insert into ALERTRCPT (ARRFNBR,ARNAME,AREMAIL,ARENABLE) values (7,'Jo','jo@x.test',1)");
  Add(3, "NO RESPONSE", "TO", "Jo");
  Add(3, "SLOW RESPONSE", "ICQ", "Jo");
  Add(3, "SLOW RESPONSE", "TO", "Ann");
  Answer gone = CallAccessPage("/Alerts/delEmailUsr.asp", {}, {},
                               [](qx::IAccess& a) { return a.DelEmailUserInfo("7", "Jo"); });
  EXPECT_EQ(gone.location, "/Alerts/emailUser.asp?TOP4=YES");
  EXPECT_EQ(folder_.Count("ALERTRCPT"), 0);
  EXPECT_EQ(Entries("ALPARA='Jo'"), 0);
  EXPECT_EQ(Entries("ALPARA='Ann'"), 1);
  EXPECT_EQ(LogEntries("Delete Alert Recipient :Jo"), 1);
  EXPECT_TRUE(com::Failed(CallAccessPage("/Alerts/delEmailUsr.asp", {}, {}, [](qx::IAccess& a) {
                            return a.DelEmailUserInfo("", "x");
                          }).result));
}

// --- E-mail and ICQ assignments ---

class AssignmentPagesTest : public RecipientPagesTest {
 protected:
  void SetUp() override {
    folder_.Execute(
        "insert into ALERTRCPT (ARRFNBR,ARNAME,AREMAIL,ARICQ,ARENABLE) values "
        "(1,'Ann','ann@x.test','',1), (2,'Bo','bo@x.test','123',1), (3,'Cy','','456',1)");
  }
  Answer Lists(bool icq, const std::string& profile, const std::string& status,
               const std::string& type) {
    return CallAccessPage("/Alerts/alert.asp", {}, {}, [&](qx::IAccess& a) {
      return icq ? a.GetICQAlert(profile, "", status, type)
                 : a.GetEmailalert(profile, "", status, type);
    });
  }
  Answer SaveEmail(const std::string& profile, const std::string& status, const std::string& type,
                   const std::string& to, const std::string& cc, const std::string& old_to,
                   const std::string& old_cc) {
    return CallAccessPage(
        "/Alerts/alert.asp", {{"save", "yes"}}, {{"page", "email"}}, [&](qx::IAccess& a) {
          return a.SaveEmailalert(profile, "P & Q", status, to, cc, "", type, old_to, old_cc, "");
        });
  }
  Answer SaveIcq(const std::string& profile, const std::string& status, const std::string& type,
                 const std::string& icq, const std::string& old_icq) {
    return CallAccessPage(
        "/Alerts/alert.asp", {{"save", "yes"}}, {{"page", "ICQ"}},
        [&](qx::IAccess& a) { return a.SaveICQalert(profile, "P", status, icq, type, old_icq); });
  }
  // The option texts of one select of a page.
  static std::string Options(const std::string& body, const std::string& select) {
    size_t start = body.find("name=\"" + select + "\"");
    if (start == std::string::npos) return "(no list)";
    size_t end = body.find("</select>", start);
    std::string names;
    for (size_t at = body.find("<option value=\"", start); at < end;
         at = body.find("<option value=\"", at + 1)) {
      size_t open = body.find('>', at) + 1;
      std::string text = body.substr(open, body.find('<', open) - open);
      if (text != std::string(53, '-')) names += (names.empty() ? "" : ",") + text;
    }
    return names;
  }
};

TEST_F(AssignmentPagesTest, ListsOfOneStatusAndOfAll) {
  folder_.AddProfile(4, qx::kServiceTypeWindowsService, "Spooler");
  Add(4, "STOPPED", "CC", "Ann");
  Add(4, "NO RESPONSE", "TO", "Bo");  // not every status of the list
  Add(4, "STOPPED", "ICQ", "Cy");
  // No status: the type's first one, STOPPED.
  Answer stopped = Lists(false, "4", "", "Windows Service");
  ASSERT_EQ(stopped.result, com::S_OK);
  EXPECT_EQ(Options(stopped.body, "EmailList"), "Bo");
  EXPECT_EQ(Options(stopped.body, "CCList"), "Ann");
  EXPECT_EQ(Options(stopped.body, "TOList"), "");
  EXPECT_TRUE(Has(stopped.body, "name=\"OldCC\" value=\"Ann\""));
  EXPECT_EQ(Occurrences(stopped.body, std::string(53, '-')), 4);

  Answer all = Lists(false, "4", "ALL", "65538");
  EXPECT_EQ(Options(all.body, "EmailList"), "Ann,Bo");
  EXPECT_EQ(Options(all.body, "TOList"), "");

  Answer icq = Lists(true, "4", "STOPPED", "65538");
  EXPECT_EQ(Options(icq.body, "EmailList"), "Bo");  // Ann has no number
  EXPECT_EQ(Options(icq.body, "TOList"), "Cy");
  EXPECT_TRUE(Has(icq.body, "name=\"OldICQ\" value=\"Cy\""));
  EXPECT_EQ(Options(icq.body, "CCList"), "(no list)");

  EXPECT_TRUE(com::Failed(Lists(false, "4 or 1=1", "", "65538").result));
}

TEST_F(AssignmentPagesTest, EmailSavesOfOneStatusAndOfAll) {
  folder_.AddProfile(4, qx::kServiceTypeSqlQuery, "Orders");
  folder_.AddProfile(5, qx::kServiceTypeSqlQuery, "Other");
  Add(4, "NO RESPONSE", "TO", "Ann");
  Add(5, "NO RESPONSE", "TO", "Ann");
  Answer one = SaveEmail("4", "NO RESPONSE", "SQL Query", "Bo, Ann", "Cy", "Ann", "");
  EXPECT_EQ(one.location,
            "/Alerts/alert.asp?TOP4=YES&SVREFNBR=4&name=P+%26+Q&page=email"
            "&radionname=NO+RESPONSE&UrlType=SQL+Query");
  EXPECT_EQ(Entries("SVRFNBR=4 and SSRFNBR=3 and ALMETHOD='TO'"), 2);
  EXPECT_EQ(Entries("SVRFNBR=4 and SSRFNBR=3 and ALMETHOD='CC' and ALPARA='Cy'"), 1);
  EXPECT_EQ(LogEntries("Modify Email Alert :Bo, AnnCy"), 1);
  // Every name moved out: the old ones go, none come.
  SaveEmail("4", "NO RESPONSE", "SQL Query", "", "", "Bo,Ann", "Cy");
  EXPECT_EQ(Entries("SVRFNBR=4"), 0);

  Add(4, "INACTIVE", "BCC", "Old");  // outside the list: removed by an ALL save too
  Answer all = SaveEmail("4", "ALL", "SQL Query", "Ann", "", "", "");
  EXPECT_TRUE(Has(all.location, "&radionname=ALL&"));
  EXPECT_EQ(Entries("SVRFNBR=4 and ALMETHOD='TO' and ALPARA='Ann'"), 6);
  EXPECT_EQ(Entries("SVRFNBR=4 and SSRFNBR in (1,2,3,4,5,15)"), 6);
  EXPECT_EQ(Entries("SVRFNBR=4"), 6);
  EXPECT_EQ(Entries("SVRFNBR=5"), 1);
}

TEST_F(AssignmentPagesTest, IcqSavesAndTheirFailures) {
  folder_.AddProfile(4, qx::kServiceTypeCpu, "Box");
  folder_.AddProfile(5, qx::kServiceTypeCpu, "Other");
  Add(5, "CPU BUSY", "ICQ", "Cy");
  Answer one = SaveIcq("4", "CPU BUSY", "65540", "Cy", "");
  EXPECT_EQ(one.location,
            "/Alerts/alert.asp?TOP4=YES&SVREFNBR=4&name=P&page=ICQ&radionname=CPU+BUSY"
            "&UrlType=65540");
  EXPECT_EQ(LogEntries("Modify ICQ Alert :Cy"), 1);
  Answer all = SaveIcq("4", "ALL", "65540", "Bo", "");
  EXPECT_NE(all.location, "");
  EXPECT_EQ(Entries("SVRFNBR=4 and ALMETHOD='ICQ' and ALPARA='Bo'"), 2);
  EXPECT_EQ(Entries("SVRFNBR=4 and ALPARA='Cy'"), 0);
  EXPECT_EQ(Entries("SVRFNBR=5"), 1);
  // Nothing to change: "Save failed", logged all the same; for ALL after the removal.
  Answer nothing = SaveIcq("4", "CPU BUSY", "65540", "", "");
  EXPECT_EQ(nothing.body, "Save failed");
  EXPECT_EQ(LogEntries("Modify ICQ Alert :"), 1);
  Answer none = SaveIcq("4", "ALL", "65540", " ", "");
  EXPECT_EQ(none.body, "Save failed");
  EXPECT_EQ(Entries("SVRFNBR=4"), 0);
  EXPECT_TRUE(com::Failed(SaveIcq("x", "ALL", "65540", "Bo", "").result));
  EXPECT_EQ(Entries("SVRFNBR=4"), 0);
}

}  // namespace
}  // namespace qxweb
