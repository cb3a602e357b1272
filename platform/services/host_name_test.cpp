#include "platform/services/host_name.h"

#include <gtest/gtest.h>

namespace services {
namespace {

TEST(HostNameOfAddress, FindsTheNameOrAnswersMinusOne) {
  EXPECT_EQ(HostNameOfAddress("127.0.0.1"), "localhost");
  for (const char* text : {"not an address", "", "1.2.3", "a.b.c.d", "256.1.1.1"}) {
    EXPECT_EQ(HostNameOfAddress(text), "-1") << text;
  }
}

}  // namespace
}  // namespace services
