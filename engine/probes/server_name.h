// The rule by which the event-log, service and utilization probes tell this computer
// from others in a profile's server text. Safe on any thread.
#ifndef QX_ENGINE_PROBES_SERVER_NAME_H_
#define QX_ENGINE_PROBES_SERVER_NAME_H_

#include <string>

namespace engine {

// True for the empty text, "NULL" in any letter case, and a name or address of this
// machine (net::IsThisMachine): the probes read such a server's figures here. A profile
// made on this machine names it by its own address by default.
bool IsThisComputer(const std::string& server);

}  // namespace engine

#endif  // QX_ENGINE_PROBES_SERVER_NAME_H_
