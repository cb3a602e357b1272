// The Alert section's policy matrix of Access and the routines the alert pages share,
// on a copy of the shipped database through the servers the build registered; last, the
// system-log entries of the savers of these pages and of the service types.
#include <gtest/gtest.h>

#include <functional>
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

// The search resumes one character after each hit, so overlapping hits count too: a run of 54
// dashes holds the 53-dash text twice. The counts of filler rows below therefore also check their
// length.
int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// --- Routines without data ---

TEST(AlertRoutines, RowNamesGiveTheirWordsAndNothingElse) {
  // The match is exact. Number 6 lies inside the range but has no word, and "radio01", "radio+3"
  // and " radio3" would pass if the tail were merely parsed as a number.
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

// A type may come as its number or as its name, and names match without regard to case or outer
// blanks. Numbers without a list of their own, such as 21 and 100001, and empty text share the
// two-status default.
TEST(AlertRoutines, StatusListsByTypeNumberOrName) {
  const Words web = {"SLOW RESPONSE", "SLOW COMPLETION", "NO RESPONSE",
                     "NO COMPLETION", "LOW THROUGHPUT",  "ALL"};
  Words sql = web;
  // Inserted before the end because ALL has to stay last: the matrix leaves out the last word when
  // it builds its rows.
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

  // The count of 1 confirms the row was stored. A failed ASSERT leaves this helper alone and not
  // the calling test, which would go on with the row absent.
  void Add(int32_t profile, const std::string& status, const std::string& method,
           const std::string& name) {
    ASSERT_EQ(alerts_->AddNew(profile, status, method, name), 1);
  }
  // The condition goes into the SQL as it stands, so a text value needs its own quotes in it.
  int64_t Entries(const std::string& where) { return folder_.Count("ALERTS", where); }

  // The profile travels twice, as the page's query value and as the method's argument, the way a
  // request for this page carries it.
  Answer Matrix(const std::string& profile, bool signed_in = true) {
    return CallAccessPage(
        "/Alerts/alertConfig.asp", {{"TOP4", "YES"}, {"SVRFNBR", profile}}, {},
        [&](qx::IAccess& a) { return a.GetAlertConfig(profile); }, signed_in);
  }

  // Must stay declared before alerts_: members are built in this order and destroyed in reverse,
  // so the database copy is in place before the data server is created and outlives it.
  qxdata_test::InstallFolder folder_;
  com::ComPtr<qx::IClassAlerts> alerts_;
};

TEST_F(AlertPagesTest, HasAlertRuleByCellAndForAll) {
  folder_.AddProfile(4, qx::kServiceTypeCpu, "Box");
  // For this type the list is NO RESPONSE, CPU BUSY, ALL. PROGRAM with "x" is stored under both
  // statuses below and TO with "Ann" under one, which is the difference the ALL checks turn on.
  const Words statuses = StatusListOfType("65540");
  Add(4, "CPU BUSY", "TO", "Ann");
  Add(4, "NO RESPONSE", "PROGRAM", "x");
  Add(4, "CPU BUSY", "PROGRAM", "x");
  qx::RecordsetPtr entries = alerts_->ReadAlert("4");
  EXPECT_TRUE(HasAlertRule(*alerts_, "4", statuses, entries.get(), "CPU BUSY", "TO"));
  EXPECT_FALSE(HasAlertRule(*alerts_, "4", statuses, entries.get(), "CPU BUSY", "CC"));
  // A status outside the list has no entry to find and gives false, not an error.
  EXPECT_FALSE(HasAlertRule(*alerts_, "4", statuses, entries.get(), "OK", "TO"));
  // Without entries a single status is never lit. This is what lets the matrix pass a null
  // recordset for an unknown profile.
  EXPECT_FALSE(HasAlertRule(*alerts_, "4", statuses, nullptr, "CPU BUSY", "TO"));
  // "ALL": a name under every status of the list.
  EXPECT_TRUE(HasAlertRule(*alerts_, "4", statuses, nullptr, "all", "PROGRAM"));
  // Ann stands under CPU BUSY but not under NO RESPONSE, so no TO name covers the whole list. The
  // ALL checks get a null recordset, so their answer comes from the data object.
  EXPECT_FALSE(HasAlertRule(*alerts_, "4", statuses, nullptr, "ALL", "TO"));
}

TEST_F(AlertPagesTest, ReplaceRecipientsDeletesBeforeItAdds) {
  folder_.AddProfile(4, qx::kServiceTypeCpu, "Box");
  Add(4, "CPU BUSY", "TO", "A");
  Add(4, "CPU BUSY", "TO", "B");
  // The old names are split at the comma and trimmed. With no new name the call still returns 1,
  // because two rows were removed.
  EXPECT_EQ(ReplaceAlertRecipients(*alerts_, 4, "CPU BUSY", "TO", "A, B", ""), 1);
  EXPECT_EQ(Entries("SVRFNBR=4"), 0);
  Add(4, "CPU BUSY", "TO", "A");
  // A is both old and new. Deleting first removes the stored A and then adds A and C; the other
  // way round the fresh A would go too, and the profile would be left with C alone.
  EXPECT_EQ(ReplaceAlertRecipients(*alerts_, 4, "CPU BUSY", "TO", "A", " A , C"), 1);
  EXPECT_EQ(Entries("SVRFNBR=4 and SSRFNBR=9 and ALMETHOD='TO' and ALPARA='A'"), 1);
  EXPECT_EQ(Entries("SVRFNBR=4 and SSRFNBR=9 and ALMETHOD='TO' and ALPARA='C'"), 1);
  EXPECT_EQ(Entries("SVRFNBR=4"), 2);
  // No old name and a blank new list leave nothing to do: the result is 0 and both rows stay. The
  // savers report such a result as "Save failed".
  EXPECT_EQ(ReplaceAlertRecipients(*alerts_, 4, "CPU BUSY", "TO", "", "  "), 0);
  EXPECT_EQ(Entries("SVRFNBR=4"), 2);
}

// A name survives when it stands under every status of the list for that method. X is under NO
// RESPONSE and CPU BUSY and keeps both rows, while Y is under CPU BUSY alone and goes.
TEST_F(AlertPagesTest, RemoveEntriesKeepsAllStatusNamesAndOtherProfiles) {
  folder_.AddProfile(4, qx::kServiceTypeCpu, "Box");
  folder_.AddProfile(5, qx::kServiceTypeCpu, "Other");
  const Words statuses = StatusListOfType("65540");
  Add(4, "CPU BUSY", "PROGRAM", "Y");  // stored before the kept name
  Add(4, "NO RESPONSE", "PROGRAM", "X");
  Add(4, "CPU BUSY", "PROGRAM", "X");
  Add(4, "CPU BUSY", "HTTP", "Y");  // another method
  Add(5, "CPU BUSY", "PROGRAM", "Z");
  // The same name under another profile, like the HTTP row above, shows that the deletion is bound
  // to profile and method and not to the name alone.
  Add(5, "CPU BUSY", "PROGRAM", "Y");
  EXPECT_EQ(RemoveAlertEntries(*alerts_, 4, "PROGRAM", statuses), 1);
  EXPECT_EQ(Entries("SVRFNBR=4 and ALMETHOD='PROGRAM' and ALPARA='X'"), 2);
  EXPECT_EQ(Entries("SVRFNBR=4 and ALMETHOD='PROGRAM' and ALPARA='Y'"), 0);
  EXPECT_EQ(Entries("SVRFNBR=4 and ALMETHOD='HTTP'"), 1);
  EXPECT_EQ(Entries("SVRFNBR=5"), 2);
  // A method without entries returns 0, which tells "nothing removed" apart from the 1 above.
  EXPECT_EQ(RemoveAlertEntries(*alerts_, 4, "SNMPTRAP", statuses), 0);
}

// --- The matrix ---

TEST_F(AlertPagesTest, NoProfileShowsTheDefaultRowsUnlit) {
  Answer page = Matrix("");
  ASSERT_EQ(page.result, com::S_OK);
  // The closing tag right after the opening one proves that the chooser has no option at all.
  EXPECT_TRUE(Has(page.body, "onchange=\"return radiosubmit()\"></select>"));
  EXPECT_TRUE(Has(page.body, "ALter_Settings_1.gif"));
  EXPECT_TRUE(Has(page.body, "<span class=\"DefaultFont\">NO RESPONSE</span>"));
  EXPECT_TRUE(Has(page.body, "<span class=\"DefaultFont\">SLOW RESPONSE</span>"));
  EXPECT_EQ(Occurrences(page.body, "dot.gif"), 12);  // two rows, six columns
  EXPECT_FALSE(Has(page.body, "hook.gif"));
  // The number falls back to 0 when there is no profile to choose. The ampersands appear as
  // entities because the link sits in an attribute.
  EXPECT_TRUE(Has(page.body, "alert.asp?TOP4=YES&amp;SVREFNBR=0&amp;radionname=NO+RESPONSE"));
}

TEST_F(AlertPagesTest, BccOnlyLightsTheEmailCellOfItsRow) {
  folder_.AddProfile(3, 21, "Shop & Co");
  folder_.AddProfile(8, qx::kServiceTypeHttp, "A first");
  // BCC is the last of the three methods of the Email column, so this cell lights only if the
  // search goes on past TO and CC.
  Add(3, "SLOW RESPONSE", "BCC", "Ann");
  Answer page = Matrix("3");
  ASSERT_EQ(page.result, com::S_OK);
  // Options by name, the chosen one selected, the name encoded for its place.
  EXPECT_TRUE(Has(page.body,
                  "<option value=\"8\">A first</option><option value=\"3\" selected>Shop &amp; "
                  "Co</option>"));
  // One hook on the whole page: the entry lights neither the NO RESPONSE row nor another column.
  EXPECT_EQ(Occurrences(page.body, "hook.gif"), 1);
  size_t row = page.body.find(">SLOW RESPONSE</span></td>");
  size_t lit = page.body.find("class=\"Alerttablecolorcontent\"");
  ASSERT_NE(lit, std::string::npos);
  // The lit cell must follow the heading of its row. A heading that is not found gives npos, the
  // largest value, so this check fails then as well.
  EXPECT_LT(row, lit);
  // The search starts at the lit cell, and each column's link ends in its own page word, so
  // page=email ties the link to this cell. The ampersand of the name is encoded for the URL, the
  // separators for the attribute.
  EXPECT_TRUE(Has(page.body.substr(lit, 300),
                  "radionname=SLOW+RESPONSE&amp;name=Shop+%26+Co"
                  "&amp;UrlType=ftp&amp;page=email"));
  // The ALL buttons carry the same values as a script string in an attribute.
  EXPECT_EQ(Occurrences(page.body, "value=\"  ALL  \""), 6);
  EXPECT_TRUE(Has(page.body, "Windows Message"));
  EXPECT_TRUE(Has(page.body, "page=NTMESSAGE"));
}

// No alert is stored here, so each cell must show a dot: the SQL profile gives 6 rows by 6
// columns, 36 dots.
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
    // This combination of attributes marks the status rows alone: heading cells carry no height,
    // and the cell that opens the button row is aligned with valign instead.
    EXPECT_EQ(Occurrences(page.body, "tablecolortitle\" align=\"center\" height=\"40\""),
              static_cast<int>(c.rows.size()))
        << c.profile;
    size_t at = 0;
    for (const std::string& word : c.rows) {
      // Each search starts where the last word was found, so the words must also come in the order
      // of the list. After a miss the position is npos and the remaining words fail too.
      at = page.body.find("<span class=\"DefaultFont\">" + word + "</span></td>", at);
      EXPECT_NE(at, std::string::npos) << c.profile << " " << word;
    }
    EXPECT_EQ(Occurrences(page.body, "dot.gif"), static_cast<int>(c.rows.size()) * 6);
  }
}

