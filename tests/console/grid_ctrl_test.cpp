// The grid and its cell buttons: adding and removing, presses of "ACK" and "ALL"
// buttons, header-click sorts and scrolling, on a real table drawn offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "console/core/grid_ctrl.h"
#include "tests/console/console_test_support.h"

namespace {

using console::CGridCellButton;
using console::CGridCtrl;

// GoogleTest builds a new fixture, and so a new grid, for each test. Each test calls Fill first,
// because the grid starts without the rows and columns the cases address.
class GridCtrlTest : public ::testing::Test {
 protected:
  // A grid of `rows` rows below the header and three columns: a name ("p<row>"), a
  // number (descending) and the button column.
  void Fill(int rows) {
    grid_.SetHeaderTexts({"Name", "Number", "Alert"});
    // The header is row 0 and counts as a row: Fill(3) asks for 4 rows and the data sits in rows 1
    // to 3.
    grid_.SetRowCount(rows + 1);
    for (int row = 1; row <= rows; ++row) {
      grid_.SetItemText(row, 0, QString("p%1").arg(row, 2, 10, QChar('0')));
      // The numbers run against the names: with 6 rows p01 gets "5" and p06 gets "0", so an
      // ascending sort on this column reverses the grid visibly.
      grid_.SetItemText(row, 1, QString::number(rows - row));
      grid_.GridItem(row, 2)->setData(Qt::UserRole, row);  // travels with the row
    }
    grid_.resize(320, 200);
    grid_.show();
    // A failed ASSERT here leaves only Fill; the calling test still runs on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid_));
  }
  // Looks in each column, so a stray button outside the "Alert" column is counted too.
  int ButtonCount() const {
    int count = 0;
    for (int row = 1; row < grid_.GetRowCount(); ++row)
      for (int c = 0; c < grid_.columnCount(); ++c) count += grid_.CellButton(row, c) != nullptr;
    return count;
  }
  // Every button stands on its own cell, and every cell showing "ACK" has one.
  void ExpectButtonsOnTheirCells() {
    // Only column 2 is examined; buttons that a test puts in other columns need their own checks.
    for (int row = 1; row < grid_.GetRowCount(); ++row) {
      CGridCellButton* button = grid_.CellButton(row, 2);
      EXPECT_EQ(button != nullptr, grid_.GetItemText(row, 2) == "ACK") << row;
      if (button != nullptr) {
        // visualItemRect is in viewport coordinates and shifts with scrolling, so a button left at
        // its old place fails here.
        EXPECT_EQ(button->geometry(), grid_.visualItemRect(grid_.GridItem(row, 2))) << row;
      }
    }
  }

