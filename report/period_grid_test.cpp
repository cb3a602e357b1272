// The periods of summaries and their labels, in a zone without daylight saving and
// across the changes of a zone with it.
#include "report/period_grid.h"

#include <gtest/gtest.h>

#include "report/report_test_support.h"
#include "report/report_text.h"

namespace qxreport {
namespace {

using test::At;

// The periods of a kind over the range of two dates, as "lower - upper" local texts.
std::vector<std::string> Periods(int32_t kind, const std::string& start_date,
                                 const std::string& end_date) {
  int64_t start = At(start_date + " 00:00:00");
  // 00:00 of the day after the end date: 23 or 25 hours after the end date's own 00:00
  // on the days of a daylight-saving change.
  int64_t end = com::Date::FromSeconds(com::Date::Parse(end_date)->seconds() + 86400).ToTimeT();
  std::optional<PeriodGrid> grid = MakePeriodGrid(kind, start);
  EXPECT_TRUE(grid);
  std::vector<std::string> texts;
  if (!grid) return texts;
  for (const Period& p : GridPeriods(*grid, start, end)) {
    texts.push_back(FormatLocalTime(p.lower) + " - " + FormatLocalTime(p.upper));
  }
  return texts;
}

class PeriodGridTest : public ::testing::Test {
 protected:
  test::ScopedTimeZone zone_{"UTC"};
};

TEST_F(PeriodGridTest, HoursOfOneDay) {
  std::vector<std::string> periods = Periods(kPeriodHour, "2002/11/05", "2002/11/05");
  ASSERT_EQ(periods.size(), 24u);
  EXPECT_EQ(periods.front(), "2002/11/05 00:00:00 - 2002/11/05 01:00:00");
  EXPECT_EQ(periods.back(), "2002/11/05 23:00:00 - 2002/11/06 00:00:00");
}

TEST_F(PeriodGridTest, Days) {
  EXPECT_EQ(Periods(kPeriodDay, "2002/11/05", "2002/11/06"),
            (std::vector<std::string>{"2002/11/05 00:00:00 - 2002/11/06 00:00:00",
                                      "2002/11/06 00:00:00 - 2002/11/07 00:00:00"}));
}

TEST_F(PeriodGridTest, WeeksCountFromTheFirstOfJanuary) {
  // 1 January 2002 was a Tuesday: the grid starts at 8 January, the first period is cut.
  std::optional<PeriodGrid> grid = MakePeriodGrid(kPeriodWeek, At("2002/01/10 00:00:00"));
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->first, At("2002/01/08 00:00:00"));
  EXPECT_EQ(Periods(kPeriodWeek, "2002/01/10", "2002/01/22"),
            (std::vector<std::string>{"2002/01/10 00:00:00 - 2002/01/15 00:00:00",
                                      "2002/01/15 00:00:00 - 2002/01/22 00:00:00",
                                      "2002/01/22 00:00:00 - 2002/01/23 00:00:00"}));
}

TEST_F(PeriodGridTest, MonthsAreThirtyDays) {
  EXPECT_EQ(Periods(kPeriodMonth, "2002/01/15", "2002/03/31"),
            (std::vector<std::string>{"2002/01/15 00:00:00 - 2002/01/31 00:00:00",
                                      "2002/01/31 00:00:00 - 2002/03/02 00:00:00",
                                      "2002/03/02 00:00:00 - 2002/04/01 00:00:00"}));
  // The first grid period [01/01, 01/31) is empty after the cut.
  EXPECT_EQ(Periods(kPeriodMonth, "2002/01/31", "2002/02/28"),
            (std::vector<std::string>{"2002/01/31 00:00:00 - 2002/03/01 00:00:00"}));
}

TEST_F(PeriodGridTest, OnlyFourKinds) {
  EXPECT_FALSE(MakePeriodGrid(4, 0));
  EXPECT_FALSE(MakePeriodGrid(-1, 0));
  EXPECT_FALSE(IsPeriodKind(4));
  EXPECT_TRUE(IsPeriodKind(0));
  EXPECT_TRUE(IsPeriodKind(3));
}

TEST_F(PeriodGridTest, LabelsOfEachKind) {
  struct Case {
    int32_t kind;
    const char* label;
  } cases[] = {{kPeriodHour, "2002/01/10 00"},
               {kPeriodDay, "2002/01/10"},
               {kPeriodWeek, "2002-WEEK 02"},
               {kPeriodMonth, "2002-January"},
               {4, "2002/01/10 00:00:00"}};
  for (const Case& c : cases) EXPECT_EQ(PeriodLabel(c.kind, "2002/01/10 00:00:00"), c.label);
  EXPECT_EQ(PeriodLabel(kPeriodHour, "2002/12/31 17:00:00"), "2002/12/31 17");
  EXPECT_EQ(PeriodLabel(kPeriodWeek, "2002/01/07 00:00:00"), "2002-WEEK 01");
  EXPECT_EQ(PeriodLabel(kPeriodMonth, "2002/12/01 00:00:00"), "2002-December");
  EXPECT_EQ(PeriodLabel(kPeriodDay, "not a date"), "not a date");
}

// Central European time: summer time from 31 March 2002 02:00 to 27 October 2002 03:00.
class DaylightSavingTest : public ::testing::Test {
 protected:
  test::ScopedTimeZone zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

TEST_F(DaylightSavingTest, TheShortDayHasTwentyThreeHours) {
  std::vector<std::string> periods = Periods(kPeriodHour, "2002/03/31", "2002/03/31");
  ASSERT_EQ(periods.size(), 23u);
  EXPECT_EQ(periods[1], "2002/03/31 01:00:00 - 2002/03/31 03:00:00");  // 02:00 does not exist
  EXPECT_EQ(periods.back(), "2002/03/31 23:00:00 - 2002/04/01 00:00:00");
}

TEST_F(DaylightSavingTest, TheLongDayHasTwentyFiveHours) {
  std::vector<std::string> periods = Periods(kPeriodHour, "2002/10/27", "2002/10/27");
  ASSERT_EQ(periods.size(), 25u);
  // 02:00 comes twice, once in summer time and once in winter time.
  EXPECT_EQ(PeriodLabel(kPeriodHour, periods[2].substr(0, 19)), "2002/10/27 02");
  EXPECT_EQ(PeriodLabel(kPeriodHour, periods[3].substr(0, 19)), "2002/10/27 02");
  EXPECT_EQ(periods.back(), "2002/10/27 23:00:00 - 2002/10/28 00:00:00");
}

TEST_F(DaylightSavingTest, DaysWeeksAndMonthsStartAtLocalMidnight) {
  EXPECT_EQ(Periods(kPeriodDay, "2002/10/26", "2002/10/28"),
            (std::vector<std::string>{"2002/10/26 00:00:00 - 2002/10/27 00:00:00",
                                      "2002/10/27 00:00:00 - 2002/10/28 00:00:00",
                                      "2002/10/28 00:00:00 - 2002/10/29 00:00:00"}));
  EXPECT_EQ(Periods(kPeriodDay, "2002/03/31", "2002/04/01"),
            (std::vector<std::string>{"2002/03/31 00:00:00 - 2002/04/01 00:00:00",
                                      "2002/04/01 00:00:00 - 2002/04/02 00:00:00"}));
  // Weeks from the Tuesday 1 January on; 2 April is 13 weeks later.
  EXPECT_EQ(Periods(kPeriodWeek, "2002/03/28", "2002/04/02"),
            (std::vector<std::string>{"2002/03/28 00:00:00 - 2002/04/02 00:00:00",
                                      "2002/04/02 00:00:00 - 2002/04/03 00:00:00"}));
  EXPECT_EQ(Periods(kPeriodMonth, "2002/10/15", "2002/11/05"),
            (std::vector<std::string>{"2002/10/15 00:00:00 - 2002/10/31 00:00:00",
                                      "2002/10/31 00:00:00 - 2002/11/06 00:00:00"}));
}

TEST_F(DaylightSavingTest, LabelsNameTheDayAndWeekOfTheirStart) {
  EXPECT_EQ(PeriodLabel(kPeriodDay, "2002/10/28 00:00:00"), "2002/10/28");
  EXPECT_EQ(PeriodLabel(kPeriodWeek, "2002/04/01 00:00:00"), "2002-WEEK 13");
  EXPECT_EQ(PeriodLabel(kPeriodWeek, "2002/04/02 00:00:00"), "2002-WEEK 14");
  EXPECT_EQ(PeriodLabel(kPeriodWeek, "2002/12/31 00:00:00"), "2002-WEEK 53");
}

}  // namespace
}  // namespace qxreport
