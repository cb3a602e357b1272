#include "syslib/email_check.h"

#include <gtest/gtest.h>

#include <string>

namespace qxlib {
namespace {

TEST(CheckEmail, FollowsTheAddressRules) {
  struct Case {
    std::string email;
    bool ok;
  };
  const Case cases[] = {
      {"a@b.c", true},
      {"a.b@c", true},  // the "." may stand before the "@"; the domain needs none
      {"john.smith@mail.example.com", true},
      {"x-y_z|w}v~u@host.example", true},
      {"", false},
      {"@b.c", false},
      {"a@b@c.d", false},
      {"ab.c", false},    // no "@"
      {"a@bc", false},    // no "." anywhere
      {".a@b.c", false},  // "." first
      {"a@.b.c", false},
      {"a@b.c.", false},
      {"a.b@", false},  // nothing after the "@"
      {"a b@c.d", false},
      {"a@c.d ", false},
      {"\xC3\xA9t\xC3\xA9@example.org", true},  // bytes above 0x7F pass
      {"a\t@b.c", true},                        // so do control bytes
  };
  for (const Case& c : cases) EXPECT_EQ(CheckEmail(c.email), c.ok) << c.email;
}

TEST(CheckEmail, RefusesEveryReservedByte) {
  const std::string refused = " !\"#$%&'()*+,/:;<=>?[\\]^`{";
  for (int b = 0; b < 256; ++b) {
    std::string email = std::string("a") + static_cast<char>(b) + "a@b.c";
    bool is_refused = b != 0 && refused.find(static_cast<char>(b)) != std::string::npos;
    if (b == '@' || b == '.') continue;  // these have their own rules
    EXPECT_EQ(CheckEmail(email), !is_refused) << "byte " << b;
  }
}

}  // namespace
}  // namespace qxlib
