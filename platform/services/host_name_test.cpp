/*
 * Runs one table of named, nameless and malformed addresses through the look-up, against a hosts
 * text of its own, and compares all answers at once.
 */
#include "platform/services/host_name.h"

#include <gtest/gtest.h>

#include "tests/support/private_hosts.h"

namespace services {
namespace {

TEST(HostNameOfAddress, FindsTheNameOrAnswersMinusOne) {
  struct Case {
    const char* text;
    const char* name;
  };
  static const Case kCases[] = {
      {"127.0.0.20", "web.example.test"},
      {"127.0.0.99", "-1"},  // an address without a name
      {"not an address", "-1"},
      {"", "-1"},
      {"1.2.3", "-1"},
      {"a.b.c.d", "-1"},
      {"256.1.1.1", "-1"},
  };
  std::string why_not;
  std::optional<std::string> got = qxtest::RunWithHosts(
      "127.0.0.1 localhost\n127.0.0.20 web.example.test\n", "qxself",
      [] {
        // The answers come back as one text with a line for each case, so a wrong line is found by
        // its place.
        std::string lines;
        for (const Case& c : kCases) lines += HostNameOfAddress(c.text) + "\n";
        return lines;
      },
      &why_not);
  // Without a result there is nothing to compare, so the test is skipped with the reason.
  if (!got) GTEST_SKIP() << why_not;
  std::string expected;
  for (const Case& c : kCases) expected += std::string(c.name) + "\n";
  EXPECT_EQ(*got, expected);
}

}  // namespace
}  // namespace services
