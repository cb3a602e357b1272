/*
 * Runs TextToInt over a table of signs, blanks, trailing characters, texts without digits and
 * values out of range.
 */
#include "common/text_number.h"

#include <gtest/gtest.h>

#include <limits>

namespace qx {
namespace {

TEST(TextToInt, ReadsAsAtoiDoes) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"12", 12},
               {"  -7x", -7},
               {"+5/", 5},
               {"abc", 0},
               {"", 0},
               {"05 13:20", 5},
               {"45%", 45},
               {" -7", -7},
               {"+12x", 12},
               {"30000", 30000},
               {"1.9", 1},
               {"-", 0},
               {"\t 8", 8},
               {"99999999999", std::numeric_limits<int32_t>::max()},
               {"-99999999999", std::numeric_limits<int32_t>::min()}};
  // In the eleven-digit rows the value stops growing at 9999999999, already past the limit, and is
  // clamped after the sign is applied.
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace qx
