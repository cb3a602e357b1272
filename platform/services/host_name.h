// The host name that a service manager named by an IPv4 address is reached by: a
// reverse look-up. Safe from any thread.
#ifndef QX_PLATFORM_SERVICES_HOST_NAME_H_
#define QX_PLATFORM_SERVICES_HOST_NAME_H_

#include <string>
#include <string_view>

namespace services {

// What HostNameOfAddress answers when it finds no name.
inline constexpr char kNoHostName[] = "-1";

// The host name that a reverse look-up finds for the dotted IPv4 address `dotted`, or
// kNoHostName (a text that names no machine) when there is none or `dotted` is no address.
// Blocks for as long as the system resolver takes.
std::string HostNameOfAddress(std::string_view dotted);

}  // namespace services

#endif  // QX_PLATFORM_SERVICES_HOST_NAME_H_
