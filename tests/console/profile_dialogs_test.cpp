// The profile dialogs' checks, one table per dialog with the edge cases of names, URLs,
// time values and thresholds, and the disk dialog's values, new and existing, stored
// through the console's profile client.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "console/config/disk_profile_dlg.h"
#include "console/config/net_profile_dlg.h"
#include "console/config/profile_rules.h"
#include "console/config/web_profile_dlg.h"
#include "console/core/console_globals.h"
#include "tests/console/profile_page_support.h"

namespace {

using console::CDiskProfileDlg;
using console::CNetProfileDlg;
using console::CWebProfileDlg;
using qxconsole_test::SaveScreenshot;

// The longest name the dialogs accept; k51 is one character over the limit.
const std::string k50(50, 'n');
const std::string k51(51, 'n');
// Fifty characters that take 100 bytes in UTF-8. A limit counted in bytes would refuse this name,
// while one counted in characters accepts it.
const std::string k50Accented = [] {
  std::string name;
  for (int i = 0; i < 50; ++i) name += "\xC3\xA9";  // e acute
  return name;
}();
// The box repeats the typed name unchanged, so this text fits only the name a'b; rows with other
// names spell out their own message.
const std::string kQuoteMessage =
    "The name:a'b include invalid character(s) \" ' \".\nPlease use another one.";

// One row of a dialog's table: what is typed over the valid values, the box that
// follows (empty: saved) and the field that has the focus then.
template <class Dialog>
struct Case {
  // Names the row in the failure trace, since all rows of a table run inside one test.
  const char* what;
  std::function<void(Dialog&)> type;
  std::string message;
  // A function and not a widget pointer, because each row gets its own dialog, which does not
  // exist yet when the table is built.
  std::function<QWidget*(Dialog&)> focus;
};

// Drives the dialogs through their widgets, with records and the pending name supplied by the
// fixture. Table tests use RunTable(), which builds a dialog per row, while the other tests build
// a dialog by hand to look at its defaults and at what Save writes to the record.
class ProfileDialogsTest : public qxconsole_test::ProfilePageFixture {
 protected:
  // Runs each case on a new dialog of a new profile: Save, then the box and the focus.
  template <class Dialog>
  void RunTable(int kind, const std::string& type, const std::vector<Case<Dialog>>& cases,
                const std::function<void(Dialog&)>& valid) {
    for (const Case<Dialog>& c : cases) {
      SCOPED_TRACE(c.what);
      // A new record and dialog for each row keep a saved or refused value from reaching the next
      // one. The record is declared first so that it outlives the dialog that is given it.
      console::ProfileEditRecord record = NewRecord(kind, type);
      Dialog dialog(true, record, pending_name_);
      // The valid values go in first and the row's own change after them, so a row has to spell
      // out only the field it is about.
      valid(dialog);
      c.type(dialog);
      // The dialog must be visible before Save, as a widget in a hidden window cannot hold the
      // keyboard focus.
      dialog.show();
      // With an empty message the save is expected to succeed and no focus is checked. The focus
      // entry of such rows is never called; it only fills the column.
      ExpectSaveOutcome(dialog, nullptr, c.message, c.message.empty() ? nullptr : c.focus(dialog));
    }
  }
};

TEST_F(ProfileDialogsTest, WebChecks) {
  using D = CWebProfileDlg;
  auto name = [](D& d) -> QWidget* { return d.nameEdit(); };
  auto url = [](D& d) -> QWidget* { return d.urlEdit(); };
  auto response = [](D& d) -> QWidget* { return d.responseEdit(); };
  // Takes a pointer to one of the dialog's edit accessors and returns the step that types the text
  // there. Both are captured by value because the step runs later, inside RunTable().
  auto set = [](QLineEdit* (D::*edit)() const, std::string text) {
    return [edit, text](D& d) { (d.*edit)()->setText(QString::fromStdString(text)); };
  };
  // Sets the three times together, since their order is checked across fields: a row that tests
  // one of them needs known values in the other two.
  auto times = [](std::string r, std::string c, std::string t) {
    return [r, c, t](D& d) {
      d.responseEdit()->setText(QString::fromStdString(r));
      d.completionEdit()->setText(QString::fromStdString(c));
      d.timeoutEdit()->setText(QString::fromStdString(t));
    };
  };
  // Most limits come in pairs, one value on each side: 50 and 51 name characters, 255 and 256 URL
  // characters, poll 0.0009 and 0.001. A scheme with nothing after it counts as no URL, in either
  // case of letters. A name that is both too long and quoted reports the quote. The times must not
  // decrease, so 5, 5, 5 is saved while 1.5 over 1.2 is refused. A completion of "null" is not
  // caught as zero or less, yet fails the order check although 10 and 30 are in order.
  const std::vector<Case<D>> cases = {
      {"no type", [](D& d) { d.serviceTypeBox()->setCurrentIndex(-1); }, "Please select Type.",
       [](D& d) -> QWidget* { return d.serviceTypeBox(); }},
      {"no name", set(&D::nameEdit, ""), "Please input Profile Name.", name},
      {"50 characters", set(&D::nameEdit, k50), "", name},
      {"50 characters of two bytes each", set(&D::nameEdit, k50Accented), "", name},
      {"51 characters", set(&D::nameEdit, k51), "Profile Name is too length.", name},
      {"a quote inside", set(&D::nameEdit, "a'b"), kQuoteMessage, name},
      {"a double quote first", set(&D::nameEdit, "\"ab"),
       "The name:\"ab include invalid character(s) \" ' \".\nPlease use another one.", name},
      {"51 characters with a quote: the quote first", set(&D::nameEdit, k50 + "'"),
       "The name:" + k50 + "' include invalid character(s) \" ' \".\nPlease use another one.",
       name},
      {"a tab", set(&D::nameEdit, "a\tb"),
       "The name:a\tb include invalid character(s) \" ' \".\nPlease use another one.", name},
      {"a line feed last", set(&D::nameEdit, "ab\n"),
       "The name:ab\n include invalid character(s) \" ' \".\nPlease use another one.", name},
      {"an escape", set(&D::nameEdit, "a\x1B"),
       "The name:a\x1B include invalid character(s) \" ' \".\nPlease use another one.", name},
      {"no URL", set(&D::urlEdit, ""), "Please input URL.", url},
      {"http:// alone", set(&D::urlEdit, "http://"), "Please input URL.", url},
      {"HTTPS:// alone", set(&D::urlEdit, "HTTPS://"), "Please input URL.", url},
      {"255 characters", set(&D::urlEdit, std::string(255, 'u')), "", url},
      {"256 characters", set(&D::urlEdit, std::string(256, 'u')), "URL is too length.", url},
      {"poll 0.0009", set(&D::pollEdit, "0.0009"), "Polling Period must be greater than ZERO.",
       [](D& d) -> QWidget* { return d.pollEdit(); }},
      {"poll 0.001", set(&D::pollEdit, "0.001"), "", name},
      {"response 0", times("0", "20", "30"), "Response Time must be greater than ZERO.", response},
      {"completion 0: a plain box", times("10", "0", "30"),
       "Completion Time must be greater than ZERO.",
       [](D& d) -> QWidget* { return d.completionEdit(); }},
      {"throughput abc", set(&D::throughputEdit, "abc"), "Throughput must be greater than ZERO.",
       [](D& d) -> QWidget* { return d.throughputEdit(); }},
      {"time-out 0", times("10", "20", "0"), "Time-out must be greater than ZERO.",
       [](D& d) -> QWidget* { return d.timeoutEdit(); }},
      {"response 1.5 over completion 1.2", times("1.5", "1.2", "30"), console::kWebThresholdOrder,
       response},
      {"completion over time-out", times("1", "31", "30"), console::kWebThresholdOrder, response},
      {"completion NULL passes its own check, not the order", times("10", "null", "30"),
       console::kWebThresholdOrder, response},
      {"all three equal", times("5", "5", "5"), "", name},
  };
  // Only the name and the URL are filled in; the other fields keep what the dialog puts there for
  // a new http record, and those defaults must pass the checks too.
  RunTable<D>(console::kProfileKindWeb, "http", cases, [](D& d) {
    d.nameEdit()->setText("valid");
    d.urlEdit()->setText("example.test/");
  });
  // The completion check's box has no icon; the others are information boxes.
  for (const qxconsole_test::Box& box : driver().boxes()) {
    EXPECT_EQ(box.caption, "Quolvanix");
    EXPECT_EQ(box.icon, box.text == console::kCompletionNotPositive ? QMessageBox::NoIcon
                                                                    : QMessageBox::Information)
        << box.text;
  }
}

TEST_F(ProfileDialogsTest, WebDialogInNetModeChecksResponseAgainstTimeOut) {
  // The record is of the web kind but its service type is a net one, and that type is enough to
  // switch the labels, the title and the time checks.
  console::ProfileEditRecord record = NewRecord(console::kProfileKindWeb, "ftp (21)");
  CWebProfileDlg dialog(true, record, pending_name_);
  EXPECT_EQ(dialog.urlLabel()->text(), "Host Name/IP:");
  // The title shows the type without its port, whereas the record keeps the full "ftp (21)" after
  // the save.
  EXPECT_EQ(dialog.windowTitle(), "Profile Setup: NET > ftp");
  EXPECT_EQ(dialog.appTypeBox()->currentText(), "NET");
  // Completion and throughput play no part in this mode: the first reads "NULL", the second is
  // disabled.
  EXPECT_EQ(dialog.completionEdit()->text(), "NULL");
  EXPECT_FALSE(dialog.throughputEdit()->isEnabled());
  std::vector<std::string> items;
  for (int i = 0; i < dialog.serviceTypeBox()->count(); ++i)
    items.push_back(dialog.serviceTypeBox()->itemText(i).toStdString());
  // Sorted without regard to case. The comparison is a strict "less than", as std::is_sorted
  // requires.
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
  }));
  // These types must not be offered in net mode. Their texts are compared in full, port included,
  // so a changed port in the list would let an unwanted type slip past this check.
  for (const char* special : {"http (80)", "https(SSL) (443)", "SQL Query (0)",
                              "Disk Utilization (0)", "Windows Service (0)"})
    EXPECT_EQ(std::find(items.begin(), items.end(), special), items.end()) << special;
  EXPECT_NE(std::find(items.begin(), items.end(), "ping ()"), items.end());
  dialog.show();
  SaveScreenshot(&dialog, "net-mode");
  dialog.nameEdit()->setText("n");
  dialog.urlEdit()->setText("10.0.0.1");
  // The time-out is left as the dialog set it. A response of 31 is refused and 30 is accepted, so
  // the limit lies at 30 and an equal value passes.
  dialog.responseEdit()->setText("31");
  dialog.saveButton()->click();
  EXPECT_EQ(driver().texts().back(), console::kThresholdOrder);
  // The refused save leaves the dialog open with its values, so correcting one field and saving
  // again is enough.
  dialog.responseEdit()->setText("30");
  dialog.saveButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The dialog writes to the record it was given, which is why the results are read from there
  // after Save.
  EXPECT_EQ(record.serviceType, "ftp (21)");
  EXPECT_EQ(record.web.completionSec, "NULL");
}

