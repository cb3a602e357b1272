// Host addresses for the utility server: the address of a URL's host and this host's
// own address, both IPv4 in dotted form. Safe from any thread; each call blocks for as
// long as the system resolver takes.
#ifndef QX_SYSLIB_ADDRESS_LOOKUP_H_
#define QX_SYSLIB_ADDRESS_LOOKUP_H_

#include <string>
#include <string_view>

namespace qxlib {

// The URL cut before its first "/" and then before its first "\" (neither cuts when it
// is the first character); a dotted address is answered as it is, a host name as its
// first address in the name service's order; the cut text when the look-up finds
// nothing.
std::string UrlToIp(std::string_view url);

// The last address of this host's own name in the name service's order; "" when the
// name has none.
std::string SelfIp();

}  // namespace qxlib

#endif  // QX_SYSLIB_ADDRESS_LOOKUP_H_