TEST_F(AlertPagesTest, RefusesWithoutSignInOrAWholeNumber) {
  folder_.AddProfile(3, 21, "Shop");
  Answer gate = Matrix("3", false);
  // A visitor who is not signed in gets a message page with a successful result; a bad number,
  // further down, gives a failed one.
  EXPECT_EQ(gate.result, com::S_OK);
  EXPECT_FALSE(Has(gate.body, "powersearch"));
  // The last value is made of digits but lies beyond 32 bits. All three must fail before a part of
  // the page is written, hence the check for options.
  for (const char* bad : {"3 or 1=1", "x", "99999999999"}) {
    Answer page = Matrix(bad);
    EXPECT_TRUE(com::Failed(page.result)) << bad;
    EXPECT_FALSE(Has(page.body, "<option")) << bad;
  }
}

TEST_F(AlertPagesTest, TabBarAndRowNamesThroughTheComponent) {
  Answer bar = CallAccessPage(
      "/Alerts/alert.asp", {}, {}, [](qx::IAccess& a) { return a.Mainalert(); }, false);
  // The tab in use carries "_1" in its image name and the others do not: here it is the settings
  // tab, on the recipients page the other one.
  EXPECT_TRUE(Has(bar.body, "ALter_Settings_1.gif"));
  EXPECT_TRUE(Has(bar.body, "ALter_Settings_title.gif"));
  EXPECT_TRUE(Has(bar.body, "Enail_Recipients.gif"));
  std::string word;
  CallAccessPage("/Alerts/alert.asp", {}, {},
                 [&](qx::IAccess& a) { return a.Radio2Status("radio12", &word); });
  // The word comes back through the pointer, so it is checked in the test's own variable and not
  // in the page's answer.
  EXPECT_EQ(word, "STOPPED");
}

// --- Recipients ---

class RecipientPagesTest : public AlertPagesTest {
 protected:
  // The key goes into the posted form and into the argument alike; an empty key asks for a new
  // recipient, a number for a change. The form is taken by value so that the key can be appended.
  Answer Save(const std::string& key, web::Request::Pairs form) {
    form.emplace_back("REFNBR", key);
    return CallAccessPage("/Alerts/editEmailUsr.asp", {{"save", "yes"}}, std::move(form),
                          [&](qx::IAccess& a) { return a.SaveEmaiUserInfo(key); });
  }
  // An empty key opens the form in new mode. The extra query pairs then describe the alert page
  // the visitor came from.
  Answer Form(const std::string& key, web::Request::Pairs query = {}) {
    query.emplace_back("REFNBR", key);
    return CallAccessPage("/Alerts/editEmailUsr.asp", std::move(query), {},
                          [&](qx::IAccess& a) { return a.EditEmailUserInfo(key); });
  }
  // Compares the whole entry text, so a missing or doubled part of the message gives 0. Quoting
  // keeps names with an apostrophe usable.
  int64_t LogEntries(const std::string& event) {
    return folder_.Count("SYSLOG", "SLEVENT=" + qx::QuoteSQL(event));
  }
};

TEST_F(RecipientPagesTest, ListShowsNullAndFalseAndEncodedLinks) {
  // One recipient with both kinds of missing value: ARICQ is a database null and ARMOBILE an empty
  // text. The list shows both as NULL, hence the count of 2 below.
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
  // The name is encoded twice, first for the URL and then for the attribute: "Jo & <Al>" becomes
  // Jo+%26+%3CAl%3E. The delete link also carries the _csrf value.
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
  // In edit mode the name field gives up focus at once. The alert entries refer to a recipient by
  // name, so a changed name would part them from this row.
  EXPECT_TRUE(
      Has(edit.body, "name=\"ARNAME\" class=\"NormalFont\" value=\"Jo\" onfocus=\"blur()\""));
  // The form shows a null as an empty field and not as the word NULL of the list; otherwise a save
  // could store that word.
  EXPECT_TRUE(Has(edit.body, "name=\"ARICQ\" class=\"NormalFont\" value=\"\">"));
  EXPECT_TRUE(Has(edit.body, "<option value=\"0\" selected>FALSE"));
  EXPECT_TRUE(Has(edit.body, "name=\"REFNBR\" value=\"7\""));
  EXPECT_TRUE(Has(edit.body, "window.location=&#39;..\\x2FAlerts\\x2FemailUser.asp"));

  // A key that is a number but matches no row still gives a page with a way back. A key that is
  // not a number, below, fails the call.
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
  // Neither option is marked as selected for a new recipient, so the browser takes the first one,
  // TRUE.
  EXPECT_TRUE(Has(fresh.body, "<option value=\"1\">TRUE</option><option value=\"0\">FALSE"));
  EXPECT_TRUE(Has(fresh.body, "name=\"name\" value=\"A&#39;b &quot;c&quot;\""));
  // Three encodings follow one another here. The apostrophe becomes %27 for the URL value and then
  // \x2527 for the script string; the blank becomes + and then \x2B; the double quote becomes %22
  // and then \x2522.
  EXPECT_TRUE(Has(fresh.body,
                  "..\\x2FAlerts\\x2Falert."
                  "asp\\x3FTOP4\\x3DYES\\x26SVREFNBR\\x3D3\\x26name\\x3DA\\x2527b\\x2B\\x2522c\\x25"
                  "22\\x26page\\x3DICQ"));
  // The number of the alert page is checked in new mode too, because it goes into the way back.
  EXPECT_TRUE(com::Failed(Form("", {{"SVREFNBR", "3;x"}, {"Page", "email"}}).result));
}

