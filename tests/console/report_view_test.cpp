// The report viewer: shows the report file, keeps the browser at its margins when the
// dialog grows, follows no link, and names a file that cannot be read.
#include "console/logs/report_view_dlg.h"

#include <gtest/gtest.h>

#include <QTextBrowser>
#include <string>

#include "tests/console/console_test_support.h"

namespace qxconsole_test {
namespace {

using console::CReportViewDlg;

class ReportViewTest : public ConsoleTest {};

TEST_F(ReportViewTest, ShowsTheReportAndGrowsWithTheDialog) {
  const std::string path = install_folder() + "Reports/Shop_list.html";
  qxtest::WriteFile(path,
                    "<html><body><h2>Performance Log &lt;Shop&gt;</h2>"
                    "<a href=\"http://127.0.0.1:1/\">elsewhere</a></body></html>");
  driver_.OnDialog<CReportViewDlg>([&](CReportViewDlg& shown) {
    QTextBrowser* browser = shown.Browser();
    EXPECT_TRUE(browser->toPlainText().contains("Performance Log <Shop>"));
    EXPECT_FALSE(browser->openLinks());
    EXPECT_FALSE(browser->openExternalLinks());
    EXPECT_TRUE(shown.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(shown.windowFlags() & Qt::WindowMinimizeButtonHint);
    const QRect before = browser->geometry();
    const int right = shown.width() - before.right();
    const int bottom = shown.height() - before.bottom();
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
  const std::string path = install_folder() + "Reports/None_Summary.html";
  driver_.OnDialog<CReportViewDlg>([&](CReportViewDlg& shown) {
    EXPECT_TRUE(shown.Browser()->toPlainText().contains(QString::fromStdString(path)));
    shown.reject();
  });
  console::RunReportViewDialog(path);
  EXPECT_EQ(driver_.pending_actions(), 0u);
}

}  // namespace
}  // namespace qxconsole_test