TEST_F(ProfileDialogsTest, NetChecks) {
  using D = CNetProfileDlg;
  auto name = [](D& d) -> QWidget* { return d.nameEdit(); };
  auto host = [](D& d) -> QWidget* { return d.hostEdit(); };
  auto response = [](D& d) -> QWidget* { return d.responseEdit(); };
  auto set = [](QLineEdit* (D::*edit)() const, std::string text) {
    return [edit, text](D& d) { (d.*edit)()->setText(QString::fromStdString(text)); };
  };
  // The net dialog has no completion time to set, so the order check here involves just response
  // and time-out.
  auto times = [](std::string r, std::string t) {
    return [r, t](D& d) {
      d.responseEdit()->setText(QString::fromStdString(r));
      d.timeoutEdit()->setText(QString::fromStdString(t));
    };
  };
  const std::vector<Case<D>> cases = {
      {"no type", [](D& d) { d.serviceTypeBox()->setCurrentIndex(-1); }, "Please select Type.",
       [](D& d) -> QWidget* { return d.serviceTypeBox(); }},
      {"no name", set(&D::nameEdit, ""), "Please input Profile Name.", name},
      {"50 characters", set(&D::nameEdit, k50), "", name},
      {"51 characters", set(&D::nameEdit, k51), "Profile Name is too length.", name},
      {"51 characters with a quote: the length first", set(&D::nameEdit, k50 + "'"),
       "Profile Name is too length.", name},
      {"a quote", set(&D::nameEdit, "a'b"), kQuoteMessage, name},
      {"http:// alone", set(&D::hostEdit, "http://"), "Please input URL.", host},
      {"256 characters", set(&D::hostEdit, std::string(256, 'h')), "URL is too length.", host},
      {"poll abc", set(&D::pollEdit, "abc"), "Polling Period must be greater than ZERO.",
       [](D& d) -> QWidget* { return d.pollEdit(); }},
      {"response 0.0009", times("0.0009", "5"), "Response Time must be greater than ZERO.",
       response},
      {"time-out 0", times("1", "0"), "Time-out must be greater than ZERO.",
       [](D& d) -> QWidget* { return d.timeoutEdit(); }},
      {"response 10 over time-out 5", times("10", "5"), console::kThresholdOrder, response},
      {"response 5 and time-out 5", times("5", "5"), "", name},
  };
  // Starts from a type with its port so that a valid type is already selected; the first row
  // clears it to get the message about the type.
  RunTable<D>(console::kProfileKindNet, "echo-TCP (7)", cases, [](D& d) {
    d.nameEdit()->setText("valid");
    d.hostEdit()->setText("127.0.0.1");
  });
}

