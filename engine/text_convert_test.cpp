/*
 * Pins down the edge cases of the text conversions with small tables of inputs and expected
 * values.
 */
#include "engine/text_convert.h"

#include <gtest/gtest.h>

#include "platform/com/error.h"

namespace engine {
namespace {

TEST(TextToFloat, ReadsANumberPrefix) {
  // Reading stops at the first character that fits no number, so " 2.5ms" gives 2.5.
  const std::pair<const char*, float> cases[] = {
      {"1500", 1500}, {" 2.5ms", 2.5f}, {"-3e2", -300}, {"x", 0}, {"", 0}, {"0.001", 0.001f},
  };
  for (const auto& [text, value] : cases) EXPECT_FLOAT_EQ(TextToFloat(text), value) << text;
}

TEST(IsTrueText, TakesTrueAndOneOnly) {
  for (const char* text : {"true", "TRUE", "True", "1"}) EXPECT_EQ(IsTrueText(text), 1) << text;
  // The text is compared whole and untrimmed, so " 1" is not true.
  for (const char* text : {"yes", "", "0", "-1", " 1", "truee"})
    EXPECT_EQ(IsTrueText(text), 0) << text;
}

TEST(VariantToText, GivesDecimalDigitsAndRefusesNull) {
  EXPECT_EQ(VariantToText(com::Variant(int32_t{30000})), "30000");
  EXPECT_EQ(VariantToText(com::Variant("Data Source")), "Data Source");
  // Empty is not Null and gives an empty text.
  EXPECT_EQ(VariantToText(com::Variant()), "");
  EXPECT_THROW(VariantToText(com::Variant::Null()), com::Error);
  EXPECT_EQ(FormatInt(-12), "-12");
}

}  // namespace
}  // namespace engine
