// The engine's client of the utility server QXLib: what it answers while the server
// cannot be made, and that it makes it at the next call once it can.
#include "engine/system_util_proxy.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/support/test_support.h"

namespace engine {
namespace {

TEST(SystemUtilProxy, AnswersNothingUntilTheServerCanBeMadeThenAsksIt) {
  CSystemUtilProxy util;
  {
    qxtest::TempDir dir;  // a registry where no server is registered
    qxtest::ScopedEnv registry("QUOLVANIX_REGISTRY", dir.File("registry"));
    EXPECT_FALSE(util.EnsureCreated());
    EXPECT_EQ(util.IsWinNT(), 0);
    EXPECT_EQ(util.GetCurTime(), "");
  }
  EXPECT_TRUE(util.EnsureCreated());
  EXPECT_EQ(util.IsWinNT(), 1);
  EXPECT_TRUE(std::regex_match(util.GetCurTime(), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)")));
}

}  // namespace
}  // namespace engine
