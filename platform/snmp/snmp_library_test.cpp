#include "platform/snmp/snmp_library.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qxsnmp {
namespace {

TEST(ParseOid, ReadsNumericIdentifiersOnly) {
  using Oid = std::vector<unsigned long>;
  EXPECT_EQ(ParseOid("1.3.6.1.2.1.1.3.0"), (Oid{1, 3, 6, 1, 2, 1, 1, 3, 0}));
  EXPECT_EQ(ParseOid(".1.3.6"), (Oid{1, 3, 6}));
  EXPECT_EQ(ParseOid("4294967295"), (Oid{4294967295ul}));
  for (const char* bad :
       {"", ".", "1..3", "1.3.", "1.x", "sysUpTime.0", "-1.3", "4294967296", " 1.3"})
    EXPECT_TRUE(ParseOid(bad).empty()) << bad;
}

TEST(Initialise, MayBeCalledFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(&Initialise);
  for (std::thread& t : threads) t.join();
}

TEST(OpenV2cSession, ReportsAPeerItCannotOpen) {
  std::string error;
  EXPECT_EQ(OpenV2cSession("nowhere:x", "public", std::chrono::seconds(1), 0, &error), nullptr);
  EXPECT_NE(error.find("nowhere:x"), std::string::npos) << error;
}

}  // namespace
}  // namespace qxsnmp