TEST_F(ProfileDialogsTest, NetSaveLeavesCompletionAndThroughputEmpty) {
  // The short "ping" must be matched to the list entry "ping ()", and the record holds that full
  // form after Save.
  console::ProfileEditRecord record = NewRecord(console::kProfileKindNet, "ping");
  // Values are put in beforehand so that the empty texts after Save prove that the dialog clears
  // them, not that they were never set.
  record.web.completionSec = "20";
  record.web.throughput = "100";
  CNetProfileDlg dialog(true, record, pending_name_);
  EXPECT_EQ(dialog.serviceTypeBox()->currentText(), "ping ()");
  EXPECT_EQ(dialog.windowTitle(), "Profile Setup: NET > ping");
  dialog.show();
  dialog.nameEdit()->setText("pinged");
  dialog.hostEdit()->setText("127.0.0.1");
  dialog.saveButton()->click();
  // Stops here if the save was refused, since the record would not hold the values that the rest
  // of the test stores and checks.
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(record.kind, console::kProfileKindNet);
  EXPECT_EQ(record.serviceType, "ping ()");
  EXPECT_EQ(record.web.completionSec, "");
  EXPECT_EQ(record.web.throughput, "");
  EXPECT_EQ(console::Globals().service.AddProfile(record), 1);
  // Reads the SERVICE table directly, by name, so the check covers what was stored and not just
  // what AddProfile() returned.
  EXPECT_EQ(Number("select STRFNBR from SERVICE where SVNAME='pinged'"), 65544);
}

