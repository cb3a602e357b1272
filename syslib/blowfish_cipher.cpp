/*
 * Runs a 16-round Feistel network over two 32-bit halves, driven by the subkeys p_ and the
 * substitution tables s_. SetKey loads the constant tables, mixes the key into p_, then overwrites
 * both with the output of Encipher, which reads them while they change. SetKey therefore has to
 * run before a block is processed.
 */
#include "syslib/blowfish_cipher.h"

#include <string.h>

#include <algorithm>
#include <utility>

namespace qxlib {

BlowfishCipher::~BlowfishCipher() {
  // Unlike a plain memset, this call is not optimized away for an object about to die.
  explicit_bzero(p_, sizeof p_);
  explicit_bzero(s_, sizeof s_);
}

uint32_t BlowfishCipher::F(uint32_t x) const {
  return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

void BlowfishCipher::SetKey(std::string_view key) {
  std::copy_n(kInitialP, kBlowfishRounds + 2, p_);
  std::copy_n(&kInitialS[0][0], 4 * 256, &s_[0][0]);
  size_t next = 0;
  for (uint32_t& entry : p_) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t byte = 0;
      if (!key.empty()) {
        byte = static_cast<uint8_t>(key[next]);
        // The position carries over from word to word: key "abc" gives "abca", then "bcab".
        next = (next + 1) % key.size();
      }
      word = (word << 8) | byte;
    }
    entry ^= word;
  }
  uint32_t left = 0, right = 0;
  for (int i = 0; i < kBlowfishRounds + 2; i += 2) {
    Encipher(&left, &right);
    p_[i] = left;
    p_[i + 1] = right;
  }
  // The halves continue from the last p_ pair; resetting them would give another schedule.
  for (auto& box : s_) {
    for (int i = 0; i < 256; i += 2) {
      Encipher(&left, &right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

void BlowfishCipher::Encipher(uint32_t* left, uint32_t* right) const {
  uint32_t l = *left, r = *right;
  for (int i = 0; i < kBlowfishRounds; ++i) {
    l ^= p_[i];
    r ^= F(l);
    std::swap(l, r);
  }
  // Undoes the swap of the last round, after which the two remaining subkeys are applied.
  std::swap(l, r);
  r ^= p_[kBlowfishRounds];
  l ^= p_[kBlowfishRounds + 1];
  *left = l;
  *right = r;
}

void BlowfishCipher::Decipher(uint32_t* left, uint32_t* right) const {
  uint32_t l = *left, r = *right;
  // The same rounds with the subkeys in reverse order undo Encipher.
  for (int i = kBlowfishRounds + 1; i > 1; --i) {
    l ^= p_[i];
    r ^= F(l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= p_[1];
  l ^= p_[0];
  *left = l;
  *right = r;
}

}  // namespace qxlib
