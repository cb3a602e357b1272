/*
 * Checks the control character test against all 256 byte values and a few whole texts, and the
 * message for a refused name word for word.
 */
#include "common/name_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

TEST(HasControlCharacter, EveryControlByteAndNoOther) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string name = "a" + std::string(1, static_cast<char>(byte)) + "b";
    EXPECT_EQ(HasControlCharacter(name), byte < 0x20 || byte == 0x7F) << byte;
  }
  EXPECT_FALSE(HasControlCharacter(""));
  EXPECT_FALSE(HasControlCharacter("Zürich \"main\" 'db'"));
  // The length 4 keeps the NUL inside the string; without it the text would end after "nul".
  EXPECT_TRUE(HasControlCharacter(std::string("nul\0", 4)));
}

TEST(InvalidNameMessage, NamesTheName) {
  EXPECT_EQ(InvalidNameMessage("a\tb"),
            "The name:a\tb include invalid character(s) \" ' \".\nPlease use another one.");
}

}  // namespace
}  // namespace qx
