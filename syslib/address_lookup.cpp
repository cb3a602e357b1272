/*
 * Reduces a URL to its host, or takes this host's own name, and asks the system resolver for
 * addresses; UrlToIp picks the first one found, SelfIp the last.
 */
#include "syslib/address_lookup.h"

#include <unistd.h>

#include <vector>

#include "platform/net/address.h"

namespace qxlib {

std::string UrlToIp(std::string_view url) {
  std::string text(url);
  for (char cut : {'/', '\\'}) {
    size_t at = text.find(cut);
    if (at != std::string::npos && at > 0) text.resize(at);
  }
  if (net::ParseDottedAddress(text)) return text;
  std::vector<in_addr> addresses = net::HostAddresses(text);
  return addresses.empty() ? text : net::FormatAddress(addresses.front());
}

std::string SelfIp() {
  char name[228] = {};
  // The last byte stays zero, since gethostname need not terminate a name it cuts short.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  std::vector<in_addr> addresses = net::HostAddresses(name);
  return addresses.empty() ? "" : net::FormatAddress(addresses.back());
}

}  // namespace qxlib
