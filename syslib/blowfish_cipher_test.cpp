/*
 * Checks the cipher against published test vectors and then for properties that fixed vectors do
 * not show. Hexadecimal text is turned into key bytes and 32-bit halves, a cipher is keyed, and a
 * block is enciphered in place and compared. Known answers tie the tables, the byte order and the
 * key schedule to the standard cipher; the later tests cover the round trip, the cyclic use of the
 * key and keying an object again.
 */
#include "syslib/blowfish_cipher.h"

#include <gtest/gtest.h>

#include <string>

namespace qxlib {
namespace {

// "0123..." hexadecimal digits to bytes.
std::string Bytes(std::string_view hex) {
  std::string out;
  // Takes digits in pairs; a single digit left at the end would be ignored, and empty text gives
  // an empty key.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    // Two digits give 0 to 255, and the cast keeps the bit pattern where char is signed, so "F0"
    // becomes the byte 0xF0.
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

uint32_t Half(std::string_view hex) {
  // Halves run up to FFFFFFFF, beyond the range of a 32-bit int, so the unsigned conversion is
  // used.
  return static_cast<uint32_t>(std::stoul(std::string(hex), nullptr, 16));
}

// One known answer, all in hexadecimal digits. Plain and cipher have 16 digits, the first eight
// being the left half; the key may have any even number of digits.
struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// The published electronic-codebook test set of the cipher (8-byte keys).
const Vector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// The published variable-key-length set: prefixes of one key, one plain block.
const Vector kKeyLengthVectors[] = {
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6"},
    {"F0E1D2", "FEDCBA9876543210", "E9C2B70A1BC65CF3"},
    {"F0E1D2C3", "FEDCBA9876543210", "BE1E639408640F05"},
    {"F0E1D2C3B4", "FEDCBA9876543210", "B39E44481BDB1E6E"},
    {"F0E1D2C3B4A5", "FEDCBA9876543210", "9457AA83B1928C0D"},
    {"F0E1D2C3B4A596", "FEDCBA9876543210", "8BB77032F960629D"},
    {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
    {"F0E1D2C3B4A5968778", "FEDCBA9876543210", "15750E7A4F4EC577"},
    {"F0E1D2C3B4A596877869", "FEDCBA9876543210", "122BA70B3AB64AE0"},
    {"F0E1D2C3B4A5968778695A", "FEDCBA9876543210", "3A833C9AFFC537F6"},
    {"F0E1D2C3B4A5968778695A4B", "FEDCBA9876543210", "9409DA87A90F6BF2"},
    {"F0E1D2C3B4A5968778695A4B3C", "FEDCBA9876543210", "884F80625060B8B4"},
    {"F0E1D2C3B4A5968778695A4B3C2D", "FEDCBA9876543210", "1F85031C19E11968"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E", "FEDCBA9876543210", "79D9373A714CA34F"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F00", "FEDCBA9876543210", "03429E838CE2D14B"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011", "FEDCBA9876543210", "A4299E27469FF67B"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F001122", "FEDCBA9876543210", "AFD5AED1C1BC96A8"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F00112233", "FEDCBA9876543210", "10851C0E3858DA9F"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344", "FEDCBA9876543210", "E6F51ED79B9DB21F"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F001122334455", "FEDCBA9876543210", "64A6E14AFD36B46F"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F00112233445566", "FEDCBA9876543210", "80C7D7D45A5479AD"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
};

// Checks one vector in both directions, with a new cipher object so that nothing is left from the
// vector before.
void ExpectVector(const Vector& v) {
  BlowfishCipher cipher;
  cipher.SetKey(Bytes(v.key));
  std::string plain = v.plain, expected = v.cipher;
  // "0123456789ABCDEF" splits into left 0x01234567 and right 0x89ABCDEF.
  uint32_t left = Half(plain.substr(0, 8)), right = Half(plain.substr(8));
  cipher.Encipher(&left, &right);
  // The vector's texts are added to the message because many vectors share this line, and the line
  // number alone would not tell which one failed.
  EXPECT_EQ(left, Half(expected.substr(0, 8))) << v.key << " " << v.plain;
  EXPECT_EQ(right, Half(expected.substr(8))) << v.key << " " << v.plain;
  // Works on the halves just as Encipher left them, so the next two checks show that the plain
  // block comes back.
  cipher.Decipher(&left, &right);
  EXPECT_EQ(left, Half(plain.substr(0, 8))) << v.key << " " << v.plain;
  EXPECT_EQ(right, Half(plain.substr(8))) << v.key << " " << v.plain;
}

TEST(BlowfishCipher, MatchesThePublishedVectors) {
  for (const Vector& v : kEcbVectors) ExpectVector(v);
  // Here the key grows from 1 to 24 bytes while the block stays the same, which exercises lengths
  // that do not divide evenly into the 4-byte words of the schedule.
  for (const Vector& v : kKeyLengthVectors) ExpectVector(v);
}

TEST(BlowfishCipher, DecipherUndoesEncipherOnEveryKindOfBlock) {
  // The halves have no bits, one bit at either end, all bits but the top one, all bits, or a
  // mixture. Every pairing is tried, 36 blocks for each key.
  const uint32_t halves[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xDEADBEEF, 0xFFFFFFFF};
  for (const std::string& key :
       {std::string("k"), std::string("a longer key text"), std::string(100, '\xA5')}) {
    BlowfishCipher cipher;
    // The keys are 1, 17 and 100 bytes long: one repeated for every key byte, one that wraps at an
    // odd place, and one longer than the schedule can use. The bytes 0xA5 also have the top bit
    // set, which would spoil the packed word if they were sign-extended.
    cipher.SetKey(key);
    for (uint32_t l : halves) {
      for (uint32_t r : halves) {
        uint32_t left = l, right = r;
        cipher.Encipher(&left, &right);
        // Without this check a cipher that did nothing would pass the round trip. One half may
        // keep its value by chance, so only the pair is compared.
        EXPECT_FALSE(left == l && right == r);
        cipher.Decipher(&left, &right);
        EXPECT_EQ(left, l);
        EXPECT_EQ(right, r);
      }
    }
  }
}

// Enciphers one block under `key`.
std::pair<uint32_t, uint32_t> Encipher(std::string_view key, uint32_t l, uint32_t r) {
  // l and r are copies of the caller's values, so they can serve as the working block and be
  // returned.
  BlowfishCipher cipher;
  cipher.SetKey(key);
  cipher.Encipher(&l, &r);
  return {l, r};
}

TEST(BlowfishCipher, KeyBytesRepeatAndOnlyTheFirst72Count) {
  // No key at all packs zero words: the schedule of a key of zero bytes.
  EXPECT_EQ(Encipher("", 0, 0), std::make_pair(0x4EF99745u, 0x6198DD78u));
  std::string key72;
  // The 72 bytes run from '!' to 'h' without a repeat, so a byte taken from the wrong position
  // changes the key.
  for (int i = 0; i < 72; ++i) key72 += static_cast<char>('!' + i);
  // The schedule has 18 subkeys of 4 bytes each, 72 in all, so the 73rd byte is not read before
  // the mixing ends.
  EXPECT_EQ(Encipher(key72 + "X", 1, 2), Encipher(key72, 1, 2));
  // Here the X replaces the 72nd byte, the last one that is read, and the result has to differ.
  // Together the two checks fix the limit from both sides.
  EXPECT_NE(Encipher(key72.substr(0, 71) + "X", 1, 2), Encipher(key72, 1, 2));
  // A key is taken cyclically, so a key repeated is the same key.
  EXPECT_EQ(Encipher("abcabcabc", 5, 6), Encipher("abc", 5, 6));
}

TEST(BlowfishCipher, EachKeyReplacesTheWholeSchedule) {
  BlowfishCipher cipher;
  cipher.SetKey("first key");
  // Keys the same object again. The tables must start afresh from the constants; mixing this key
  // into the state left by the first one would give a different block.
  cipher.SetKey(Bytes("0123456789ABCDEF"));
  uint32_t left = 0x11111111, right = 0x11111111;
  cipher.Encipher(&left, &right);
  // The same answer as the vector with this key and block in the table above, where the cipher
  // object was new.
  EXPECT_EQ(left, 0x61F9C380u);
  EXPECT_EQ(right, 0x2281B096u);
}

}  // namespace
}  // namespace qxlib
