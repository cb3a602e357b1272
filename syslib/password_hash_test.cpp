/*
 * Checks hashing and verification as a pair: each test makes a hash and then asks which passwords
 * or stored texts are accepted. The salts are random, so no test compares with a fixed hash.
 */
#include "syslib/password_hash.h"

#include <gtest/gtest.h>

namespace qxlib {
namespace {

// A failed hash is recorded but does not stop the test; it goes on as an empty text, which
// VerifyPassword refuses.
std::string Hash(std::string_view password) {
  std::string error;
  std::optional<std::string> hashed = HashPassword(password, &error);
  EXPECT_TRUE(hashed) << error;
  return hashed.value_or("");
}

TEST(PasswordHash, VerifiesOnlyTheRightPassword) {
  const std::string stored = Hash("s3cret p\xC3\xA4ss");
  EXPECT_EQ(stored.substr(0, 3), "$y$");
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_TRUE(VerifyPassword("s3cret p\xC3\xA4ss", stored));
  for (const char* wrong : {"", "s3cret", "S3cret p\xC3\xA4ss", "s3cret p\xC3\xA4ss "}) {
    EXPECT_FALSE(VerifyPassword(wrong, stored)) << wrong;
  }
  const std::string empty = Hash("");
  EXPECT_TRUE(VerifyPassword("", empty));
  EXPECT_FALSE(VerifyPassword("x", empty));
}

TEST(PasswordHash, EachHashHasItsOwnSalt) {
  const std::string a = Hash("same"), b = Hash("same");
  EXPECT_NE(a, b);
  EXPECT_TRUE(VerifyPassword("same", a));
  EXPECT_TRUE(VerifyPassword("same", b));
}

TEST(PasswordHash, OtherStoredTextsNeverMatch) {
  const std::string stored = Hash("pw");
  std::string altered = stored;
  // The replacement surely differs from what was there: 'A' becomes 'B', and everything else
  // becomes 'A'.
  altered.back() = altered.back() == 'A' ? 'B' : 'A';
  // A marker, an old encoded number text, a short legacy hash of "pw" itself, nothing.
  for (const std::string& other :
       {std::string("#@"), std::string("12345678901234567890"), std::string("abzlUXK5ed5rs"),
        std::string(""), altered, stored.substr(0, stored.size() - 1)}) {
    EXPECT_FALSE(VerifyPassword("pw", other)) << other;
  }
}

TEST(PasswordHash, RefusesZeroBytes) {
  std::string error;
  EXPECT_FALSE(HashPassword(std::string("a\0b", 3), &error));
  EXPECT_NE(error.find("zero byte"), std::string::npos);
  // The length 3 keeps the zero byte in the string. Were the password cut at that byte, it would
  // match the hash of "a" and this check would fail.
  EXPECT_FALSE(VerifyPassword(std::string("a\0b", 3), Hash("a")));
}

}  // namespace
}  // namespace qxlib