TEST_F(RecipientPagesTest, SaveReturnsToTheOpenerAndRefusesUnsafeNames) {
  // ARENBALE is how the form spells the field that ends up in the column ARENABLE; the save reads
  // this spelling.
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
  // A save opened from an alert page goes back to that page with its profile, status and type;
  // each value is encoded anew.
  EXPECT_EQ(added.location,
            "/Alerts/alert.asp?TOP4=YES&SVREFNBR=3&name=Shop+%26+Co&page=icq"
            "&radionname=NO+RESPONSE&UrlType=ftp");
  // The new recipient is not assigned to the alert page it was opened from; no alert entry appears
  // until that page is saved.
  EXPECT_EQ(Entries("1=1"), 0);
  EXPECT_EQ(folder_.Count("ALERTRCPT", "ARNAME='Jo' and ARENABLE=1 and AREMAIL='jo@x.test'"), 1);
  EXPECT_EQ(LogEntries("Add New AlertRecipient :Jo"), 1);

  // No condition is needed: the save above made the one recipient in the table.
  const std::string key = folder_.Scalar("select ARRFNBR from ALERTRCPT").ToText();
  Answer changed = Save(key, {{"ARNAME", "Jo"}, {"AREMAIL", "j@x.test"}, {"ARENBALE", "0"}});
  // Without the fields of an alert page the save returns to the list of recipients.
  EXPECT_EQ(changed.location, "/Alerts/emailUser.asp?TOP4=YES");
  EXPECT_EQ(folder_.Count("ALERTRCPT", "ARENABLE=0 and AREMAIL='j@x.test'"), 1);
  EXPECT_EQ(LogEntries("Modify AlertRecipient :Jo"), 1);

  // A comma separates names in the recipient lists, so "Smith, Jo" would read as two people. A
  // line break could start a new header line in a mail, as the Bcc values show.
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
    // Each case spoils one field of a form that is otherwise complete, so the refusal can come
    // from that field alone.
    for (auto& [field, value] : form)
      if (field == c.field) value = c.value;
    Answer refused = Save("", form);
    EXPECT_EQ(refused.body, c.text) << c.value;
    EXPECT_EQ(refused.location, "");
  }
  EXPECT_EQ(folder_.Count("ALERTRCPT"), 1);
  // A key that is no number is not refused with a text but fails the whole call; the table keeps
  // its one row either way.
  EXPECT_TRUE(com::Failed(Save("x", {{"ARNAME", "Q"}, {"ARENBALE", "1"}}).result));
  EXPECT_EQ(folder_.Count("ALERTRCPT"), 1);
}

TEST_F(RecipientPagesTest, DeleteRemovesTheAssignmentsToo) {
  folder_.AddProfile(3, 21, "Shop");
  folder_.Execute(
      "insert into ALERTRCPT (ARRFNBR,ARNAME,AREMAIL,ARENABLE) values (7,'Jo','jo@x.test',1)");
  // Jo has entries under two methods and two statuses. Deleting the recipient must remove both, as
  // nothing else would take a name without a recipient out of the alerts.
  Add(3, "NO RESPONSE", "TO", "Jo");
  Add(3, "SLOW RESPONSE", "ICQ", "Jo");
  Add(3, "SLOW RESPONSE", "TO", "Ann");
  Answer gone = CallAccessPage("/Alerts/delEmailUsr.asp", {}, {},
                               [](qx::IAccess& a) { return a.DelEmailUserInfo("7", "Jo"); });
  EXPECT_EQ(gone.location, "/Alerts/emailUser.asp?TOP4=YES");
  EXPECT_EQ(folder_.Count("ALERTRCPT"), 0);
  // The entries are matched by the name passed in, while the recipient row goes by its key. Ann's
  // entry proves that other names keep theirs.
  EXPECT_EQ(Entries("ALPARA='Jo'"), 0);
  EXPECT_EQ(Entries("ALPARA='Ann'"), 1);
  EXPECT_EQ(LogEntries("Delete Alert Recipient :Jo"), 1);
  // Deleting needs a key: the empty one, which means "new" when saving, fails here.
  EXPECT_TRUE(com::Failed(CallAccessPage("/Alerts/delEmailUsr.asp", {}, {}, [](qx::IAccess& a) {
                            return a.DelEmailUserInfo("", "x");
                          }).result));
}

// --- E-mail and ICQ assignments ---

