/*
 * Encodes text byte by byte as byte^exponent mod modulus, in decimal. The constructor parses and
 * checks the key and records the reason when it refuses one; FromSettings feeds it from the
 * registry. EncodeText does not look at that reason, so callers must check key_error() first.
 */
#include "syslib/rsa_encoder.h"

#include "platform/log/log.h"
#include "platform/registry/settings.h"

namespace qxlib {
namespace {

// The empty text is refused too, so an empty setting does not reach ParseDecimal.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

RsaEncoder::RsaEncoder(std::string_view modulus, std::string_view exponent) {
  if (!AllDigits(modulus)) {
    key_error_ = std::string("the encoder setting ") + kEncoderModulusSetting +
                 " must be decimal digits only";
  } else if (!AllDigits(exponent)) {
    key_error_ = std::string("the encoder setting ") + kEncoderExponentSetting +
                 " must be decimal digits only";
  } else {
    modulus_ = ParseDecimal(modulus);
    exponent_ = ParseDecimal(exponent);
    // The lowest bit decides odd or even: 1000003 passes and 1000002 is refused.
    if (modulus_ < BigNumber(3) || (modulus_.LowWord() & 1) == 0) {
      key_error_ = std::string("the encoder setting ") + kEncoderModulusSetting +
                   " must be an odd number of at least 3";
    } else if (exponent_ < BigNumber(1)) {
      key_error_ =
          std::string("the encoder setting ") + kEncoderExponentSetting + " must be at least 1";
    }
  }
}

RsaEncoder RsaEncoder::FromSettings() {
  RsaEncoder encoder(registry::Setting(kEncoderModulusSetting, kDefaultEncoderModulus),
                     registry::Setting(kEncoderExponentSetting, kDefaultEncoderExponent));
  // A refused key is logged once here and stays in the encoder, so creating the owner still
  // succeeds.
  if (!encoder.key_error().empty()) qxlog::Error(encoder.key_error());
  return encoder;
}

std::string RsaEncoder::EncodeText(std::string_view text, int32_t insert_space) const {
  std::string result;
  for (char c : text) {
    // A byte is read as signed, so 0x80-0xFF give 4294967168-4294967295.
    const auto base = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    std::string number = FormatDecimal(ModPower(BigNumber(base), exponent_, modulus_));
    // The blank goes only between numbers. With insert_space 0 they run together, and nothing
    // marks where one ends.
    if (!result.empty() && insert_space != 0) result += ' ';
    result += number;
  }
  return result;
}

}  // namespace qxlib
