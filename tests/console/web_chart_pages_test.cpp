// The web console's chart pages show the pictures that the console's trend chart dialog
// saves: the dialog draws them into the install folder's Reports/, the page host (in
// this process, over HTTP on loopback) writes the chart pages, and every picture address
// of a page downloads that very file; a picture the console did not make is not found.
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <string>
#include <vector>

#include "common/web/page_host.h"
#include "console/logs/trend_chart_dlg.h"
#include "tests/console/console_test_support.h"
#include "tests/web/end_to_end_support.h"

namespace qxconsole_test {
namespace {

using console::CTrendChartDlg;

// The picture addresses of a page, in order.
std::vector<std::string> Pictures(const std::string& body) {
  std::vector<std::string> sources;
  static const std::regex kPicture("<img src='(\\.\\./Reports/[^']*)'>");
  for (auto match = std::sregex_iterator(body.begin(), body.end(), kPicture);
       match != std::sregex_iterator(); ++match)
    sources.push_back((*match)[1]);
  return sources;
}

class WebChartPagesTest : public ConsoleTest {
 protected:
  static constexpr char kProfile[] = "Shop & 'Web' <1/2>";

  // Shows the dialog of a summary of response time and throughput, or of a listing, of
  // kProfile over two days, which saves its pictures when it opens.
  void DrawCharts(bool listing) {
    CTrendChartDlg dialog;
    dialog.ResetChartData();
    dialog.SetInstallFolder(install_folder());
    dialog.SetProfile(kProfile, listing ? 1 : 0, 1, 0, 1);
    if (listing) {
      dialog.SetListingSeriesLabels(1, 0, 1);
      dialog.AddListingRow({{"2002/04/30 10:00:00", "120", "-", "40"}});
      dialog.AddListingRow({{"2002/05/01 09:15:00", "100", "-", "50"}});
    } else {
      dialog.SetAxisUnit("Day");
      dialog.SetSummarySeriesLabels(1, 1, 1);
      for (const char* day : {"2002/04/30", "2002/05/01"}) {
        const qx::ReportChartRow row = {{day, "80", "-", "40", "100", "-", "50", "120", "-", "60"}};
        dialog.AddSummaryRowResponse(row);
        dialog.AddSummaryRowCompletion(row);
        dialog.AddSummaryRowThroughput(row);
      }
    }
    dialog.show();
    SaveScreenshot(&dialog, listing ? "listing-chart" : "summary-chart");
    dialog.hide();
  }

  // The chart page `page` of kProfile with the query's flags; each picture address
  // resolved against the page and downloaded: its bytes against the file of Reports/.
  void CheckPage(qxwebtest::Browser& browser, const std::string& page, const std::string& flags,
                 const std::vector<std::string>& files) {
    SCOPED_TRACE(page + flags);
    httplib::Result answer = browser.Get(
        "/Monitor/" + page + "?TOP3=YES&ServiceName=" + web::URLPathEncode(kProfile) + flags);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    const std::vector<std::string> pictures = Pictures(answer->body);
    ASSERT_EQ(pictures.size(), files.size()) << answer->body;
    for (size_t i = 0; i < files.size(); ++i) {
      httplib::Result picture = browser.Get("/" + pictures[i].substr(3));
      ASSERT_TRUE(picture);
      const std::string path = install_folder() + "Reports/" + files[i];
      const std::string bytes = qxtest::ReadFile(path);
      if (bytes.empty()) {
        EXPECT_EQ(picture->status, 404) << pictures[i];
        continue;
      }
      EXPECT_EQ(picture->status, 200) << pictures[i];
      EXPECT_EQ(picture->get_header_value("Content-Type"), "image/jpeg");
      EXPECT_TRUE(picture->body == bytes) << pictures[i] << " is not " << path;
    }
  }
};

TEST_F(WebChartPagesTest, PicturesTheConsoleSavedShowOnTheChartPages) {
  DrawCharts(false);
  DrawCharts(true);
  // The console names them after the profile's safe file name.
  const std::string name = "Shop & 'Web' <1%2F2>";
  for (const std::string& file :
       {"RT_" + name + "_Summary.jpg", "T_" + name + "_Summary.jpg", name + "_List.jpg"}) {
    EXPECT_FALSE(qxtest::ReadFile(install_folder() + "Reports/" + file).empty()) << file;
  }

  qxwebtest::InProcessHost host;
  qxwebtest::Browser browser(host.port());
  ASSERT_NO_FATAL_FAILURE(browser.SignIn("admin"));
  CheckPage(browser, "SaveSummaryChart.asp", "&ResponseTime=TRUE&Throughput=TRUE",
            {"RT_" + name + "_Summary.jpg", "T_" + name + "_Summary.jpg"});
  // The console made no completion-time chart: its picture is not found.
  CheckPage(browser, "SaveSummaryChart.asp", "&CompletionTime=TRUE",
            {"CT_" + name + "_Summary.jpg"});
  CheckPage(browser, "SaveListChart.asp", "", {name + "_List.jpg"});
}

}  // namespace
}  // namespace qxconsole_test
