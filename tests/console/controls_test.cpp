// The console's small controls and the feedback form on real widgets: the hover button,
// the web link, the data list's delete confirmation and the feedback form writing to the
// scratch install folder, its e-mail checked by the real utility server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include "console/core/console_globals.h"
#include "console/core/data_list_ctrl.h"
#include "console/core/dialog_launcher.h"
#include "console/core/feedback_dlg.h"
#include "console/core/hover_button.h"
#include "console/core/my_sheet.h"
#include "console/core/static_link.h"
#include "tests/console/console_test_support.h"
#include "tests/console/url_recorder.h"
#include "tests/support/read_only_path.h"

namespace console {
namespace {

using qxconsole_test::SaveScreenshot;

class ControlsTest : public qxconsole_test::ConsoleTest {};

// Sent directly, so the handler has run when this returns and no real cursor is needed.
void Enter(QWidget* widget) {
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(widget, &enter);
}

void Leave(QWidget* widget) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(widget, &leave);
}

// The same Enter event is sent twice, first with no active window and then with one; only the
// second may change the colour.
TEST_F(ControlsTest, HoverButtonTakesItsHoverColourOnlyInAnActiveConsole) {
  QWidget window;
  window.resize(200, 60);
  auto* button = new CHoverButton("Monitor", &window);
  button->setGeometry(10, 10, 100, 30);
  button->SetInactiveFgColor(Qt::white, true);
  button->SetActiveFgColor(Qt::yellow, true);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // No window of the console is active: the button stays still.
  QApplication::setActiveWindow(nullptr);
  // Without this check a window still active would make the next expectations fail for a
  // misleading reason.
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  Enter(button);
  EXPECT_FALSE(button->hovered());
  EXPECT_EQ(button->CurrentTextColor(), QColor(Qt::white));
  Leave(button);

  QApplication::setActiveWindow(&window);
  ASSERT_EQ(QApplication::activeWindow(), &window);
  Enter(button);
  EXPECT_TRUE(button->hovered());
  EXPECT_EQ(button->CurrentTextColor(), QColor(Qt::yellow));
  SaveScreenshot(&window, "hovered");
  Leave(button);
  EXPECT_FALSE(button->hovered());
  EXPECT_EQ(button->CurrentTextColor(), QColor(Qt::white));

  // Pressed and dragged off: the highlight goes with the cursor, the press stays.
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
  // No Enter came before this press, and the last Leave had cleared the highlight, so the press
  // alone brings the colour back.
  EXPECT_EQ(button->CurrentTextColor(), QColor(Qt::yellow));
  // x = 150 lies outside the button, which is 100 wide. A move has no button of its own, hence
  // NoButton, while LeftButton in the held set makes it a drag.
  QMouseEvent away(QEvent::MouseMove, QPointF(150, 5), button->mapToGlobal(QPointF(150, 5)),
                   Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(button, &away);
  EXPECT_FALSE(button->hovered());
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(150, 5));

  button->SetTooltipText("View monitor result.", true);
  EXPECT_EQ(button->toolTip(), "View monitor result.");
  // The flag decides, not the text: with false the tip is empty although a text is passed.
  button->SetTooltipText("View monitor result.", false);
  EXPECT_EQ(button->toolTip(), "");
}

TEST_F(ControlsTest, LinkOpensOnlyWebAddressesAndTurnsPurple) {
  qxconsole_test::UrlRecorder urls;
  struct Case {
    std::string target;
    bool opens;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9/", true},  {"HTTPS://www.example.com/quolvanix/", true},
      {"file:///etc/passwd", false},  {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false}, {"https://", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    CStaticLink link("Quolvanix web site", QString::fromStdString(c.target));
    link.show();
    EXPECT_EQ(link.color(), CStaticLink::kUnvisited);
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(link.font().underline());
    // The recorder is shared by all cases, so each one compares with the count just before its own
    // click.
    const size_t before = urls.opened().size();
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(urls.opened().size(), before + (c.opens ? 1 : 0));
    EXPECT_EQ(link.color(), c.opens ? CStaticLink::kVisited : CStaticLink::kUnvisited);
  }
  // Without a target the text is the address.
  CStaticLink bare("https://www.example.com/");
  QTest::mouseClick(&bare, Qt::LeftButton);
  EXPECT_EQ(urls.opened().back(), "https://www.example.com/");
}

// The list asks through a modal box and emits listDelete only after Yes. The two flags
// deleteLocked and editable are checked to stop the question itself, not just the signal.
TEST_F(ControlsTest, DataListDeleteAsksFirstAndOnlyForASelectedRow) {
  CDataListCtrl list(1003);
  list.AddColumn("Name", 100);
  list.FillFromRecordset(database().Open("SELECT URLOGIN FROM QXUSER"), {"URLOGIN"}, false, false,
                         -1, -1, false);
  // The scratch database has one user, so row 0 is the only one that can be selected below.
  ASSERT_EQ(list.rowCount(), 1);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  QSignalSpy deleted(&list, &CDataListCtrl::listDelete);

  QTest::keyClick(&list, Qt::Key_Delete);  // no row selected: no question
  EXPECT_TRUE(driver_.boxes().empty());

  list.selectRow(0);
  // Used in order: the first Delete key gets No and emits nothing, the second gets Yes.
  driver_.AnswerBoxes({QMessageBox::No, QMessageBox::Yes});
  QTest::keyClick(&list, Qt::Key_Delete);
  EXPECT_EQ(deleted.size(), 0);
  QTest::keyClick(&list, Qt::Key_Delete);
  ASSERT_EQ(deleted.size(), 1);
  // The first value is the number the list was built with, so one receiver can tell several lists
  // apart; the second is the selected row.
  EXPECT_EQ(deleted[0], (QList<QVariant>{1003, 0}));
  ASSERT_EQ(driver_.boxes().size(), 2u);
  const qxconsole_test::Box& box = driver_.boxes()[0];
  EXPECT_EQ(box.caption, "Quolvanix");
  EXPECT_EQ(box.text, "Are you sure to DELETE?");
  EXPECT_EQ(box.icon, QMessageBox::Question);
  EXPECT_EQ(box.buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_TRUE(box.owned);

  // With the lock on, neither the key nor a direct call may ask; with editing off, the direct call
  // may not either. No answers are queued any more, so a further Yes/No box would also fail in the
  // driver.
  list.deleteLocked = true;
  QTest::keyClick(&list, Qt::Key_Delete);
  list.ConfirmDeleteEntry();
  list.deleteLocked = false;
  list.editable = false;
  list.ConfirmDeleteEntry();
  EXPECT_EQ(driver_.boxes().size(), 2u);
  EXPECT_EQ(deleted.size(), 1);
  SaveScreenshot(&list, "filled");
}

TEST_F(ControlsTest, SheetOpensOnItsPageAndClosesWithItsOneButton) {
  // The last argument is the index of the page to open on, counted from 0: 1 is "ICQ".
  CMySheet sheet("Alert Settings", nullptr, 1);
  for (const char* title : {"E-mail", "ICQ", "Program"}) sheet.AddPage(new QWidget(), title);
  // Queued before exec(), which does not return until the sheet is closed from inside this action.
  driver_.OnDialog<CMySheet>([](CMySheet& shown) {
    EXPECT_EQ(shown.tabs()->currentIndex(), 1);
    EXPECT_EQ(shown.findChildren<QPushButton*>().size(), 1);
    EXPECT_EQ(shown.closeButton()->text(), "Close");
    shown.closeButton()->click();
  });
  // The Close button ends the sheet as a rejection, so callers cannot take the result for an
  // acceptance.
  EXPECT_EQ(sheet.exec(), QDialog::Rejected);
  // Shows that the sheet really reached the driver and the checks above ran.
  EXPECT_EQ(driver_.pending_actions(), 0u);
}

class FeedbackTest : public ControlsTest {
 protected:
  // Tests in which nothing is saved expect an empty text here, or the text they wrote beforehand.
  std::string Written() const { return qxtest::ReadFile(install_folder() + "Feedback.txt"); }
};

// The fifteen lines are eight ratings, three free texts and four contact fields. A blank form, its
// e-mail included, is accepted, and each label is written with nothing after it.
TEST_F(FeedbackTest, UntouchedFormWritesTheHeadingAndFifteenLabelLines) {
  driver_.OnDialog<CFeedbackDlg>([this](CFeedbackDlg& form) {
    for (QComboBox* rating : form.findChildren<QComboBox*>()) {
      // Ratings run from 10 down to 1, and -1 means that none is chosen yet.
      EXPECT_EQ(rating->count(), 10);
      EXPECT_EQ(rating->itemText(0), "10");
      EXPECT_EQ(rating->currentIndex(), -1);
    }
    SaveScreenshot(&form, "untouched");
    // accept() opens the box in a loop nested inside this action, so its answer must be queued
    // first.
    driver_.AnswerBoxes({QMessageBox::Ok});
    form.accept();
  });
  // 1 means the form was saved; the tests that cancel it expect 0.
  EXPECT_EQ(RunFeedbackDialog(nullptr), 1);
  // Lines end in CR LF, with one blank line after the heading.
  EXPECT_EQ(Written(),
            "QUOLVANIX FEEDBACK FORM:\r\n\r\n"
            "*Ease of installation.: \r\n"
            "*How helpful is the On-line Help and documentation?: \r\n"
            "*Is the product easy to use and intuitive?: \r\n"
            "*How do our features compare to the competition?: \r\n"
            "*Speed of reporting.: \r\n"
            "*How often do you get errors?: \r\n"
            "*Would you recommend this software to a friend?: \r\n"
            "*Overall rating.: \r\n"
            "*What do you like most about the product?: \r\n"
            "*What do you dislike most about the product?: \r\n"
            "*What features or changes would you like to see in the future?: \r\n"
            "*Name: \r\n"
            "*Company name: \r\n"
            "*E-mail address: \r\n"
            "*Telephone: \r\n");
  EXPECT_EQ(driver_.texts(),
            std::vector<std::string>{install_folder() + "Feedback.txt is created!"});
}

TEST_F(FeedbackTest, AnswersAreWrittenAsTyped) {
  driver_.OnDialog<CFeedbackDlg>([this](CFeedbackDlg& form) {
    // The rating is 10 minus the index: index 1 gives "9" and index 9 gives "1". Fields are found
    // by their order in the form, so moving a widget there changes which answer is set here.
    form.findChildren<QComboBox*>()[0]->setCurrentIndex(1);
    form.findChildren<QComboBox*>()[7]->setCurrentIndex(9);
    form.findChildren<QPlainTextEdit*>()[0]->setPlainText("the grid\nthe alerts");
    const QList<QLineEdit*> contact = form.findChildren<QLineEdit*>();
    contact[0]->setText("Ann");
    contact[2]->setText("ann@example.com");
    SaveScreenshot(&form, "filled");
    driver_.AnswerBoxes({QMessageBox::Ok});
    form.accept();
  });
  EXPECT_EQ(RunFeedbackDialog(nullptr), 1);
  const std::string text = Written();
  EXPECT_NE(text.find("*Ease of installation.: 9\r\n"), std::string::npos);
  EXPECT_NE(text.find("*Overall rating.: 1\r\n"), std::string::npos);
  // The line break typed as a bare LF comes out as CR LF, like the rest of the file.
  EXPECT_NE(text.find("*What do you like most about the product?: the grid\r\nthe alerts\r\n"
                      "*What do you dislike"),
            std::string::npos);
  EXPECT_NE(text.find("*Name: Ann\r\n"), std::string::npos);
  EXPECT_NE(text.find("*E-mail address: ann@example.com\r\n"), std::string::npos);
}

// A refused address must not cost the user the form: it stays open, with the focus in the field
// and its text selected for retyping.
TEST_F(FeedbackTest, RejectedAddressKeepsTheFormOpenWithTheAddressSelected) {
  driver_.OnDialog<CFeedbackDlg>([this](CFeedbackDlg& form) {
    QLineEdit* email = form.findChildren<QLineEdit*>()[2];
    email->setText("not an address");
    driver_.AnswerBoxes({QMessageBox::Ok});
    form.accept();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(email->selectedText(), "not an address");
    EXPECT_EQ(form.focusWidget(), email);
    // The form is still running its modal loop after the refusal, and RunFeedbackDialog() would
    // not return without this.
    form.reject();
  });
  EXPECT_EQ(RunFeedbackDialog(nullptr), 0);
  EXPECT_EQ(driver_.texts(), std::vector<std::string>{"Please input availd Email."});
  // This box has no owner window, whereas the write failure in the next test has one.
  EXPECT_FALSE(driver_.boxes()[0].owned);
  EXPECT_EQ(Written(), "");
}

TEST_F(FeedbackTest, UnwritableFolderGivesTheFailureAndKeepsTheOldFile) {
  // Written before the folder becomes read-only, as it could not be afterwards.
  qxtest::WriteFile(install_folder() + "Feedback.txt", "earlier answers");
  qxtest::ReadOnlyPath read_only(install_folder());
  driver_.OnDialog<CFeedbackDlg>([this](CFeedbackDlg& form) {
    driver_.AnswerBoxes({QMessageBox::Ok});
    form.accept();
    EXPECT_TRUE(form.isVisible());
    // A failed save also leaves the form open, so the test has to cancel it.
    form.reject();
  });
  EXPECT_EQ(RunFeedbackDialog(nullptr), 0);
  EXPECT_EQ(driver_.texts(), std::vector<std::string>{"Create Feedback.txt file failed!"});
  EXPECT_TRUE(driver_.boxes()[0].owned);
  // The failed save must not have emptied or removed the earlier file.
  EXPECT_EQ(Written(), "earlier answers");
}

}  // namespace
}  // namespace console