class AssignmentPagesTest : public RecipientPagesTest {
 protected:
  // The three differ in what they can receive: Ann has an address only, Bo both, Cy an ICQ number
  // only. So Cy is never offered for e-mail, nor Ann for ICQ.
  void SetUp() override {
    folder_.Execute(
        "insert into ALERTRCPT (ARRFNBR,ARNAME,AREMAIL,ARICQ,ARENABLE) values "
        "(1,'Ann','ann@x.test','',1), (2,'Bo','bo@x.test','123',1), (3,'Cy','','456',1)");
  }
  // Both list pages take the same arguments, which lets one flag choose between them. The empty
  // second argument is the profile's name.
  Answer Lists(bool icq, const std::string& profile, const std::string& status,
               const std::string& type) {
    return CallAccessPage("/Alerts/alert.asp", {}, {}, [&](qx::IAccess& a) {
      return icq ? a.GetICQAlert(profile, "", status, type)
                 : a.GetEmailalert(profile, "", status, type);
    });
  }
  // The BCC names, new and old, are left empty in the call. The method takes the type between the
  // new names and the old ones, an order the compiler cannot check because all are strings.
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
    // A missing select is told apart from one without names, which gives an empty text.
    if (start == std::string::npos) return "(no list)";
    size_t end = body.find("</select>", start);
    std::string names;
    // The position is compared with the end of this select, so options of later lists are left
    // out. A search that finds nothing gives npos, which ends the loop as well.
    for (size_t at = body.find("<option value=\"", start); at < end;
         at = body.find("<option value=\"", at + 1)) {
      size_t open = body.find('>', at) + 1;
      std::string text = body.substr(open, body.find('<', open) - open);
      // Each filler row of 53 dashes is an option too and is not counted as a name.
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
  // The offered names are the recipients with an address that are not assigned under this status.
  // Ann is on CC and Cy has no address, while Bo's TO entry belongs to NO RESPONSE and does not
  // count here.
  EXPECT_EQ(Options(stopped.body, "EmailList"), "Bo");
  EXPECT_EQ(Options(stopped.body, "CCList"), "Ann");
  EXPECT_EQ(Options(stopped.body, "TOList"), "");
  EXPECT_TRUE(Has(stopped.body, "name=\"OldCC\" value=\"Ann\""));
  EXPECT_EQ(Occurrences(stopped.body, std::string(53, '-')), 4);

  Answer all = Lists(false, "4", "ALL", "65538");
  // For ALL a name counts as assigned only if it stands under every status. Ann is stored for
  // STOPPED and Bo for NO RESPONSE, so both are offered and TO is empty.
  EXPECT_EQ(Options(all.body, "EmailList"), "Ann,Bo");
  EXPECT_EQ(Options(all.body, "TOList"), "");

  Answer icq = Lists(true, "4", "STOPPED", "65538");
  EXPECT_EQ(Options(icq.body, "EmailList"), "Bo");  // Ann has no number
  EXPECT_EQ(Options(icq.body, "TOList"), "Cy");
  // The page carries the assigned names along in a hidden field; the save gets them back as the
  // old names to delete.
  EXPECT_TRUE(Has(icq.body, "name=\"OldICQ\" value=\"Cy\""));
  EXPECT_EQ(Options(icq.body, "CCList"), "(no list)");

  EXPECT_TRUE(com::Failed(Lists(false, "4 or 1=1", "", "65538").result));
}

TEST_F(AssignmentPagesTest, EmailSavesOfOneStatusAndOfAll) {
  folder_.AddProfile(4, qx::kServiceTypeSqlQuery, "Orders");
  folder_.AddProfile(5, qx::kServiceTypeSqlQuery, "Other");
  Add(4, "NO RESPONSE", "TO", "Ann");
  Add(5, "NO RESPONSE", "TO", "Ann");
  // Ann is both old and new, so her row is deleted and added again while Bo is added: two TO rows
  // for status 3, which is NO RESPONSE.
  Answer one = SaveEmail("4", "NO RESPONSE", "SQL Query", "Bo, Ann", "Cy", "Ann", "");
  EXPECT_EQ(one.location,
            "/Alerts/alert.asp?TOP4=YES&SVREFNBR=4&name=P+%26+Q&page=email"
            "&radionname=NO+RESPONSE&UrlType=SQL+Query");
  EXPECT_EQ(Entries("SVRFNBR=4 and SSRFNBR=3 and ALMETHOD='TO'"), 2);
  EXPECT_EQ(Entries("SVRFNBR=4 and SSRFNBR=3 and ALMETHOD='CC' and ALPARA='Cy'"), 1);
  // The entry joins the TO and CC texts with nothing between them and as they were typed: "Bo,
  // Ann" and "Cy" give "Bo, AnnCy".
  EXPECT_EQ(LogEntries("Modify Email Alert :Bo, AnnCy"), 1);
  // Every name moved out: the old ones go, none come.
  SaveEmail("4", "NO RESPONSE", "SQL Query", "", "", "Bo,Ann", "Cy");
  EXPECT_EQ(Entries("SVRFNBR=4"), 0);

  Add(4, "INACTIVE", "BCC", "Old");  // outside the list: removed by an ALL save too
  // The old names are left empty on purpose: a save for ALL clears what is stored for the profile
  // without being told the names.
  Answer all = SaveEmail("4", "ALL", "SQL Query", "Ann", "", "", "");
  EXPECT_TRUE(Has(all.location, "&radionname=ALL&"));
  // One name for ALL gives one row for each of the six statuses of this type; the codes are listed
  // in the next check.
  EXPECT_EQ(Entries("SVRFNBR=4 and ALMETHOD='TO' and ALPARA='Ann'"), 6);
  EXPECT_EQ(Entries("SVRFNBR=4 and SSRFNBR in (1,2,3,4,5,15)"), 6);
  // Six rows in total means that the BCC row under INACTIVE is gone, although that status is not
  // in the list of this type.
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
  // Cy was stored under CPU BUSY alone and goes; Bo is then entered for NO RESPONSE and CPU BUSY,
  // two rows. The other profile's Cy stays.
  Answer all = SaveIcq("4", "ALL", "65540", "Bo", "");
  EXPECT_NE(all.location, "");
  EXPECT_EQ(Entries("SVRFNBR=4 and ALMETHOD='ICQ' and ALPARA='Bo'"), 2);
  EXPECT_EQ(Entries("SVRFNBR=4 and ALPARA='Cy'"), 0);
  EXPECT_EQ(Entries("SVRFNBR=5"), 1);
  // Nothing to change: "Save failed" and no log entry; for ALL after the removal.
  Answer nothing = SaveIcq("4", "CPU BUSY", "65540", "", "");
  EXPECT_EQ(nothing.body, "Save failed");
  // Bo stood under every status and is removed all the same. That is unlike a new target for ALL,
  // where such rows are kept.
  Answer none = SaveIcq("4", "ALL", "65540", " ", "");
  EXPECT_EQ(none.body, "Save failed");
  EXPECT_EQ(Entries("SVRFNBR=4"), 0);
  // Two of the four saves so far stored something, and these two are the logged ones.
  EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT like 'Modify ICQ Alert%'"), 2);
  EXPECT_TRUE(com::Failed(SaveIcq("x", "ALL", "65540", "Bo", "").result));
  EXPECT_EQ(Entries("SVRFNBR=4"), 0);
}

// A status must belong to the list of the type passed in. The third case shows that the argument
// decides and not the stored profile: CPU BUSY fits profile 4 but is refused under "http".
TEST_F(AssignmentPagesTest, SavesUnderAWordTheTypeLacksWriteNothing) {
  folder_.AddProfile(4, qx::kServiceTypeCpu, "Box");
  const struct {
    const char* status;
    const char* type;
  } kCases[] = {
      {"", "65540"},               // a page opened without a status
      {"SLOW RESPONSE", "65540"},  // a word of other types
      {"CPU BUSY", "http"},
      {"NO SUCH", "CPU Utilization"},
      {" ALL", "65540"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.status) + " / " + c.type);
    Answer email = SaveEmail("4", c.status, c.type, "Ann", "Bo", "", "");
    EXPECT_EQ(email.body, "Save failed");
    EXPECT_EQ(email.location, "");
    Answer icq = SaveIcq("4", c.status, c.type, "Cy", "");
    EXPECT_EQ(icq.body, "Save failed");
    EXPECT_EQ(icq.location, "");
  }
  EXPECT_EQ(Entries("SVRFNBR=4"), 0);
  EXPECT_EQ(folder_.Count("SYSLOG"), 0);
  // A word of the type in another case is the same word.
  EXPECT_NE(SaveEmail("4", "cpu busy", "65540", "Ann", "", "", "").location, "");
  // The word is stored by its code, 9, so the spelling "cpu busy" leaves no trace in the entry.
  EXPECT_EQ(Entries("SVRFNBR=4 and SSRFNBR=9 and ALPARA='Ann'"), 1);
}

// --- Program, HTTP, Windows-message and SNMP-trap targets ---

// The pages of one target method, called the way the site's pages call them.
struct TargetMember {
  // The word after page= in the links. It may differ in case from the stored method: "program"
  // here, "PROGRAM" in the table.
  const char* page;
  const char* method;
  const char* edit_page;
  const char* delete_page;
  const char* heading;
  // True where a target has a second part, stored behind a "+" in the same text. It decides
  // whether list and form show a Parameters field.
  bool parameters;
  // Member pointers let one test body run against all four methods, since these three signatures
  // agree. The savers are not in the table because two of them take one argument more.
  com::HRESULT (qx::IAccess::*list)(const std::string&, const std::string&, const std::string&,
                                    const std::string&);
  com::HRESULT (qx::IAccess::*form)(const std::string&, const std::string&, const std::string&,
                                    const std::string&, const std::string&, const std::string&,
                                    const std::string&);
  com::HRESULT (qx::IAccess::*remove)(const std::string&, const std::string&, const std::string&,
                                      const std::string&, const std::string&, const std::string&);
};

const TargetMember kProgram = {"program",
                               "PROGRAM",
                               "editprogramalert.asp",
                               "delprogramalert.asp",
                               "Program Location",
                               true,
                               &qx::IAccess::Getprogramalert,
                               &qx::IAccess::EditProgramAlert,
                               &qx::IAccess::DelProgramAlert};
const TargetMember kHttp = {"HTTP",
                            "HTTP",
                            "edithttpalert.asp",
                            "delhttpalert.asp",
                            "HTTP URL",
                            true,
                            &qx::IAccess::GetHttpAlert,
                            &qx::IAccess::EditHttpAlert,
                            &qx::IAccess::DelHttpAlert};
