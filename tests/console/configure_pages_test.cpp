// The Configure group's Service Types and Password Setup pages with the dialogs of the
// user-defined service types, offscreen against the real data layer of a scratch
// install.
#include <QTest>
#include <string>
#include <vector>

#include "common/sql_text.h"
#include "console/config/password_page.h"
#include "console/config/profile_page.h"
#include "console/config/service_types_page.h"
#include "console/config/web_profile_dlg.h"
#include "console/core/dialog_launcher.h"
#include "console/core/login_dialog.h"
#include "console/core/message_box.h"
#include "tests/console/console_test_support.h"

namespace qxconsole_test {
namespace {

using console::CDataListCtrl;
using console::CProPassword;
using console::CProServiceType;
using console::CServiceTypeListDlg;
using console::CUserServiceTypeDlg;

// The row whose column `column` reads `text`, -1 when none does.
int RowOf(const CDataListCtrl& list, int column, const std::string& text) {
  // Compares the whole text with case and returns the first match. A cell without an item is
  // skipped, as item() gives null for it.
  for (int row = 0; row < list.rowCount(); ++row) {
    const QTableWidgetItem* cell = list.item(row, column);
    if (cell != nullptr && cell->text().toStdString() == text) return row;
  }
  return -1;
}

// Clicks the row as the administrator does, which selects it.
void ClickRow(CDataListCtrl& list, int row) {
  // Stops a row of -1 from RowOf. The assertion leaves only this helper, so the calling test runs
  // on with the failure recorded.
  ASSERT_GE(row, 0);
  // The row must be in view first: the click goes to a point in the viewport, and a row scrolled
  // out has its rectangle outside it.
  list.scrollToItem(list.item(row, 0));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                    list.visualItemRect(list.item(row, 0)).center());
}

// Toggles the Enable box of the row with a click on it.
void ClickEnable(CDataListCtrl& list, int row, int column) {
  ASSERT_GE(row, 0);
  QTableWidgetItem* box = list.item(row, column);
  ASSERT_NE(box, nullptr);
  // setCheckState works on an item whatever its flags are, so without this check a box that the
  // user cannot tick would be toggled all the same.
  ASSERT_TRUE(box->flags() & Qt::ItemIsUserCheckable);
  // The state is set on the item and not through the mouse, so this also works on a page that was
  // not shown.
  box->setCheckState(box->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// Reads the service types straight from the database, so the tests compare what was stored and not
// what the page displays.
class ServiceTypesPageTest : public ConsoleTest {
 protected:
  int32_t Enabled(const std::string& name) const {
    return static_cast<int32_t>(
        database()
            .Scalar("select STENABLE from SERVTYPE where STSERV=" + qx::QuoteSQL(name))
            .ToInt64());
  }
  // The types that the data layer offers for new profiles.
  std::vector<std::string> OfferedTypes() {
    std::vector<std::string> names;
    qx::RecordsetPtr enabled =
        database().Open("select STSERV from SERVTYPE where STENABLE=1 order by STRFNBR");
    for (; !enabled->IsEof(); enabled->MoveNext())
      names.push_back(enabled->Value("STSERV").ToText());
    return names;
  }
};

// Follows one page through three saves: one real change, nothing to send, and the change taken
// back. The system log serves as the count of writes, since each change sent adds one line to it.
TEST_F(ServiceTypesPageTest, SavingWritesOnlyTheChangedRowsOnce) {
  CProServiceType page;
  page.resize(680, 480);
  page.show();
  SaveScreenshot(&page, "service-types");
  CDataListCtrl& list = *page.list();
  ASSERT_EQ(list.columnCount(), 4);
  EXPECT_EQ(list.horizontalHeaderItem(0)->text(), "App Type");
  EXPECT_EQ(list.horizontalHeaderItem(3)->text(), "Enable");
  // These row numbers are used again after the saves, which relies on saving leaving the order of
  // the rows alone.
  const int http = RowOf(list, 1, "http");
  const int ftp = RowOf(list, 1, "ftp");
  ASSERT_GE(http, 0);
  EXPECT_EQ(list.item(http, 2)->text(), "80");
  EXPECT_EQ(list.IsRowChecked(http), 1);

  // After these three toggles only http differs from what was loaded; ftp is back at its first
  // state and must not be written or logged.
  ClickEnable(list, http, 3);
  ClickEnable(list, ftp, 3);
  ClickEnable(list, ftp, 3);  // ticked again: no change
  QTest::mouseClick(page.saveButton(), Qt::LeftButton);
  EXPECT_EQ(Enabled("http"), 0);
  EXPECT_EQ(Enabled("ftp"), 1);
  const std::vector<std::string> offered = OfferedTypes();
  EXPECT_EQ(std::find(offered.begin(), offered.end(), "http"), offered.end());
  EXPECT_NE(std::find(offered.begin(), offered.end(), "ftp"), offered.end());
  // A new profile's web dialog offers only the web type still on.
  std::vector<std::string> web_types;
  // The handler must be in place before OnAddProfile opens the dialog. It collects the offered
  // types and then cancels, so no profile is added.
  driver_.OnDialog<console::CWebProfileDlg>([&](console::CWebProfileDlg& dialog) {
    for (int i = 0; i < dialog.serviceTypeBox()->count(); ++i)
      web_types.push_back(dialog.serviceTypeBox()->itemText(i).toStdString());
    dialog.cancelButton()->click();
  });
  console::CProSystem profiles;
  profiles.OnInitDialog();
  profiles.OnAddProfile();
  EXPECT_EQ(web_types, std::vector<std::string>({"https(SSL)"}));

  QTest::mouseClick(page.saveButton(), Qt::LeftButton);  // nothing left to send
  EXPECT_EQ(driver_.texts(),
            std::vector<std::string>({"Changes saved successful!", "Changes saved successful!"}));
  EXPECT_EQ(driver_.boxes()[0].icon, QMessageBox::NoIcon);
  // Two saves gave two success messages but one log line, so the second save wrote nothing.
  EXPECT_EQ(SystemLogEvents(), std::vector<std::string>({"http turn off."}));

  // Ticking http again brings back the state the page was loaded with. It must still count as a
  // change, so the page has to compare with the last saved state and not with the first one.
  ClickEnable(list, http, 3);
  QTest::mouseClick(page.saveButton(), Qt::LeftButton);
  EXPECT_EQ(Enabled("http"), 1);
  EXPECT_EQ(SystemLogEvents(), std::vector<std::string>({"http turn off.", "http turn on."}));
}

TEST_F(ServiceTypesPageTest, ARefusedChangeIsNamedAndSentAgainOnTheNextSave) {
  // The trigger aborts each update of the ftp row inside the database, so that one write fails
  // while the row itself stays readable and other rows can change.
  database().Execute(
      "create trigger refuse_ftp before update on SERVTYPE when old.STSERV='ftp' "
      "begin select raise(abort, 'refused'); end");
  CProServiceType page;
  ClickEnable(*page.list(), RowOf(*page.list(), 1, "ftp"), 3);
  ClickEnable(*page.list(), RowOf(*page.list(), 1, "ssh"), 3);
  QTest::mouseClick(page.saveButton(), Qt::LeftButton);
  // The second save has only ftp left to send. The ssh change went through the first time and must
  // not be sent again, which the single "ssh turn off." line below confirms.
  QTest::mouseClick(page.saveButton(), Qt::LeftButton);
  const std::string refused = "These service types could not be changed: ftp.";
  // Each save shows two boxes: the data access error first, then the message that names the
  // refused types. One refusal does not hold back the other rows.
  EXPECT_EQ(driver_.texts(), std::vector<std::string>({console::kDataAccessError, refused,
                                                       console::kDataAccessError, refused}));
  EXPECT_EQ(Enabled("ftp"), 1);
  EXPECT_EQ(Enabled("ssh"), 0);
  EXPECT_EQ(SystemLogEvents(), std::vector<std::string>({"ssh turn off."}));
}

// Types text into the type dialog and presses "Save".
void Enter(CUserServiceTypeDlg& dialog, const std::string& name, const std::string& port) {
  // In the edit case the name field is disabled, but setText would still overwrite it. The check
  // keeps the name, so a caller editing a type can pass an empty one.
  if (dialog.nameEdit()->isEnabled()) dialog.nameEdit()->setText(QString::fromStdString(name));
  dialog.portEdit()->setText(QString::fromStdString(port));
  QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
}

// Runs New, Edit and Delete inside one opening of the list dialog. The handlers are nested: the
// outer one runs while the list dialog is open, and it registers the handler for each type dialog
// just before the click that opens it.
TEST_F(ServiceTypesPageTest, UserDefinedTypesAreAddedChangedAndDeleted) {
  auto& types = globals().service_type;
  // Both types are added through the client before the page is built. These direct calls write no
  // log line, so the log at the end holds the dialog's actions alone.
  ASSERT_EQ(types.AddUserServiceType("7001", "inuse", 1), 1);
  ASSERT_EQ(types.AddUserServiceType("7002", "spare", 1), 1);
  const int32_t in_use = static_cast<int32_t>(
      database().Scalar("select STRFNBR from SERVTYPE where STSERV='inuse'").ToInt64());
  // The profile ties up "inuse", so its deletion must be refused, while "spare" has no profile and
  // can go.
  database().AddProfile(1, in_use, "Uses it");

  CProServiceType page;
  page.show();
  driver_.OnDialog<CServiceTypeListDlg>([&](CServiceTypeListDlg& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "User-defined Services Settings");
    EXPECT_FALSE(dialog.saveButton()->isVisible());
    EXPECT_TRUE(dialog.deleteButton()->isVisible());
    EXPECT_FALSE(dialog.editButton()->isEnabled());
    EXPECT_FALSE(dialog.deleteButton()->isEnabled());
    CDataListCtrl& list = *dialog.list();
    ASSERT_EQ(list.rowCount(), 2);
    // Enable is only displayed in this list; it is changed through the edit dialog.
    EXPECT_FALSE(list.item(0, 2)->flags() & Qt::ItemIsUserCheckable);

    // New: every refusal keeps the dialog, then a free name is added.
    driver_.OnDialog<CUserServiceTypeDlg>([&](CUserServiceTypeDlg& type) {
      EXPECT_TRUE(type.nameEdit()->isEnabled());
      EXPECT_EQ(type.portEdit()->text(), "-1");
      EXPECT_TRUE(type.enableCheck()->isChecked());
      // The first three names differ from existing ones only in case, two from built-in types and
      // one from a user-defined type. "it's" is a valid name, so its three cases fail on the port
      // alone: zero, negative, and not a number. The last three names hold control characters:
      // tab, line feed and DEL.
      const struct {
        const char* name;
        const char* port;
        const char* message;
      } refusals[] = {
          {"HTTP", "8080", "The profile name:HTTP is existed.Please use another one."},
          {"Ftp", "8080", "The profile name:Ftp is existed.Please use another one."},
          {"SPARE", "8080", "The profile name:SPARE is existed.Please use another one."},
          {"it's", "0", "Please input availd Port"},
          {"it's", "-5", "Please input availd Port"},
          {"it's", "7a", "Please enter a whole number."},
          {"", "8080", "Please input Service Name."},
          {"tab\there", "8080",
           "The name:tab\there include invalid character(s) \" ' \".\nPlease use another one."},
          {"two\nlines", "8080",
           "The name:two\nlines include invalid character(s) \" ' \".\nPlease use another one."},
          {"del\x7F", "8080",
           "The name:del\x7F include invalid character(s) \" ' \".\nPlease use another one."},
      };
      for (const auto& r : refusals) {
        SCOPED_TRACE(r.port);
        // Counting from here proves that each refusal shows exactly one box, so a second message
        // for the same entry would fail the test.
        const size_t before = driver_.boxes().size();
        Enter(type, r.name, r.port);
        ASSERT_EQ(driver_.boxes().size(), before + 1);
        EXPECT_EQ(driver_.boxes().back().text, r.message);
        EXPECT_EQ(driver_.boxes().back().icon, QMessageBox::NoIcon);
        EXPECT_TRUE(type.isVisible());
      }
      qxconsole_test::SaveScreenshot(&type, "control-character");
      // The same dialog, still open after ten refusals, now takes the name with a good port. The
      // apostrophe in the name also tests the quoting in the SQL that stores it.
      Enter(type, "it's", "8080");
    });
    QTest::mouseClick(dialog.newButton(), Qt::LeftButton);
    // The list is loaded anew after a change, so rows are looked up by name each time and old row
    // numbers are not kept.
    const int added = RowOf(list, 0, "it's");
    ASSERT_GE(added, 0);
    EXPECT_EQ(list.item(added, 1)->text(), "8080");

    // Edit: the name stays, port and Enable change.
    ClickRow(list, added);
    EXPECT_TRUE(dialog.editButton()->isEnabled());
    driver_.OnDialog<CUserServiceTypeDlg>([&](CUserServiceTypeDlg& type) {
      EXPECT_FALSE(type.nameEdit()->isEnabled());
      EXPECT_EQ(type.nameEdit()->text(), "it's");
      EXPECT_EQ(type.portEdit()->text(), "8080");
      type.enableCheck()->setChecked(false);
      // The empty name is not typed in, because Enter skips the disabled field.
      Enter(type, "", "8081");
    });
    QTest::mouseClick(dialog.editButton(), Qt::LeftButton);
    const int changed = RowOf(list, 0, "it's");
    EXPECT_EQ(list.item(changed, 1)->text(), "8081");
    EXPECT_EQ(list.IsRowChecked(changed), 0);
    EXPECT_FALSE(dialog.editButton()->isEnabled()) << "a reload leaves no row selected";

    // Delete: a type a profile uses stays; an unused one goes.
    ClickRow(list, RowOf(list, 0, "inuse"));
    // Two boxes are expected: the question, answered Yes, and then the refusal, closed with Ok.
    // The deletion of "spare" below succeeds and needs only the first answer.
    driver_.AnswerBoxes({QMessageBox::Yes, QMessageBox::Ok});
    QTest::mouseClick(dialog.deleteButton(), Qt::LeftButton);
    EXPECT_EQ(driver_.boxes().back().text, "This Service Type is in using or delete failed");
    ClickRow(list, RowOf(list, 0, "spare"));
    driver_.AnswerBoxes({QMessageBox::Yes});
    QTest::mouseClick(dialog.deleteButton(), Qt::LeftButton);
    EXPECT_EQ(RowOf(list, 0, "spare"), -1);
    // Three types before, "inuse", "spare" and "it's", less the deleted one.
    EXPECT_EQ(list.rowCount(), 2);
    SaveScreenshot(&dialog, "user-types-after");
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
  });
  QTest::mouseClick(page.userDefinedButton(), Qt::LeftButton);
  // Nothing pending means that the expected dialogs did open; otherwise the checks inside the
  // handlers would have been skipped without a failure.
  EXPECT_EQ(driver_.pending_actions(), 0u);

  // "&Cancel" after changes still reloads the page, where user-defined types are marked.
  const int row = RowOf(*page.list(), 1, "*it's");
  // The columns shift by one against the dialog: the page has the App Type first, so the name is
  // in column 1 and the port in column 2, where the dialog has them in 0 and 1.
  ASSERT_GE(row, 0);
  EXPECT_EQ(page.list()->item(row, 2)->text(), "8081");
  EXPECT_EQ(RowOf(*page.list(), 1, "*spare"), -1);
  EXPECT_GE(RowOf(*page.list(), 1, "*inuse"), 0);
  EXPECT_EQ(database().Count("SERVTYPE", "STSERV='it''s' and STPORT='8081' and STENABLE=0"), 1);
  // The ten refused entries and the refused deletion of "inuse" leave no line; only completed
  // actions are logged.
  EXPECT_EQ(SystemLogEvents(),
            std::vector<std::string>({"Add New Service Type:it's", "Modify Service Type:it's",
                                      "Delete Service Type:spare"}));
}

TEST_F(ServiceTypesPageTest, CancelWithoutChangesLeavesThePageAsItWas) {
  CProServiceType page;
  // This unsaved untick is the marker: a reload would read the stored state and tick the box
  // again.
  ClickEnable(*page.list(), RowOf(*page.list(), 1, "http"), 3);
  driver_.OnDialog<CServiceTypeListDlg>([this](CServiceTypeListDlg& dialog) {
    EXPECT_EQ(dialog.list()->rowCount(), 0);
    driver_.OnDialog<CUserServiceTypeDlg>(
        [](CUserServiceTypeDlg& type) { QTest::mouseClick(type.cancelButton(), Qt::LeftButton); });
    // Opening the type dialog and cancelling it must not count as a change, or closing the list
    // would reload the page and lose the untick.
    QTest::mouseClick(dialog.newButton(), Qt::LeftButton);
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
  });
  QTest::mouseClick(page.userDefinedButton(), Qt::LeftButton);
  EXPECT_EQ(page.list()->IsRowChecked(RowOf(*page.list(), 1, "http")), 0)
      << "no reload: the untick is still there";
  EXPECT_TRUE(SystemLogEvents().empty());
}

// Holds one page for the whole test, so a test can save several times on the same page.
class PasswordPageTest : public ConsoleTest {
 protected:
  // Only fills in the three fields; the caller presses Save.
  void Type(const std::string& old_password, const std::string& new_password,
            const std::string& reentered) {
    page_.oldPasswordEdit()->setText(QString::fromStdString(old_password));
    page_.newPasswordEdit()->setText(QString::fromStdString(new_password));
    page_.reenteredPasswordEdit()->setText(QString::fromStdString(reentered));
  }
  std::string Stored() const {
    return database().Scalar("select URPASS from QXUSER where URLOGIN='Administrator'").ToText();
  }
  // Whether the login dialog takes `password`.
  bool LoginTakes(const std::string& password) {
    // A refused password leaves the login dialog open, so the handler then cancels it to end the
    // login. The user row is read again for each call, so the check uses the password stored at
    // that moment.
    driver_.OnDialog<console::CLoginDlg>([password](console::CLoginDlg& dialog) {
      QTest::keyClicks(dialog.passwordEdit(), QString::fromStdString(password));
      QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
      if (dialog.isVisible()) QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    });
    return console::RunLoginDialog(globals().user.ReadUser(console::kAdministrator), 0) == 1;
  }

  // Built together with the fixture, after the constructor of ConsoleTest but before SetUp runs,
  // so the page can rely only on what that constructor has prepared.
  CProPassword page_;
};

TEST_F(PasswordPageTest, EntriesAreCheckedBeforeAnythingIsChanged) {
  page_.show();
  EXPECT_FALSE(page_.userNameEdit()->isVisible());
  EXPECT_EQ(page_.userNameEdit()->text(), "Administrator");
  EXPECT_EQ(page_.newPasswordEdit()->echoMode(), QLineEdit::Password);
  // These two lengths stand on both sides of the limit: 16 characters are accepted and 17 refused,
  // for the new password and for the re-entered one.
  const std::string sixteen(16, 'k');
  const std::string seventeen(17, 'k');
  // The rows follow the order of the checks: old password, new password, re-entered password,
  // equality, and last the change itself. The fourth and fifth rows hold passwords that also
  // differ, yet the message about the re-entered one comes first. "Secret" against "secret" shows
  // that the comparison minds case, and "wrong" passes the entry checks and is refused only when
  // the change is tried.
  const struct {
    const char* old_password;
    std::string new_password;
    std::string reentered;
    const char* message;
  } cases[] = {
      {"", "abc", "abc", "Please input Old Password."},
      {"admin", "", "abc", "Please input New Password."},
      {"admin", seventeen, seventeen, "Please input New Password."},
      {"admin", "abc", "", "Please input new password at Re-enter New Password textbox."},
      {"admin", sixteen, seventeen, "Please input new password at Re-enter New Password textbox."},
      {"admin", "Secret", "secret",
       "Please input same password at New Password and Re-enter New Password textboxes."},
      {"wrong", "abc", "abc", "Password changed failed."},
  };
  const std::string stored = Stored();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Type(c.old_password, c.new_password, c.reentered);
    QTest::mouseClick(page_.saveButton(), Qt::LeftButton);
    ASSERT_FALSE(driver_.boxes().empty());
    EXPECT_EQ(driver_.boxes().back().text, c.message);
    EXPECT_EQ(driver_.boxes().back().icon, QMessageBox::NoIcon);
    // After a refusal the entries stay. For the 17 characters this also means that the field
    // itself does not cut the text, so the length check sees all of it.
    EXPECT_EQ(page_.newPasswordEdit()->text().toStdString(), c.new_password) << "kept as typed";
  }
  SaveScreenshot(&page_, "password-typed");
  // One box for each case: the first failed check ends the save.
  EXPECT_EQ(driver_.boxes().size(), std::size(cases));
  EXPECT_EQ(Stored(), stored);
  EXPECT_TRUE(SystemLogEvents().empty());
}

TEST_F(PasswordPageTest, AChangeIsStoredHashedAndTheLoginTakesIt) {
  page_.show();
  SaveScreenshot(&page_, "password");
  // Exactly 16 characters, the longest password that the page takes.
  const std::string sixteen = "Sixteen-chars-16";
  Type("admin", sixteen, sixteen);
  QTest::mouseClick(page_.saveButton(), Qt::LeftButton);
  EXPECT_EQ(driver_.texts(), std::vector<std::string>({"Password has been changed."}));
  // A successful change empties all three fields, unlike a refusal, which keeps them.
  for (QLineEdit* edit :
       {page_.oldPasswordEdit(), page_.newPasswordEdit(), page_.reenteredPasswordEdit()})
    EXPECT_TRUE(edit->text().isEmpty());
  // rfind with position 0 can match only at the start, so this is a test for a prefix. "$y$" marks
  // a yescrypt hash.
  EXPECT_EQ(Stored().rfind("$y$", 0), 0u);
  EXPECT_EQ(Stored().find(sixteen), std::string::npos);
  EXPECT_TRUE(LoginTakes(sixteen));

  // The second change on the same page gives the password just set as the old one, so it fails if
  // the page still checks against the user row from before the first change.
  Type(sixteen, "again", "again");
  QTest::mouseClick(page_.saveButton(), Qt::LeftButton);
  EXPECT_EQ(driver_.texts().back(), "Password has been changed.");
  EXPECT_TRUE(LoginTakes("again"));
  EXPECT_FALSE(LoginTakes(sixteen));
  // The three login attempts, two taken and one refused, add no lines of their own here.
  EXPECT_EQ(SystemLogEvents(), std::vector<std::string>({"Change Password.", "Change Password."}));
}

}  // namespace
}  // namespace qxconsole_test
