// Reading the callers' date texts and the texts of recordset values.
#include "report/report_text.h"

#include <gtest/gtest.h>

#include "platform/com/error.h"
#include "report/report_test_support.h"

namespace qxreport {
namespace {

TEST(ReadDateFields, ReadsEveryFormTheCallersPass) {
  struct Case {
    const char* text;
    int32_t year, month, day, hour;
  } cases[] = {
      {"2002/11/5", 2002, 11, 5, 0},
      {"2002-11-05", 2002, 11, 5, 0},
      {"2002/11/05 13:20:00", 2002, 11, 5, 13},
      {"2002-1-31 7:05", 2002, 1, 31, 7},
      {"2002/11", 2002, 0, 11, 0},  // one separator: no month
      {"2002", 2002, 0, 0, 0},
      {"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DateFields f = ReadDateFields(c.text);
    EXPECT_EQ(f.year, c.year) << c.text;
    EXPECT_EQ(f.month, c.month) << c.text;
    EXPECT_EQ(f.day, c.day) << c.text;
    EXPECT_EQ(f.hour, c.hour) << c.text;
  }
}

TEST(LocalTime, RefusesFieldsThatNameNoDate) {
  // In UTC the second day of 1970 begins at exactly 86400; another zone would shift it.
  test::ScopedTimeZone zone("UTC");
  EXPECT_EQ(LocalTime(1970, 1, 2), 86400);
  EXPECT_EQ(LocalTime(2002, 11, 5), test::At("2002/11/05 00:00:00"));
  EXPECT_FALSE(LocalTime(2002, 0, 5));
  EXPECT_FALSE(LocalTime(2002, 2, 31));
  // These are the fields ReadDateFields gives for an empty text.
  EXPECT_FALSE(LocalTime(0, 0, 0));
}

TEST(AddLocalDays, KeepsTheTimeOfDayAcrossDaylightSavingChanges) {
  // This rule puts the changes of 2002 on 31 March and 27 October, the days tested below.
  test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(AddLocalDays(test::At("2002/10/27 00:00:00"), 1), test::At("2002/10/28 00:00:00"));
  // Shows that the zone is in force: without the change the two midnights would lie 24 hours
  // apart, and adding plain seconds would pass the line above.
  EXPECT_EQ(test::At("2002/10/28 00:00:00") - test::At("2002/10/27 00:00:00"), 25 * 3600);
  EXPECT_EQ(AddLocalDays(test::At("2002/03/31 00:00:00"), 1), test::At("2002/04/01 00:00:00"));
  // 31 days reach 1 April and 30 more reach 1 May; noon stays noon although an hour is lost on the
  // way.
  EXPECT_EQ(AddLocalDays(test::At("2002/03/01 12:00:00"), 61), test::At("2002/05/01 12:00:00"));
}

TEST(VariantToText, GivesTheReportsValueTexts) {
  EXPECT_EQ(VariantToText(com::Variant(int32_t{120})), "120");
  EXPECT_EQ(VariantToText(com::Variant(int32_t{-3})), "-3");
  EXPECT_EQ(VariantToText(com::Variant("text")), "text");
  EXPECT_EQ(VariantToText(com::Variant(2.5)), "2.5");
  EXPECT_EQ(VariantToText(com::Variant(100.0)), "100");
  // Fifteen threes: the zero before the point is not a significant digit.
  EXPECT_EQ(VariantToText(com::Variant(1.0 / 3)), "0.333333333333333");
  EXPECT_EQ(VariantToText(com::Variant(2.0 / 3 * 1000)), "666.666666666667");
  EXPECT_EQ(VariantToText(com::Variant(-1234567.891)), "-1234567.891");
  // Exponent -5 allows 19 decimals; the surplus zeros are cut and no exponent notation appears.
  EXPECT_EQ(VariantToText(com::Variant(0.00001)), "0.00001");
  // A date at midnight still shows its time.
  EXPECT_EQ(VariantToText(com::Variant(*com::Date::FromParts(2002, 11, 5, 0, 0, 0))),
            "2002/11/05 00:00:00");
  EXPECT_THROW(VariantToText(com::Variant::Null()), com::Error);
}

}  // namespace
}  // namespace qxreport
