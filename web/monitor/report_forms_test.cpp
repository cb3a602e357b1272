// What the Report section's forms share: posted days, the date selects in the order of
// a short date pattern, the export names, the export notice and the shown time.
#include "web/monitor/report_forms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace qxweb {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

com::Date Day(int year, int month, int day) { return *com::Date::FromParts(year, month, day); }

// The names of the selects, in the order written.
std::vector<std::string> SelectNames(const std::string& html) {
  std::vector<std::string> names;
  static const std::regex kName("<select [^>]*name='([^']*)'>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kName);
       it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

// The selected options as "value text".
std::vector<std::string> Selected(const std::string& html) {
  std::vector<std::string> options;
  static const std::regex kSelected("<option value='([^']*)' selected> ([^<]*)</option>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kSelected);
       it != std::sregex_iterator(); ++it)
    options.push_back((*it)[1].str() + " " + (*it)[2].str());
  return options;
}

const DateSelectNames kStart = {"StartDay", "StartMonth", "StartYear"};

TEST(ReportFormsTest, PostedDaysAreDigitsAndRealDates) {
  struct Case {
    const char* year;
    const char* month;
    const char* day;
    const char* text;  // "" for none
  };
  const Case cases[] = {
      {"2002", "12", "31", "2002/12/31 00:00:00"},
      {"2004", "2", "29", "2004/02/29 00:00:00"},
      {"2002", "02", "31", ""},
      {"2003", "02", "29", ""},
      {"2002", "13", "01", ""},
      {"2002", "00", "01", ""},
      {"2002", "12", "", ""},
      {"", "12", "01", ""},
      {"0", "12", "01", ""},
      {"20021", "12", "01", ""},
      {"2002", "+5", "01", ""},
      {"2002", " 5", "01", ""},
      {"2002", "5", "1 or 1=1", ""},
      {"2002", "012", "01", ""},
  };
  for (const Case& c : cases) {
    std::optional<com::Date> day = PostedDay(c.year, c.month, c.day);
    EXPECT_EQ(day ? day->ToText() : "", c.text) << c.year << "/" << c.month << "/" << c.day;
  }
  EXPECT_EQ(DayDigits(NextDay(Day(2002, 12, 31))), "20030101");
  EXPECT_EQ(DayText(NextDay(Day(2004, 2, 28))), "2004/02/29");
}

TEST(ReportFormsTest, SelectsFollowTheShortDatePattern) {
  struct Case {
    const char* pattern;
    const char* separator;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"M/d/yyyy", "/", {"StartMonth", "StartDay", "StartYear"}},
      {"dd.MM.yyyy", ".", {"StartDay", "StartMonth", "StartYear"}},
      {"yyyy-MM-dd", "-", {"StartYear", "StartMonth", "StartDay"}},
      {"yyyy/MM/dd", "/", {"StartYear", "StartMonth", "StartDay"}},
      // Without the separator the pattern is one piece: its first letter's select only.
      {"dd.MM.yyyy", "/", {"StartDay"}},
      {"yyyyMMdd", "", {"StartYear"}},
      {"", "/", {}},
  };
  const DateParts parts = {"2002", "03", "05"};
  for (const Case& c : cases) {
    EXPECT_THAT(SelectNames(DateSelects(c.pattern, c.separator, parts, kStart)),
                ElementsAreArray(c.names))
        << c.pattern;
  }
}

TEST(ReportFormsTest, OptionsAndThePreselectedParts) {
  const DateParts today = TodayParts();
  ASSERT_EQ(today.year.size(), 4u);
  ASSERT_EQ(today.month.size(), 2u);
  ASSERT_EQ(today.day.size(), 2u);

  std::string html = DateSelects("yyyy-MM-dd", "-", today, kStart);
  EXPECT_THAT(html, HasSubstr("<option value='2001'> 2001</option>"));
  // The year list runs to this year, which a fresh form shows selected.
  EXPECT_THAT(html, HasSubstr("<option value='" + today.year + "' selected> " + today.year));
  EXPECT_THAT(html, Not(HasSubstr("<option value='" + std::to_string(std::stoi(today.year) + 1))));
  EXPECT_EQ(Selected(html).size(), 3u);

  html = DateSelects("yyyy-MM-dd", "-", {"2002", "03", "05"}, kStart);
  EXPECT_THAT(Selected(html), ElementsAreArray({"2002 2002", "03 March", "05 5"}));
  EXPECT_THAT(html, HasSubstr("<option value='31'> 31</option></select>"));
  EXPECT_THAT(html, HasSubstr("<option value='12'> December</option></select>"));
  // Only the exact text selects: "3" is no month value, nor 2000 a year of the list.
  html = DateSelects("yyyy-MM-dd", "-", {"2000", "3", "5"}, kStart);
  EXPECT_THAT(Selected(html), ElementsAreArray<std::string>({}));
}

TEST(ReportFormsTest, ExportNamesAndNotice) {
  EXPECT_EQ(AlarmLogFileName("5", Day(2002, 12, 1), Day(2002, 12, 31)),
            "520021201-20021231AlertLog.csv");
  EXPECT_EQ(AlarmLogFileName("ALL", Day(2002, 12, 1), Day(2002, 12, 31)),
            "ALL20021201-20021231AlertLog.csv");
  EXPECT_EQ(SystemLogFileName("Administrator", Day(2002, 12, 1), Day(2003, 1, 2)),
            "Administrator20021201-20030102SystemLog.csv");
  const std::string unsafe = SystemLogFileName("../etc/x", Day(2002, 12, 1), Day(2002, 12, 1));
  EXPECT_EQ(unsafe.find('/'), std::string::npos) << unsafe;
  EXPECT_NE(unsafe.front(), '.') << unsafe;

  // Report exports: the posted parts as they stand and the profile's safe name, so two
  // profiles over one range have files of their own.
  EXPECT_EQ(ReportExportFileName("PL", {"2002", "11", "01"}, {"2002", "11", "30"}, "Shop, Inc"),
            "PL20021101-20021130_Shop, Inc.csv");
  EXPECT_EQ(ReportExportFileName("TA", {"2002", "5", "1"}, {"2002", "05", "31"}, "../a/b"),
            "TA200251-20020531_%2E.%2Fa%2Fb.csv");
  EXPECT_NE(ReportExportFileName("PL", {"2002", "11", "01"}, {"2002", "11", "01"}, "a/b"),
            ReportExportFileName("PL", {"2002", "11", "01"}, {"2002", "11", "01"}, "a%2Fb"));
  EXPECT_EQ(
      PartsOf(Day(2002, 3, 5)).year + PartsOf(Day(2002, 3, 5)).month + PartsOf(Day(2002, 3, 5)).day,
      "20020305");

  const std::string notice = ExportNotice("Reports/it's a \\ \"</script>\".csv");
  EXPECT_EQ(notice,
            "<script language=\"Javascript\">\r\n<!--\r\n"
            "alert('Your file was exported to Reports\\x2Fit\\x27s a \\x5C "
            "\\x22\\x3C\\x2Fscript\\x3E\\x22.csv');\r\n//-->\r\n</script>\r\n");

  EXPECT_EQ(ReportFileLink("a b%2F'.csv"),
            "<div align=center><p align=center><font class='DefaultFont'>"
            "<a href='../Reports/a%20b%252F%27.csv' class='UrlLink'>Reports/a b%2F&#39;.csv</a>"
            "</font></p></div>");
}

TEST(ReportFormsTest, ARequestsFlagIsTrueInAnyCase) {
  for (const char* on : {"TRUE", "true", "tRuE"}) EXPECT_EQ(ReportFlag(on), 1) << on;
  for (const char* off : {"", "FALSE", "1", " TRUE", "TRUE ", "yes"})
    EXPECT_EQ(ReportFlag(off), 0) << off;
}

TEST(ReportFormsTest, TimesInTheHostsDateAndTimeForms) {
  // The C locale's %x and %X, unless the test's environment sets another.
  EXPECT_EQ(HostDateTimeText(*com::Date::FromParts(2002, 11, 1, 9, 5, 7)), "11/01/02 09:05:07");
}

}  // namespace
}  // namespace qxweb
