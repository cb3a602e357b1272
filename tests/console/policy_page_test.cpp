// The Policy page: its grid per kind of profile, what marks a cell, which clicks open a
// method page with which selection, and the grid after a change through a page.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "console/config/alert_entry_pages.h"
#include "console/config/recipient_method_pages.h"
#include "console/core/grid_ctrl.h"
#include "tests/console/alert_page_support.h"

namespace {

using console::CProAlertSettings;
using qxconsole_test::CellCentre;
using qxconsole_test::ClickRow;
using qxconsole_test::RowWith;
using qxconsole_test::SaveScreenshot;

// Row numbers in these helpers are the grid control's own, in which the statuses start at row 1
// and the "ALL" row comes last. At() subtracts one because CellCentre counts the item rows from 0,
// so At(1, 1) is the first status under the first method.
class PolicyPageTest : public qxconsole_test::AlertPageFixture {
 protected:
  // Collects column 0 from row 1 to the end, so the result also holds the blank label of the "ALL"
  // row and callers must expect it.
  std::vector<std::string> Labels() const {
    std::vector<std::string> labels;
    for (int row = 1; row < policy_grid()->GetRowCount(); ++row)
      labels.push_back(policy_grid()->GetItemText(row, 0).toStdString());
    return labels;
  }
  // The cast lets the const Labels() reach policy(), which a const fixture could not call.
  console::CGridCtrl* policy_grid() const {
    return const_cast<PolicyPageTest*>(this)->policy().grid();
  }
  // Qt item views take their mouse events through the viewport, so simulated clicks go there and
  // not to the grid widget itself.
  QWidget* viewport() { return policy().grid()->viewport(); }
  // Grid row `row` (1 and up) column `column` in the viewport.
  QPoint At(int row, int column) { return CellCentre(*policy().grid(), row - 1, column); }
  // An item view takes a double click after the press that selects the item.
  void DoubleClick(int row, int column) {
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, At(row, column));
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, At(row, column));
  }
};

TEST_F(PolicyPageTest, RowsFollowTheKindOfProfile) {
  struct Case {
    const char* type;
    std::vector<std::string> statuses;
  };
  // The labels are compared as whole vectors, so the order and the number of the statuses count as
  // well as their texts.
  const std::vector<Case> kCases = {
      {"http",
       {"SLOW RESPONSE", "SLOW COMPLETION", "NO RESPONSE", "NO COMPLETION", "LOW THROUGHPUT"}},
      {"ping ()", {"SLOW RESPONSE", "NO RESPONSE"}},
      {"Windows Service", {"NO RESPONSE", "STOPPED", "PAUSED", "PENDING", "RUNNING"}},
      {"Windows Event Log", {"ALERT"}},
      {"CPU Utilization", {"CPU BUSY", "NO RESPONSE"}},
      {"Memory Usage", {"MEMORY LOW", "NO RESPONSE"}},
      {"SQL Query",
       {"SLOW RESPONSE", "SLOW COMPLETION", "NO RESPONSE", "NO COMPLETION", "SQL ERROR"}},
      {"echo-TCP (7)", {"SLOW RESPONSE", "NO RESPONSE"}},
  };
  // All profiles exist before the page is shown. Each is named after its index, "p0" to "p7", so
  // the loop below can select it again.
  for (size_t i = 0; i < kCases.size(); ++i) AddProfile("p" + std::to_string(i), kCases[i].type);
  ShowPolicy();
  const QColor title(128, 0, 64);
  for (size_t i = 0; i < kCases.size(); ++i) {
    SCOPED_TRACE(kCases[i].type);
    SelectProfile("p" + std::to_string(i));
    std::vector<std::string> expected = kCases[i].statuses;
    // The "ALL" row is labelled with one blank, not an empty text; a ping profile therefore gives
    // "SLOW RESPONSE", "NO RESPONSE", " ".
    expected.push_back(" ");
    EXPECT_EQ(Labels(), expected);
    // The row count includes row 0. For http it is 7 with five statuses, which puts the "ALL" row
    // at 6.
    const int last = policy().grid()->GetRowCount() - 1;
    for (int column = 1; column < CProAlertSettings::kColumnCount; ++column) {
      EXPECT_EQ(policy().grid()->GetItemText(last, column), "ALL");
      // Stops the test on a missing button, since the next line dereferences the pointer.
      ASSERT_NE(policy().grid()->CellButton(last, column), nullptr);
      EXPECT_EQ(policy().grid()->CellButton(last, column)->text(), "ALL");
      // No alert entry was added, so the cells of the first status row must show the unmarked
      // state: a dash on white.
      EXPECT_EQ(policy().grid()->GetItemText(1, column), "-");
      EXPECT_EQ(policy().grid()->GridItem(1, column)->background().color(), QColor(Qt::white));
    }
    EXPECT_EQ(policy().grid()->GridItem(1, 0)->foreground().color(), title);
    if (i == 0) SaveScreenshot(policy().window(), "grid-http");
    if (i == 1) SaveScreenshot(policy().window(), "grid-ping");
  }
  EXPECT_EQ(policy().grid()->horizontalHeaderItem(4)->text(), "Windows Message");
  EXPECT_EQ(policy().grid()->columnWidth(0), 115);
  // The six method columns share the rest (within a pixel of rounding).
  const int width = policy().grid()->columnWidth(1);
  for (int column = 2; column < CProAlertSettings::kColumnCount; ++column)
    EXPECT_LE(std::abs(policy().grid()->columnWidth(column) - width), 1);
  EXPECT_TRUE(driver_.boxes().empty());
}

