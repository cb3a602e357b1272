// The key each kind of client address is counted under.
#include "web/host/client_key.h"

#include <gtest/gtest.h>

#include <string>

namespace webhost {
namespace {

TEST(ClientKeyTest, AnIpv6ClientIsCountedByItsSlash64AndAnIpv4ClientByItsAddress) {
  const struct {
    std::string address;
    std::string key;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"192.0.2.7", "192.0.2.7"},
      // What a listener on :: sees of an IPv4 client.
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"::ffff:127.0.0.1", "127.0.0.1"},
      // One /64, in full and compressed forms and with other interface identifiers.
      {"2001:0db8:0001:0002:0000:0000:0000:0007", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::7", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:a:b:c:d", "2001:db8:1:2::/64"},
      {"2001:DB8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      // The neighbouring /64 is another client.
      {"2001:db8:1:3::7", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      // Link-local: the prefix on its own link, each zone another link.
      {"fe80::1%eth0", "fe80::%eth0/64"},
      {"fe80::a00:27ff:fe4e:66a1%eth0", "fe80::%eth0/64"},
      {"fe80::1%2", "fe80::%2/64"},
      // Not an address: the text itself.
      {"", ""},
      {"localhost", "localhost"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClientKey(c.address), c.key) << c.address;
  }
}

}  // namespace
}  // namespace webhost
