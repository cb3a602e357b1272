// net-snmp made ready for this process: once, by the first caller, since the library's
// own set-up is not safe to run twice at the same time. Safe from any thread; every
// server of the process shares the one set-up.
#ifndef QX_PLATFORM_SNMP_SNMP_LIBRARY_H_
#define QX_PLATFORM_SNMP_SNMP_LIBRARY_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/export.h"

namespace qxsnmp {

// Sets net-snmp up without reading MIB files, configuration files or persistent state
// (object identifiers are numeric here); its messages go to the system's log. Call
// before any other use of net-snmp.
QX_EXPORT void Initialise();

// The sub-identifiers of a numeric object identifier such as "1.3.6.1.2.1.1.3.0" (a
// leading "." is allowed), usable as net-snmp's oid array; empty when the text is not one.
QX_EXPORT std::vector<unsigned long> ParseOid(std::string_view text);

}  // namespace qxsnmp

#endif  // QX_PLATFORM_SNMP_SNMP_LIBRARY_H_