TEST_F(PolicyPageTest, CellsShowWhereAMethodAlerts) {
  // Only the id of "web" is kept because each entry below belongs to it. "other" has the same type
  // and no entries, which shows later that marks do not carry over from one profile to the next.
  const int32_t p = AddProfile("web", "http");
  AddProfile("other", "http");
  AddEntry(p, "NO RESPONSE", "BCC", "Ann");  // a BCC recipient alone marks the Email cell
  AddEntry(p, "SLOW RESPONSE", "ICQ", "Icy");
  AddEntry(p, "SLOW COMPLETION", "SNMPTRAP", "127.0.0.1");
  AddEntry(p, "NO COMPLETION", "NTMESSAGE", "desk1");
  AddEntry(p, "LOW THROUGHPUT", "HTTP", "http://a/");
  // A second method on the same status: LOW THROUGHPUT must end up with two marked cells in one
  // row.
  AddEntry(p, "LOW THROUGHPUT", "PROGRAM", "/bin/true");
  ShowPolicy();
  SelectProfile("web");
  // Each string is a row's label and its six method cells joined by "|". The ICQ entry on SLOW
  // RESPONSE, for example, puts the star in the second method cell of the first row.
  EXPECT_EQ(GridRows(), (std::vector<std::string>{
                            "SLOW RESPONSE|-|*|-|-|-|-",
                            "SLOW COMPLETION|-|-|*|-|-|-",
                            "NO RESPONSE|*|-|-|-|-|-",
                            "NO COMPLETION|-|-|-|*|-|-",
                            "LOW THROUGHPUT|-|-|-|-|*|*",
                            " |ALL|ALL|ALL|ALL|ALL|ALL",
                        }));
  // A marked cell changes its background as well as its text: green here, white when unmarked.
  EXPECT_EQ(policy().grid()->GridItem(RowOf("NO RESPONSE"), 1)->background().color(),
            QColor(0, 255, 0));
  SaveScreenshot(policy().window(), "cells");
  SelectProfile("other");
  // GridRows() starts at the first status, so index 2 is grid row 3, the NO RESPONSE row that was
  // marked for "web".
  EXPECT_EQ(GridRows()[2], "NO RESPONSE|-|-|-|-|-|-");
}

