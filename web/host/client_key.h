// The key a client of the page host is counted under by every per-address limit (its
// connections, its shares of the byte budget, its password checks, its turns at the
// workers). An IPv6 client is usually given a whole /64 and may take any address in it,
// so it is counted by that prefix; an IPv4 client is counted by its address, also when a
// dual-stack listener sees it as an IPv4-mapped IPv6 address and when a translator
// presents it under the well-known prefix 64:ff9b::/96 (where the clients of a whole IPv4
// network share one /64). Logs name the client's whole address, never the key. Safe from
// any thread.
#ifndef QX_WEB_HOST_CLIENT_KEY_H_
#define QX_WEB_HOST_CLIENT_KEY_H_

#include <string>
#include <string_view>

namespace webhost {

// The key of the client at `address` (as an address prints, e.g. "192.0.2.7",
// "::ffff:192.0.2.7", "2001:db8:1:2::7", "fe80::1%eth0"):
// - an IPv4 address, an IPv4-mapped IPv6 address and an address under 64:ff9b::/96 (an
//   IPv4 address translated): the IPv4 address ("192.0.2.7");
// - any other IPv6 address: its /64 prefix ("2001:db8:1:2::/64"), a zone kept apart, since
//   each zone is a link of its own ("fe80::%eth0/64");
// - a text that is no address: itself.
std::string ClientKey(std::string_view address);

}  // namespace webhost

#endif  // QX_WEB_HOST_CLIENT_KEY_H_
