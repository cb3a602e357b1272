/*
 * Checks signed and unsigned big-number arithmetic against the compiler's own 128-bit integers.
 * Operands travel as decimal text: a 128-bit value is printed, parsed into a BigNumber, put
 * through the operation, printed again and compared with the text of the expected result. Nearly
 * every check therefore rests on the decimal conversions, which have a round-trip test of their
 * own with fixed strings. Powers are compared with a plain square-and-multiply routine, and
 * inverses are proved by multiplying back.
 */
#include "syslib/big_number.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

namespace qxlib {
namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// Decimal text of a 128-bit value, as the reference.
std::string Text(u128 v) {
  // The loop below yields no digit for 0, so it needs its own answer.
  if (v == 0) return "0";
  std::string s;
  // v % 10 gives the lowest digit first, so each one goes in at the front: 120 builds "0", "20",
  // "120".
  for (; v > 0; v /= 10) s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
  return s;
}

// The negation is done in the signed type, so v must not be the lowest 128-bit value; the results
// tested here stay far from it.
std::string SignedText(i128 v) { return v < 0 ? "-" + Text(static_cast<u128>(-v)) : Text(v); }

// Goes through text because the BigNumber constructor takes only 32 bits.
BigNumber Big(u128 v) { return ParseDecimal(Text(v)); }

BigNumber SignedBig(i128 v) {
  BigNumber magnitude = Big(v < 0 ? static_cast<u128>(-v) : static_cast<u128>(v));
  // ParseDecimal knows no sign, so a negative value is made by subtracting its magnitude from 0.
  return v < 0 ? BigNumber(0) - magnitude : magnitude;
}

// The decimal text of any number, "0" for zero, "-" for negative ones.
std::string Show(const BigNumber& n) {
  // FormatDecimal prints no sign and expects a positive value, so a negative number is turned
  // round first and the sign added below.
  std::string digits = FormatDecimal(n.negative() ? BigNumber(0) - n : n);
  if (digits.empty()) return "0";
  return n.negative() ? "-" + digits : digits;
}

// Values at the places where carries and word counts change: 0xFFFFFFFF is the last one-word
// value, 0x100000000 the first with two words, and 2^95 - 1 fills two words and 31 bits of a
// third.
const u128 kEdges[] = {0,
                       1,
                       2,
                       9,
                       10,
                       0xFFFFFFFF,
                       0x100000000,
                       0x1FFFFFFFF,
                       0xFFFFFFFFFFFFFFFF,
                       (u128{1} << 64) + 7,
                       (u128{1} << 95) - 1};

TEST(BigNumber, DecimalTextRoundTrips) {
  EXPECT_EQ(FormatDecimal(BigNumber(0)), "");
  EXPECT_EQ(FormatDecimal(ParseDecimal("")), "");
  EXPECT_EQ(FormatDecimal(ParseDecimal("0007")), "7");
  // 4294967295 still fits one word and 4294967296 needs a second; the 39-digit text is 2^128 - 1,
  // four full words, and the last one goes beyond what the 128-bit reference can hold.
  for (const char* text : {"1", "4294967295", "4294967296", "73914062858130276495",
                           "340282366920938463463374607431768211455",
                           "123456789012345678901234567890123456789012345678901234567890"}) {
    EXPECT_EQ(FormatDecimal(ParseDecimal(text)), text);
  }
}

TEST(BigNumber, UnsignedArithmeticMatchesWideIntegers) {
  std::mt19937_64 random(7);
  std::vector<u128> values(std::begin(kEdges), std::end(kEdges));
  // The generator has a fixed seed, so a failure repeats. The second draw shifts the first by 0 to
  // 63 bits, which mixes short and long numbers; unshifted draws would nearly all be close to 64
  // bits long.
  for (int i = 0; i < 40; ++i) values.push_back(random() >> (random() % 64));
  for (u128 a : values) {
    for (u128 b : values) {
      // Two factors below 2^64 have a product below 2^128, so the reference cannot wrap.
      if (a < (u128{1} << 64) && b < (u128{1} << 64)) {
        EXPECT_EQ(Show(Big(a) * Big(b)), Text(a * b));
      }
      if (a < (u128{1} << 126) && b < (u128{1} << 126)) {
        EXPECT_EQ(Show(Big(a) + Big(b)), Text(a + b));
      }
      // Built-in division by 0 is undefined, so the reference has no answer for it; the exception
      // is tested separately.
      if (b != 0) {
        EXPECT_EQ(Show(Big(a) / Big(b)), Text(a / b)) << Text(a) << " / " << Text(b);
        EXPECT_EQ(Show(Big(a) % Big(b)), Text(a % b)) << Text(a) << " % " << Text(b);
      }
      // Each value also meets itself in these loops, so equality is covered as well as both
      // orders.
      EXPECT_EQ(Big(a) < Big(b), a < b);
      EXPECT_EQ(Big(a) >= Big(b), a >= b);
      EXPECT_EQ(Big(a) != Big(b), a != b);
    }
  }
}

TEST(BigNumber, SignedArithmeticFollowsTheUsualRules) {
  const i128 values[] = {
      0, 1, -1, 7, -7, 10, -10, 4294967296, -4294967296, 123456789012345, -98765432109876};
  for (i128 a : values) {
    for (i128 b : values) {
      EXPECT_EQ(Show(SignedBig(a) + SignedBig(b)), SignedText(a + b));
      EXPECT_EQ(Show(SignedBig(a) - SignedBig(b)), SignedText(a - b));
      EXPECT_EQ(Show(SignedBig(a) * SignedBig(b)), SignedText(a * b));
      if (b != 0) {
        // Truncation toward 0; the remainder has the dividend's sign, as in C++.
        EXPECT_EQ(Show(SignedBig(a) / SignedBig(b)), SignedText(a / b));
        // For example, -10 by 7 gives quotient -1 and remainder -3, while 10 by -7 gives -1 and 3.
        EXPECT_EQ(Show(SignedBig(a) % SignedBig(b)), SignedText(a % b));
      }
      // Between two negative numbers the order of the magnitudes is reversed: -10 is below -7
      // although 10 is above 7.
      EXPECT_EQ(SignedBig(a) < SignedBig(b), a < b) << SignedText(a) << " " << SignedText(b);
      EXPECT_EQ(SignedBig(a) > SignedBig(b), a > b);
    }
  }
  // A zero reached from a negative value is plain zero.
  BigNumber zero = BigNumber(0) - BigNumber(5) + BigNumber(5);
  EXPECT_FALSE(zero.negative());
  EXPECT_FALSE(zero < BigNumber(0));
}

TEST(BigNumber, CopiesShareUntilOneChanges) {
  BigNumber a = ParseDecimal("123456789012345678901234567890");
  BigNumber b = a;
  // Equal addresses prove that the copy took no magnitude of its own; equal digits would not show
  // it.
  EXPECT_EQ(&a.magnitude(), &b.magnitude());
  // The addition has to detach b before writing, or a would change with it.
  b += BigNumber(1);
  EXPECT_EQ(FormatDecimal(a), "123456789012345678901234567890");
  EXPECT_EQ(FormatDecimal(b), "123456789012345678901234567891");
  BigNumber c = a;
  // Writing through MutableMagnitude must detach too; the shift halves c alone.
  c.MutableMagnitude().ShiftRight1();
  EXPECT_EQ(FormatDecimal(a), "123456789012345678901234567890");
  EXPECT_EQ(FormatDecimal(c), "61728394506172839450617283945");

  a = a;  // NOLINT: assigning a number to itself keeps it
  EXPECT_EQ(FormatDecimal(a), "123456789012345678901234567890");
  // Target and operand are the same object here, so the operation must not lose words of the
  // operand while it writes the result.
  a += a;
  EXPECT_EQ(FormatDecimal(a), "246913578024691357802469135780");
  a -= a;
  EXPECT_EQ(FormatDecimal(a), "");
}

TEST(BigNumber, DivisionByZeroIsRefused) {
  EXPECT_THROW(BigNumber(5) / BigNumber(0), std::domain_error);
  EXPECT_THROW(BigNumber(5) % BigNumber(0), std::domain_error);
}

TEST(BigMagnitude, WordsBitsAndTruncatedProducts) {
  BigMagnitude m;
  EXPECT_EQ(m.Bits(), 0u);
  m.SetWord(3, 1);
  // Word 3 is set on an empty number, so words 0 to 2 have to read as zero. The single set bit has
  // index 3 * 32 = 96, which makes 97 significant bits.
  EXPECT_EQ(m.used(), 4u);
  EXPECT_EQ(m.Bits(), 97u);
  EXPECT_TRUE(m.Bit(96));
  EXPECT_FALSE(m.Bit(95));
  EXPECT_EQ(m.Word(10), 0u);
  m.SetWord(3, 0);  // the top word becomes zero and is dropped, with the zeros below
  EXPECT_EQ(m.used(), 0u);

  BigMagnitude a = Big(0xFFFFFFFFFFFFFFFF).magnitude();
  // The cuts fall at nothing, on both sides of a word boundary, inside a word and at the full
  // width. The product is 2^128 - 2^65 + 1, so cuts from 1 to 64 bits leave 1, and 100 bits leave
  // 2^100 - 2^65 + 1.
  for (size_t bits : {0, 1, 31, 32, 33, 64, 100, 128}) {
    u128 full = u128{0xFFFFFFFFFFFFFFFF} * 0xFFFFFFFFFFFFFFFF;
    // Shifting a 128-bit value by 128 is undefined, so the full width is handled apart.
    u128 expected = bits >= 128 ? full : full & ((u128{1} << bits) - 1);
    EXPECT_EQ(Show(BigNumber::FromMagnitude(BigMagnitude::MultiplyLow(a, a, bits))), Text(expected))
        << bits;
  }
  BigMagnitude s = Big((u128{1} << 100) + 12345).magnitude();
  // 70 bits are two whole words and 6 bits more. 12345 lies wholly below the cut and vanishes,
  // leaving 2^30.
  s.ShiftRight(70);
  EXPECT_EQ(Show(BigNumber::FromMagnitude(s)), Text(u128{1} << 30));
  // 2^30 has 31 bits, so this shift removes the last of them and must leave no used word.
  s.ShiftRight(31);
  EXPECT_TRUE(s.IsZero());
}

// x^e mod m by square and multiply on 128-bit integers, for m below 2^64.
u128 ReferencePower(u128 x, u128 e, u128 m) {
  // Both factors stay below m, and m is below 2^64, so the products in the loop fit 128 bits.
  u128 result = 1 % m, base = x % m;
  for (; e > 0; e >>= 1) {
    // Base holds x to the powers 1, 2, 4 and so on; set bits of e pick the ones to multiply. For e
    // = 5, binary 101, these are x and x^4.
    if (e & 1) result = result * base % m;
    base = base * base % m;
  }
  return result;
}

TEST(BigNumber, ModPowerMatchesSquareAndMultiply) {
  // All are odd and at least 3, as ModPower requires; they run from its smallest modulus through
  // 2^32 + 1, the first odd one with two words, to values with the top bit of the second word set.
  const u128 moduli[] = {3, 5, 101, 65537, 4294967297, 0xFFFFFFFFFFFFFFC5, 0x8000000000000001};
  const u128 exponents[] = {1, 2, 3, 65537, 4061837295026481739u, 0xFFFFFFFFFFFFFFFF};
  // Many of these are larger than the smaller moduli, so ModPower also has to cope with a base
  // that is not yet reduced.
  const u128 bases[] = {0, 1, 2, 127, 4294967168, 4294967295, 0xFFFFFFFFFFFFFFFF};
  for (u128 m : moduli) {
    for (u128 e : exponents) {
      for (u128 x : bases) {
        EXPECT_EQ(Show(ModPower(Big(x), Big(e), Big(m))), Text(ReferencePower(x, e, m)))
            << Text(x) << "^" << Text(e) << " mod " << Text(m);
      }
    }
  }
}

TEST(BigNumber, ModInverseInverts) {
  // 3 * 5 = 15 = 2 * 7 + 1.
  EXPECT_EQ(Show(ModInverse(BigNumber(3), BigNumber(7))), "5");
  // The modulus is even here, which ModInverse allows and ModPower does not.
  EXPECT_EQ(Show(ModInverse(BigNumber(1), BigNumber(2))), "1");
  const BigNumber m = ParseDecimal("73914062858130276495");
  // The last value is m - 1, which is -1 modulo m and therefore its own inverse.
  for (const char* a : {"2", "1048576", "12345678901234568", "73914062858130276494"}) {
    BigNumber inverse = ModInverse(ParseDecimal(a), m);
    EXPECT_EQ(Show(ParseDecimal(a) * inverse % m), "1") << a;
    // The product alone would also accept the inverse plus a multiple of m, so the range is
    // checked too.
    EXPECT_FALSE(inverse.negative());
    EXPECT_TRUE(inverse < m);
  }
}

}  // namespace
}  // namespace qxlib
