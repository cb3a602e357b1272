// The SQL and event-log profile dialogs against real peers: the SQLite ODBC driver with
// data sources of the test's own (qxtest::OdbcSources: the cases pass in any order in one
// process), SQL profiles saved by the web console's saver, and journal
// files in the folder of the EventLogDirectory setting. Their checks as tables, new and
// existing profiles through the page, the SQL Poll, a dialog closed while the driver
// holds a query, and the event-log Test.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/sql_text.h"
#include "console/config/event_log_profile_dlg.h"
#include "console/config/sql_profile_dlg.h"
#include "console/core/console_globals.h"
#include "console/core/monitor_page.h"
#include "platform/registry/settings.h"
#include "tests/console/profile_page_support.h"
#include "tests/support/journal_files.h"
#include "tests/support/odbc_sources.h"
#include "tests/support/test_support.h"
#include "web/common/access_test_support.h"

namespace {

using console::CEventLogProfileDlg;
using console::CSqlProfileDlg;
using qxconsole_test::SaveScreenshot;
using qxconsole_test::WaitUntil;

// Longer than the dialog's list keeps, to show what becomes of such a name.
const std::string kLongSource = "A-data-source-name-of-33-bytes-xy";  // 33 bytes
// The first 29 bytes, "A-data-source-name-of-33-byte", which is how the dialog lists the source.
// It is built from kLongSource and so must stay below it.
const std::string kCutSource = kLongSource.substr(0, 29);

// The whole text has to fit the pattern, so extra text before or after it fails.
bool Matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// Gives each test two data sources, a database file and an empty journal folder, all set up in the
// constructor and therefore in place before a dialog or the page looks for them.
class ProfileSqlEventLogTest : public qxconsole_test::ProfilePageFixture {
 protected:
  ProfileSqlEventLogTest() {
    odbc_.Add("Inventory", database_);
    odbc_.Add(kLongSource, odbc_.File("long.db"));
    // Points the event-log side at this test's own folder, so the entries a test finds are those
    // it wrote.
    registry::SetSetting("EventLogDirectory", journal_.path());
  }

  // A new SQL dialog's valid values, with the focus on the statement.
  static void ValidSql(CSqlProfileDlg& d) {
    // Tests start from these values and then spoil one of them, so a refusal can be traced to that
    // one field.
    d.nameEdit()->setText("orders");
    d.dataSourceBox()->setCurrentText("Inventory");
    d.statementEdit()->setPlainText("select 1");
    d.statementEdit()->setFocus();
  }

  // Presses the button and answers the text of the box that follows.
  std::string Press(QPushButton* button) {
    // Counted before the click, so a box that opens during the click counts as new. The empty
    // answer means that no box came in time.
    const size_t shown = driver().boxes().size();
    button->click();
    if (!WaitUntil([&] { return driver().boxes().size() > shown; })) return "";
    EXPECT_TRUE(driver().boxes().back().owned);
    return driver().boxes().back().text;
  }