const TargetMember kMessage = {"NTMESSAGE",
                               "NTMESSAGE",
                               "editNTMessageAlert.asp",
                               "deleteNTMessageAlert.asp",
                               "Remote Client",
                               false,
                               &qx::IAccess::GetNTMessageAlert,
                               &qx::IAccess::EditNTMessaageAlert,
                               &qx::IAccess::DelNTMessageAlert};
const TargetMember kTrap = {"SNMPTRAP",
                            "SNMPTRAP",
                            "editSNMPTRAPAlert.asp",
                            "deleteSNMPTRAPAlert.asp",
                            "SNMP Manager Address",
                            false,
                            &qx::IAccess::GetSNMPTRAPAlert,
                            &qx::IAccess::EditSNMPTRAPAlert,
                            &qx::IAccess::DelSNMPTRAPAlert};
// Pointers and not copies: the helpers recognise a member by its address, so a copied entry would
// be taken for the last one, SNMPTRAP.
const TargetMember* const kMembers[] = {&kProgram, &kHttp, &kMessage, &kTrap};

class TargetPagesTest : public RecipientPagesTest {
 protected:
  Answer List(const TargetMember& m, const std::string& profile, const std::string& status,
              const std::string& type, bool signed_in = true) {
    return CallAccessPage(
        "/Alerts/alert.asp", {}, {},
        [&](qx::IAccess& a) { return (a.*m.list)(profile, "Shop & Co", status, type); }, signed_in);
  }
  // Profile, name and type are fixed. The apostrophes in the name are there to test the encoding
  // in attributes and in script strings.
  Answer Form(const TargetMember& m, const std::string& key, const std::string& location,
              const std::string& param, const std::string& status, bool signed_in = true) {
    return CallAccessPage(
        std::string("/Alerts/") + m.edit_page, {}, {},
        [&](qx::IAccess& a) {
          return (a.*m.form)(key, "4", location, param, "Shop 'Co'", status, "ftp");
        },
        signed_in);
  }
  // A save of the posted form; `param` is left off for the members without parameters.
  Answer Save(const TargetMember& m, const std::string& key, const std::string& status,
              const std::string& location, const std::string& param, const std::string& old,
              const std::string& profile = "4", bool signed_in = true) {
    // The key is posted and passed as well: empty adds a target, while a number or ALL changes
    // one. The target to replace is given by the old text, not by the key.
    return CallAccessPage(
        std::string("/Alerts/") + m.edit_page, {{"save", "yes"}}, {{"ALRFNBR", key}},
        [&](qx::IAccess& a) {
          // The outer blanks are deliberate: the way back after a save keeps them, as
          // "++Shop+%26+Co+" shows, whereas the one after a delete has them trimmed.
          const std::string name = "  Shop & Co ", type = "CPU Utilization";
          if (&m == &kProgram)
            return a.SaveProgramAlert(key, profile, name, status, location, param, type, old);
          if (&m == &kHttp)
            return a.SaveHttpAlert(key, profile, name, status, location, param, type, old);
          if (&m == &kMessage)
            return a.SaveNTMessaageAlert(key, profile, name, status, location, type, old);
          return a.SaveSNMPTRAPAlert(key, profile, name, status, location, type, old);
        },
        signed_in);
  }
  Answer Delete(const TargetMember& m, const std::string& profile, const std::string& status,
                const std::string& target) {
    // The row number 17 matches nothing on purpose: a delete finds its rows by profile, status,
    // method and target text.
    return CallAccessPage(std::string("/Alerts/") + m.delete_page, {}, {}, [&](qx::IAccess& a) {
      return (a.*m.remove)(profile, "17", " Shop & Co ", status, "CPU Utilization", target);
    });
  }
  // The cell texts of the rows after the heading, "|" between cells, one row a line.
  static std::string Rows(const std::string& body) {
    // Starts behind the first closing row tag, which skips the heading. A row without text still
    // gives a line, so one empty target reads as "\n" and no target as an empty string.
    std::string rows;
    size_t at = body.find("</tr>");
    for (size_t row = body.find("<tr>", at); row != std::string::npos;
         row = body.find("<tr>", row + 1)) {
      size_t end = body.find("</tr>", row);
      std::string line;
      for (size_t span = body.find("DefaultFont\">", row); span < end;
           span = body.find("DefaultFont\">", span + 1)) {
        // 13 is the length of the marker searched for, so the text begins right behind its closing
        // bracket.
        size_t open = span + 13;
        line += (line.empty() ? "" : "|") + body.substr(open, body.find('<', open) - open);
      }
      rows += line + "\n";
    }
    return rows;
  }
};

TEST_F(TargetPagesTest, ListsOfOneStatusAndOfAll) {
  folder_.AddProfile(4, qx::kServiceTypeCpu, "Box");
  folder_.AddProfile(5, qx::kServiceTypeCpu, "Other");
  // The text holds two plus signs. Only the first one separates, so the program is /opt/run.sh and
  // the parameters are "-a x+y".
  Add(4, "CPU BUSY", "PROGRAM", "/opt/run.sh+-a x+y");
  Add(4, "NO RESPONSE", "PROGRAM", "/opt/run.sh+-a x+y");
  Add(4, "CPU BUSY", "PROGRAM", "/bin/once");  // under one status only
  Add(4, "CPU BUSY", "HTTP", "http://h.test/a?b=<1>");
  Add(5, "CPU BUSY", "PROGRAM", "/other");
  // Written by SQL to get a database null into the target, which Add cannot pass since it takes a
  // string.
  folder_.Execute(
      "insert into ALERTS (SVRFNBR,SSRFNBR,ALMETHOD,ALPARA) values (4,9,'SNMPTRAP',NULL)");

  // One status: split at the first "+", values encoded, links carrying the parts.
  Answer busy = List(kProgram, " 4 ", "CPU BUSY", "CPU Utilization");
  ASSERT_EQ(busy.result, com::S_OK);
  EXPECT_EQ(Rows(busy.body), "/opt/run.sh|&nbsp;-a x+y\n/bin/once|&nbsp;\n");
  EXPECT_TRUE(Has(busy.body, "<span class=\"BoldFont\">Program Location</span>"));
  EXPECT_TRUE(Has(busy.body, "<span class=\"BoldFont\">Parameters</span>"));
  const std::string key =
      folder_.Scalar("select ALRFNBR from ALERTS where SSRFNBR=9 and ALPARA='/bin/once'").ToText();
  EXPECT_TRUE(
      Has(busy.body, "href=\"editprogramalert.asp?TOP4=YES&amp;ALRFNBR=" + key +
                         "&amp;SVREFNBR=4&amp;filelocation=%2Fbin%2Fonce&amp;Param=&amp;Profile="
                         "Shop+%26+Co&amp;Radioname=CPU+BUSY&amp;UrlType=CPU+Utilization\""));
  // In the link the two characters have to stay apart: the blank becomes + and the real plus sign
  // %2B, so the edit form gets "-a x+y" back.
  EXPECT_TRUE(Has(busy.body, "filelocation=%2Fopt%2Frun.sh&amp;Param=-a+x%2By&amp;"));
  EXPECT_TRUE(
      Has(busy.body, "href=\"delprogramalert.asp?ALRFNBR=" + key +
                         "&amp;SVREFNBR=4&amp;Profile=Shop+%26+Co&amp;Radioname=CPU+BUSY&amp;"
                         "UrlType=CPU+Utilization&amp;Name=%2Fbin%2Fonce&amp;_csrf="));
  EXPECT_TRUE(Has(busy.body, "onclick=\"return WarnMessage(&#39;this Alert&#39;)\""));
  EXPECT_TRUE(Has(busy.body, "name=\"addp\""));
  // The way back to the matrix names the profile SVRFNBR, as its chooser does, while the links to
  // the alert pages say SVREFNBR.
  EXPECT_TRUE(Has(busy.body, "alertConfig.asp\\x3FTOP4\\x3DYES\\x26SVRFNBR\\x3D4"));

  // "ALL", and a word without a code: only the targets of every status, keyed "ALL".
  for (const char* all : {"ALL", "OK"}) {
    Answer every = List(kProgram, "4", all, "CPU Utilization");
    EXPECT_EQ(Rows(every.body), "/opt/run.sh|&nbsp;-a x+y\n") << all;
    // A row for ALL stands for one stored row per status, so no single number could name it and
    // ALL takes the place of the key.
    EXPECT_TRUE(Has(every.body, "ALRFNBR=ALL&amp;SVREFNBR=4&amp;filelocation=")) << all;
  }
  // No status: the type's first one (CPU BUSY); encoded values; a null target empty.
  Answer first = List(kHttp, "4", "", "CPU Utilization");
  EXPECT_EQ(Rows(first.body), "http://h.test/a?b=&lt;1&gt;|&nbsp;\n");
  // The links carry the status that was filled in, not the empty one received, so editing or
  // deleting acts on the status shown.
  EXPECT_TRUE(Has(first.body, "&amp;Radioname=CPU+BUSY&amp;"));
  Answer traps = List(kTrap, "4", "CPU BUSY", "65540");
  // A null target still gets its row, with an empty text, and so can still be edited or deleted.
  EXPECT_EQ(Rows(traps.body), "\n");
  EXPECT_TRUE(Has(traps.body, "filelocation=&amp;Profile="));
  EXPECT_FALSE(Has(traps.body, "Parameters"));
  EXPECT_FALSE(Has(traps.body, "&amp;Param="));

  // No target: the heading row, then the buttons.
  Answer none = List(kMessage, "4", "NO RESPONSE", "65540");
  EXPECT_EQ(Rows(none.body), "");
  EXPECT_TRUE(Has(none.body, "Remote Client</span></td></tr></table>"));
  EXPECT_TRUE(Has(none.body, "value=\"New\""));
  // The New button always sends an empty Param, even for a method without parameters, while the
  // edit links of such a method leave it out, as the trap list shows.
  EXPECT_TRUE(Has(none.body,
                  "editNTMessageAlert.asp\\x3FTOP4\\x3DYES\\x26SVREFNBR\\x3D4"
                  "\\x26filelocation\\x3D\\x26Param\\x3D\\x26Profile"));

  EXPECT_FALSE(Has(List(kProgram, "4", "CPU BUSY", "65540", false).body, "run.sh"));
  Answer bad = List(kProgram, "4 or 1=1", "CPU BUSY", "65540");
  EXPECT_TRUE(com::Failed(bad.result));
  EXPECT_FALSE(Has(bad.body, "run.sh"));
}

