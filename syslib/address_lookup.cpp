#include "syslib/address_lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "platform/net/address.h"

namespace qxlib {

std::string UrlToIp(std::string_view url) {
  std::string text(url);
  for (char cut : {'/', '\\'}) {
    size_t at = text.find(cut);
    if (at != std::string::npos && at > 0) text.resize(at);
  }
  if (net::ParseDottedAddress(text)) return text;
  if (std::optional<in_addr> address = net::ResolveHostName(text)) {
    return net::FormatAddress(*address);
  }
  return text;
}

std::string SelfIp() {
  char name[228] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return "";
  std::string last;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    last = net::FormatAddress(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr);
  }
  freeaddrinfo(found);
  return last;
}

}  // namespace qxlib