TEST_F(ProfileDialogsTest, DiskChecks) {
  using D = CDiskProfileDlg;
  auto set = [](QLineEdit* (D::*edit)() const, std::string text) {
    return [edit, text](D& d) { (d.*edit)()->setText(QString::fromStdString(text)); };
  };
  // Unlike the other two dialogs, this one does not move the focus to the field at fault, so each
  // row expects it where it was before Save.
  auto stays = [](D& d) -> QWidget* { return d.nameEdit(); };  // focused before Save
  // One message serves for zero, for a value over 100 and for an empty field.
  const std::string util = "Please input Utilization Threshold.(0~100).";
  // A utilization of 100 is accepted and 101 refused, while 0 is refused although the message
  // names it as the lower end. A fraction such as 50.9 is accepted. As in the web dialog, the
  // quote is reported before the length.
  const std::vector<Case<D>> cases = {
      {"no name", set(&D::nameEdit, ""), "Please input Service Name.", stays},
      {"51 characters with a quote: the quote first", set(&D::nameEdit, k50 + "'"),
       "The name:" + k50 + "' include invalid character(s) \" ' \".\nPlease use another one.",
       stays},
      {"51 characters", set(&D::nameEdit, k51), "Profile Name is too length.", stays},
      {"no server", set(&D::serverEdit, ""), "Please input Server Name.", stays},
      {"no drive", set(&D::driveEdit, ""), "Please select Driver.", stays},
      {"poll abc", set(&D::pollEdit, "abc"), "Please input Polling Period.", stays},
      {"no poll", set(&D::pollEdit, ""), "Please input Polling Period.", stays},
      {"utilization 0", set(&D::utilizationEdit, "0"), util, stays},
      {"utilization 101", set(&D::utilizationEdit, "101"), util, stays},
      {"no utilization", set(&D::utilizationEdit, ""), util, stays},
      {"utilization 100", set(&D::utilizationEdit, "100"), "", stays},
      {"utilization 50.9", set(&D::utilizationEdit, "50.9"), "", stays},
  };
  // The server is not filled in because a new disk dialog already shows this machine's address;
  // the row "no server" has to clear it.
  RunTable<D>(console::kProfileKindDisk, "", cases, [](D& d) {
    d.nameEdit()->setText("valid");
    d.driveEdit()->setText("/");
    // Called before the dialog is shown; Qt remembers the request and gives the field the focus
    // once the window is active.
    d.nameEdit()->setFocus();
  });
}

