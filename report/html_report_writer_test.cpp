// The HTML page writer: what it encodes, how its lines reach the file, and files that
// cannot be made or written.
#include "report/html_report_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "tests/support/test_support.h"

namespace qxreport {
namespace {

// Counts only what has reached the file, so lines still in the writer's buffer do not show.
size_t LinesIn(const std::string& path) {
  std::string text = qxtest::ReadFile(path);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(HtmlEncode, EncodesEveryMarkupCharacter) {
  EXPECT_EQ(HtmlEncode("A&B <i>\"x\" 'y'</i>"),
            "A&amp;B &lt;i&gt;&quot;x&quot; &#39;y&#39;&lt;/i&gt;");
  // The caret is left alone here; only Escape turns it into a break.
  EXPECT_EQ(HtmlEncode("plain ^ text"), "plain ^ text");
}

TEST(HtmlReportWriterEscape, EncodesAndBreaksLinesAtCarets) {
  EXPECT_EQ(HtmlReportWriter::Escape("A&B"), "A&amp;B");
  EXPECT_EQ(HtmlReportWriter::Escape("A^B"), "A<br>B");
  EXPECT_EQ(HtmlReportWriter::Escape("Log Date & Time"), "Log Date &amp; Time");
  // Shows the order of the two steps: markup in the text is encoded, while the break added for the
  // caret stays a real tag.
  EXPECT_EQ(HtmlReportWriter::Escape("<script>^"), "&lt;script&gt;<br>");
}

TEST(HtmlReportWriter, WritesInPiecesOfOneHundredAndOneLines) {
  qxtest::TempDir dir;
  std::string path = dir.File("page.html");
  HtmlReportWriter writer;
  ASSERT_TRUE(writer.Open(path, "Title", "2002/11/05 14:03:22"));  // 4 lines
  writer.WriteRow(std::vector<std::string>(95, "v"));              // 96 lines: 100
  // A row writes one line for its row tag and one per cell. The hundred lines so far all wait in
  // memory, and the file exists but is empty.
  EXPECT_EQ(LinesIn(path), 0u);
  writer.WriteRow({});  // line 101
  EXPECT_EQ(LinesIn(path), 101u);
  writer.WriteRow(std::vector<std::string>(100, "v"));  // 202
  EXPECT_EQ(LinesIn(path), 202u);
  // These 48 lines stay below the limit, so they reach the file only through Close.
  writer.WriteRow(std::vector<std::string>(47, "v"));  // 250
  EXPECT_EQ(LinesIn(path), 202u);
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(LinesIn(path), 250u);
}

TEST(HtmlReportWriter, LinesEndInCarriageReturnAndLineFeed) {
  qxtest::TempDir dir;
  std::string path = dir.File("page.html");
  HtmlReportWriter writer;
  ASSERT_TRUE(writer.Open(path, "Trend Analysis Report", "2002/11/05 14:03:22"));
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(qxtest::ReadFile(path),
            "<html>\r\n<head>\r\n<title>Quolvanix Report - Trend Analysis Report(2002/11/05 "
            "14:03:22)</title>\r\n</head>\r\n");
}

// The clock's value cannot be foreseen, so only the shape of the date is matched, in the title and
// in the heading.
TEST(HtmlReportWriter, AnEmptyPrintDateIsTheCurrentTime) {
  qxtest::TempDir dir;
  std::string path = dir.File("page.html");
  HtmlReportWriter writer;
  ASSERT_TRUE(writer.Open(path, "T", ""));
  writer.WriteHeading("P", "T");
  EXPECT_TRUE(writer.Close());
  std::string page = qxtest::ReadFile(path);
  EXPECT_TRUE(std::regex_search(
      page, std::regex(R"(<title>Quolvanix Report - T\(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\)</title>)")))
      << page;
  EXPECT_TRUE(std::regex_search(
      page, std::regex(R"(Report Print Date:&nbsp; \d{4}/\d\d/\d\d \d\d:\d\d:\d\d<br>)")))
      << page;
}

TEST(HtmlReportWriter, TheHeadingShowsTenCharactersOfEachDateAndTheEncodedName) {
  qxtest::TempDir dir;
  std::string path = dir.File("page.html");
  HtmlReportWriter writer;
  // Set before Open, which must not clear them. The first ten characters of the end text are three
  // of markup and seven of date, and the cut comes before the encoding.
  writer.SetDates("2002/11/05 13:20:00", "<b>2002/11/06");
  ASSERT_TRUE(writer.Open(path, "T", "x"));
  writer.WriteHeading("A&B \"<x>\"^2", "T");
  EXPECT_TRUE(writer.Close());
  std::string page = qxtest::ReadFile(path);
  EXPECT_NE(page.find("  Start Date:&nbsp;2002/11/05<br>\r\n"), std::string::npos) << page;
  EXPECT_NE(page.find("  End Date:&nbsp;&lt;b&gt;2002/11<br>\r\n"), std::string::npos) << page;
  EXPECT_NE(page.find("<font color='#0000FF'>A&amp;B &quot;&lt;x&gt;&quot;<br>2</font>"),
            std::string::npos)
      << page;
}

TEST(HtmlReportWriter, AFileThatCannotBeCreatedIsRefused) {
  qxtest::TempDir dir;
  // Creating a file does not create its directory, so fopen fails.
  std::string path = dir.File("missing/page.html");
  HtmlReportWriter writer;
  EXPECT_FALSE(writer.Open(path, "T", "x"));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(writer.Close());
}

TEST(HtmlReportWriter, AFailedWriteMakesCloseFail) {
  // /dev/full can be opened, but writes to it fail as on a full disk; systems without it skip the
  // test.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  HtmlReportWriter writer;
  ASSERT_TRUE(writer.Open("/dev/full", "T", "x"));
  // Open's 4 lines, the heading's 13 and the footer's 14 make 31, too few for a flush, so the
  // first write happens inside Close.
  writer.WriteHeading("P", "T");
  writer.WriteFooter();
  EXPECT_FALSE(writer.Close());
}

}  // namespace
}  // namespace qxreport
