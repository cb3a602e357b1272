/*
 * Converts host text to IPv4 addresses and back, through inet_pton and inet_ntop for the dotted
 * form and the system resolver for names. ResolveHost tries the dotted parse first and asks the
 * resolver only when that fails, so a literal address costs no look-up. The in_addr values stay in
 * network byte order throughout.
 */
#include "platform/net/address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace net {

std::optional<in_addr> ParseDottedAddress(std::string_view text) {
  // inet_pton takes exactly four decimal parts (no octal, hex or short forms).
  if (text.empty() || text.size() > 15) return std::nullopt;
  // A string_view need not end in a null byte, which inet_pton relies on, hence the copy.
  std::string copy(text);
  in_addr address{};
  if (inet_pton(AF_INET, copy.c_str(), &address) != 1) return std::nullopt;
  return address;
}

std::optional<in_addr> ResolveHostName(const std::string& name, int* error) {
  if (error != nullptr) *error = 0;
  if (name.empty()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int failed = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  // errno tells the cause only with EAI_SYSTEM. Failures other than these two leave *error at 0.
  if (failed == EAI_SYSTEM && error != nullptr) *error = errno;
  if (failed == EAI_MEMORY && error != nullptr) *error = ENOMEM;
  if (failed != 0 || found == nullptr) return std::nullopt;
  in_addr address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return address;
}

std::vector<in_addr> HostAddresses(const std::string& name) {
  std::vector<in_addr> addresses;
  if (name.empty()) return addresses;
  std::vector<char> buffer(1024);
  hostent entry{};
  hostent* found = nullptr;
  int error = 0;
  // ERANGE means the answer did not fit, so the look-up is repeated with 2048 bytes, then 4096 and
  // so on. The pointers in entry lead into buffer, which must stay unchanged until the addresses
  // are copied out.
  while (gethostbyname2_r(name.c_str(), AF_INET, &entry, buffer.data(), buffer.size(), &found,
                          &error) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->h_addrtype != AF_INET) return addresses;
  for (char** item = found->h_addr_list; *item != nullptr; ++item) {
    in_addr address{};
    std::memcpy(&address, *item, sizeof address);
    addresses.push_back(address);
  }
  return addresses;
}

std::optional<in_addr> ResolveHost(const std::string& host, int* error) {
  if (error != nullptr) *error = 0;
  if (std::optional<in_addr> address = ParseDottedAddress(host)) return address;
  return ResolveHostName(host, error);
}

std::string FormatAddress(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace net
