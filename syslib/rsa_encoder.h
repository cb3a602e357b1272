// The password encoder: each byte of a text raised to a fixed exponent modulo a fixed
// modulus, written in decimal. Deterministic, and reversible byte by byte by anyone
// holding the key: never use it to store a password (see password_hash.h). An encoder
// is used by one thread at a time.
#ifndef QX_SYSLIB_RSA_ENCODER_H_
#define QX_SYSLIB_RSA_ENCODER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "syslib/big_number.h"

namespace qxlib {

// The settings that hold the key, and their defaults.
inline constexpr char kEncoderModulusSetting[] = "EncoderModulus";
inline constexpr char kEncoderExponentSetting[] = "EncoderExponent";
inline constexpr char kDefaultEncoderModulus[] = "73914062858130276495";
inline constexpr char kDefaultEncoderExponent[] = "4061837295026481739";

class RsaEncoder {
 public:
  // The key from its decimal texts. A key that is not all digits, an even modulus or one
  // below 3, or an exponent of 0 is refused: key_error() then tells why.
  RsaEncoder(std::string_view modulus, std::string_view exponent);
  // The key from the settings.
  static RsaEncoder FromSettings();
  virtual ~RsaEncoder() = default;

  // Empty when the key is usable.
  const std::string& key_error() const { return key_error_; }

  // The numbers of the bytes of `text` (each byte read as a signed 8-bit value widened
  // to 32 bits), separated by a blank when `insert_space` is non-zero. Needs a usable key.
  std::string EncodeText(std::string_view text, int32_t insert_space) const;

 private:
  BigNumber modulus_;
  BigNumber exponent_;
  std::string key_error_;
};

}  // namespace qxlib

#endif  // QX_SYSLIB_RSA_ENCODER_H_
