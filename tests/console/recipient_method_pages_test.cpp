// The e-mail and ICQ pages in the policy page's sheet: recipients assigned and taken
// back in single-status and all-statuses mode, who is offered, what is logged, and
// recipients added and deleted from the pages.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "console/config/recipient_method_pages.h"
#include "console/core/recipient_dialog.h"
#include "tests/console/alert_page_support.h"

namespace {

using console::CProAlertByEmail;
using console::CProAlertByIcq;
using console::CProAlertSettings;
using qxconsole_test::ClickRow;
using qxconsole_test::ColumnTexts;
using qxconsole_test::RowWith;
using qxconsole_test::SaveScreenshot;
using Strings = std::vector<std::string>;

// Works the e-mail and ICQ recipient pages with mouse clicks and the Delete key, then compares
// what the lists show with what is stored and logged. A test first seeds any alert entries it
// needs, then calls ShowPolicy, and then opens a page on one grid cell through WithMethodPage,
// whose callback acts on the open page. Entries seeded this way are in place before the policy
// page is shown. The tests share one web profile and four recipients set up by the constructor,
// and their expected names and row counts depend on that set.
class RecipientMethodPagesTest : public qxconsole_test::AlertPageFixture {
 protected:
  // The four differ in how they can be reached: Ann and Bob have an e-mail address, Icy a number
  // for the ICQ page, and Mo just a phone number, so Mo is offered on neither page. Bob is the
  // disabled one. Adding a recipient here changes the offered lists and the ALERTRCPT counts that
  // tests expect.
  RecipientMethodPagesTest() {
    web_ = AddProfile("web", "ping ()");
    AddRecipient("Ann", "ann@x.org");
    AddRecipient("Bob", "bob@x.org", "", "", 0);
    AddRecipient("Icy", "", "5555");
    AddRecipient("Mo", "", "", "0170 1234");
  }
  // Selects `name` in the recipients list and presses the assign button of list `index`.
  void Assign(console::CRecipientMethodPage& page, const std::string& name, size_t index) {
    // Read before the click, because the check below needs the count from before the change. The
    // reload is expected by the time the click returns, so nothing waits for it here.
    const int loads = page.loads();
    ClickRow(*page.recipientList(), RowWith(*page.recipientList(), name));
    // A failed ASSERT returns from this helper alone; the calling test carries on with its next
    // line.
    ASSERT_TRUE(page.methodLists()[index].assign->isEnabled());
    QTest::mouseClick(page.methodLists()[index].assign, Qt::LeftButton);
    ASSERT_GT(page.loads(), loads) << "the page loads again after a change";
  }
  // Unlike Assign, this does not check that the page loaded again; callers look at the lists
  // afterwards instead.
  void Remove(console::CRecipientMethodPage& page, const std::string& name, size_t index) {
    const console::CRecipientMethodPage::MethodList& method = page.methodLists()[index];
    ClickRow(*method.list, RowWith(*method.list, name));
    ASSERT_TRUE(method.remove->isEnabled());
    QTest::mouseClick(method.remove, Qt::LeftButton);
  }
  Strings Offered(console::CRecipientMethodPage& page) const {
    return ColumnTexts(*page.recipientList());
  }
  // On the e-mail page index 0 is TO, 1 is CC and 2 is BCC; the ICQ tests use index 0. The names
  // come back in row order, so comparing them checks the order as well.
  Strings Listed(console::CRecipientMethodPage& page, size_t index) const {
    return ColumnTexts(*page.methodLists()[index].list);
  }

