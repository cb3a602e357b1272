// The check that a text names a host plainly (a host name, a dotted IPv4 address or an
// IPv6 address) before it becomes an argument of a command or a trap destination.
// Pure function; safe from any thread.
#ifndef QX_ALERT_PLAIN_HOST_H_
#define QX_ALERT_PLAIN_HOST_H_

#include <string_view>

namespace qxalert {

// True for a host name (letters, digits, "-", "_" and ".", beginning with a letter or a
// digit, at most 253 characters) or an IPv6 address. So option-like texts ("-x"),
// transport prefixes ("tcp:host", "unix:/path"), ports, blanks and shell characters
// are refused.
bool IsPlainHost(std::string_view host);

}  // namespace qxalert

#endif  // QX_ALERT_PLAIN_HOST_H_
