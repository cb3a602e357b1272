/*
 * Makes and checks password hashes through libcrypt. Both directions run through Crypt:
 * HashPassword gives it a fresh setting, while VerifyPassword gives it the stored hash itself,
 * whose leading part holds the method, cost and salt. No state is kept between calls.
 */
#include "syslib/password_hash.h"

#include <crypt.h>
#include <errno.h>
#include <string.h>

#include <memory>

namespace qxlib {
namespace {

constexpr std::string_view kPrefix = "$y$";

// crypt_r's work area is large and ends up holding the hash: on the heap, wiped after.
struct CryptArea {
  CryptArea() : data(std::make_unique<crypt_data>()) {}
  ~CryptArea() { explicit_bzero(data.get(), sizeof(crypt_data)); }
  std::unique_ptr<crypt_data> data;
};

// The hash of `password` under `setting`; nullopt when crypt refuses the setting.
std::optional<std::string> Crypt(const std::string& password, const std::string& setting) {
  CryptArea area;
  const char* hashed = crypt_r(password.c_str(), setting.c_str(), area.data.get());
  // libcrypt reports a failure as null or as a text starting with '*', which no valid hash starts
  // with.
  if (hashed == nullptr || hashed[0] == '*') return std::nullopt;
  return std::string(hashed);
}

// Gathers the differences of all bytes instead of stopping at the first, so the time taken does
// not tell how much of a hash matched. Only unequal lengths end it early.
bool EqualInConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

std::optional<std::string> HashPassword(std::string_view password, std::string* error) {
  // crypt_r reads a C string, so without this check "a\0b" would get a hash that "a" also matches.
  if (password.find('\0') != std::string_view::npos) {
    *error = "a password cannot hold a zero byte";
    return std::nullopt;
  }
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // The null pointer makes libcrypt fetch the random bytes itself, and the count 0 picks the
  // default cost.
  if (crypt_gensalt_rn(std::string(kPrefix).c_str(), 0, nullptr, 0, setting, sizeof setting) ==
      nullptr) {
    *error = std::string("no salt for the password hash: ") + strerror(errno);
    return std::nullopt;
  }
  std::optional<std::string> hashed = Crypt(std::string(password), setting);
  if (!hashed) *error = std::string("the password hash failed: ") + strerror(errno);
  return hashed;
}

bool VerifyPassword(std::string_view password, std::string_view stored) {
  // Without the prefix check crypt_r would also accept settings of other methods, and an old short
  // hash could match.
  if (stored.substr(0, kPrefix.size()) != kPrefix) return false;
  if (password.find('\0') != std::string_view::npos) return false;
  if (stored.find('\0') != std::string_view::npos) return false;
  std::optional<std::string> hashed = Crypt(std::string(password), std::string(stored));
  return hashed && EqualInConstantTime(*hashed, stored);
}

}  // namespace qxlib
