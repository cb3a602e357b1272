// Multi-precision integers for the password encoder: an unsigned magnitude of 32-bit
// words, a signed number sharing its magnitude with its copies (copy on write), and the
// modular arithmetic built on them. A number and the magnitudes it shares belong to one
// thread: share counts are plain integers.
#ifndef QX_SYSLIB_BIG_NUMBER_H_
#define QX_SYSLIB_BIG_NUMBER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qxlib {

// An unsigned integer as 32-bit words, least significant first. The used words never end
// in a zero word, so 0 has none. Storage is wiped before it is freed.
class BigMagnitude {
 public:
  BigMagnitude() = default;
  BigMagnitude(const BigMagnitude& other);
  BigMagnitude& operator=(const BigMagnitude& other);
  ~BigMagnitude();

  size_t used() const { return used_; }
  bool IsZero() const { return used_ == 0; }
  // Word i; 0 beyond the used words.
  uint32_t Word(size_t i) const { return i < used_ ? words_[i] : 0; }
  // Sets word i, growing as needed and dropping zero words from the top.
  void SetWord(size_t i, uint32_t value);
  void Clear() { used_ = 0; }

  // The number of significant bits (0 for 0).
  size_t Bits() const;
  bool Bit(size_t i) const { return (Word(i / 32) >> (i % 32)) & 1; }
  // Negative, zero or positive as this is below, equal to or above `other`.
  int Compare(const BigMagnitude& other) const;

  void ShiftLeft1();
  void ShiftRight1();
  void ShiftRight(size_t bits);
  void Add(const BigMagnitude& other);
  // `other` must not be greater than this.
  void Subtract(const BigMagnitude& other);

  // a * b keeping only its lowest `bits` bits.
  static BigMagnitude MultiplyLow(const BigMagnitude& a, const BigMagnitude& b, size_t bits);
  static BigMagnitude Multiply(const BigMagnitude& a, const BigMagnitude& b) {
    return MultiplyLow(a, b, a.Bits() + b.Bits());
  }
  // x = quotient * y + remainder; y must not be 0.
  static void Divide(const BigMagnitude& x, const BigMagnitude& y, BigMagnitude* quotient,
                     BigMagnitude* remainder);

 private:
  // Makes room for `words` words, keeping the used ones.
  void Reserve(size_t words);
  void Trim();

  std::unique_ptr<uint32_t[]> words_;
  size_t allocated_ = 0;
  size_t used_ = 0;
};

// A signed integer. Copies share one magnitude until one of them changes.
class BigNumber {
 public:
  BigNumber(uint32_t value = 0);
  BigNumber(const BigNumber& other);
  BigNumber& operator=(const BigNumber& other);
  ~BigNumber();

  bool negative() const { return negative_ && !magnitude().IsZero(); }
  const BigMagnitude& magnitude() const { return shared_->magnitude; }
  // The low 32-bit word of the magnitude.
  uint32_t LowWord() const { return magnitude().Word(0); }

  friend bool operator<(const BigNumber& a, const BigNumber& b) { return Compare(a, b) < 0; }
  friend bool operator>(const BigNumber& a, const BigNumber& b) { return Compare(a, b) > 0; }
  friend bool operator>=(const BigNumber& a, const BigNumber& b) { return Compare(a, b) >= 0; }
  friend bool operator!=(const BigNumber& a, const BigNumber& b) { return Compare(a, b) != 0; }

  BigNumber& operator+=(const BigNumber& other);
  BigNumber& operator-=(const BigNumber& other);
  friend BigNumber operator+(BigNumber a, const BigNumber& b) { return a += b; }
  friend BigNumber operator-(BigNumber a, const BigNumber& b) { return a -= b; }
  friend BigNumber operator*(const BigNumber& a, const BigNumber& b);
  // Quotient truncated toward 0; throws std::domain_error when b is 0.
  friend BigNumber operator/(const BigNumber& a, const BigNumber& b);
  // Remainder with the sign of the dividend; throws std::domain_error when b is 0.
  friend BigNumber operator%(const BigNumber& a, const BigNumber& b);

  // Made from a magnitude and a sign.
  static BigNumber FromMagnitude(BigMagnitude magnitude, bool negative = false);
  // The magnitude, for changing in place: a private copy when it is shared.
  BigMagnitude& MutableMagnitude();

 private:
  struct Shared {
    BigMagnitude magnitude;
    int shares = 0;  // further owners beside the first
  };
  static int Compare(const BigNumber& a, const BigNumber& b);
  // Adds `other` with its sign turned when `subtract`.
  void AddSigned(const BigNumber& other, bool subtract);
  void ReleaseShared();

  bool negative_ = false;
  Shared* shared_;
};

// Decimal digits to a number: each character c adds (c - '0') after multiplying by 10.
// Callers check that the text holds digits only.
BigNumber ParseDecimal(std::string_view text);
// The decimal digits of a positive value, without sign or leading zero; "" for 0.
std::string FormatDecimal(const BigNumber& value);

// x to the power e modulo m by Montgomery multiplication; m odd and at least 3, e at
// least 1, x not negative.
BigNumber ModPower(const BigNumber& x, const BigNumber& e, const BigNumber& m);
// The inverse of a modulo m, for a in 1 to m - 1 and prime to m.
BigNumber ModInverse(const BigNumber& a, const BigNumber& m);

}  // namespace qxlib

#endif  // QX_SYSLIB_BIG_NUMBER_H_