TEST_F(TargetPagesTest, FormsOfEveryMember) {
  for (const TargetMember* m : kMembers) {
    SCOPED_TRACE(m->page);
    Answer fresh = Form(*m, "", "", "", "CPU BUSY");
    ASSERT_EQ(fresh.result, com::S_OK);
    EXPECT_TRUE(Has(fresh.body, "ALter_Settings_1.gif"));
    EXPECT_TRUE(Has(fresh.body, std::string("action=\"/Alerts/") + m->edit_page +
                                    "?save=yes\" onsubmit=\"return IsBlank()\""));
    EXPECT_TRUE(Has(fresh.body, "name=\"_csrf\""));
    EXPECT_TRUE(Has(fresh.body, std::string("<span class=\"BoldFont\">") + m->heading));
    // Only the HTTP form starts with a prefix in the empty field; the others start blank.
    // Formfileloation is the spelling the form uses.
    EXPECT_TRUE(Has(fresh.body, std::string("name=\"Formfileloation\" size=\"50\" "
                                            "class=\"NormalFont\" value=\"") +
                                    (m == &kHttp ? "http://" : "") + "\""));
    EXPECT_EQ(Has(fresh.body, "name=\"Formparam\""), m->parameters);
    EXPECT_TRUE(Has(fresh.body,
                    "<input type='hidden' name='ALRFNBR' value=''><input type='hidden' "
                    "name='SVREFNBR' value='4'><input type='hidden' name='hideProfile' "
                    "value='Shop &#39;Co&#39;'><input type='hidden' name='hideRadioName' "
                    "value='CPU BUSY'><input type='hidden' name='UrlTypeFrom' value='ftp'>"
                    "<input type='hidden' name='OldName' value=''>"));
    // The apostrophes of the name are encoded for the script as \x27, while those that delimit the
    // arguments are encoded for the attribute as &#39;. Swapping the two steps would let the name
    // end its own string.
    EXPECT_TRUE(Has(fresh.body,
                    "onclick=\"Backbtnsubmit(&#39;4&#39;,&#39;Shop \\x27Co\\x27&#39;,"
                    "&#39;CPU BUSY&#39;,&#39;ftp&#39;)\""));
    EXPECT_TRUE(Has(fresh.body, "kongbaibutton.gif"));

    Answer change = Form(*m, "ALL", "/a b", "-x", "ALL");
    EXPECT_TRUE(Has(change.body, "name='ALRFNBR' value='ALL'"));
    // The old target has to equal the stored text, because the save deletes by it: "/a b" and "-x"
    // are joined to "/a b+-x". Methods without parameters drop the second part.
    EXPECT_TRUE(Has(change.body, std::string("name='OldName' value='/a b") +
                                     (m->parameters ? "+-x" : "") + "'"));
    EXPECT_TRUE(Has(change.body,
                    "name=\"Formfileloation\" size=\"50\" class=\"NormalFont\" "
                    "value=\"/a b\""));
    EXPECT_EQ(Has(change.body, "name=\"Formparam\" size=\"50\" class=\"NormalFont\" value=\"-x\""),
              m->parameters);
    // Without a sign-in the form writes nothing at all, not even a message.
    EXPECT_EQ(Form(*m, "", "", "", "ALL", false).body, "");
  }
  Answer quoted = Form(kProgram, "7", "/x'><script>", "", "ALL");
  EXPECT_FALSE(Has(quoted.body, "<script>"));
  // The hidden fields are delimited by apostrophes, so the encoding has to cover that character as
  // well as the angle brackets.
  EXPECT_TRUE(Has(quoted.body, "name='OldName' value='/x&#39;&gt;&lt;script&gt;'"));
}

