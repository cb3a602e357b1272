// The console's value helpers on the examples and edge cases they must keep.
#include "console/core/data_util.h"

#include <gtest/gtest.h>

#include "common/list_tokenizer.h"
#include "platform/com/error.h"

namespace console {
namespace {

// "1,5" becomes "1,5000" once the zeros are appended, and reading stops at the comma, which gives
// 1. "0.0005" is cut after its third decimal and gives 0. Scales other than "*1000" read the
// leading whole number, so "1.5" with an empty scale is 1.
TEST(DataUtilTest, ScaleNumberTextTurnsSecondsIntoThousandths) {
  const struct {
    const char* text;
    const char* scale;
    int32_t value;
  } cases[] = {
      {"1.5", "*1000", 1500},   {"2", "*1000", 2000},   {"0.0019", "*1000", 1},
      {"-1.5", "*1000", -1500}, {"1,5", "*1000", 1},    {"", "*1000", 0},
      {"abc", "*1000", 0},      {"0.0005", "*1000", 0}, {"1.2345", "*1000", 1234},
      {".5", "*1000", 500},     {"5.", "*1000", 5000},  {"30", "", 30},
      {"1.5", "", 1},           {"12", "*100", 12},     {" 7", "*1000", 7000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScaleNumberText(c.text, c.scale), c.value) << c.text << " " << c.scale;
}

// The values 2000 and 100000 check that the point goes with the last decimal zero while the zeros
// of the whole number stay. "null" must come back in its own case.
TEST(DataUtilTest, FormatThousandthsShowsSecondsWithoutTrailingZeros) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"1500", "1.5"},  {"2000", "2"},     {"1234", "1.234"}, {"1230", "1.23"}, {"10050", "10.05"},
      {"0", "0"},       {"100000", "100"}, {"-2500", "-2.5"}, {"", "0"},        {"abc", "0"},
      {"NULL", "NULL"}, {"null", "null"},  {"1", "0.001"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatThousandths(c.text), c.shown) << c.text;
}

// 12.3456 tells cutting from rounding, which would give "12.346". 100 loses three decimal zeros
// and the point but keeps its own two zeros.
TEST(DataUtilTest, FloatToTextCutsAfterThreeDecimals) {
  const struct {
    float value;
    const char* shown;
  } cases[] = {{1.5f, "1.5"},        {2.0f, "2"},     {0.1f, "0.1"},
               {12.3456f, "12.345"}, {100.0f, "100"}, {0.0f, "0"}};
  for (const auto& c : cases) EXPECT_EQ(FloatToText(c.value), c.shown) << c.value;
}

// "a (b) (c)" shows that the last bracket decides where the name is cut, and "(odd)" that a name
// starting with a bracket is left whole.
TEST(DataUtilTest, AppTypeDisplayTextDropsThePortOfAName) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {{"https(SSL)", "https(SSL)"}, {"HTTPS(ssl)", "HTTPS(ssl)"},
               {"echo-TCP (7)", "echo-TCP"}, {"http", "http"},
               {"(odd)", "(odd)"},           {"a (b) (c)", "a (b)"}};
  for (const auto& c : cases) EXPECT_EQ(AppTypeDisplayText(c.name), c.shown) << c.name;
}

// Reading a flag from text is stricter than from a number: "2" and "TRUE " with its trailing blank
// count as off, while BoolToText and IntToBool take a nonzero value such as 5 or -3 as on.
TEST(DataUtilTest, TextAndFlagConversions) {
  for (const char* on : {"1", "true", "TRUE", "True"}) EXPECT_EQ(TextToBool(on), 1) << on;
  for (const char* off : {"yes", "0", "", "TRUE ", "2"}) EXPECT_EQ(TextToBool(off), 0) << off;
  EXPECT_EQ(BoolToText(5), "TRUE");
  EXPECT_EQ(BoolToText(0), "FALSE");
  EXPECT_EQ(IntToBool(-3), 1);
  EXPECT_EQ(TextToLong("  -42abc"), -42);
  EXPECT_EQ(TextToLong("x1"), 0);
  EXPECT_EQ(VariantToString(com::Variant(int32_t{7})), "7");
  EXPECT_THROW(VariantToString(com::Variant::Null()), com::Error);
  EXPECT_EQ(VariantToScaledInt(com::Variant(std::string("2.5")), kScaleThousand), 2500);
}

// The console reads comma lists with the shared reader; these are the items it expects.
TEST(DataUtilTest, CommaListsReadAsTheConsoleExpects) {
  // An item that starts with a comma takes the rest of the text, so "a,,b" gives "a" and ",b". A
  // comma at the end adds one empty item, but an empty text has no items.
  const struct {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {{"a,b,c", {"a", "b", "c"}}, {"a", {"a"}},          {"", {}},
               {"a,", {"a", ""}},          {"a,,b", {"a", ",b"}}, {",a,b", {",a,b"}}};
  for (const auto& c : cases) {
    qx::ListTokenizer reader;
    reader.SetText(c.text);
    std::vector<std::string> items;
    while (!reader.AtEnd()) items.push_back(reader.NextToken());
    EXPECT_EQ(items, c.items) << c.text;
  }
}

}  // namespace
}  // namespace console