TEST_F(ProfileDialogsTest, DiskProfileNewAndExisting) {
  console::ProfileEditRecord record = NewRecord(console::kProfileKindWeb, "http");
  // The service type still says "http", so the dialog must offer its own type whatever the record
  // brings along.
  record.kind = console::kProfileKindDisk;
  {
    // The inner block ends the dialog's life before the record is stored.
    CDiskProfileDlg dialog(true, record, pending_name_);
    EXPECT_EQ(dialog.windowTitle(), "Service Settings - Disk Utilization");
    EXPECT_EQ(dialog.serviceTypeBox()->count(), 1);
    EXPECT_EQ(dialog.serviceTypeBox()->currentText(), "Disk Utilization (0)");
    EXPECT_EQ(dialog.serverEdit()->text().toStdString(),
              console::Globals().system_util.GetSelfIP());
    EXPECT_FALSE(dialog.serverEdit()->text().isEmpty());
    EXPECT_EQ(dialog.nameEdit()->text(), "");
    EXPECT_EQ(dialog.driveEdit()->text(), "");
    EXPECT_EQ(dialog.pollEdit()->text(), "30");
    EXPECT_EQ(dialog.utilizationEdit()->text(), "20");
    EXPECT_FALSE(dialog.testButton()->isEnabled());
    dialog.show();
    SaveScreenshot(&dialog, "disk-new");
    dialog.nameEdit()->setText("root disk");
    dialog.driveEdit()->setText("/");
    // Differs from the default of 20, so finding 80 again later shows a stored value and not a
    // default.
    dialog.utilizationEdit()->setText("80");
    dialog.saveButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
  }
  ASSERT_EQ(console::Globals().service.AddProfile(record), 1);
  EXPECT_EQ(Number("select STRFNBR from SERVICE where SVNAME='root disk'"), 65542);

  // Changed from the page: the stored values come back.
  MakePage();
  // The page is edited through its selected row, so the row must be clicked before the edit
  // button.
  ClickRow("root disk");
  // Registered before the edit button is clicked, because the dialog opens and is answered during
  // that click.
  driver().OnDialog<CDiskProfileDlg>([](CDiskProfileDlg& dialog) {
    EXPECT_EQ(dialog.utilizationEdit()->text(), "80");
    EXPECT_EQ(dialog.driveEdit()->text(), "/");
    EXPECT_EQ(dialog.pollEdit()->text(), "30");
    // An existing profile keeps its name and type: the name can be read but not changed, and the
    // type box is disabled.
    EXPECT_TRUE(dialog.nameEdit()->isReadOnly());
    EXPECT_FALSE(dialog.serviceTypeBox()->isEnabled());
    dialog.utilizationEdit()->setText("90");
    dialog.saveButton()->click();
  });
  QTest::mouseClick(profiles().editButton(), Qt::LeftButton);
  // The last log event shows that the change went through the page to the end, beyond the dialog's
  // own Save.
  EXPECT_EQ(SystemLogEvents().back(), "Modify Service:root disk");
  const std::string row = ListRows()[0];
  // Compares the row from the type column on and leaves out what stands before it. If the type is
  // missing, find() returns npos and substr() throws, so the test fails there too.
  EXPECT_EQ(row.substr(row.find("|Disk Utilization|")),
            "|Disk Utilization|" + console::Globals().system_util.GetSelfIP() + "|30|NULL|1|1");
}

}  // namespace
