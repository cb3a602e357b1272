/*
 * Decides whether a host is the local machine, going from cheap tests to costly ones: text
 * comparisons, then a look-up, the loopback range and last the interface list. The first match
 * ends the search.
 */
#include "platform/net/this_machine.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <optional>

#include "common/codes.h"
#include "platform/net/address.h"

namespace net {
namespace {

bool IsInterfaceAddress(const in_addr& address) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (const ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
    // ifa_addr is null for an interface that has no address.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    found = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == address.s_addr;
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace

bool IsThisMachine(const std::string& host) {
  if (host.empty()) return false;
  if (qx::EqualsNoCase(host, "localhost")) return true;
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) == 0 && qx::EqualsNoCase(host, name)) return true;
  std::optional<in_addr> address = ResolveHost(host);
  if (!address) return false;
  if ((ntohl(address->s_addr) >> 24) == 127) return true;
  return IsInterfaceAddress(*address);
}

}  // namespace net