TEST_F(TargetPagesTest, SavesOfOneStatus) {
  folder_.AddProfile(4, qx::kServiceTypeCpu, "Box");
  const std::string one = "SVRFNBR=4 and SSRFNBR=9 and ALMETHOD='PROGRAM'";
  // The target is trimmed before it is stored and logged. Empty parameters add no plus sign,
  // unlike the blank ones saved next.
  Answer added = Save(kProgram, "", "CPU BUSY", " /opt/run.sh ", "", "");
  EXPECT_EQ(added.location,
            "/Alerts/alert.asp?TOP4=YES&SVREFNBR=4&name=++Shop+%26+Co+&page=program"
            "&radionname=CPU+BUSY&UrlType=CPU+Utilization");
  EXPECT_EQ(Entries(one + " and ALPARA='/opt/run.sh'"), 1);
  EXPECT_EQ(LogEntries("Add New Program Alert :/opt/run.sh"), 1);
  // Blank parameters still give the "+"; the same target again is a second row.
  Save(kProgram, "", "CPU BUSY", "/opt/run.sh", "  ", "");
  Save(kProgram, "", "CPU BUSY", "/opt/run.sh", "", "");
  EXPECT_EQ(Entries(one + " and ALPARA='/opt/run.sh+'"), 1);
  EXPECT_EQ(Entries(one + " and ALPARA='/opt/run.sh'"), 2);
  // A change replaces every row of the old target by one.
  Answer changed = Save(kProgram, "12", "CPU BUSY", "/opt/run.sh", " -v ", "/opt/run.sh");
  EXPECT_NE(changed.location, "");
  EXPECT_EQ(LogEntries("Modify Program Alert :/opt/run.sh+-v"), 1);
  EXPECT_EQ(Entries(one + " and ALPARA='/opt/run.sh'"), 0);
  EXPECT_EQ(Entries(one + " and ALPARA='/opt/run.sh+-v'"), 1);
  Answer list = List(kProgram, "4", "CPU BUSY", "65540");
  // A trailing "+" is not visible in the list: "/opt/run.sh+" shows the same empty parameters as a
  // target without one.
  EXPECT_EQ(Rows(list.body), "/opt/run.sh|&nbsp;\n/opt/run.sh|&nbsp;-v\n");
  // An old target no longer stored: the new one is added, nothing removed.
  Save(kProgram, "12", "CPU BUSY", "/new", "", "/gone");
  // The three are the row with the bare "+", the one with "+-v" and /new.
  EXPECT_EQ(Entries(one), 3);

  // Each member stores its target under its method (only HTTP and program with "+").
  for (const TargetMember* m : {&kHttp, &kMessage, &kTrap}) {
    // The parameter "p" is passed for all three but reaches the stored text for HTTP alone:
    // "t.test+p" against "t.test".
    Answer saved = Save(*m, "", "NO RESPONSE", " t.test ", "p", "");
    EXPECT_TRUE(Has(saved.location, std::string("&page=") + m->page + "&")) << m->page;
    EXPECT_EQ(Entries(std::string("SVRFNBR=4 and SSRFNBR=3 and ALMETHOD='") + m->method +
                      "' and ALPARA='" + (m->parameters ? "t.test+p" : "t.test") + "'"),
              1)
        << m->page;
  }
  EXPECT_EQ(LogEntries("Add New HTTP Alert :t.test+p"), 1);
  EXPECT_EQ(LogEntries("Add New NT Message Alert :t.test"), 1);
  EXPECT_EQ(LogEntries("Add New SNMP TRAP Alert :t.test"), 1);

  // A comma would split the target in two where the engine reads it; nothing is stored.
  const int64_t logged = folder_.Count("SYSLOG");
  const int64_t stored = Entries("1=1");
  for (const TargetMember* m : kMembers) {
    EXPECT_EQ(Save(*m, "", "CPU BUSY", "a,b", "", "").body,
              "Save failed: an alert target cannot hold a comma.")
        << m->page;
  }
  // The comma sits in the parameters this time, and the save is a change for ALL. It must be
  // refused before the old target is deleted, which the unchanged count proves.
  EXPECT_EQ(Save(kHttp, "7", "ALL", "http://h.test/", "a=1,2", "http://h.test/").body,
            "Save failed: an alert target cannot hold a comma.");
  EXPECT_EQ(Entries("1=1"), stored);
  EXPECT_TRUE(com::Failed(Save(kProgram, "", "CPU BUSY", "/x", "", "", "4;1").result));
  EXPECT_EQ(folder_.Count("SYSLOG"), logged);
  // Without a sign-in there is neither a refusal text nor a way back, and the target is not
  // stored.
  Answer gate = Save(kProgram, "", "CPU BUSY", "/x", "", "", "4", false);
  EXPECT_FALSE(Has(gate.body, "Save failed"));
  EXPECT_EQ(gate.location, "");
  EXPECT_EQ(Entries("ALPARA='/x'"), 0);
}

TEST_F(TargetPagesTest, SavesOfAll) {
  folder_.AddProfile(4, qx::kServiceTypeCpu, "Box");
  folder_.AddProfile(5, qx::kServiceTypeCpu, "Other");
  Add(4, "CPU BUSY", "HTTP", "http://some");  // one status only
  Add(4, "NO RESPONSE", "HTTP", "http://every");
  Add(4, "CPU BUSY", "HTTP", "http://every");
  // Stored under NO RESPONSE only, so the change for ALL has one status to replace (code 3) and
  // one to fill in (code 9).
  Add(4, "NO RESPONSE", "HTTP", "http://old");
  Add(5, "CPU BUSY", "HTTP", "http://some");
  // A change of an all-statuses row: replaced where it was, added where it was not.
  Answer changed = Save(kHttp, "ALL", "all", "http://old", "x=1", "http://old");
  // The status goes back to the page as it was typed, although "all" was understood as ALL.
  EXPECT_TRUE(Has(changed.location, "&radionname=all&"));
  EXPECT_EQ(Entries("SVRFNBR=4 and ALPARA='http://old'"), 0);
  EXPECT_EQ(Entries("SVRFNBR=4 and ALPARA='http://old+x=1' and SSRFNBR in (3,9)"), 2);
  EXPECT_EQ(LogEntries("Modify HTTP Alert :http://old+x=1"), 1);
  // A new entry for "ALL": only the targets of every status stay, and the new one.
  Answer added = Save(kHttp, "", "ALL", "http://new", "", "");
  EXPECT_NE(added.location, "");
  EXPECT_EQ(Entries("SVRFNBR=4 and ALPARA='http://some'"), 0);
  EXPECT_EQ(Entries("SVRFNBR=4 and ALPARA='http://every'"), 2);
  EXPECT_EQ(Entries("SVRFNBR=4 and ALPARA='http://old+x=1'"), 2);
  EXPECT_EQ(Entries("SVRFNBR=4 and ALPARA='http://new' and SSRFNBR in (3,9)"), 2);
  EXPECT_EQ(Entries("SVRFNBR=4"), 6);
  EXPECT_EQ(Entries("SVRFNBR=5"), 1);
  EXPECT_EQ(LogEntries("Add New HTTP Alert :http://new"), 1);
}

TEST_F(TargetPagesTest, Deletes) {
  folder_.AddProfile(4, qx::kServiceTypeCpu, "Box");
  folder_.AddProfile(5, qx::kServiceTypeCpu, "Other");
  Add(4, "CPU BUSY", "SNMPTRAP", "10.0.0.1");
  Add(4, "CPU BUSY", "SNMPTRAP", "10.0.0.1");
  Add(4, "NO RESPONSE", "SNMPTRAP", "10.0.0.1");
  Add(4, "CPU BUSY", "NTMESSAGE", "10.0.0.1");
  Add(5, "CPU BUSY", "SNMPTRAP", "10.0.0.1");
  // Both identical rows of the status go; the other status keeps its row.
  Answer one = Delete(kTrap, "4", "CPU BUSY", "10.0.0.1");
  EXPECT_EQ(one.location,
            "/Alerts/alert.asp?TOP4=YES&SVREFNBR=4&name=Shop+%26+Co&page=SNMPTRAP"
            "&radionname=CPU+BUSY&UrlType=CPU+Utilization");
  EXPECT_EQ(Entries("SVRFNBR=4 and ALMETHOD='SNMPTRAP'"), 1);
  EXPECT_EQ(LogEntries("Delete SNMPTRAP alert :10.0.0.1"), 1);
  // "ALL": every status of the type, one log entry; no match still succeeds, unlogged.
  Add(4, "CPU BUSY", "PROGRAM", "/x+y");
  Add(4, "NO RESPONSE", "PROGRAM", "/x+y");
  // The target is passed in its stored form, plus sign included; it is not split for a delete.
  Answer all = Delete(kProgram, "4", "ALL", "/x+y");
  EXPECT_TRUE(Has(all.location, "&page=program&radionname=ALL&"));
  EXPECT_EQ(Entries("SVRFNBR=4 and ALMETHOD='PROGRAM'"), 0);
  EXPECT_EQ(LogEntries("Delete Program Alert :/x+y"), 1);
  // Deleting what is not there still leads back to the list, so a repeated click on a delete link
  // does not end in an error.
  EXPECT_NE(Delete(kHttp, "4", "ALL", "http://none").location, "");
  EXPECT_EQ(LogEntries("Delete HTTP Alert :http://none"), 0);
  EXPECT_NE(Delete(kMessage, "4", "CPU BUSY", "10.0.0.1").location, "");
  EXPECT_EQ(LogEntries("Delete Windows Message :10.0.0.1"), 1);
  EXPECT_EQ(Entries("SVRFNBR=5"), 1);

  const int64_t logged = folder_.Count("SYSLOG");
  EXPECT_TRUE(com::Failed(Delete(kTrap, "x", "ALL", "10.0.0.1").result));
  EXPECT_EQ(folder_.Count("SYSLOG"), logged);
  // Left over are the trap row under NO RESPONSE and the one of profile 5; the refused delete took
  // neither.
  EXPECT_EQ(Entries("1=1"), 2);
}

