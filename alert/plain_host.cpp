#include "alert/plain_host.h"

#include <arpa/inet.h>

#include <cctype>
#include <string>

namespace qxalert {

bool IsPlainHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (host.find(':') != std::string_view::npos) {
    // The address is read as a C string: what follows a zero byte would go unchecked.
    if (host.find('\0') != std::string_view::npos) return false;
    in6_addr address;
    return ::inet_pton(AF_INET6, std::string(host).c_str(), &address) == 1;
  }
  if (!std::isalnum(static_cast<unsigned char>(host.front()))) return false;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace qxalert
