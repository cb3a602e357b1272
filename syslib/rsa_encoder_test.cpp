/*
 * Checks the encoder's numbers against modular powers computed by a separate Python process, so
 * the expected values do not come from the arithmetic under test. BaseOf turns a byte into the
 * base the encoder should use, and PythonPowers raises a whole list of bases in one run. The tests
 * compare single bytes, joined texts and a small modulus, then cover refused keys and a key taken
 * from the settings.
 */
#include "syslib/rsa_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/settings.h"
#include "tests/support/peers.h"
#include "tests/support/test_support.h"

namespace qxlib {
namespace {

// x^e mod m for each base, computed independently by Python's pow; one decimal number
// a base, in order.
std::vector<std::string> PythonPowers(const std::string& e, const std::string& m,
                                      const std::vector<uint32_t>& bases) {
  std::string list;
  // Each base is followed by a comma, so splitting "65,66," in Python gives a last empty entry,
  // which the script drops with [:-1] before int() could fail on it.
  for (uint32_t b : bases) list += std::to_string(b) + ",";
  qxtest::PeerProcess python({"/usr/bin/python3", "-c",
                              "import sys\n"
                              "e, m = int(sys.argv[1]), int(sys.argv[2])\n"
                              "for x in sys.argv[3].split(',')[:-1]:\n"
                              "    print(pow(int(x), e, m))\n",
                              e, m, list});
  std::vector<std::string> out;
  for (size_t i = 0; i < bases.size(); ++i) {
    std::optional<std::string> line = python.ReadLine();
    // A missing line ends the loop with a shorter result, so callers assert the size before they
    // index it.
    if (!line) {
      ADD_FAILURE() << "python gave " << i << " of " << bases.size() << " numbers";
      break;
    }
    out.push_back(*line);
  }
  return out;
}

// The base of a byte: read as signed and widened, so 0x80-0xFF give 2^32 - 128 and up.
uint32_t BaseOf(int byte) { return byte < 0x80 ? byte : byte + 4294967040u; }

TEST(RsaEncoder, EncodesEveryByteAsItsPowerUnderTheDefaultKey) {
  RsaEncoder encoder(kDefaultEncoderModulus, kDefaultEncoderExponent);
  ASSERT_EQ(encoder.key_error(), "");
  std::vector<uint32_t> bases;
  // The first entry belongs to byte 1, hence the b - 1 below. Byte 0 stays out: its power is 0,
  // which the check for a leading zero would refuse.
  for (int b = 1; b < 256; ++b) bases.push_back(BaseOf(b));
  std::vector<std::string> expected =
      PythonPowers(kDefaultEncoderExponent, kDefaultEncoderModulus, bases);
  ASSERT_EQ(expected.size(), 255u);
  const BigNumber modulus = ParseDecimal(kDefaultEncoderModulus);
  for (int b = 1; b < 256; ++b) {
    std::string number = encoder.EncodeText(std::string(1, static_cast<char>(b)), 1);
    EXPECT_EQ(number, expected[b - 1]) << "byte " << b;
    ASSERT_FALSE(number.empty());
    EXPECT_NE(number[0], '0') << "byte " << b;
    EXPECT_TRUE(ParseDecimal(number) < modulus) << "byte " << b;
  }
}

TEST(RsaEncoder, JoinsTheNumbersWithOrWithoutBlanks) {
  RsaEncoder encoder(kDefaultEncoderModulus, kDefaultEncoderExponent);
  // The literal is split because a hex escape takes every hex digit that follows: in "\xA9a" the
  // letter a would become part of the escape.
  const std::string text =
      "Pa\xC3\xA9"
      "a";  // UTF-8 bytes above 0x7F, "a" twice
  std::vector<uint32_t> bases;
  for (char c : text) bases.push_back(BaseOf(static_cast<unsigned char>(c)));
  std::vector<std::string> n = PythonPowers(kDefaultEncoderExponent, kDefaultEncoderModulus, bases);
  ASSERT_EQ(n.size(), 5u);
  EXPECT_EQ(n[1], n[4]) << "equal bytes give equal numbers";
  EXPECT_EQ(encoder.EncodeText(text, 1), n[0] + " " + n[1] + " " + n[2] + " " + n[3] + " " + n[4]);
  EXPECT_EQ(encoder.EncodeText(text, 0), n[0] + n[1] + n[2] + n[3] + n[4]);
  EXPECT_EQ(encoder.EncodeText(text, -5), encoder.EncodeText(text, 1));
  EXPECT_EQ(encoder.EncodeText("", 0), "");
  EXPECT_EQ(encoder.EncodeText("", 1), "");
}

TEST(RsaEncoder, SmallModulusBelowTheBase) {
  // Bases of bytes from 0x80 are far above this modulus and are reduced first.
  RsaEncoder encoder("101", "7");
  ASSERT_EQ(encoder.key_error(), "");
  // 0x41 is 65, and 65^7 mod 101 is 17. 0xFF gives the base 4294967295, which is 67 mod 101, and
  // 67^7 mod 101 is 26. The expected text is thus "17 26".
  std::vector<std::string> n = PythonPowers("7", "101", {BaseOf(0x41), BaseOf(0xFF)});
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(encoder.EncodeText("A\xFF", 1), n[0] + " " + n[1]);
}

TEST(RsaEncoder, RefusesUnusableKeys) {
  // Each refused pair has a fault in just one of its two texts, so the message must name that
  // setting.
  struct Case {
    const char* modulus;
    const char* exponent;
    const char* error_part;  // empty: accepted
  };
  const Case cases[] = {
      {"73914062858130276495", "4061837295026481739", ""},
      {"3", "1", ""},
      {"", "5", "EncoderModulus must be decimal digits only"},
      {"12a3", "5", "EncoderModulus must be decimal digits only"},
      {" 101", "5", "EncoderModulus must be decimal digits only"},
      {"-101", "5", "EncoderModulus must be decimal digits only"},
      {"101", "", "EncoderExponent must be decimal digits only"},
      {"101", "5x", "EncoderExponent must be decimal digits only"},
      {"100", "5", "EncoderModulus must be an odd number of at least 3"},
      {"1", "5", "EncoderModulus must be an odd number of at least 3"},
      {"0", "5", "EncoderModulus must be an odd number of at least 3"},
      {"73914062858130276496", "5", "EncoderModulus must be an odd number of at least 3"},
      {"101", "0", "EncoderExponent must be at least 1"},
      {"101", "000", "EncoderExponent must be at least 1"},
  };
  for (const Case& c : cases) {
    RsaEncoder encoder(c.modulus, c.exponent);
    // The accepted cases need their own branch: find("") succeeds in every string, so an empty
    // part would pass whatever the error is.
    if (*c.error_part == '\0') {
      EXPECT_EQ(encoder.key_error(), "") << c.modulus << " " << c.exponent;
    } else {
      EXPECT_NE(encoder.key_error().find(c.error_part), std::string::npos)
          << c.modulus << " " << c.exponent << ": " << encoder.key_error();
    }
  }
}

TEST(RsaEncoder, ReadsItsKeyFromTheSettings) {
  qxtest::ScopedRegistry registry;
  // Before either setting is written, FromSettings must fall back to the two default texts.
  EXPECT_EQ(RsaEncoder::FromSettings().EncodeText("A", 0),
            RsaEncoder(kDefaultEncoderModulus, kDefaultEncoderExponent).EncodeText("A", 0));
  registry::SetSetting(kEncoderModulusSetting, "1000003");
  registry::SetSetting(kEncoderExponentSetting, "65537");
  std::vector<std::string> n = PythonPowers("65537", "1000003", {65});
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(RsaEncoder::FromSettings().EncodeText("A", 0), n[0]);
  // The modulus stays 1000003, so the refusal comes from the exponent alone.
  registry::SetSetting(kEncoderExponentSetting, "0");
  EXPECT_NE(RsaEncoder::FromSettings().key_error(), "");
}

}  // namespace
}  // namespace qxlib
