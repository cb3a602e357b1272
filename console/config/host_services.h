// The services of a computer as the Windows-service profile dialog lists them: the
// service manager of this machine, or of another one reached through ssh. Blocks its
// caller for as long as the manager takes (at most the manager connection's 10 s per
// call). Any thread; the records belong to the caller.
#ifndef QX_CONSOLE_CONFIG_HOST_SERVICES_H_
#define QX_CONSOLE_CONFIG_HOST_SERVICES_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/services/service_manager.h"

namespace console {

// One service of a computer. The manager tells no program path, start type, error
// control or service type of a service, so a record holds none.
struct ServiceRecord {
  std::string serviceName;  // the unit name, e.g. "cron.service"
  std::string displayName;  // what profiles name the service by
  services::ServiceState currentState = services::ServiceState::kUnknown;
};

// The services, running or not, of `computer`: "NULL" in any letter case, or a name or
// address of this machine, is this machine; a dotted IPv4 address is first looked up to
// its host name (a name of four dotted parts is a name). nullopt, with *error set, when
// the address has no name or the manager cannot be reached or does not answer.
std::optional<std::vector<ServiceRecord>> EnumHostServices(const std::string& computer,
                                                           std::string* error);

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_HOST_SERVICES_H_
