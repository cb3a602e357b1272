// The Recipient Settings page and the recipient dialog: the dialog's checks, the page's
// list, additions, changes and deletions with their log lines, a deletion seen on the
// policy grid, and a recipient that went away behind the page's back.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "console/config/recipient_page.h"
#include "console/core/message_box.h"
#include "console/core/recipient_dialog.h"
#include "tests/console/alert_page_support.h"

namespace {

using console::CRecipientDlg;
using qxconsole_test::ClickRow;
using qxconsole_test::ColumnTexts;
using qxconsole_test::RowWith;
using qxconsole_test::SaveScreenshot;
using Strings = std::vector<std::string>;

// Drives the recipient page and its dialog by simulated clicks and keys, then compares the list,
// the stored rows, the system log, the policy grid and the message boxes with what is expected.
// Each test stores its recipients first and then calls ShowPage, whose list later shows what was
// stored by then. Boxes and dialogs open inside the click that causes them, so their answers and
// handlers are queued on driver_ before that click.
class RecipientPageTest : public qxconsole_test::AlertPageFixture {
 protected:
  // A failed ASSERT here returns from this helper only; the calling test goes on.
  void ShowPage() {
    page_ = std::make_unique<console::CProRecipient>();
    page_->resize(680, 260);
    page_->OnInitDialog();
    page_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
  }
  // Being a member of the derived fixture, the page is destroyed before the base fixture and the
  // driver_ it holds.
  std::unique_ptr<console::CProRecipient> page_;
};

// Each row gets a fresh dialog and record, so nothing typed or saved in one case reaches the next.
// The stored "Ann" is there for the row "ann", which shows that names are compared without regard
// to case.
TEST_F(RecipientPageTest, TheDialogChecksItsFieldsInOrder) {
  AddRecipient("Ann", "ann@x.org");
  struct Case {
    const char* name;
    const char* email;
    const char* icq;
    const char* mobile;
    const char* refusal;  // empty: saved
    const char* focus;    // the field refused
  };
  // A refused row breaks one rule and keeps its other values acceptable, so the message names the
  // rule at work. "0" counts as an ICQ entry, since the refusal is about the number and not about
  // a missing contact. The last two rows show that a mobile or an ICQ number alone is enough.
  const Case kCases[] = {
      {"", "a@x.org", "", "", "Please input Recipient Name.", "name"},
      {"Solo", "", "", "", "Please input Email or ICQ Number or Mobile", "email"},
      {"Bad", "no-at.x.org", "", "", "Please input a valid Email Address.", "email"},
      {"Zero", "", "0", "", "Please input ICQ Number.", "icq"},
      {"Letter", "", "x1", "", "Please input ICQ Number.", "icq"},
      {"ann", "a2@x.org", "", "", "This Recipient Name is existed, please input another one.",
       "name"},
      {"Smith, Jo", "jo@x.org", "", "", "A Recipient Name cannot contain a comma.", "name"},
      {"Eve", "eve@x.org\r\nBcc: all@x.org", "", "", "Recipient values cannot contain line breaks.",
       "email"},
      {"Mobile Only", "", "", "0170 1234", "", ""},
      {"Pager", "", "12345", "", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    console::RecipientRecord record;
    // The dialog finds duplicate names in this set, so it must be filled before the dialog is
    // used.
    record.rsRecipients = globals().alert_recipient.ReadRecipients("ALL");
    CRecipientDlg dialog(1, record);
    // Shown without exec(), the dialog lets the test click Save itself and look at the fields
    // after a refusal.
    dialog.show();
    EXPECT_TRUE(dialog.enableCheck()->isChecked()) << "a new recipient starts enabled";
    dialog.nameEdit()->setText(c.name);
    dialog.emailEdit()->setText(c.email);
    dialog.icqEdit()->setText(c.icq);
    dialog.mobileEdit()->setText(c.mobile);
    // The driver keeps its boxes across the loop, so each case is measured from its own start: the
    // eight refusals leave 8, and "Mobile Only" must still find 8 after its save.
    const size_t boxes = driver_.boxes().size();
    if (*c.refusal != '\0') driver_.AnswerBoxes({QMessageBox::Ok});
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    if (*c.refusal == '\0') {
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(record.name, c.name);
      EXPECT_EQ(record.mobile, c.mobile);
      EXPECT_EQ(record.enabled, 1);
      EXPECT_EQ(driver_.boxes().size(), boxes);
      continue;
    }
    // ASSERT rather than EXPECT, because back() below needs a box to exist.
    ASSERT_EQ(driver_.boxes().size(), boxes + 1);
    EXPECT_EQ(driver_.boxes().back().text, console::MessageText(c.refusal));
    EXPECT_EQ(driver_.boxes().back().icon, QMessageBox::Information);
    EXPECT_TRUE(dialog.isVisible());
    const std::string focus = c.focus;
    QLineEdit* field = focus == "name"    ? dialog.nameEdit()
                       : focus == "email" ? dialog.emailEdit()
                                          : dialog.icqEdit();
    EXPECT_EQ(dialog.focusWidget(), field);
    // The refused text is selected whole, so typing replaces it.
    EXPECT_EQ(field->selectedText(), field->text());
    EXPECT_TRUE(record.name.empty()) << "a refused dialog leaves the record as it was";
  }
}

TEST_F(RecipientPageTest, AddChangeAndDeleteAreLogged) {
  AddRecipient("Ann", "ann@x.org", "4444", "0170", 1);
  ShowPage();
  EXPECT_EQ(ColumnTexts(*page_->recipientList()), Strings{"Ann"});
  EXPECT_EQ(ColumnTexts(*page_->recipientList(), 2), Strings{"4444"});
  EXPECT_FALSE(page_->editButton()->isEnabled());

  driver_.OnDialog<CRecipientDlg>([](CRecipientDlg& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Alert Recipient Settings");
    dialog.nameEdit()->setText("O'Neil");
    dialog.emailEdit()->setText("oneil@x.org");
    SaveScreenshot(&dialog, "new-recipient");
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
  });
  QTest::mouseClick(page_->newButton(), Qt::LeftButton);
  EXPECT_EQ(ColumnTexts(*page_->recipientList()), (Strings{"Ann", "O'Neil"}));

  // Selecting a row is what enables Edit, which was disabled while nothing was selected.
  ClickRow(*page_->recipientList(), RowWith(*page_->recipientList(), "O'Neil"));
  EXPECT_TRUE(page_->editButton()->isEnabled());
  driver_.OnDialog<CRecipientDlg>([](CRecipientDlg& dialog) {
    // The name is locked during a change; the other fields stay open.
    EXPECT_FALSE(dialog.nameEdit()->isEnabled());
    EXPECT_EQ(dialog.nameEdit()->text(), "O'Neil");
    EXPECT_EQ(dialog.emailEdit()->text(), "oneil@x.org");
    EXPECT_TRUE(dialog.enableCheck()->isChecked());
    dialog.icqEdit()->setText("98765");
    dialog.enableCheck()->setChecked(false);
    SaveScreenshot(&dialog, "change-recipient");
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
  });
  QTest::mouseClick(page_->editButton(), Qt::LeftButton);
  // The apostrophe is doubled for SQL: O''Neil in the query matches the stored O'Neil.
  EXPECT_EQ(folder_.Count("ALERTRCPT", "ARNAME='O''Neil' and ARICQ='98765' and ARENABLE=0"), 1);
  // Row 1 is O'Neil, after Ann in row 0; column 4 holds the enabled check box.
  EXPECT_EQ(page_->recipientList()->item(1, 4)->checkState(), Qt::Unchecked);
  SaveScreenshot(page_.get(), "recipients");

  driver_.AnswerBoxes({QMessageBox::Yes});
  ClickRow(*page_->recipientList(), RowWith(*page_->recipientList(), "O'Neil"));
  QTest::mouseClick(page_->deleteButton(), Qt::LeftButton);
  EXPECT_EQ(ColumnTexts(*page_->recipientList()), Strings{"Ann"});
  const Strings log = SystemLogEvents();
  // Only the last three events are compared, so whatever was logged earlier does not matter.
  EXPECT_EQ(Strings(log.end() - 3, log.end()),
            (Strings{"Add New Recipient :O'Neil", "Modify Recipient :O'Neil",
                     "Delete Recipient :O'Neil"}));
  // The whole list of texts is compared, which also proves that adding and changing raised no box.
  EXPECT_EQ(driver_.texts(), Strings{"Are you sure to DELETE?"});
}

// A grid cell shows "*" while its status has a recipient, whether TO or CC. Ann is the only one
// for NO RESPONSE but shares SLOW RESPONSE with Bob, so deleting her must clear the first cell and
// leave the second.
TEST_F(RecipientPageTest, DeletingARecipientClearsItsPolicyCell) {
  const int32_t p = AddProfile("web", "ping ()");
  AddRecipient("Ann", "ann@x.org");
  AddRecipient("Bob", "bob@x.org");
  AddEntry(p, "NO RESPONSE", "TO", "Ann");
  AddEntry(p, "SLOW RESPONSE", "TO", "Ann");
  AddEntry(p, "SLOW RESPONSE", "CC", "Bob");
  ShowPolicy();
  EXPECT_EQ(GridRows()[0], "SLOW RESPONSE|*|-|-|-|-|-");
  EXPECT_EQ(GridRows()[1], "NO RESPONSE|*|-|-|-|-|-");
  ShowPage();
  driver_.AnswerBoxes({QMessageBox::Yes});
  ClickRow(*page_->recipientList(), RowWith(*page_->recipientList(), "Ann"));
  // The Delete key takes the same path as the button, including the question answered above.
  QTest::keyClick(page_->recipientList(), Qt::Key_Delete);
  policy().OnInitDialog();                                // the policy page joins the sheet again
  EXPECT_EQ(GridRows()[0], "SLOW RESPONSE|*|-|-|-|-|-");  // Bob is still CC there
  EXPECT_EQ(GridRows()[1], "NO RESPONSE|-|-|-|-|-|-");
}

TEST_F(RecipientPageTest, ARecipientGoneBehindThePageIsNeitherChangedNorDeleted) {
  AddRecipient("Ann", "ann@x.org");
  AddRecipient("Bob", "bob@x.org");
  ShowPage();
  // The list still shows Ann; another console deletes her.
  auto recipients = qxdata_test::Create<qx::IClassAlertRecipient>(qx::kProgIdClassAlertRecipient);
  // Deletes through the data class by record number, so the page is not told and its list goes
  // stale.
  ASSERT_EQ(recipients->Delete(
                std::to_string(Number("select ARRFNBR from ALERTRCPT where ARNAME='Ann'"))),
            1);

  // Answers are used in order: Ok to the message about Ann, Yes to the deletion question for Bob,
  // Ok to the message about Bob.
  driver_.AnswerBoxes({QMessageBox::Ok, QMessageBox::Yes, QMessageBox::Ok});
  ClickRow(*page_->recipientList(), RowWith(*page_->recipientList(), "Ann"));
  QTest::mouseClick(page_->editButton(), Qt::LeftButton);  // no dialog: the message
  // Finding Ann gone also refreshes the list, which drops her row.
  EXPECT_EQ(ColumnTexts(*page_->recipientList()), Strings{"Bob"});

  folder_.Execute("delete from ALERTRCPT where ARNAME='Bob'");
  // Bob's row can still be clicked, as the list was last filled before he was removed.
  ClickRow(*page_->recipientList(), RowWith(*page_->recipientList(), "Bob"));
  // The question comes first and the missing record is noticed only after Yes, hence two boxes
  // here against one for Edit.
  QTest::mouseClick(page_->deleteButton(), Qt::LeftButton);
  EXPECT_TRUE(ColumnTexts(*page_->recipientList()).empty());
  EXPECT_EQ(driver_.texts(),
            (Strings{"The recipient \"Ann\" does not exist any more.", "Are you sure to DELETE?",
                     "The recipient \"Bob\" does not exist any more."}));
  EXPECT_EQ(folder_.Count("ALERTRCPT"), 0);
}

}  // namespace
