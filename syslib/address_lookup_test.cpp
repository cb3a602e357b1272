#include "syslib/address_lookup.h"

#include <gtest/gtest.h>

#include "tests/support/private_hosts.h"

namespace qxlib {
namespace {

// The documentation addresses come before loopback ones, which a resolver that sorts by
// preference would put first; no packet goes to them.
constexpr char kHosts[] =
    "127.0.0.1 localhost\n"
    "127.0.0.7 qxself\n"
    "127.0.0.9 qxself\n"
    "127.0.0.20 web.example.test\n"
    "127.0.0.21 web.example.test\n"
    "192.0.2.30 public.example.test\n"
    "127.0.0.30 public.example.test\n"
    "127.0.0.40 publicself\n"
    "192.0.2.40 publicself\n";

TEST(UrlToIp, CutsThePathAndLooksTheHostUp) {
  struct Case {
    const char* url;
    const char* ip;
  };
  static const Case kCases[] = {
      {"web.example.test", "127.0.0.20"},  // the first address of the host
      {"web.example.test/index.html", "127.0.0.20"},
      {"web.example.test\\dir\\page.html", "127.0.0.20"},
      {"public.example.test", "192.0.2.30"},  // in the hosts file's order
      {"127.0.0.5/path/page", "127.0.0.5"},   // an address is answered without a look-up
      {"127.0.0.5", "127.0.0.5"},
      {"\\web.example.test", "\\web.example.test"},  // a first "\" cuts nothing
      {"/web.example.test", "/web.example.test"},
      {"http://web.example.test/", "http:"},  // cut after the scheme, found nowhere
      {"nowhere.example.test/x", "nowhere.example.test"},
      {"", ""},
  };
  std::string why_not;
  std::optional<std::string> got = qxtest::RunWithHosts(
      kHosts, "qxself",
      [] {
        std::string lines;
        for (const Case& c : kCases) lines += UrlToIp(c.url) + "\n";
        return lines;
      },
      &why_not);
  if (!got) GTEST_SKIP() << why_not;
  std::string expected;
  for (const Case& c : kCases) expected += std::string(c.ip) + "\n";
  EXPECT_EQ(*got, expected);
}

TEST(SelfIp, AnswersTheLastAddressOfTheHostsName) {
  std::string why_not;
  std::optional<std::string> got = qxtest::RunWithHosts(kHosts, "qxself", SelfIp, &why_not);
  if (!got) GTEST_SKIP() << why_not;
  EXPECT_EQ(*got, "127.0.0.9");

  got = qxtest::RunWithHosts(kHosts, "publicself", SelfIp, &why_not);
  ASSERT_TRUE(got) << why_not;
  EXPECT_EQ(*got, "192.0.2.40");

  got = qxtest::RunWithHosts(kHosts, "unlisted", SelfIp, &why_not);
  ASSERT_TRUE(got) << why_not;
  EXPECT_EQ(*got, "");
}

}  // namespace
}  // namespace qxlib
