// The Blowfish block cipher on one 64-bit block (two 32-bit halves, the left half first)
// with a key of any length. A cipher object holds one key schedule and is used by one
// thread at a time.
#ifndef QX_SYSLIB_BLOWFISH_CIPHER_H_
#define QX_SYSLIB_BLOWFISH_CIPHER_H_

#include <cstdint>
#include <string_view>

#include "syslib/blowfish_tables.h"

namespace qxlib {

class BlowfishCipher {
 public:
  BlowfishCipher() = default;
  BlowfishCipher(const BlowfishCipher&) = delete;
  BlowfishCipher& operator=(const BlowfishCipher&) = delete;
  // Wipes the key schedule.
  virtual ~BlowfishCipher();

  // Builds the key schedule from every byte of `key`, taken cyclically (only the first
  // 72 can matter); with no bytes every key byte is 0.
  void SetKey(std::string_view key);

  void Encipher(uint32_t* left, uint32_t* right) const;
  void Decipher(uint32_t* left, uint32_t* right) const;

 private:
  uint32_t F(uint32_t x) const;

  uint32_t p_[kBlowfishRounds + 2] = {};
  uint32_t s_[4][256] = {};
};

}  // namespace qxlib

#endif  // QX_SYSLIB_BLOWFISH_CIPHER_H_
