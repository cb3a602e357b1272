/*
 * Builds the safe name in one pass, byte by byte, and ends it early with a hash of the whole
 * original name once a piece would pass the limit.
 */
#include "common/safe_file_name.h"

#include <cstdint>
#include <cstdio>

namespace qx {
namespace {

constexpr size_t kLongestName = 200;

// FNV-1a: a hash that stays the same in every process and build.
uint64_t NameHash(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// "%" is escaped too; otherwise the names "a/b" and "a%2Fb" would both give "a%2Fb".
bool NeedsEscape(unsigned char c, bool first) {
  return c == '%' || c == '/' || c < 0x20 || c == 0x7f || (first && c == '.');
}

}  // namespace

std::string SafeFolderName(std::string_view profile_name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string safe;
  for (size_t i = 0; i < profile_name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(profile_name[i]);
    std::string piece;
    if (NeedsEscape(c, i == 0)) {
      piece = {'%', kHex[c >> 4], kHex[c & 0xf]};
    } else {
      piece.assign(1, static_cast<char>(c));
    }
    // Cut before a piece that does not fit, and never inside a UTF-8 sequence.
    bool continues_character = (c & 0xC0) == 0x80;
    if (safe.size() + piece.size() > kLongestName) {
      // 199 bytes and then "ü" (C3 BC): C3 still fits as byte 200, BC does not, so C3 is taken
      // back and 199 bytes stay.
      if (continues_character) {
        while (!safe.empty() && (static_cast<unsigned char>(safe.back()) & 0xC0) == 0x80) {
          safe.pop_back();
        }
        if (!safe.empty() && static_cast<unsigned char>(safe.back()) >= 0xC0) safe.pop_back();
      }
      char hash[18];
      std::snprintf(hash, sizeof hash, "~%016llx",
                    static_cast<unsigned long long>(NameHash(profile_name)));
      return safe + hash;
    }
    safe += piece;
  }
  // Only the empty name gets here with nothing; a "%" in a name becomes "%25", so the bare "%"
  // stays unique.
  return safe.empty() ? std::string("%") : safe;
}

}  // namespace qx
