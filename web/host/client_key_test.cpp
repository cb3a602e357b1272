// The key each kind of client address is counted under.
#include "web/host/client_key.h"

#include <gtest/gtest.h>

#include <string>

namespace webhost {
namespace {

TEST(ClientKeyTest, AnIpv6ClientIsCountedByItsSlash64AndAnIpv4ClientByItsAddressHoweverSeen) {
  const struct {
    std::string address;
    std::string key;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"192.0.2.7", "192.0.2.7"},
      // What a listener on :: sees of an IPv4 client.
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"::ffff:127.0.0.1", "127.0.0.1"},
      // An IPv4 client through a translator: its address in the last 32 bits of the
      // well-known prefix, each address another client.
      {"64:ff9b::192.0.2.7", "192.0.2.7"},
      {"64:ff9b::c000:207", "192.0.2.7"},
      {"0064:ff9b:0000:0000:0000:0000:c000:0208", "192.0.2.8"},
      {"64:ff9b::203.0.113.200", "203.0.113.200"},
      {"64:FF9B::A00:1", "10.0.0.1"},
      // Outside the /96 (the local-use 64:ff9b:1::/48, a neighbouring prefix): by /64.
      {"64:ff9b:1::c000:207", "64:ff9b:1::/64"},
      {"64:ff9b:0:0:1::c000:207", "64:ff9b::/64"},
      {"64:ff9a::192.0.2.7", "64:ff9a::/64"},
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
