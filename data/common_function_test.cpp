/*
 * Pins down the text routines by example, mostly at their edges: empty and blank texts, separators
 * at the ends, signs, and the limits of 32 bits. The refusals matter as much as the results, since
 * the data classes count on these routines to keep other SQL out of their statements.
 */
#include "data/common_function.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/error.h"

namespace qxdata {
namespace {

TEST(SplitListTest, TrimsOnlyTheEndsOfTheWholeText) {
  struct Case {
    std::string text;
    std::vector<std::string> parts;
  };
  // Blanks go only at the ends of the whole text, so those around an inner comma stay with their
  // parts. Two commas in a row and a comma at the end each give an empty part.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"Ann", {"Ann"}},
      {"  Ann,Bob  ", {"Ann", "Bob"}},
      {"Ann , Bob", {"Ann ", " Bob"}},
      {"Ann,,Bob,", {"Ann", "", "Bob", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitList(c.text), c.parts) << "\"" << c.text << "\"";
}

TEST(SplitListTest, SplitAtCommasTrimsNothing) {
  EXPECT_EQ(SplitAtCommas(""), std::vector<std::string>{});
  // Without trimming, a lone blank is one part; SplitList gives none for it.
  EXPECT_EQ(SplitAtCommas(" "), std::vector<std::string>{" "});
  EXPECT_EQ(SplitAtCommas(" OK, ALERT "), (std::vector<std::string>{" OK", " ALERT "}));
}

TEST(QuoteRoutineTest, QuoteDateEnclosesAValidDateAsPassed) {
  EXPECT_EQ(QuoteDate("2002/11/01 09:50:42"), "#2002/11/01 09:50:42#");
  EXPECT_EQ(QuoteDate("2002/11/1"), "#2002/11/1#");
}

TEST(QuoteRoutineTest, QuoteDateRefusesTextThatIsNoDate) {
  // The last text is a finished literal: quoting twice fails instead of doubling the marks.
  for (const char* text :
       {"", "yesterday", "2002/13/01", "2002/1/1# or 1=1", "#2002/11/01 09:50:42#"}) {
    EXPECT_THROW(QuoteDate(text), com::Error) << text;
  }
}

TEST(TextRoutineTest, ReplaceDoubleQuoteAndAddBackslash) {
  EXPECT_EQ(ReplaceDoubleQuote("select \"a\" from t"), "select 'a' from t");
  EXPECT_EQ(AddBackslash(""), "");
  EXPECT_EQ(AddBackslash("/opt/app"), "/opt/app/");
  EXPECT_EQ(AddBackslash("/opt/app/"), "/opt/app/");
}

TEST(DataKeyTest, AllKeys) {
  EXPECT_TRUE(IsAllKey("", false));
  EXPECT_TRUE(IsAllKey("ALL", false));
  EXPECT_TRUE(IsAllKey("all", false));
  EXPECT_TRUE(IsAllKey(" aLl ", true));
  // The same key with blanks counts as "ALL" or not depending on the trim flag alone.
  EXPECT_FALSE(IsAllKey(" all ", false));
  EXPECT_TRUE(IsAllKey("   ", true));
  EXPECT_FALSE(IsAllKey("   ", false));
  EXPECT_FALSE(IsAllKey("ALLX", true));
  EXPECT_FALSE(IsAllKey("7", true));
}

TEST(DataKeyTest, WholeNumbers) {
  EXPECT_EQ(WholeNumber("7"), 7);
  EXPECT_EQ(WholeNumber(" 7 "), 7);
  EXPECT_EQ(WholeNumber("-1"), -1);
  EXPECT_EQ(WholeNumber("+12"), 12);
  EXPECT_EQ(WholeNumber("2147483647"), 2147483647);
  // 2147483648 is one above the largest 32-bit value accepted above. In "7x" and "7.5" the leading
  // 7 must not be taken as the result.
  for (const char* text : {"", " ", "7x", "x7", "7.5", "1e3", "+-1", "+", "2147483648", "0x10",
                           "7;delete from SERVICE"}) {
    EXPECT_THROW(WholeNumber(text), com::Error) << text;
  }
}

TEST(NumToTextTest, SecondsWithoutTrailingZeros) {
  EXPECT_EQ(NumToText(1500 / 1000.0), "1.5");
  EXPECT_EQ(NumToText(30000 / 1000.0), "30");
  EXPECT_EQ(NumToText(250 / 1000.0), "0.25");
  EXPECT_EQ(NumToText(500 / 1000.0), "0.5");
  EXPECT_EQ(NumToText(90), "90");
  EXPECT_EQ(NumToText(0), "0");
  // The largest 32-bit count of thousandths keeps all its digits, with no rounding and no
  // exponent.
  EXPECT_EQ(NumToText(2147483647 / 1000.0), "2147483.647");
}

}  // namespace
}  // namespace qxdata
