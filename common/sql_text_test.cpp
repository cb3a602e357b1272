/*
 * Checks QuoteSQL on plain, empty and quoted texts; two quotes give six: each doubled, plus the
 * outer pair.
 */
#include "common/sql_text.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(QuoteSQL, DoublesEveryInnerQuote) {
  EXPECT_EQ(QuoteSQL("Alice"), "'Alice'");
  EXPECT_EQ(QuoteSQL("it's"), "'it''s'");
  EXPECT_EQ(QuoteSQL("O'Neil"), "'O''Neil'");
  EXPECT_EQ(QuoteSQL(""), "''");
  EXPECT_EQ(QuoteSQL("''"), "''''''");
  EXPECT_EQ(QuoteSQL("x' or '1'='1"), "'x'' or ''1''=''1'");
}

}  // namespace
}  // namespace qx