// --- The system log of the savers ---

// The system log is the audit trail: every saver and deleter of service types,
// recipients, their assignments and the targets enters what it stored or deleted, once,
// and nothing for what it refused or what was already gone.
TEST_F(TargetPagesTest, SaversLogOnlyWhatWasStored) {
  folder_.AddProfile(4, qx::kServiceTypeCpu, "Box");
  struct Step {
    std::string what;
    // The calls are stored and run one by one in the last loop. Their order matters, because most
    // of them need what an earlier step has stored or deleted.
    std::function<Answer()> call;
    std::string refusal;  // the page's text for a refused save; "" when it goes on
    std::string entry;    // the system-log entry it adds; "" for none
  };
  auto service_type = [&](web::Request::Pairs form) {
    return CallAccessPage("/Options/editport.asp", {{"save", "yes"}}, std::move(form),
                          [](qx::IAccess& a) { return a.SavePortInfo(); });
  };
  auto delete_type = [&] {
    // Relies on the first service type added to this copy getting the number 100001.
    return CallAccessPage("/Options/delport.asp", {}, {},
                          [](qx::IAccess& a) { return a.DeletePortInfo("100001", "Shop"); });
  };
  auto recipient = [&](std::string key, std::string name) {
    // The class name is needed: Save of the target pages hides the recipients' Save, which takes a
    // key and a form.
    return RecipientPagesTest::Save(key, {{"ARNAME", name}, {"AREMAIL", ""}, {"ARENBALE", "1"}});
  };
  // Empty while the steps are listed and filled by the step "recipient changed". The delete
  // captures it by reference and so sees the later value.
  std::string jo;  // the key of the recipient the steps add
  auto delete_recipient = [&] {
    return CallAccessPage("/Alerts/delEmailUsr.asp", {}, {},
                          [&](qx::IAccess& a) { return a.DelEmailUserInfo(jo, "Jo"); });
  };
  auto icq = [&](std::string names, std::string old_names) {
    return CallAccessPage(
        "/Alerts/alert.asp", {{"save", "yes"}}, {{"page", "ICQ"}}, [&](qx::IAccess& a) {
          return a.SaveICQalert("4", "Box", "CPU BUSY", names, "65540", old_names);
        });
  };
  auto email = [&](std::string status, std::string names, std::string old_names) {
    return CallAccessPage(
        "/Alerts/alert.asp", {{"save", "yes"}}, {{"page", "email"}}, [&](qx::IAccess& a) {
          return a.SaveEmailalert("4", "Box", status, names, "", "", "65540", old_names, "", "");
        });
  };
  const std::string taken = "Save failed,Maybe the Service Type existed.";
  const std::string comma = "Save failed: an alert target cannot hold a comma.";
  std::vector<Step> steps = {
      {"type added",
       [&] {
         return service_type({{"STRFNBR", ""}, {"Number", "8080"}, {"Service", "Shop"}});
       },
       "", "Add New ServiceType :Shop"},
      {"type name in use",
       [&] {
         // The number 8081 is free, so the refusal comes from the name alone, and "SHOP" counts as
         // the existing "Shop".
         return service_type({{"STRFNBR", ""}, {"Number", "8081"}, {"Service", "SHOP"}});
       },
       taken, ""},
      {"type changed",
       [&] {
         // The form sends "x" as the name, yet the entry says Shop: a change keeps the stored name
         // and logs that one.
         return service_type({{"STRFNBR", "100001"}, {"Number", "8081"}, {"Service", "x"}});
       },
       "", "Modify ServiceType :Shop"},
      {"type deleted", delete_type, "", "Delete ServiceType :Shop"},
      {"type already gone", delete_type, "", ""},
      {"recipient added", [&] { return recipient("", "Jo"); }, "", "Add New AlertRecipient :Jo"},
      {"recipient name with a comma", [&] { return recipient("", "Smith, Jo"); },
       "Save failed: a recipient name cannot hold a comma.", ""},
      {"recipient changed",
       [&] {
         // Read when the step runs, since the recipient exists only after the step that adds it.
         jo = folder_.Scalar("select ARRFNBR from ALERTRCPT where ARNAME='Jo'").ToText();
         return recipient(jo, "Jo");
       },
       "", "Modify AlertRecipient :Jo"},
      {"recipient of no key", [&] { return recipient("999", "Jo"); }, "Save failed", ""},
      {"icq list", [&] { return icq("Jo", ""); }, "", "Modify ICQ Alert :Jo"},
      {"icq nothing to change", [&] { return icq("", ""); }, "Save failed", ""},
      {"email list", [&] { return email("CPU BUSY", "Ann", ""); }, "", "Modify Email Alert :Ann"},
      {"email status of no alert", [&] { return email("OK", "Ann", ""); }, "Save failed", ""},
      {"recipient deleted", delete_recipient, "", "Delete Alert Recipient :Jo"},
      {"recipient already gone", delete_recipient, "", ""},
  };
  // Spelled out for each method because the wording is not uniform: a message target is saved as
  // "NT Message Alert" but deleted as "Windows Message".
  const struct {
    const TargetMember* member;
    const char* added;
    const char* changed;
    const char* deleted;
  } kTargets[] = {
      {&kProgram, "Add New Program Alert :", "Modify Program Alert :", "Delete Program Alert :"},
      {&kHttp, "Add New HTTP Alert :", "Modify HTTP Alert :", "Delete HTTP Alert :"},
      {&kMessage,
       "Add New NT Message Alert :", "Modify NT Message Alert :", "Delete Windows Message :"},
      {&kTrap, "Add New SNMP TRAP Alert :", "Modify SNMP TRAP Alert :", "Delete SNMPTRAP alert :"},
  };
  for (const auto& t : kTargets) {
    // The lambdas copy this pointer and run after the loop has ended; the table entries it points
    // to live as long as the program.
    const TargetMember* m = t.member;
    const std::string page = m->page;
    steps.push_back({page + " added",
                     [this, m] { return Save(*m, "", "CPU BUSY", "t.test", "", ""); }, "",
                     t.added + std::string("t.test")});
    steps.push_back({page + " with a comma",
                     [this, m] { return Save(*m, "", "CPU BUSY", "a,b", "", ""); }, comma, ""});
    // The change turns t.test into u.test, so the delete steps after it have to name u.test.
    steps.push_back({page + " changed",
                     [this, m] { return Save(*m, "7", "CPU BUSY", "u.test", "", "t.test"); }, "",
                     t.changed + std::string("u.test")});
    auto remove = [this, m] { return Delete(*m, "4", "CPU BUSY", "u.test"); };
    steps.push_back({page + " deleted", remove, "", t.deleted + std::string("u.test")});
    // The same delete again: it finds nothing, still goes on to the list and must leave no entry.
    steps.push_back({page + " already gone", remove, "", ""});
  }
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Counted anew before each step, so that entries of earlier steps do not matter.
    const int64_t logged = folder_.Count("SYSLOG");
    const int64_t entries = step.entry.empty() ? 0 : LogEntries(step.entry);
    Answer answer = step.call();
    // Stops the whole test, because the steps after a failed one would run on data that is not
    // there.
    ASSERT_EQ(answer.result, com::S_OK);
    if (step.refusal.empty()) {
      EXPECT_NE(answer.location, "");
    } else {
      EXPECT_EQ(answer.body, step.refusal);
      EXPECT_EQ(answer.location, "");
    }
    EXPECT_EQ(folder_.Count("SYSLOG"), logged + (step.entry.empty() ? 0 : 1));
    if (!step.entry.empty()) {
      // Taken with the total above, this leaves room for one new entry only, and it has the
      // expected text.
      EXPECT_EQ(LogEntries(step.entry), entries + 1);
    }
  }
  // Each target added in the steps was changed and then deleted, so nothing is left for the four
  // methods.
  EXPECT_EQ(Entries("SVRFNBR=4 and ALMETHOD in ('PROGRAM','HTTP','NTMESSAGE','SNMPTRAP')"), 0);
}

}  // namespace
}  // namespace qxweb
