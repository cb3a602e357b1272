/*
 * Checks what type a Variant reports and how it converts to text, numbers, truth values and dates,
 * along with the parsing, printing and arithmetic of Date. Calls that must throw sit in try
 * blocks: ADD_FAILURE straight after the call records one that returns, and the handler checks the
 * error number. Each test builds its own values, so no state passes between them.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/com/error.h"

namespace com {
namespace {

TEST(Variant, TypesAndTextConversions) {
  struct Case {
    Variant value;
    Variant::Type type;
    std::string text;
  } cases[] = {
      {Variant(), Variant::Type::kEmpty, ""},
      {Variant::Null(), Variant::Type::kNull, ""},
      {Variant(int16_t{-3}), Variant::Type::kI2, "-3"},
      {Variant(42), Variant::Type::kI4, "42"},
      {Variant(int64_t{1} << 40), Variant::Type::kI8, "1099511627776"},
      {Variant(0.125), Variant::Type::kR8, "0.125"},
      {Variant(1e21), Variant::Type::kR8, "1e+21"},
      {Variant(true), Variant::Type::kBool, "True"},
      {Variant("text"), Variant::Type::kText, "text"},
      {Variant(*Date::FromParts(2002, 11, 1, 9, 5, 7)), Variant::Type::kDate, "2002/11/01 09:05:07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.type(), c.type) << c.text;
    EXPECT_EQ(c.value.ToText(), c.text);
  }
}

TEST(Variant, NumberConversionsRoundHalfToEvenAndReportMismatch) {
  // A tie goes to the even neighbour: 2.5 gives 2, where rounding half up would give 3.
  EXPECT_EQ(Variant(2.5).ToLong(), 2);
  EXPECT_EQ(Variant(3.5).ToLong(), 4);
  EXPECT_EQ(Variant(" -17 ").ToLong(), -17);
  EXPECT_EQ(Variant("+1.5e3").ToDouble(), 1500);
  EXPECT_EQ(Variant().ToLong(), 0);
  EXPECT_EQ(Variant(true).ToLong(), -1);
  EXPECT_TRUE(Variant("TRUE").ToBool());
  EXPECT_FALSE(Variant("0").ToBool());

  // Empty text is a mismatch although an empty Variant converts to 0. The words for infinity and
  // not-a-number, which the standard parsers of doubles accept, must be refused too.
  for (const Variant& bad :
       {Variant("12abc"), Variant(""), Variant::Null(), Variant("-"), Variant("--5"),
        Variant("+-5"), Variant("inf"), Variant("-nan"), Variant("infinity")}) {
    try {
      (void)bad.ToLong();
      ADD_FAILURE() << "no error for " << bad.ToText();
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), DISP_E_TYPEMISMATCH);
    }
  }
  // 3e9 is a number but exceeds 2147483647, the largest 32-bit value, so the error is overflow,
  // not mismatch.
  try {
    (void)Variant(3e9).ToLong();
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), DISP_E_OVERFLOW);
  }
  EXPECT_EQ(Variant(int64_t{3000000000}).ToInt64(), 3000000000);
  EXPECT_EQ(Variant(".5").ToDouble(), 0.5);
  EXPECT_EQ(Variant("-.5").ToDouble(), -0.5);
}

TEST(Date, ParsesOnlyRealDates) {
  EXPECT_EQ(Date::Parse("2002/1/5")->ToText(), "2002/01/05 00:00:00");
  EXPECT_EQ(Date::Parse("2002-11-01 23:59:59")->ToText(), "2002/11/01 23:59:59");
  EXPECT_EQ(Date::Parse("2004/02/29 7:05")->ToText(), "2004/02/29 07:05:00");
  for (const char* bad : {"2003/02/29", "2002/13/01", "2002/1/1# or 1=1", "02/01/01", "2002/01/01 24:00",
                          "2002/01-01", "2002/01/01 10:00:60", "", "2002/01/01x"})
    EXPECT_FALSE(Date::Parse(bad).has_value()) << bad;
}

TEST(Date, CalendarArithmeticAndConversions) {
  Date d = *Date::FromParts(2002, 1, 10, 12, 0, 0);
  EXPECT_EQ(d.ToParts().weekday, 4);  // a Thursday
  EXPECT_EQ(Date::FromSeconds(d.seconds() + 86400 * 22).ToText(), "2002/02/01 12:00:00");
  EXPECT_EQ(d.ToStorageText(), "2002-01-10 12:00:00");
  // Day 0 is 1899/12/30, which makes 2002/01/10 day 37266; noon adds the .5.
  EXPECT_EQ(Variant(d).ToDouble(), 37266.5);
  EXPECT_EQ(Variant(37266.5).ToDate(), d);
  EXPECT_EQ(Variant("2002/01/10 12:00:00").ToDate(), d);
  EXPECT_EQ(Date::FromTimeT(d.ToTimeT()), d);
  // This is second -1: division that truncates toward zero would put it on 1970/01/01.
  EXPECT_EQ(Date::FromParts(1969, 12, 31, 23, 59, 59)->ToText(), "1969/12/31 23:59:59");
  EXPECT_EQ(Variant(-657434.0).ToDate().ToText(), "0100/01/01 00:00:00");
  EXPECT_EQ(Variant(2958465.5).ToDate().ToText(), "9999/12/31 12:00:00");
}

TEST(Date, DayNumbersBeyondTheCalendarOverflow) {
  // -657435 and 2958466 lie one day beyond either end of the calendar. NaN compares false with
  // both bounds, so a check that only asks whether a day is outside them would let it through.
  for (double day : {1e300, -1e300, -657435.0, 2958466.0, std::nan("")}) {
    try {
      (void)Variant(day).ToDate();
      ADD_FAILURE() << "no error for " << day;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), DISP_E_OVERFLOW) << day;
    }
  }
}

}  // namespace
}  // namespace com