  CGridCtrl grid_;
};

TEST_F(GridCtrlTest, AddsAndRemovesButtons) {
  Fill(3);
  EXPECT_TRUE(grid_.AddCellButton(1, 2, "ACK"));
  EXPECT_FALSE(grid_.AddCellButton(1, 2, "ACK"));  // one per cell
  EXPECT_FALSE(grid_.AddCellButton(0, 2, "ACK"));  // the header row holds none
  EXPECT_FALSE(grid_.AddCellButton(4, 2, "ACK"));  // nor rows past the end
  EXPECT_EQ(grid_.GetItemText(1, 2), "ACK");
  ASSERT_TRUE(grid_.AddCellButton(2, 2, "ALL"));
  EXPECT_EQ(grid_.GetItemText(2, 2), "ACK");  // whatever the caption

  QSignalSpy pressed(&grid_, &CGridCtrl::CellButtonPressed);
  // The last argument decides the cell's text: true keeps "ACK", false empties the cell.
  EXPECT_TRUE(grid_.RemoveCellButton(1, 2, true));
  EXPECT_EQ(grid_.GetItemText(1, 2), "ACK");
  // The text is still "ACK" but the button is gone, so the result must follow the button and not
  // the text.
  EXPECT_FALSE(grid_.RemoveCellButton(1, 2, true));
  EXPECT_TRUE(grid_.RemoveCellButton(2, 2, false));
  EXPECT_EQ(grid_.GetItemText(2, 2), "");
  EXPECT_FALSE(grid_.RemoveCellButton(3, 2, false));
  ASSERT_TRUE(grid_.AddCellButton(3, 2, "ACK"));
  // A second column, so that clearing only the "Alert" column would not pass.
  ASSERT_TRUE(grid_.AddCellButton(3, 0, "ACK"));
  grid_.RemoveAllCellButtons();
  EXPECT_EQ(ButtonCount(), 0);
  EXPECT_EQ(grid_.GetItemText(3, 0), "");
  // Lets anything the grid deferred to the event loop run before the signals are counted.
  QApplication::processEvents();
  EXPECT_EQ(pressed.count(), 0);  // removals report nothing
}

TEST_F(GridCtrlTest, AckButtonReportsItsRowAndGoes) {
  Fill(3);
  ASSERT_TRUE(grid_.AddCellButton(2, 2, "ACK"));
  QSignalSpy pressed(&grid_, &CGridCtrl::CellButtonPressed);
  QSignalSpy clicked(&grid_, &CGridCtrl::GridCellClicked);
  QTest::mouseClick(grid_.CellButton(2, 2), Qt::LeftButton);
  ASSERT_EQ(pressed.count(), 1);
  EXPECT_EQ(pressed[0][0].toInt(), 2);
  EXPECT_EQ(pressed[0][1].toInt(), 2);
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_EQ(grid_.CellButton(2, 2), nullptr);
}

TEST_F(GridCtrlTest, AllButtonActsAsAClickOnItsCellAndStays) {
  Fill(3);
  // Row and column differ here, so swapped signal arguments would be noticed.
  ASSERT_TRUE(grid_.AddCellButton(3, 1, "All"));
  QSignalSpy pressed(&grid_, &CGridCtrl::CellButtonPressed);
  QSignalSpy clicked(&grid_, &CGridCtrl::GridCellClicked);
  CGridCellButton* button = grid_.CellButton(3, 1);
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EQ(clicked.count(), 2);
  EXPECT_EQ(clicked[0][0].toInt(), 3);
  EXPECT_EQ(clicked[0][1].toInt(), 1);
  EXPECT_EQ(pressed.count(), 0);
  // The same pointer, not just some button: the presses must not have replaced it.
  EXPECT_EQ(grid_.CellButton(3, 1), button);
}

TEST_F(GridCtrlTest, HeaderSortMovesRowsWithTheirDataAndRemakesButtons) {
  Fill(6);
  grid_.EnableHeaderSort(true);
  // Reversing six rows sends 1, 4 and 5 to 6, 3 and 2. The two sets share no row, so buttons left
  // behind cannot pass.
  for (int row : {1, 4, 5}) ASSERT_TRUE(grid_.AddCellButton(row, 2, "ACK"));
  QSignalSpy sorted(&grid_, &CGridCtrl::RowsSorted);
  auto names = [this] {
    QStringList list;
    for (int row = 1; row < grid_.GetRowCount(); ++row) list << grid_.GetItemText(row, 0);
    return list;
  };
  struct Step {
    int column;
    QStringList expected;
  };
  // The steps depend on their order, since a click's direction follows from the column clicked
  // before it.
  const Step kSteps[] = {
      {1, {"p06", "p05", "p04", "p03", "p02", "p01"}},           // "0" .. "5" ascending
      {1, {"p01", "p02", "p03", "p04", "p05", "p06"}},           // the same column: descending
      {0, {"p01", "p02", "p03", "p04", "p05", "p06"}},           // a new column: ascending
      {0, {"p06", "p05", "p04", "p03", "p02", "p01"}}, {2, {}},  // by the "ACK" texts
  };
  for (const Step& step : kSteps) {
    QTest::mouseClick(
        grid_.horizontalHeader()->viewport(), Qt::LeftButton, {},
        QPoint(grid_.horizontalHeader()->sectionViewportPosition(step.column) + 5, 5));
    // The last step has no expected order because its keys tie: three rows show "ACK" and three
    // show nothing. The checks below still apply to it.
    if (!step.expected.isEmpty()) {
      EXPECT_EQ(names(), step.expected) << step.column;
    }
    EXPECT_EQ(ButtonCount(), 3) << step.column;
    ExpectButtonsOnTheirCells();
    for (int row = 1; row < grid_.GetRowCount(); ++row) {
      // Each row keeps its data and its button: rows 1, 4 and 5 of the fill.
      const int filled = grid_.GridItem(row, 2)->data(Qt::UserRole).toInt();
      EXPECT_EQ(grid_.GetItemText(row, 0), QString("p%1").arg(filled, 2, 10, QChar('0')));
      EXPECT_EQ(grid_.CellButton(row, 2) != nullptr, filled == 1 || filled == 4 || filled == 5);
    }
  }
  EXPECT_EQ(sorted.count(), 5);

  // A press after a sort reports the row where its button stands now.
  QSignalSpy pressed(&grid_, &CGridCtrl::CellButtonPressed);
  // The tied sort leaves the order open, so the row filled as 4 is looked up by its stored number.
  int row_of_4 = 0;
  for (int row = 1; row < grid_.GetRowCount(); ++row)
    if (grid_.GridItem(row, 2)->data(Qt::UserRole).toInt() == 4) row_of_4 = row;
  QTest::mouseClick(grid_.CellButton(row_of_4, 2), Qt::LeftButton);
  ASSERT_EQ(pressed.count(), 1);
  EXPECT_EQ(pressed[0][0].toInt(), row_of_4);
}

TEST_F(GridCtrlTest, HeaderClicksSortNothingUnlessEnabled) {
  Fill(3);
  // An ascending sort on the numbers "2", "1", "0" would have put p03 in row 1.
  QTest::mouseClick(grid_.horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(grid_.horizontalHeader()->sectionViewportPosition(1) + 5, 5));
  EXPECT_EQ(grid_.GetItemText(1, 0), "p01");
}

TEST_F(GridCtrlTest, ButtonsFollowScrolling) {
  Fill(40);
  // Two columns of 200 exceed the 320-wide grid, as 40 rows exceed its height, so both scroll bars
  // have a range.
  grid_.setColumnWidth(0, 200);
  grid_.setColumnWidth(1, 200);
  for (int row : {1, 20, 40}) ASSERT_TRUE(grid_.AddCellButton(row, 2, "ACK"));
  ExpectButtonsOnTheirCells();
  grid_.verticalScrollBar()->setValue(grid_.verticalScrollBar()->maximum());
  grid_.horizontalScrollBar()->setValue(grid_.horizontalScrollBar()->maximum());
  QApplication::processEvents();
  ExpectButtonsOnTheirCells();
  EXPECT_TRUE(grid_.CellButton(40, 2)->isVisible());
  qxconsole_test::SaveScreenshot(&grid_, "scrolled");
  // The horizontal bar stays at its maximum, so the buttons are also checked with only one
  // direction scrolled.
  grid_.verticalScrollBar()->setValue(0);
  QApplication::processEvents();
  ExpectButtonsOnTheirCells();
}

}  // namespace