  // Polls the statement of `source` and answers the result box's text.
  std::string Poll(const std::string& source, const std::string& statement) {
    // Every poll gets its own record and dialog, so no earlier result or text can leak into the
    // next one.
    console::ProfileEditRecord record = NewRecord(console::kProfileKindSql, "SQL Query");
    CSqlProfileDlg dialog(true, record, pending_name_);
    ValidSql(dialog);
    // Replaces the source and the statement that ValidSql has just set, so this has to follow it.
    dialog.dataSourceBox()->setCurrentText(QString::fromStdString(source));
    dialog.statementEdit()->setPlainText(QString::fromStdString(statement));
    // A recognisable password, so that the caller can search the box texts for it.
    dialog.passwordEdit()->setText("s3cret");
    dialog.show();
    const std::string text = Press(dialog.testButton());
    // The button and the cursor must be back to normal once the result is shown, also when the
    // poll failed.
    EXPECT_EQ(dialog.testButton()->text(), "&Poll");
    EXPECT_TRUE(dialog.testButton()->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    return text;
  }

  // Saves a profile of the record through the profile client and opens it from the page.
  template <class Dialog>
  void Reopen(console::ProfileEditRecord& record, std::function<void(Dialog&)> act) {
    // The profile is saved before MakePage, which reads the list while building the page. A second
    // call builds a new page, so it sees the new profile as well.
    ASSERT_EQ(console::Globals().service.AddProfile(record), 1);
    MakePage();
    ClickRow(record.profileName);
    driver().OnDialog<Dialog>(std::move(act));
    QTest::mouseClick(profiles().editButton(), Qt::LeftButton);
    // Zero proves that Edit opened a dialog of the expected type and that the checks in the action
    // ran.
    EXPECT_EQ(driver().pending_actions(), 0u);
  }

  // The profile's stored rows: its SERVICE row, its parameters and its thresholds.
  std::vector<std::string> StoredRows(const std::string& name) const {
    // The key is found by name inside each query; the name is quoted for SQL because it is put
    // into the text.
    const std::string key = "(select SVRFNBR from SERVICE where SVNAME=" + qx::QuoteSQL(name) + ")";
    std::vector<std::string> rows = qxdata_test::Rows(
        folder_.Open("select SVNAME,STRFNBR,SVPOLL,SVDATA,SVENABLE from SERVICE where SVRFNBR=" +
                     key),
        {"SVNAME", "STRFNBR", "SVPOLL", "SVDATA", "SVENABLE"});
    for (const std::string& row : qxdata_test::Rows(
             folder_.Open("select PDRFNBR,SPVALUE from SERVPARA where SVRFNBR=" + key +
                          " order by PDRFNBR"),
             {"PDRFNBR", "SPVALUE"}))
      rows.push_back(row);
    for (const std::string& row :
         qxdata_test::Rows(folder_.Open("select MDRFNBR,SMVAL from SERVMETR where SVRFNBR=" + key +
                                        " order by MDRFNBR"),
                           {"MDRFNBR", "SMVAL"}))
      rows.push_back(row);
    // The order is fixed, first the service row, then parameters and thresholds by their
    // definition number, so two snapshots can be compared as they are.
    return rows;
  }

  // Declared before database_, whose initialiser calls odbc_.File. Members are initialised in
  // order of declaration, so swapping the two would use odbc_ before it is built.
  qxtest::OdbcSources odbc_;
  std::string database_ = odbc_.File("inventory.db");
  qxtest::TempDir journal_;
};

TEST_F(ProfileSqlEventLogTest, SqlDialogListsTheSourcesAndPolls) {
  console::ProfileEditRecord record = NewRecord(console::kProfileKindSql, "SQL Query");
  {
    // The block ends this dialog before Poll opens others.
    CSqlProfileDlg dialog(true, record, pending_name_);
    EXPECT_EQ(dialog.windowTitle(), "Profile Setup: SQL > SQL Query");
    std::vector<std::string> sources;
    for (int i = 0; i < dialog.dataSourceBox()->count(); ++i)
      sources.push_back(dialog.dataSourceBox()->itemText(i).toStdString());
    // The long source appears under its cut name, 29 of its 33 bytes.
    EXPECT_EQ(sources, (std::vector<std::string>{kCutSource, "Inventory"}));
    // No source is chosen in advance, so a user who picks none is told so at saving.
    EXPECT_EQ(dialog.dataSourceBox()->currentIndex(), -1);
    EXPECT_EQ(dialog.serviceTypeBox()->currentText(), "SQL Query");
    EXPECT_EQ(dialog.serviceTypeBox()->count(), 1);
    EXPECT_EQ(dialog.appTypeBox()->currentText(), "SQL");
    EXPECT_EQ(dialog.passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.testButton()->text(), "&Poll");
    const std::vector<std::string> values = {
        dialog.pollEdit()->text().toStdString(), dialog.responseEdit()->text().toStdString(),
        dialog.completionEdit()->text().toStdString(), dialog.timeoutEdit()->text().toStdString()};
    EXPECT_EQ(values, (std::vector<std::string>{"30", "10", "20", "30"}));
    EXPECT_TRUE(dialog.collectDataCheck()->isChecked());
    EXPECT_TRUE(dialog.enabledCheck()->isChecked());
    ValidSql(dialog);
    // Chosen by the cut name, since that is the item the list offers.
    dialog.dataSourceBox()->setCurrentText(QString::fromStdString(kCutSource));
    dialog.loginEdit()->setText("reader");
    dialog.passwordEdit()->setText("s3cret");
    dialog.show();
    SaveScreenshot(&dialog, "sql-new");
    dialog.saveButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
  }
  // The record holds the name as the list showed it; the full 33 bytes are not restored.
  EXPECT_EQ(record.sql.dataSource, kCutSource);

  // Times differ from run to run, so the patterns accept any number of digits. The two blanks
  // before "msec" belong to the text.
  const std::string times = "Response Time: \\d+  msec\nCompletion Time: \\d+  msec\n";
  std::string text = Poll("Inventory", "select 1");
  EXPECT_TRUE(Matches(text, "Status: OK\n" + times)) << text;
  text = Poll("Inventory", "selec 1");
  // The source answers but rejects the statement: there is a response time, and NULL stands for
  // the completion that never came.
  EXPECT_TRUE(Matches(text,
                      "Status: SQL ERROR\nResponse Time: \\d+  msec\n"
                      "Completion Time: NULL  msec\n"))
      << text;
  // The cut name names no data source.
  text = Poll(kCutSource, "select 1");
  // Here the connection itself fails, so neither time is measured and both read NULL. Without
  // numbers the text can be compared exactly.
  EXPECT_EQ(text, "Status: SQL ERROR\nResponse Time: NULL  msec\nCompletion Time: NULL  msec\n");
  // Goes through the boxes of all three polls, the failed ones included, since an error text could
  // easily carry the login data.
  for (const std::string& shown : driver().texts())
    EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
}

// Each case starts from valid values, changes one thing and then tries to save. An empty message
// means that the dialog must accept.
TEST_F(ProfileSqlEventLogTest, SqlChecks) {
  struct Case {
    const char* what;
    std::function<void(CSqlProfileDlg&)> type;
    std::string message;  // empty: saved
    bool name_focused = false;
  };
  // Takes the dialog's accessor and not an edit, because the dialog of a case does not exist yet
  // when the table is built.
  auto set = [](QLineEdit* (CSqlProfileDlg::*edit)() const, std::string text) {
    return [edit, text](CSqlProfileDlg& d) { (d.*edit)()->setText(QString::fromStdString(text)); };
  };
  auto times = [](const char* response, const char* completion, const char* timeout) {
    // Copies the pointers, which stay valid because the callers pass string literals.
    return [=](CSqlProfileDlg& d) {
      d.responseEdit()->setText(response);
      d.completionEdit()->setText(completion);
      d.timeoutEdit()->setText(timeout);
    };
  };
  auto statement = [](std::string text) {
    return [text](CSqlProfileDlg& d) {
      d.statementEdit()->setPlainText(QString::fromStdString(text));
    };
  };
  // One message covers the whole chain of thresholds, whichever pair breaks it.
  const std::string order =
      "For Response Time Threshold, Completion Time Threshold and Time-out,\n"
      "Input parameters must obey the following rules:\n"
      "0 <= Response Time Threshold <= Completion Time Threshold <= Time-out\n"
      "v. Throughput must be greater then ZERO.";
  // The limits are tried on both sides: 50 characters pass and 51 do not. For the statement,
  // "select '" has 8 characters and the closing quote 1, so 191 x make 200, which pass, and 192
  // make 201. A time-out of "NULL" does not excuse 1.5 over 1.2, because response and completion
  // are still compared.
  const std::vector<Case> cases = {
      {"no name", set(&CSqlProfileDlg::nameEdit, ""), "Please input Profile Name."},
      {"a quote", set(&CSqlProfileDlg::nameEdit, "a'b"),
       "The name:a'b include invalid character(s) \" ' \".\nPlease use another one.", true},
      {"a tab", set(&CSqlProfileDlg::nameEdit, "a\tb"),
       "The name:a\tb include invalid character(s) \" ' \".\nPlease use another one.", true},
      {"a line break", set(&CSqlProfileDlg::nameEdit, "a\r\nb"),
       "The name:a\r\nb include invalid character(s) \" ' \".\nPlease use another one.", true},
      {"50 characters", set(&CSqlProfileDlg::nameEdit, std::string(50, 'n')), ""},
      {"51 characters", set(&CSqlProfileDlg::nameEdit, std::string(51, 'n')),
       "Profile Name is too length!"},
      {"no data source", [](CSqlProfileDlg& d) { d.dataSourceBox()->setCurrentIndex(-1); },
       "Please select ODBC DSN."},
      {"no statement", statement(""), "Please input SQL Query."},
      {"200 characters", statement("select '" + std::string(191, 'x') + "'"), ""},
      {"201 characters", statement("select '" + std::string(192, 'x') + "'"),
       "SQL Query is too length!"},
      {"poll abc", set(&CSqlProfileDlg::pollEdit, "abc"), "Please input Polling Period."},
      {"no response", set(&CSqlProfileDlg::responseEdit, ""), "Please input Response Time."},
      {"completion abc", set(&CSqlProfileDlg::completionEdit, "abc"),
       "Please input Completion Time."},
      {"time-out .", set(&CSqlProfileDlg::timeoutEdit, "."), "Please input Timeout."},
      {"1.5 over 1.2", times("1.5", "1.2", "2"), order},
      {"all 0", times("0", "0", "0"), ""},
      // "NULL": no such threshold, as the web console saves it; it takes no part in the
      // order of the others.
      {"all NULL", times("NULL", "NULL", "NULL"), ""},
      {"completion NULL", times("1.5", "NULL", "2"), ""},
      {"time-out NULL", times("1.5", "1.2", "NULL"), order},
      {"null in lower case", set(&CSqlProfileDlg::completionEdit, "null"),
       "Please input Completion Time."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console::ProfileEditRecord record = NewRecord(console::kProfileKindSql, "SQL Query");
    CSqlProfileDlg dialog(true, record, pending_name_);
    ValidSql(dialog);
    // Applied after ValidSql, which would otherwise overwrite the case's value.
    c.type(dialog);
    dialog.show();
    // Only the name check moves the focus.
    QWidget* focused =
        c.name_focused ? static_cast<QWidget*>(dialog.nameEdit()) : dialog.statementEdit();
    // The focus starts on the statement. When the name is refused for its characters it must move
    // to the name edit with the text selected; for the other messages it must stay where it was.
    ExpectSaveOutcome(dialog, dialog.statementEdit(), c.message, focused, QMessageBox::Information);
  }
}

TEST_F(ProfileSqlEventLogTest, ExistingSqlProfileKeepsItsNameTypesAndMaskedPassword) {
  console::ProfileEditRecord record = NewRecord(console::kProfileKindSql, "SQL Query");
  record.profileName = "stock";
  record.enabled = 1;
  // Filled by position: source, login, password, statement, poll, response, completion, throughput
  // and time-out. A field added in between would shift the values after it.
  record.sql = {kCutSource, "reader", "s3cret", "select 1", "30", "1", "2", "100", "5"};
  Reopen<CSqlProfileDlg>(record, [](CSqlProfileDlg& d) {
    EXPECT_TRUE(d.nameEdit()->isReadOnly());
    EXPECT_FALSE(d.serviceTypeBox()->isEnabled());
    EXPECT_FALSE(d.appTypeBox()->isEnabled());
    EXPECT_EQ(d.passwordEdit()->echoMode(), QLineEdit::Password);
    // The edit holds the real password and hides it by its echo mode alone, so saving again does
    // not lose it.
    EXPECT_EQ(d.passwordEdit()->text(), "s3cret");
    EXPECT_EQ(d.dataSourceBox()->currentText().toStdString(), kCutSource);
    EXPECT_EQ(d.statementEdit()->toPlainText(), "select 1");
    EXPECT_EQ(d.timeoutEdit()->text(), "5");
    SaveScreenshot(&d, "sql-existing");
    d.cancelButton()->click();
  });

  // A stored source that is no longer listed.
  console::ProfileEditRecord gone = NewRecord(console::kProfileKindSql, "SQL Query");
  // Its source "Gone" was never registered, so the list cannot offer it.
  gone.profileName = "gone";
  gone.sql = {"Gone", "", "", "select 1", "30", "1", "2", "100", "5"};
  Reopen<CSqlProfileDlg>(gone, [](CSqlProfileDlg& d) {
    // The stored name matches no item, so nothing is selected, rather than some other source being
    // put in its place.
    EXPECT_EQ(d.dataSourceBox()->currentIndex(), -1);
    d.cancelButton()->click();
  });
}

// Cancel while the driver waits for a lock that the test holds: the dialog ends without
// waiting for the query; the late result is freed when the lock goes.
TEST_F(ProfileSqlEventLogTest, ClosingLeavesAWaitingPollBehind) {
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(database_.c_str(), &holder), SQLITE_OK);
  // The table is created before the transaction begins, so it outlasts the rollback below. The
  // exclusive transaction then keeps the driver's insert waiting.
  ASSERT_EQ(sqlite3_exec(holder, "create table t (a); begin exclusive;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // A weak pointer watches the result without keeping it alive, so it shows when the last owner
  // lets go.
  std::weak_ptr<console::ProfileTestResult> late;
  {
    console::ProfileEditRecord record = NewRecord(console::kProfileKindSql, "SQL Query");
    CSqlProfileDlg dialog(true, record, pending_name_);
    ValidSql(dialog);
    dialog.statementEdit()->setPlainText("insert into t values (1)");
    dialog.show();
    // Returns while the driver is still waiting for the lock, which is what makes it possible to
    // press Cancel at all.
    dialog.testButton()->click();
    late = dialog.lastTestResult();
    ASSERT_FALSE(late.expired());
    dialog.cancelButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    // The wait cursor belongs to the whole application, so a dialog that closes during a poll has
    // to take it back.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The result must outlive the dialog for as long as the driver may still write into it.
    EXPECT_FALSE(late.expired());  // the driver still waits for the lock
  }
  // Releases the lock after the dialog has been destroyed, so the query ends with no dialog left
  // to report to.
  ASSERT_EQ(sqlite3_exec(holder, "rollback;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  // With the query over, the last owner drops the result.
  EXPECT_TRUE(WaitUntil([&] { return late.expired(); }));
  // The late result must not raise a box for a dialog that is gone.
  EXPECT_TRUE(driver().boxes().empty());
}

// Profiles saved by the web console's SQL saver store no throughput threshold (-1), and
// none for a field posted as "NULL"; the dialog shows them as "NULL" (the throughput in
// its hidden field). Opened from the Profile page, each polls and saves unchanged.
TEST_F(ProfileSqlEventLogTest, ProfilesOfTheWebConsoleSaveUnchanged) {
  struct Case {
    std::string name;
    web::Request::Pairs changes;
  };
  const std::vector<Case> cases = {
      {"web", {}},
      {"web-no-completion", {{"CompletionTime", "NULL"}}},
      {"web-no-times", {{"ResponseTime", "NULL"}, {"TimeOut", "NULL"}}},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> form = qxweb::kSqlProfileForm;
    form["ServiceName"] = c.name;
    form["DSN"] = "Inventory";
    // Overrides the form's defaults, so a case lists nothing but the fields in which it differs.
    for (const auto& [field, value] : c.changes) form[field] = value;
    // Goes through the web console's own saver, so the rows under test are those it really writes.
    const qxweb::Answer saved =
        qxweb::CallAccessPage("/Profile/editsqlserver.asp", {{"save", "yes"}},
                              web::Request::Pairs(form.begin(), form.end()),
                              [](qx::IAccess& access) { return access.SaveSQLServer(); });
    // A successful save answers with the redirect to the profile list; on failure the page body is
    // printed to show the reason.
    ASSERT_EQ(saved.location, "/Profile/profiles.asp?TOP1=YES") << c.name << saved.body;
  }
  // Read by name through StoredRows, where a threshold row is its definition number and its value,
  // so "5 -1" is definition 5 with -1.
  const std::vector<std::string> web = StoredRows("web");
  // No throughput threshold: its row (definition 5 of the SQL type) holds -1.
  ASSERT_NE(std::find(web.begin(), web.end(), "5 -1"), web.end());

  // Built after the profiles were saved, so that its list includes them.
  MakePage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The snapshot is taken before the dialog opens and compared again after the save.
    const std::vector<std::string> before = StoredRows(c.name);
    const size_t boxes = driver().boxes().size();
    ClickRow(c.name);
    driver().OnDialog<CSqlProfileDlg>([&](CSqlProfileDlg& d) {
      EXPECT_EQ(d.dataSourceBox()->currentText(), "Inventory");
      const std::string polled = Press(d.testButton());
      // The times vary, so just the beginning is checked; any status shows that the poll ended.
      EXPECT_EQ(polled.rfind("Status: ", 0), 0u) << polled;
      if (c.name == "web-no-times") SaveScreenshot(&d, "sql-web-saved");
      d.saveButton()->click();
      // If the save is refused the dialog is still open and would hold up the test, so it is
      // cancelled. The box count and the log entry checked below then fail.
      if (d.isVisible()) d.cancelButton()->click();
    });
    QTest::mouseClick(profiles().editButton(), Qt::LeftButton);
    EXPECT_EQ(driver().pending_actions(), 0u);
    // One box, the poll's, is expected. A second would mean that the save complained about a value
    // such as "NULL".
    EXPECT_EQ(driver().boxes().size(), boxes + 1) << driver().texts().back();
    EXPECT_EQ(SystemLogEvents().back(), "Modify Service:" + c.name);
    // The save really took place, as the log shows, and still changed no row: a missing threshold,
    // shown as "NULL", goes back as the same stored value.
    EXPECT_EQ(StoredRows(c.name), before);
  }
}

// Both data-source files are read at every listing: sources that another program adds
// while the console runs are offered when the dialog opens next.
TEST_F(ProfileSqlEventLogTest, SourcesAddedWhileRunningAreOfferedAtTheNextOpening) {
  // Each call opens a dialog of its own, because what is tested is the list read at opening.
  auto offered = [this] {
    console::ProfileEditRecord record = NewRecord(console::kProfileKindSql, "SQL Query");
    CSqlProfileDlg dialog(true, record, pending_name_);
    std::vector<std::string> sources;
    for (int i = 0; i < dialog.dataSourceBox()->count(); ++i)
      sources.push_back(dialog.dataSourceBox()->itemText(i).toStdString());
    return sources;
  };
  EXPECT_EQ(offered(), (std::vector<std::string>{kCutSource, "Inventory"}));
  // Written as an editor writes them, past the driver manager.
  const std::string source = "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n";
  // Appends to the user's file, so the two sources registered by the fixture stay listed.
  qxtest::WriteFile(odbc_.user_file(),
                    qxtest::ReadFile(odbc_.user_file()) + "\n[Added User]\n" + source);
  const std::string system_file = qxtest::OdbcSources::SystemFolder() + "/odbc.ini";
  // The system file is replaced as a whole; this section is all it holds.
  qxtest::WriteFile(system_file, "[Added System]\n" + source);
  // The sources of both files come in one sorted list: "Added System" from the system file stands
  // before "Added User".
  EXPECT_EQ(offered(),
            (std::vector<std::string>{kCutSource, "Added System", "Added User", "Inventory"}));
  // Removing the source again must show at the next opening too, and the system file is left empty
  // for the tests that follow.
  qxtest::WriteFile(system_file, "");
  EXPECT_EQ(offered(), (std::vector<std::string>{kCutSource, "Added User", "Inventory"}));
}

// An entry stamped with the current time. Its identifier is what the dialog's source field is
// compared with: an entry of "billing" raises the alert for "billing" and not for "payroll".
qxtest::JournalEntry AppEvent(const std::string& source) {
  return {qxtest::NowUsec(),
          {{"SYSLOG_IDENTIFIER", source}, {"PRIORITY", "3"}, {"SYSLOG_FACILITY", "1"}}};
}

TEST_F(ProfileSqlEventLogTest, EventLogTestFindsAnEntryWrittenBefore) {
  // Written before the dialog exists, to show that the Test also looks at entries already there.
  qxtest::WriteJournal(journal_.File("app.journal"), {AppEvent("billing")});
  console::ProfileEditRecord record = NewRecord(console::kProfileKindEventLog, "Windows Event Log");
  CEventLogProfileDlg dialog(true, record, pending_name_);
  EXPECT_EQ(dialog.windowTitle(), "Profile Setup: WIN > Windows Event Log");
  EXPECT_EQ(dialog.appTypeBox()->currentText(), "WIN");
  EXPECT_EQ(dialog.serviceTypeBox()->currentText(), "Windows Event Log");
  EXPECT_EQ(dialog.serverEdit()->text().toStdString(), console::Globals().system_util.GetSelfIP());
  EXPECT_EQ(dialog.logTypeBox()->currentText(), "ALL");
  EXPECT_EQ(dialog.eventTypeBox()->currentText(), "ALL");
  EXPECT_EQ(dialog.pollEdit()->text(), "30");
  // This dialog has no Collect Data box and answers null for it, so code that handles dialogs of
  // several kinds must check before using it.
  EXPECT_EQ(dialog.collectDataCheck(), nullptr);
  dialog.nameEdit()->setText("billing errors");
  dialog.sourceEdit()->setText("billing");
  // The item has to be named exactly as the list spells it.
  dialog.logTypeBox()->setCurrentText("Appliciation");
  dialog.show();
  SaveScreenshot(&dialog, "event-log-new");
  EXPECT_EQ(Press(dialog.testButton()), "Status :ALERT.");
  // Pressed twice on purpose: the first Test must not use up the entry, so the second finds it
  // again.
  EXPECT_EQ(Press(dialog.testButton()), "Status :ALERT.");
  EXPECT_EQ(dialog.testButton()->text(), "&Test");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Just the source changes, so the OK that follows comes from the source filter and not from an
  // empty journal.
  dialog.sourceEdit()->setText("payroll");
  EXPECT_EQ(Press(dialog.testButton()), "Status :OK.");
  dialog.saveButton()->click();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  // The item stands for the Application log, and is stored so.
  EXPECT_EQ(record.eventLog.logType, "Application");
  // The record takes the value at the time of saving, not the "billing" of the earlier Tests.
  EXPECT_EQ(record.eventLog.sourceName, "payroll");
}

// The misspelt log item saves a profile of the Application log, which the engine then
// watches: an entry written while it monitors raises the alert.
TEST_F(ProfileSqlEventLogTest, AProfileOfTheMisspeltItemAlertsWhileMonitored) {
  console::ProfileEditRecord record = NewRecord(console::kProfileKindEventLog, "Windows Event Log");
  {
    CEventLogProfileDlg dialog(true, record, pending_name_);
    dialog.nameEdit()->setText("billing watch");
    dialog.sourceEdit()->setText("billing");
    // A poll of 1 second keeps the waits for a status change below short.
    dialog.pollEdit()->setText("1");
    Choose(dialog.logTypeBox(), "Appliciation");
    dialog.show();
    dialog.saveButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
  }
  // Saving the dialog filled the record; this call puts the profile into the database, where the
  // engine can find it.
  ASSERT_EQ(console::Globals().service.AddProfile(record), 1);
  // A foreign entry is there from the start and must not raise the alert.
  qxtest::WriteJournal(journal_.File("other.journal"), {AppEvent("payroll")});
  ShowPage();
  const int row = RowOf("billing watch");
  // Row 0 is not accepted as a profile's row, and a failed search must not reach the grid.
  ASSERT_GT(row, 0);
  auto status = [&] {
    return page().grid()->GetItemText(row, console::CProMonitor::kColumnStatus).toStdString();
  };
  // Set before the click, so it already holds if one of the assertions below ends the test early.
  engine_started_ = true;
  QTest::mouseClick(page().startStopButton(), Qt::LeftButton);
  // OK has to come first. It proves that the profile is being watched and was quiet, so the later
  // ALERT can come from nothing but the new entry.
  ASSERT_TRUE(WaitUntil([&] { return status() == "OK"; })) << status();
  // A new file that appears in the folder while the engine is running, not an addition to the one
  // it has already seen.
  qxtest::WriteJournal(journal_.File("billing.journal"), {AppEvent("billing")});
  EXPECT_TRUE(WaitUntil([&] { return status() == "ALERT"; })) << status();
}

TEST_F(ProfileSqlEventLogTest, EventLogChecks) {
  struct Case {
    const char* what;
    // Changes one field of a dialog that is otherwise valid; stored_poll matters for the accepted
    // cases alone.
    std::function<void(CEventLogProfileDlg&)> type;
    std::string message;  // empty: saved
    std::string stored_poll = "30";
  };
  auto set = [](QLineEdit* (CEventLogProfileDlg::*edit)() const, std::string text) {
    return [edit, text](CEventLogProfileDlg& d) {
      (d.*edit)()->setText(QString::fromStdString(text));
    };
  };
  using D = CEventLogProfileDlg;
  // A poll of 30.9 is accepted and stored as "30", its fraction dropped, while 0.5, which has no
  // whole second, is refused. The computer name may have 255 characters and the source must stay
  // below 51. An empty event ID is allowed, unlike the other text fields.
  const std::vector<Case> cases = {
      {"no name", set(&D::nameEdit, ""), "Please input Profile Name."},
      {"a quote", set(&D::nameEdit, "a\"b"),
       "The name:a\"b include invalid character(s) \" ' \".\nPlease use another one."},
      {"51 characters", set(&D::nameEdit, std::string(51, 'n')), "Profile Name is too length!"},
      {"no computer", set(&D::serverEdit, ""), "Please input Computer Name/IP."},
      {"computer of 255", set(&D::serverEdit, std::string(255, 'c')), ""},
      {"computer of 256", set(&D::serverEdit, std::string(256, 'c')),
       "Computer Name/IP is too length!"},
      {"no log type", [](D& d) { d.logTypeBox()->setCurrentIndex(-1); }, "Please select Log Type."},
      {"no source", set(&D::sourceEdit, ""), "Please input Source Application."},
      {"source of 51", set(&D::sourceEdit, std::string(51, 's')),
       "Source Application is too length!"},
      {"no event type", [](D& d) { d.eventTypeBox()->setCurrentIndex(-1); },
       "Please select Event Type."},
      {"poll 0.5", set(&D::pollEdit, "0.5"), "Please input avalid Poll Period."},
      {"poll abc", set(&D::pollEdit, "abc"), "Please input avalid Poll Period."},
      {"poll 30.9", set(&D::pollEdit, "30.9"), "", "30"},
      {"empty event ID", set(&D::eventIdEdit, ""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console::ProfileEditRecord record =
        NewRecord(console::kProfileKindEventLog, "Windows Event Log");
    CEventLogProfileDlg dialog(true, record, pending_name_);
    dialog.nameEdit()->setText("valid");
    dialog.sourceEdit()->setText("billing");
    // Filled in so that the case of the empty event ID really differs from the rest.
    dialog.eventIdEdit()->setText("7");
    c.type(dialog);
    dialog.show();
    // No check moves the focus.
    if (ExpectSaveOutcome(dialog, dialog.sourceEdit(), c.message, dialog.sourceEdit())) {
      // Reached for accepted cases only, since a refused save leaves nothing to compare.
      EXPECT_EQ(record.eventLog.pollSec, c.stored_poll);
      // Compared with the edit itself: "7" in most accepted cases and "" where the case has
      // emptied it.
      EXPECT_EQ(record.eventLog.eventId, dialog.eventIdEdit()->text().toStdString());
    }
  }
}

TEST_F(ProfileSqlEventLogTest, ExistingEventLogProfileSelectsItsStoredItems) {
  struct Case {
    std::string log_type, event_type, shown_log, shown_event;
  };
  // Stored values are matched to items loosely. "Application" and the misspelt form both select
  // the misspelt item, and upper and lower case are ignored, so "Audit success" finds "Audit
  // Success" and "error" finds "Error".
  const Case cases[] = {{"Application", "Audit success", "Appliciation", "Audit Success"},
                        {"Appliciation", "error", "Appliciation", "Error"},
                        {"System", "ALL", "System", "ALL"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log_type);
    console::ProfileEditRecord record =
        NewRecord(console::kProfileKindEventLog, "Windows Event Log");
    // Numbered because the profiles gather in one database: "events 1", "events 2" and "events 3"
    // cannot collide or select the wrong row.
    record.profileName = "events " + std::to_string(++n);
    record.enabled = 1;
    // Filled by position: computer, log type, source, event ID, event type and poll. The empty
    // event ID must come back empty.
    record.eventLog = {"127.0.0.1", c.log_type, "billing", "", c.event_type, "60"};
    // Capturing by reference is fine here, because Reopen runs the action before it returns.
    Reopen<CEventLogProfileDlg>(record, [&](CEventLogProfileDlg& d) {
      EXPECT_TRUE(d.nameEdit()->isReadOnly());
      EXPECT_FALSE(d.serviceTypeBox()->isEnabled());
      EXPECT_FALSE(d.appTypeBox()->isEnabled());
      EXPECT_EQ(d.logTypeBox()->currentText().toStdString(), c.shown_log);
      EXPECT_EQ(d.eventTypeBox()->currentText().toStdString(), c.shown_event);
      EXPECT_EQ(d.pollEdit()->text(), "60");
      EXPECT_EQ(d.eventIdEdit()->text(), "");
      if (n == 1) SaveScreenshot(&d, "event-log-existing");
      d.cancelButton()->click();
    });
  }
}

// The kind switches keep the typed name: web to SQL to web from the page, and the
// event-log dialog to SQL through the application type.
TEST_F(ProfileSqlEventLogTest, KindSwitchesKeepTheTypedName) {
  MakePage();
  // The base type is enough for the web dialog, since the action uses members that every profile
  // dialog has.
  driver().OnDialog<console::CProfileDialog>([](console::CProfileDialog& d) {
    d.nameEdit()->setText("kept");
    Choose(d.appTypeBox(), "SQL");
  });
  driver().OnDialog<CSqlProfileDlg>([](CSqlProfileDlg& d) {
    EXPECT_EQ(d.nameEdit()->text(), "kept");
    EXPECT_EQ(d.windowTitle(), "Profile Setup: SQL > SQL Query");
    SaveScreenshot(&d, "sql-switched");
    // Switches back without retyping the name, so the last dialog gets it after two hand-overs.
    Choose(d.appTypeBox(), "WEB");
  });
  driver().OnDialog<console::CProfileDialog>([](console::CProfileDialog& d) {
    EXPECT_EQ(d.nameEdit()->text(), "kept");
    EXPECT_EQ(d.windowTitle(), "Profile Setup: WEB > http");
    d.cancelButton()->click();
  });
  QTest::mouseClick(profiles().newButton(), Qt::LeftButton);
  EXPECT_EQ(driver().pending_actions(), 0u);
  // The chain ended with Cancel, so none of its three dialogs left a profile.
  EXPECT_TRUE(ListRows().empty());

  console::ProfileEditRecord record = NewRecord(console::kProfileKindEventLog, "Windows Event Log");
  // Opened without the page, to show that the switch works from the dialog alone.
  CEventLogProfileDlg dialog(true, record, pending_name_);
  dialog.show();
  dialog.nameEdit()->setText("typed");
  driver().OnDialog<CSqlProfileDlg>([](CSqlProfileDlg& d) {
    EXPECT_EQ(d.nameEdit()->text(), "typed");
    d.cancelButton()->click();
  });
  // The SQL dialog opens and is cancelled inside this call, so its action has to be queued
  // beforehand.
  Choose(dialog.appTypeBox(), "SQL");
  // The first dialog ends with the cancelled outcome of the one that replaced it and does not come
  // back.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(driver().pending_actions(), 0u);
}

}  // namespace
