// net-snmp made ready for this process: once, by the first caller, since the library's
// own set-up is not safe to run twice at the same time. Safe from any thread; every
// server of the process shares the one set-up.
#ifndef QX_PLATFORM_SNMP_SNMP_LIBRARY_H_
#define QX_PLATFORM_SNMP_SNMP_LIBRARY_H_

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/export.h"

namespace qxsnmp {

// Sets net-snmp up without reading MIB files, configuration files or persistent state
// (object identifiers are numeric here); its messages go to the system's log. Call
// before any other use of net-snmp.
QX_EXPORT void Initialise();

// net-snmp keeps its request, message and session counters unguarded in this build: a
// call into the library that opens or closes a session, makes or sends a request, or
// reads an answer holds this lock, whichever server of the process makes it. Never held
// while waiting for the network.
QX_EXPORT std::mutex& LibraryMutex();

// Opens an SNMPv2c session of the library's single-session interface with `peer` (a
// transport address such as "udp:192.0.2.1:161"; give an address, since a host name
// would be looked up holding LibraryMutex); its requests wait `timeout` for an
// answer and are sent `retries` times more. Null with *error set when it cannot be
// opened. Takes LibraryMutex itself; the caller closes the session (snmp_sess_close)
// holding it.
QX_EXPORT void* OpenV2cSession(const std::string& peer, const std::string& community,
                               std::chrono::milliseconds timeout, int retries, std::string* error);

// The library's description of the last failure of an open session.
QX_EXPORT std::string SessionError(void* session);

// The sub-identifiers of a numeric object identifier such as "1.3.6.1.2.1.1.3.0" (a
// leading "." is allowed), usable as net-snmp's oid array; empty when the text is not one.
QX_EXPORT std::vector<unsigned long> ParseOid(std::string_view text);

}  // namespace qxsnmp

#endif  // QX_PLATFORM_SNMP_SNMP_LIBRARY_H_
