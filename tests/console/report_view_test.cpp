// The report viewer: shows the report file, keeps the browser at its margins when the
// dialog grows, follows no link, and names a file that cannot be read.
#include "console/logs/report_view_dlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <string>
#include <vector>

#include "console/core/dialog_launcher.h"
#include "tests/console/console_test_support.h"

namespace qxconsole_test {
namespace {

using console::CReportViewDlg;
using console::ReportParts;

// Checks the report dialog from the inside, and the class that cuts its HTML without any dialog.
// The dialog cases first hand a callback to driver_, then call RunReportViewDialog, which brings
// up the dialog the callback inspects and closes with reject(). The expectations sit in that
// callback, so each case ends by checking that no action is left pending; a dialog that never came
// up would otherwise pass unnoticed. The cutting cases compare ReportParts output byte for byte.
class ReportViewTest : public ConsoleTest {};

TEST_F(ReportViewTest, ShowsTheReportAndGrowsWithTheDialog) {
  const std::string path = install_folder() + "Reports/Shop_list.html";
  qxtest::WriteFile(path,
                    "<html><body><h2>Performance Log &lt;Shop&gt;</h2>"
                    "<a href=\"http://127.0.0.1:1/\">elsewhere</a></body></html>");
  driver_.OnDialog<CReportViewDlg>([&](CReportViewDlg& shown) {
    QTextBrowser* browser = shown.Browser();
    EXPECT_TRUE(browser->toPlainText().contains("Performance Log <Shop>"));
    // With openLinks off, QTextBrowser does not load the target of a clicked link itself;
    // openExternalLinks off keeps it from handing the address to the desktop's browser.
    EXPECT_FALSE(browser->openLinks());
    EXPECT_FALSE(browser->openExternalLinks());
    EXPECT_FALSE(shown.nextButton()->isVisible());  // a report shown whole
    EXPECT_TRUE(shown.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(shown.windowFlags() & Qt::WindowMinimizeButtonHint);
    const QRect before = browser->geometry();
    // QRect::right() is left + width - 1, so this is the margin plus one: in a dialog 600 wide, a
    // browser at x 10 and 580 wide gives 600 - 589 = 11. The check after the resize subtracts the
    // same way, so the extra one cancels out.
    const int right = shown.width() - before.right();
    const int bottom = shown.height() - before.bottom();
    // A visible widget gets its resize event within resize(), so the new geometry can be read on
    // the next line without running the event loop.
    shown.resize(shown.width() + 200, shown.height() + 100);
    EXPECT_EQ(browser->geometry().topLeft(), before.topLeft());
    EXPECT_EQ(shown.width() - browser->geometry().right(), right);
    EXPECT_EQ(shown.height() - browser->geometry().bottom(), bottom);
    shown.reject();
  });
  console::RunReportViewDialog(path);
  EXPECT_EQ(driver_.pending_actions(), 0u);
}

TEST_F(ReportViewTest, AMissingFileIsNamed) {
  // Nothing writes this file, and the path is expected in the browser's own text, in place of the
  // report.
  const std::string path = install_folder() + "Reports/None_Summary.html";
  driver_.OnDialog<CReportViewDlg>([&](CReportViewDlg& shown) {
    EXPECT_TRUE(shown.Browser()->toPlainText().contains(QString::fromStdString(path)));
    shown.reject();
  });
  console::RunReportViewDialog(path);
  EXPECT_EQ(driver_.pending_actions(), 0u);
}

TEST(ReportPartsTest, TheLargestTableIsCutIntoPartsWithItsFirstRowAndTheTextAround) {
  struct Case {
    std::string html;
    std::vector<std::string> parts;  // empty: shown whole
  } cases[] = {
      {"<b>A</b><table><tr>t<TR>1<tr>2<tr>3</table>end", {}},
      {"<b>A</b><table><tr>t<TR>1<tr>2<tr>3<tr class=x>4</table>end",
       {"<b>A</b><table><tr>t<TR>1<tr>2<tr>3</table>end",
        "<b>A</b><table><tr>t<tr class=x>4</table>end"}},
      // The inner table has the most rows of its own; <track> is no row.
      {"<table><tr><td><table><tr>t<tr>1<tr>2<tr>3<tr>4<tr>5</table></td><tr>x<track></table>",
       {"<table><tr><td><table><tr>t<tr>1<tr>2<tr>3</table></td><tr>x<track></table>",
        "<table><tr><td><table><tr>t<tr>4<tr>5</table></td><tr>x<track></table>"}},
      {"no table <tr> at all", {}},
      // The empty rows right after the titles (a report's spacer row) go with them and
      // are not counted; an empty row among the others is one of them.
      {"<table><tr>t<TR> <TD>&nbsp;</TD></TR>\n<tr>1<tr>2<tr>3</table>", {}},
      {"<table><tr>t<TR> <TD>&nbsp;</TD></TR>\n<tr>1<tr>&nbsp;<tr>2<tr>3</table>",
       {"<table><tr>t<TR> <TD>&nbsp;</TD></TR>\n<tr>1<tr>&nbsp;<tr>2</table>",
        "<table><tr>t<TR> <TD>&nbsp;</TD></TR>\n<tr>3</table>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    // At most 3 rows go into a part, the title row not counted. Titles t with rows 1 to 3 stay
    // whole; a fourth row gives two parts, 1 to 3 and then 4 alone, both starting with t. In the
    // nested case the inner table's five rows split 3 and 2.
    const ReportParts parts(QByteArray::fromStdString(c.html), 3);
    std::vector<std::string> texts;
    // A report shown whole has a Count() of 0, not 1, so texts stays empty and matches the empty
    // list in the table of cases.
    for (int i = 0; i < parts.Count(); ++i) texts.push_back(parts.Part(i).toStdString());
    EXPECT_EQ(texts, c.parts);
  }
}

TEST_F(ReportViewTest, ALongTableIsShownInPartsWithItsTitlesAndTheReportAroundIt) {
  const std::string path = install_folder() + "Reports/Shop_list.html";
  // The outer table has just two rows, so the inner one is the largest and gets cut. The heading
  // and the closing paragraph lie outside it and must therefore turn up in every part.
  std::string html =
      "<html><body><table><tr><td><h2>Listing &lt;Shop&gt;</h2></td></tr><tr><td>"
      "<table border='1'><tr><td>Log Date &amp; Time</td><td>Response</td>\n"
      // The report generator's empty row under the column titles.
      "<TR>\n<TD width='380'  bgcolor='#FFFFCC'>&nbsp;</TD>\n"
      "<TD width='380'  bgcolor='#FFFFCC'>&nbsp;</TD>\n</TR>\n";
  // The labels below spell out 200 rows a part: 2 * 200 + 10 = 410, two full parts and a last one
  // of 10. Another kRowsPerPart means new labels and row numbers in the checks.
  const int rows = 2 * CReportViewDlg::kRowsPerPart + 10;
  for (int i = 1; i <= rows; ++i)
    html += "<TR><td>row " + std::to_string(i) + "</td><td>" + std::to_string(i * 3) + "</td>\n";
  html += "</table><p>End of report</p></td></tr></table></body></html>";
  qxtest::WriteFile(path, html);
  driver_.OnDialog<CReportViewDlg>([&](CReportViewDlg& shown) {
    // Finds the text only where no word character touches it; a plain search for "row 1" would
    // also be content with "row 10" or "row 100".
    auto has = [&](const char* text) {
      return shown.Browser()->toPlainText().contains(
          QRegularExpression(QStringLiteral("(?<!\\w)%1(?!\\w)")
                                 .arg(QRegularExpression::escape(QString::fromLatin1(text)))));
    };
    // Checks one part by its edges: its first and last rows must be there, the rows just before
    // and just after must not.
    auto check = [&](const char* label, const char* first, const char* last, const char* before,
                     const char* after, bool previous, bool next) {
      SCOPED_TRACE(label);
      EXPECT_EQ(shown.partLabel()->text(), label);
      for (const char* text : {"Listing <Shop>", "Log Date & Time", "End of report", first, last})
        EXPECT_TRUE(has(text)) << text;
      for (const char* text : {before, after}) {
        // The first part has no row before it and the last none after it; the callers pass an
        // empty text for those, which is not looked up.
        if (*text != '\0') {
          EXPECT_FALSE(has(text)) << text;
        }
      }
      EXPECT_EQ(shown.previousButton()->isEnabled(), previous);
      EXPECT_EQ(shown.nextButton()->isEnabled(), next);
    };
    EXPECT_TRUE(shown.nextButton()->isVisible());
    check("Rows 1-200 of 410", "row 1", "row 200", "", "row 201", false, true);
    SaveScreenshot(&shown, "report-in-parts");
    QTest::mouseClick(shown.nextButton(), Qt::LeftButton);
    check("Rows 201-400 of 410", "row 201", "row 400", "row 200", "row 401", true, true);
    QTest::mouseClick(shown.nextButton(), Qt::LeftButton);
    check("Rows 401-410 of 410", "row 401", "row 410", "row 400", "", true, false);
    // Going back from the short last part must land on the same 201-400 as before, not on a window
    // counted back from row 410.
    QTest::mouseClick(shown.previousButton(), Qt::LeftButton);
    check("Rows 201-400 of 410", "row 201", "row 400", "row 200", "row 401", true, true);
    shown.reject();
  });
  console::RunReportViewDialog(path);
  EXPECT_EQ(driver_.pending_actions(), 0u);
}

}  // namespace
}  // namespace qxconsole_test