TEST_F(PolicyPageTest, OnlyStatusDoubleClicksAndTheLastRowOpenAPage) {
  AddProfile("pinger", "ping ()");
  ShowPolicy();
  // A ping profile has two statuses, so rows 1 and 2 are status rows and row 3 is the "ALL" row. A
  // single click is not enough on a status cell, nor on the label of the last row.
  QTest::mouseClick(viewport(), Qt::LeftButton, {}, At(1, 1));  // a status cell
  QTest::mouseClick(viewport(), Qt::LeftButton, {}, At(3, 0));  // the last row's label
  DoubleClick(1, 0);                                            // a label cell
  QHeaderView* header = policy().grid()->horizontalHeader();
  QTest::mouseDClick(header->viewport(), Qt::LeftButton, {},
                     QPoint(header->sectionViewportPosition(2) + 5, 5));  // a title
  EXPECT_EQ(driver_.pending_actions(), 0u);  // no sheet was shown (the driver fails one)

  // A double click on a status cell opens its column's page for that status.
  auto* icq = qobject_cast<console::CProAlertByIcq*>(policy().methodPage(2));
  // The count is taken before the click, so a higher one proves that the page loaded for this
  // opening and not earlier.
  int loads = icq->loads();
  bool opened = false;
  // The handler has to be in place before the double click, because the sheet is dealt with while
  // that click is still being processed. It waits for the page to load and then closes the sheet.
  driver_.OnDialog<console::CMySheet>([&](console::CMySheet& sheet) {
    opened = qxconsole_test::WaitUntil([&] { return icq->loads() > loads; });
    sheet.reject();
  });
  // Row 2 is NO RESPONSE and column 2 is ICQ, which is what the selection checks below rely on.
  DoubleClick(2, 2);
  ASSERT_TRUE(opened);
  EXPECT_EQ(console::CAlertMethodPage::CurrentSelection().statusText, "NO RESPONSE");
  EXPECT_EQ(console::CAlertMethodPage::CurrentSelection().profileName, "pinger");

  // The "ALL" button of HTTP Request: every status of a ping profile.
  auto* http = qobject_cast<console::CProAlertByHttp*>(policy().methodPage(5));
  loads = http->loads();
  opened = false;
  driver_.OnDialog<console::CMySheet>([&](console::CMySheet& sheet) {
    opened = qxconsole_test::WaitUntil([&] { return http->loads() > loads; });
    EXPECT_EQ(sheet.tabs()->tabText(0), "HTTP Request");
    sheet.reject();
  });
  // Row 3 is the "ALL" row and column 5 the HTTP page. The button needs one click only, unlike the
  // status cells.
  QTest::mouseClick(policy().grid()->CellButton(3, 5), Qt::LeftButton);
  ASSERT_TRUE(opened);
  // The selection for "ALL" is the status labels joined by commas, without blanks, in grid order.
  EXPECT_EQ(console::CAlertMethodPage::CurrentSelection().statusText, "SLOW RESPONSE,NO RESPONSE");
  EXPECT_EQ(policy().postedSelection().profileName, "pinger");
  EXPECT_TRUE(driver_.boxes().empty());
}

TEST_F(PolicyPageTest, WithoutAProfileEveryActionAsksForOne) {
  ShowPolicy();
  EXPECT_EQ(policy().profileCombo()->count(), 0);
  // With no profile the grid still has the two rows that a ping profile gets, but the method cells
  // are empty instead of showing a dash.
  EXPECT_EQ(GridRows(), (std::vector<std::string>{"SLOW RESPONSE||||||", "NO RESPONSE||||||",
                                                  " |ALL|ALL|ALL|ALL|ALL|ALL"}));
  SaveScreenshot(policy().window(), "no-profile");
  // One answer for each of the two actions below: the double click on a status cell and the click
  // on an "ALL" button.
  driver_.AnswerBoxes({QMessageBox::Ok, QMessageBox::Ok});
  DoubleClick(1, 3);
  QTest::mouseClick(policy().grid()->CellButton(3, 6), Qt::LeftButton);
  ASSERT_EQ(driver_.boxes().size(), 2u);
  for (const qxconsole_test::Box& box : driver_.boxes()) {
    EXPECT_EQ(box.text, "Please select a profile.");
    EXPECT_EQ(box.icon, QMessageBox::Information);
  }
}

TEST_F(PolicyPageTest, TheGridFollowsChangesMadeOnAPage) {
  AddProfile("web", "http");
  AddRecipient("Icy", "", "5555");
  ShowPolicy();
  const int row = RowOf("SLOW RESPONSE");
  EXPECT_EQ(policy().grid()->GetItemText(row, CProAlertSettings::kColumnIcq), "-");
  // Opens the ICQ page from the cell and runs the callback on it. The recipient is selected in the
  // left-hand choice of all recipients before the assign button is clicked, as the button acts on
  // the selection.
  WithMethodPage<console::CProAlertByIcq>(
      row, CProAlertSettings::kColumnIcq, [&](console::CProAlertByIcq& page) {
        ClickRow(*page.recipientList(), RowWith(*page.recipientList(), "Icy"));
        QTest::mouseClick(page.methodLists()[0].assign, Qt::LeftButton);
      });
  // The profile is not selected again in between, so the star shows that the grid refreshes itself
  // after the page.
  EXPECT_EQ(policy().grid()->GetItemText(row, CProAlertSettings::kColumnIcq), "*");
  WithMethodPage<console::CProAlertByIcq>(
      row, CProAlertSettings::kColumnIcq, [&](console::CProAlertByIcq& page) {
        // Removal starts from the method's own list, where the assigned recipient now stands, not
        // from the recipient list used above.
        const console::CRecipientMethodPage::MethodList& icq = page.methodLists()[0];
        ClickRow(*icq.list, RowWith(*icq.list, "Icy"));
        QTest::mouseClick(icq.remove, Qt::LeftButton);
      });
  // Icy was the only ICQ entry for this status, so removing it takes the cell back to a dash.
  EXPECT_EQ(policy().grid()->GetItemText(row, CProAlertSettings::kColumnIcq), "-");
  EXPECT_TRUE(driver_.boxes().empty());
}

}  // namespace
