/*
 * Does exact arithmetic on integers of many words, up to modular powers. BigMagnitude keeps an
 * unsigned value as 32-bit words, lowest first, and used_ counts them up to the highest non-zero
 * word, so zero has none; Compare and Bits depend on this. BigNumber adds a sign and shares its
 * magnitude between copies until one changes it through MutableMagnitude. ModPower builds on both:
 * it prepares inverses with ModInverse, then multiplies by Montgomery's method, which replaces
 * long division with shifts.
 */
#include "syslib/big_number.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace qxlib {

// ---- BigMagnitude ----

BigMagnitude::BigMagnitude(const BigMagnitude& other) { *this = other; }

BigMagnitude& BigMagnitude::operator=(const BigMagnitude& other) {
  if (this == &other) return *this;
  Reserve(other.used_);
  std::copy_n(other.words_.get(), other.used_, words_.get());
  used_ = other.used_;
  return *this;
}

BigMagnitude::~BigMagnitude() {
  // Unlike memset, explicit_bzero is not dropped as a dead store. It covers allocated_ rather than
  // used_, because shrinking leaves old words above used_.
  if (words_) explicit_bzero(words_.get(), allocated_ * sizeof(uint32_t));
}

// Leaves used_ alone. Words above used_ may be stale after a shrink, so SetWord and Add clear them
// before use. Pointers into words_ are lost when it grows.
void BigMagnitude::Reserve(size_t words) {
  if (words <= allocated_) return;
  std::unique_ptr<uint32_t[]> grown(new uint32_t[words]());
  if (words_) {
    std::copy_n(words_.get(), used_, grown.get());
    explicit_bzero(words_.get(), allocated_ * sizeof(uint32_t));
  }
  words_ = std::move(grown);
  allocated_ = words;
}

void BigMagnitude::Trim() {
  while (used_ > 0 && words_[used_ - 1] == 0) --used_;
}

void BigMagnitude::SetWord(size_t i, uint32_t value) {
  if (i >= used_) {
    if (value == 0) return;
    Reserve(i + 1);
    std::fill(words_.get() + used_, words_.get() + i, 0u);
    used_ = i + 1;
  }
  words_[i] = value;
  Trim();
}

size_t BigMagnitude::Bits() const {
  if (used_ == 0) return 0;
  // The words {0, 5} give 32 + 3 = 35 bits.
  return 32 * (used_ - 1) + static_cast<size_t>(std::bit_width(words_[used_ - 1]));
}

int BigMagnitude::Compare(const BigMagnitude& other) const {
  if (used_ != other.used_) return used_ < other.used_ ? -1 : 1;
  for (size_t i = used_; i-- > 0;) {
    if (words_[i] != other.words_[i]) return words_[i] < other.words_[i] ? -1 : 1;
  }
  return 0;
}

void BigMagnitude::ShiftLeft1() {
  if (used_ == 0) return;
  Reserve(used_ + 1);
  uint32_t carry = 0;
  for (size_t i = 0; i < used_; ++i) {
    uint32_t w = words_[i];
    words_[i] = (w << 1) | carry;
    carry = w >> 31;
  }
  if (carry != 0) words_[used_++] = carry;
}

void BigMagnitude::ShiftRight1() { ShiftRight(1); }

void BigMagnitude::ShiftRight(size_t bits) {
  const size_t skip = bits / 32;
  const unsigned shift = bits % 32;
  if (skip >= used_) {
    used_ = 0;
    return;
  }
  const size_t kept = used_ - skip;
  for (size_t i = 0; i < kept; ++i) {
    uint32_t low = words_[i + skip] >> shift;
    // Shifting a 32-bit word by 32 is undefined, so a whole-word shift takes no high part. For 35
    // bits, skip is 1 and shift is 3.
    uint32_t high = (shift != 0 && i + skip + 1 < used_) ? words_[i + skip + 1] << (32 - shift) : 0;
    words_[i] = low | high;
  }
  used_ = kept;
  Trim();
}

