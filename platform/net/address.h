// IPv4 addresses of hosts: the strict dotted form, host-name look-ups and the text form.
// Pure functions over the system resolver; safe from any thread.
#ifndef QX_PLATFORM_NET_ADDRESS_H_
#define QX_PLATFORM_NET_ADDRESS_H_

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// The address when `text` is exactly four decimal numbers from 0 to 255 joined by ".";
// nullopt for any other text, so a host name that happens to hold three dots is not an
// address.
std::optional<in_addr> ParseDottedAddress(std::string_view text);

// Looks `name` up as a host name and answers its first IPv4 address, or nullopt when the
// resolver finds none (the failure is not logged: an unknown host is an answer). With
// `error`: the errno of a look-up whose own calls failed in this process (such as EMFILE
// when it could not open its files or sockets; ENOMEM for want of memory), 0 when the
// name is not known or the name service did not answer.
// Blocks for as long as the system resolver takes (its own time-outs apply).
std::optional<in_addr> ResolveHostName(const std::string& name, int* error = nullptr);

// Every IPv4 address of the host name `name` in the order the name service gives them
// (the hosts file's order, the name server's order), without the resolver's sorting by
// preference; empty when it finds none. Blocks as ResolveHostName does.
std::vector<in_addr> HostAddresses(const std::string& name);

// The address of a host given as a dotted address or as a name; `error` as
// ResolveHostName sets it.
std::optional<in_addr> ResolveHost(const std::string& host, int* error = nullptr);

// The dotted form of an address.
std::string FormatAddress(const in_addr& address);

}  // namespace net

#endif  // QX_PLATFORM_NET_ADDRESS_H_
