/*
 * Checks IsThisMachine against names and addresses read from the running machine, so the expected
 * hosts differ from one machine to the next, and against fixed hosts that must not match.
 */
#include "platform/net/this_machine.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <unistd.h>

#include <cctype>
#include <string>

namespace net {
namespace {

// An IPv4 address of one of this machine's interfaces other than loopback; empty when
// it has none.
std::string OutwardAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return "";
  std::string found;
  for (const ifaddrs* i = list; i != nullptr && found.empty(); i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                sizeof text);
    // Loopback addresses leave found empty, so the loop goes on to the next interface.
    if (std::string(text).rfind("127.", 0) != 0) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

TEST(IsThisMachine, KnowsThisMachinesNamesAndAddresses) {
  char name[256] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  std::string upper = name;
  // toupper is undefined for negative values, which a plain char may hold, hence the unsigned
  // char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& host :
       {std::string("localhost"), std::string("LocalHost"), std::string("127.0.0.1"),
        std::string("127.3.4.5"), std::string(name), upper}) {
    EXPECT_TRUE(IsThisMachine(host)) << host;
  }
  std::string outward = OutwardAddress();
  // A machine with only loopback has nothing to check here.
  if (!outward.empty()) {
    EXPECT_TRUE(IsThisMachine(outward)) << outward;
  }
}

TEST(IsThisMachine, TakesOtherHostsForOthers) {
  for (const char* host : {"", "192.0.2.1", "no-such-host.invalid", "NULL", "127.0.0.1 x"}) {
    EXPECT_FALSE(IsThisMachine(host)) << host;
  }
}

}  // namespace
}  // namespace net