void BigMagnitude::Add(const BigMagnitude& other) {
  const size_t n = std::max(used_, other.used_);
  Reserve(n + 1);
  std::fill(words_.get() + used_, words_.get() + n + 1, 0u);
  uint64_t carry = 0;
  for (size_t i = 0; i < n; ++i) {
    uint64_t sum = uint64_t{words_[i]} + other.Word(i) + carry;
    words_[i] = static_cast<uint32_t>(sum);
    carry = sum >> 32;
  }
  words_[n] = static_cast<uint32_t>(carry);
  used_ = n + 1;
  Trim();
}

// Needs *this >= other, since a borrow left after the top word is dropped. The callers here
// compare first.
void BigMagnitude::Subtract(const BigMagnitude& other) {
  uint64_t borrow = 0;
  for (size_t i = 0; i < used_; ++i) {
    uint64_t take = uint64_t{other.Word(i)} + borrow;
    uint64_t have = words_[i];
    borrow = have < take ? 1 : 0;
    words_[i] = static_cast<uint32_t>(have + (borrow << 32) - take);
  }
  Trim();
}

// Gives the product modulo 2^bits; words beyond `room` are not computed. For 40 bits, room is 2
// and the top word is masked to its low 8 bits.
BigMagnitude BigMagnitude::MultiplyLow(const BigMagnitude& a, const BigMagnitude& b, size_t bits) {
  BigMagnitude result;
  const size_t room = (bits + 31) / 32;
  if (room == 0 || a.IsZero() || b.IsZero()) return result;
  result.Reserve(room);
  uint32_t* r = result.words_.get();
  for (size_t i = 0; i < a.used_ && i < room; ++i) {
    uint64_t carry = 0;
    size_t k = i;
    for (size_t j = 0; j < b.used_ && k < room; ++j, ++k) {
      // Cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
      uint64_t t = uint64_t{a.words_[i]} * b.words_[j] + r[k] + carry;
      r[k] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    for (; carry != 0 && k < room; ++k) {
      uint64_t t = uint64_t{r[k]} + carry;
      r[k] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
  }
  if (bits % 32 != 0) r[room - 1] &= (uint32_t{1} << (bits % 32)) - 1;
  result.used_ = room;
  result.Trim();
  return result;
}

void BigMagnitude::Divide(const BigMagnitude& x, const BigMagnitude& y, BigMagnitude* quotient,
                          BigMagnitude* remainder) {
  if (y.IsZero()) throw std::domain_error("division by zero");
  // Long division in base two: line the divisor up under the dividend, then subtract it
  // at every position where it fits.
  BigMagnitude r = x;
  // d stays y times s, so subtracting d adds s to the quotient. For 13 / 3, d climbs to 24 with s
  // at 8, falls back to 12 with s at 4, and leaves quotient 4 and remainder 1. The right shifts
  // just undo left shifts, so no bit is lost.
  BigMagnitude d = y;
  BigMagnitude s;
  s.SetWord(0, 1);
  BigMagnitude q;
  while (r.Compare(d) > 0) {
    d.ShiftLeft1();
    s.ShiftLeft1();
  }
  while (r.Compare(y) >= 0) {
    while (r.Compare(d) < 0) {
      d.ShiftRight1();
      s.ShiftRight1();
    }
    r.Subtract(d);
    q.Add(s);
  }
  *quotient = q;
  *remainder = r;
}

// ---- BigNumber ----

BigNumber::BigNumber(uint32_t value) : shared_(new Shared) { shared_->magnitude.SetWord(0, value); }

// shares counts the holders beyond the first, so 0 means a sole owner, whose release deletes the
// magnitude.
BigNumber::BigNumber(const BigNumber& other) : negative_(other.negative_), shared_(other.shared_) {
  ++shared_->shares;
}

BigNumber& BigNumber::operator=(const BigNumber& other) {
  ++other.shared_->shares;  // first, so that assigning a number to itself keeps it
  ReleaseShared();
  shared_ = other.shared_;
  negative_ = other.negative_;
  return *this;
}

BigNumber::~BigNumber() { ReleaseShared(); }

// Out of line: inlined into a caller that holds several numbers, the delete below makes
// GCC 12 warn of a use after free that it cannot rule out.
[[gnu::noinline]] void BigNumber::ReleaseShared() {
  if (shared_->shares == 0) {
    delete shared_;
  } else {
    --shared_->shares;
  }
}

// Clones the magnitude while others hold it, so that a write does not show in their numbers.
BigMagnitude& BigNumber::MutableMagnitude() {
  if (shared_->shares > 0) {
    Shared* own = new Shared{shared_->magnitude};
    --shared_->shares;
    shared_ = own;
  }
  return shared_->magnitude;
}

BigNumber BigNumber::FromMagnitude(BigMagnitude magnitude, bool negative) {
  BigNumber n;
  n.shared_->magnitude = magnitude;
  n.negative_ = negative;
  return n;
}

int BigNumber::Compare(const BigNumber& a, const BigNumber& b) {
  const bool an = a.negative(), bn = b.negative();
  if (an != bn) return an ? -1 : 1;
  int c = a.magnitude().Compare(b.magnitude());
  return an ? -c : c;
}

void BigNumber::AddSigned(const BigNumber& operand, bool subtract) {
  const BigNumber other = operand;  // shares; safe when `operand` is *this
  const bool mine = negative();
  // The sign the operand has in the sum: subtraction turns it round, and zero counts as positive.
  const bool theirs = other.negative() != subtract && !other.magnitude().IsZero();
  if (magnitude().IsZero()) {
    MutableMagnitude() = other.magnitude();
    negative_ = theirs;
    return;
  }
  if (mine == theirs) {
    MutableMagnitude().Add(other.magnitude());
    negative_ = mine;
  } else if (magnitude().Compare(other.magnitude()) >= 0) {
    MutableMagnitude().Subtract(other.magnitude());
    negative_ = mine;
  } else {
    // Subtract needs the larger value on the left, so the result is built in a copy: 3 - 5 gives 2
    // with the operand's turned sign, -2.
    BigMagnitude larger = other.magnitude();
    larger.Subtract(magnitude());
    MutableMagnitude() = larger;
    negative_ = theirs;
  }
}

BigNumber& BigNumber::operator+=(const BigNumber& other) {
  AddSigned(other, false);
  return *this;
}

BigNumber& BigNumber::operator-=(const BigNumber& other) {
  AddSigned(other, true);
  return *this;
}

BigNumber operator*(const BigNumber& a, const BigNumber& b) {
  return BigNumber::FromMagnitude(BigMagnitude::Multiply(a.magnitude(), b.magnitude()),
                                  a.negative() != b.negative());
}

// Rounds toward zero, as C++ integers do: -7 / 2 is -3, and % gives -1, with the dividend's sign.
// A zero divisor throws from Divide.
BigNumber operator/(const BigNumber& a, const BigNumber& b) {
  BigMagnitude q, r;
  BigMagnitude::Divide(a.magnitude(), b.magnitude(), &q, &r);
  return BigNumber::FromMagnitude(q, a.negative() != b.negative());
}

BigNumber operator%(const BigNumber& a, const BigNumber& b) {
  BigMagnitude q, r;
  BigMagnitude::Divide(a.magnitude(), b.magnitude(), &q, &r);
  return BigNumber::FromMagnitude(r, a.negative());
}

// ---- Decimal text ----

BigNumber ParseDecimal(std::string_view text) {
  BigNumber value(0);
  const BigNumber ten(10);
  for (char c : text) value = value * ten + BigNumber(static_cast<uint32_t>(c - '0'));
  return value;
}

std::string FormatDecimal(const BigNumber& value) {
  std::string text;
  const BigNumber ten(10), zero(0);
  BigNumber v = value;
  while (v > zero) {
    BigNumber d = v % ten;
    v = (v - d) / ten;
    text.insert(text.begin(), static_cast<char>('0' + d.LowWord()));
  }
  return text;
}

// ---- Modular arithmetic ----

namespace {

// What Montgomery multiplication modulo m needs: R = 2^N, the smallest power of two not
// below m, with m' = R - m^-1 mod R and R^-1 mod m.
class MontgomeryContext {
 public:
  // m must be odd, since an even number has no inverse modulo a power of two above 1. For m = 13:
  // R = 16, N = 4, R^-1 = 9 and m' = 11.
  explicit MontgomeryContext(const BigNumber& m) : m_(m) {
    while (r_ < m) {
      r_ = r_ + r_;
      ++n_;
    }
    r_inverse_ = ModInverse(r_ - m, m);
    m_prime_ = r_ - ModInverse(m, r_);
  }

  const BigNumber& r() const { return r_; }
  const BigNumber& r_inverse() const { return r_inverse_; }

  // x = x * y / R mod m, for x and y below m.
  void MontMul(BigNumber* x, const BigNumber& y) {
    // t_ is complete before x is written, so y may be the same number as *x, as in ModPower's
    // squarings.
    t_ = BigMagnitude::MultiplyLow(x->magnitude(), y.magnitude(), 2 * n_);
    // k_ is chosen to make t + k * m divisible by R. With m = 13, x = 5 and y = 7: t = 35, k = 1,
    // and (35 + 13) / 16 = 3.
    k_ = BigMagnitude::MultiplyLow(t_, m_prime_.magnitude(), n_);
    BigMagnitude& out = x->MutableMagnitude();
    out = BigMagnitude::MultiplyLow(k_, m_.magnitude(), 2 * n_);
    out.Add(t_);
    out.ShiftRight(n_);
    // The sum was below 2 * m * R, so after the shift one subtraction is enough.
    if (out.Compare(m_.magnitude()) >= 0) out.Subtract(m_.magnitude());
  }

 private:
  BigNumber m_;
  size_t n_ = 0;
  BigNumber r_{1};
  BigNumber r_inverse_;
  BigNumber m_prime_;
  BigMagnitude t_, k_;
};

}  // namespace

// Extended Euclid: modulo m, b equals a * i and c equals a * j throughout. The last b is the
// greatest common divisor, so i is an inverse only when a and m share no factor.
BigNumber ModInverse(const BigNumber& a, const BigNumber& m) {
  const BigNumber zero(0);
  BigNumber j(1), i(0), b = m, c = a;
  while (c != zero) {
    BigNumber q = b / c;
    BigNumber y = b - q * c;
    b = c;
    c = y;
    y = j;
    j = i - j * q;
    i = y;
  }
  // For a = 3 and m = 13, i ends at -4 and becomes 9.
  if (i < zero) i += m;
  return i;
}

// Walks the exponent from its lowest bit, with t holding x^(2^i) in Montgomery form. For e = 5,
// bits 0 and 2 multiply in x and x^4. An exponent of 0 skips the loop and gives 1 mod m.
BigNumber ModPower(const BigNumber& x, const BigNumber& e, const BigNumber& m) {
  MontgomeryContext context(m);
  BigNumber result = context.r() - m;  // 1 in Montgomery form
  BigNumber t = (x * context.r()) % m;
  const size_t bits = e.magnitude().Bits();
  for (size_t i = 0; i < bits; ++i) {
    if (e.magnitude().Bit(i)) context.MontMul(&result, t);
    if (i + 1 == bits) break;
    context.MontMul(&t, t);
  }
  // The result still carries a factor R, which this product takes out.
  return (result * context.r_inverse()) % m;
}

}  // namespace qxlib