  // The profile's id, under which entries are seeded and read back.
  int32_t web_ = 0;
};

TEST_F(RecipientMethodPagesTest, EmailRecipientsMoveBetweenTheLists) {
  ShowPolicy();
  const int row = RowOf("NO RESPONSE");
  // Events may already be logged by now, so the check at the end looks only at those after this
  // count.
  const size_t before = SystemLogEvents().size();
  WithMethodPage<CProAlertByEmail>(
      row, CProAlertSettings::kColumnEmail, [&](CProAlertByEmail& page) {
        // Only recipients with an address are offered, with their enabled flag.
        EXPECT_EQ(Offered(page), (Strings{"Ann", "Bob"}));
        EXPECT_EQ(ColumnTexts(*page.recipientList(), 1), (Strings{"ann@x.org", "bob@x.org"}));
        EXPECT_EQ(page.recipientList()->item(0, 2)->checkState(), Qt::Checked);
        // A disabled recipient is still offered and, as the steps below show, can still be
        // assigned.
        EXPECT_EQ(page.recipientList()->item(1, 2)->checkState(), Qt::Unchecked);
        for (const auto& method : page.methodLists()) {
          EXPECT_FALSE(method.assign->isEnabled());
          EXPECT_FALSE(method.remove->isEnabled());
        }
        // Assign with nothing selected: nothing happens and the buttons stay off.
        QTest::mouseClick(page.methodLists()[0].assign, Qt::LeftButton);
        // Entries gives an empty text when the profile has nothing under that method.
        EXPECT_EQ(Entries(web_, "TO"), "");

        Assign(page, "Ann", 0);
        Assign(page, "Bob", 1);
        EXPECT_EQ(Listed(page, 0), Strings{"Ann"});
        EXPECT_EQ(Listed(page, 1), Strings{"Bob"});
        // A recipient assigned to one of the three lists is no longer offered for the others.
        EXPECT_TRUE(Offered(page).empty());
        SaveScreenshot(page.window(), "email-single");
        // Bob has to leave CC first: that puts him back among the offered names, where Assign can
        // select him for BCC.
        Remove(page, "Bob", 1);
        EXPECT_TRUE(Listed(page, 1).empty());
        EXPECT_EQ(Offered(page), Strings{"Bob"});
        Assign(page, "Bob", 2);
        EXPECT_EQ(Listed(page, 2), Strings{"Bob"});
      });
  EXPECT_EQ(Entries(web_, "TO"), "NO RESPONSE=Ann");
  EXPECT_EQ(Entries(web_, "CC"), "");
  EXPECT_EQ(Entries(web_, "BCC"), "NO RESPONSE=Bob");
  const Strings log = SystemLogEvents();
  // Moving Bob from CC to BCC counts as a delete and an add, so with the two first assignments
  // four events are expected, in the order of the clicks.
  EXPECT_EQ(Strings(log.begin() + static_cast<long>(before), log.end()),
            (Strings{"Add new Service :web Alert Schedule ,TO: Ann",
                     "Add new Service :web Alert Schedule ,CC: Bob",
                     "Delete Service :web Alert Schedule ,CC: Bob",
                     "Add new Service :web Alert Schedule ,BCC: Bob"}));
  EXPECT_TRUE(driver_.boxes().empty());
}

TEST_F(RecipientMethodPagesTest, AllStatusesModeListsWhatEveryStatusHas) {
  AddEntry(web_, "SLOW RESPONSE", "TO", "Ann");  // one status only
  AddEntry(web_, "SLOW RESPONSE", "CC", "Bob");
  AddEntry(web_, "NO RESPONSE", "CC", "Bob");
  ShowPolicy();
  // The row for all statuses is the last one in the grid.
  const int all = policy().grid()->GetRowCount() - 1;
  WithMethodPage<CProAlertByEmail>(
      all, CProAlertSettings::kColumnEmail, [&](CProAlertByEmail& page) {
        EXPECT_EQ(console::CAlertMethodPage::CurrentSelection().statusText,
                  "SLOW RESPONSE,NO RESPONSE");
        EXPECT_TRUE(Listed(page, 0).empty());  // Ann is TO under one status only
        EXPECT_EQ(Listed(page, 1), Strings{"Bob"});
        // Having an entry under just some of the statuses leaves Ann on offer, so she can be
        // assigned to the rest.
        EXPECT_EQ(Offered(page), Strings{"Ann"});
        Assign(page, "Ann", 0);
        EXPECT_EQ(Listed(page, 0), Strings{"Ann"});
        SaveScreenshot(page.window(), "email-all");
      });
  // Ann already had SLOW RESPONSE, so the assignment adds NO RESPONSE and leaves a single entry
  // for each status, not a second one for SLOW RESPONSE.
  EXPECT_EQ(Entries(web_, "TO"), "NO RESPONSE=Ann|SLOW RESPONSE=Ann");
  EXPECT_EQ(SystemLogEvents().back(), "Add new Service :web Alert Schedule ,TO: Ann");
}

TEST_F(RecipientMethodPagesTest, IcqPageOffersRecipientsWithANumber) {
  ShowPolicy();
  const int row = RowOf("SLOW RESPONSE");
  WithMethodPage<CProAlertByIcq>(row, CProAlertSettings::kColumnIcq, [&](CProAlertByIcq& page) {
    EXPECT_EQ(Offered(page), Strings{"Icy"});
    EXPECT_EQ(page.recipientList()->horizontalHeaderItem(1)->text(), "ICQ Number");
    EXPECT_EQ(page.methodLists()[0].list->horizontalHeaderItem(0)->text(), "Alert By ICQ");
    Assign(page, "Icy", 0);
    EXPECT_EQ(Listed(page, 0), Strings{"Icy"});
    SaveScreenshot(page.window(), "icq-single");
    // Taken back here so that the part for all statuses starts with no ICQ entry and has to create
    // both.
    Remove(page, "Icy", 0);
    EXPECT_TRUE(Listed(page, 0).empty());
  });
  const int all = policy().grid()->GetRowCount() - 1;
  WithMethodPage<CProAlertByIcq>(all, CProAlertSettings::kColumnIcq, [&](CProAlertByIcq& page) {
    Assign(page, "Icy", 0);
    SaveScreenshot(page.window(), "icq-all");
  });
  EXPECT_EQ(Entries(web_, "ICQ"), "NO RESPONSE=Icy|SLOW RESPONSE=Icy");
  const Strings log = SystemLogEvents();
  // The assignment for all statuses stores two entries but logs one event. Had it logged two, the
  // last three would be a delete and two adds.
  EXPECT_EQ(Strings(log.end() - 3, log.end()),
            (Strings{"Add new Service :web Alert Schedule ,ICQ: Icy",
                     "Delete Service :web Alert Schedule ,ICQ: Icy",
                     "Add new Service :web Alert Schedule ,ICQ: Icy"}));
}

TEST_F(RecipientMethodPagesTest, DeleteKeyRemovesARecipientWithItsAssignments) {
  // Bob's entries lie outside the list opened below, one under another status and one under
  // another method, so the test shows that deleting him reaches beyond the open page.
  AddEntry(web_, "SLOW RESPONSE", "TO", "Bob");
  AddEntry(web_, "NO RESPONSE", "ICQ", "Bob");
  AddEntry(web_, "NO RESPONSE", "TO", "Ann");
  ShowPolicy();
  const size_t before = SystemLogEvents().size();
  WithMethodPage<CProAlertByEmail>(
      RowOf("NO RESPONSE"), CProAlertSettings::kColumnEmail, [&](CProAlertByEmail& page) {
        // The Delete key on a method list deletes nothing.
        ClickRow(*page.methodLists()[0].list, 0);
        QTest::keyClick(page.methodLists()[0].list, Qt::Key_Delete);
        // Still the four recipients from the constructor.
        EXPECT_EQ(folder_.Count("ALERTRCPT"), 4);

        // The answer must be queued before the key press that brings up the question.
        driver_.AnswerBoxes({QMessageBox::Yes});
        const int loads = page.loads();
        ClickRow(*page.recipientList(), RowWith(*page.recipientList(), "Bob"));
        QTest::keyClick(page.recipientList(), Qt::Key_Delete);
        // Here the reload may come after the key press has returned, so it is waited for, unlike
        // in Assign.
        ASSERT_TRUE(WaitForReload(page, loads));
        // Bob is gone and Ann is already assigned to TO, which leaves nobody to offer.
        EXPECT_TRUE(Offered(page).empty());
        EXPECT_EQ(Listed(page, 0), Strings{"Ann"});
      });
  // Exactly one question: the earlier Delete key on the method list did not ask anything.
  EXPECT_EQ(driver_.texts(), Strings{"Are you sure to DELETE?"});
  EXPECT_EQ(folder_.Count("ALERTRCPT", "ARNAME='Bob'"), 0);
  EXPECT_EQ(Entries(web_, "TO"), "NO RESPONSE=Ann");
  EXPECT_EQ(Entries(web_, "ICQ"), "");
  EXPECT_EQ(SystemLogEvents().size(), before);  // recipient changes are not logged
}

TEST_F(RecipientMethodPagesTest, AStaleRecipientIsNotDeleted) {
  ShowPolicy();
  WithMethodPage<CProAlertByEmail>(
      RowOf("NO RESPONSE"), CProAlertSettings::kColumnEmail, [&](CProAlertByEmail& page) {
        // Bob goes behind the page's back; Ann stays.
        folder_.Execute("delete from ALERTRCPT where ARNAME='Bob'");
        // Yes answers the question and Ok closes the notice that follows, in that order.
        driver_.AnswerBoxes({QMessageBox::Yes, QMessageBox::Ok});
        const int loads = page.loads();
        ClickRow(*page.recipientList(), RowWith(*page.recipientList(), "Bob"));
        QTest::keyClick(page.recipientList(), Qt::Key_Delete);
        // The page loads again even though there was nothing left to delete, which is how the
        // stale row disappears.
        ASSERT_TRUE(WaitForReload(page, loads));
        EXPECT_EQ(Offered(page), Strings{"Ann"});
      });
  EXPECT_EQ(driver_.texts(),
            (Strings{"Are you sure to DELETE?", "The recipient \"Bob\" does not exist any more."}));
  // Four recipients less Bob, who was removed directly in the table; the key press took nobody
  // else with him.
  EXPECT_EQ(folder_.Count("ALERTRCPT"), 3);
}

TEST_F(RecipientMethodPagesTest, AQuoteInANameIsJustAText) {
  // With both an address and a number, this recipient appears on both pages, so the quote passes
  // through loading, removing and assigning.
  AddRecipient("O'Neil", "oneil@x.org", "777");
  AddEntry(web_, "NO RESPONSE", "TO", "O'Neil");
  ShowPolicy();
  WithMethodPage<CProAlertByEmail>(RowOf("NO RESPONSE"), CProAlertSettings::kColumnEmail,
                                   [&](CProAlertByEmail& page) {
                                     EXPECT_EQ(Listed(page, 0), Strings{"O'Neil"});
                                     EXPECT_EQ(Offered(page), (Strings{"Ann", "Bob"}));
                                     Remove(page, "O'Neil", 0);
                                     EXPECT_EQ(Offered(page), (Strings{"Ann", "Bob", "O'Neil"}));
                                   });
  WithMethodPage<CProAlertByIcq>(RowOf("NO RESPONSE"), CProAlertSettings::kColumnIcq,
                                 [&](CProAlertByIcq& page) {
                                   Assign(page, "O'Neil", 0);
                                   EXPECT_EQ(Offered(page), Strings{"Icy"});
                                 });
  EXPECT_EQ(Entries(web_, "TO"), "");
  EXPECT_EQ(Entries(web_, "ICQ"), "NO RESPONSE=O'Neil");
  // No message box came up, so neither page reported an error over the name.
  EXPECT_TRUE(driver_.boxes().empty());
}

TEST_F(RecipientMethodPagesTest, NewRecipientFromThePage) {
  ShowPolicy();
  const size_t before = SystemLogEvents().size();
  WithMethodPage<CProAlertByEmail>(
      RowOf("NO RESPONSE"), CProAlertSettings::kColumnEmail, [&](CProAlertByEmail& page) {
        // The handler is registered before the click that opens the dialog, and it fills in and
        // saves the dialog when it appears.
        driver_.OnDialog<console::CRecipientDlg>([](console::CRecipientDlg& dialog) {
          EXPECT_TRUE(dialog.nameEdit()->isEnabled());
          // The box is left as it is, which is why the stored row is expected with ARENABLE=1.
          EXPECT_TRUE(dialog.enableCheck()->isChecked());
          dialog.nameEdit()->setText("Cy");
          dialog.emailEdit()->setText("cy@x.org");
          QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        });
        const int loads = page.loads();
        QTest::mouseClick(page.newRecipientButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitForReload(page, loads));
        // Cy is offered at once because the dialog was given an e-mail address.
        EXPECT_EQ(Offered(page), (Strings{"Ann", "Bob", "Cy"}));
      });
  EXPECT_EQ(folder_.Count("ALERTRCPT", "ARNAME='Cy' and ARENABLE=1"), 1);
  EXPECT_EQ(SystemLogEvents().size(), before);
}

}  // namespace
