// Stored login passwords: a salted slow hash (yescrypt) and its check. Safe from any
// thread; each call takes a noticeable moment on purpose.
#ifndef QX_SYSLIB_PASSWORD_HASH_H_
#define QX_SYSLIB_PASSWORD_HASH_H_

#include <optional>
#include <string>
#include <string_view>

namespace qxlib {

// A new hash of `password` under a fresh random salt ("$y$..."), or nullopt with *error
// set when the password holds a zero byte or the system gives no random salt.
std::optional<std::string> HashPassword(std::string_view password, std::string* error);

// True when `stored` is a hash that HashPassword made of `password`. Anything else that
// `stored` may hold (an old encoded password, a marker, nothing) never matches.
bool VerifyPassword(std::string_view password, std::string_view stored);

}  // namespace qxlib

#endif  // QX_SYSLIB_PASSWORD_HASH_H_
