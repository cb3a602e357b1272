// Whether a host named in a profile is the machine this program runs on, so that its
// figures are read here rather than asked of it over the network. Safe from any thread.
#ifndef QX_PLATFORM_NET_THIS_MACHINE_H_
#define QX_PLATFORM_NET_THIS_MACHINE_H_

#include <string>

namespace net {

// True for "localhost", this machine's host name (any letter case), and a dotted
// address or host name whose IPv4 address is a loopback address or one of this
// machine's interfaces. A name is looked up (blocking as long as the resolver takes);
// a name that the resolver does not know is not this machine.
bool IsThisMachine(const std::string& host);

}  // namespace net

#endif  // QX_PLATFORM_NET_THIS_MACHINE_H_
