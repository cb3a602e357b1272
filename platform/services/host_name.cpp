/*
 * Turns a dotted address into a socket address and asks the system resolver for its name,
 * answering the same text for a malformed address and a failed look-up.
 */
#include "platform/services/host_name.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/net/address.h"

namespace services {

std::string HostNameOfAddress(std::string_view dotted) {
  std::optional<in_addr> parsed = net::ParseDottedAddress(dotted);
  if (!parsed) return kNoHostName;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = *parsed;
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes an address without a name fail; without it the number itself would come back
  // as the name.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                  nullptr, 0, NI_NAMEREQD) != 0) {
    return kNoHostName;
  }
  return host;
}

}  // namespace services
