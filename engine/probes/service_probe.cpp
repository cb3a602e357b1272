/*
 * Maps service states to status words and finds one service's state in a manager's listing. Probe
 * works out which machine to ask, connects, lists, then searches by display name; a step that
 * fails throws or leaves the result at not found. Whether the manager could be listed goes to
 * faults_, keyed by subject.
 */
#include "engine/probes/service_probe.h"

#include <vector>

#include "common/codes.h"
#include "engine/probes/poll_shortage.h"
#include "engine/probes/server_name.h"
#include "platform/com/variant.h"
#include "platform/net/address.h"
#include "platform/services/host_name.h"

namespace engine {

using services::ServiceState;

std::string_view ServiceStateWord(ServiceState state) {
  switch (state) {
    case ServiceState::kStopped:
      return qx::kWordStopped;
    case ServiceState::kStartPending:
    case ServiceState::kStopPending:
    case ServiceState::kContinuePending:
    case ServiceState::kPausePending:
      return qx::kWordPending;
    case ServiceState::kRunning:
      return qx::kWordRunning;
    case ServiceState::kPaused:
      return qx::kWordPaused;
    case ServiceState::kUnknown:
      break;
  }
  // Reached by kUnknown and by a value outside the enumerators.
  return "UNKNOWN";
}

ServiceProbeResult CServiceProbe::Probe(const std::string& server,
                                        const std::string& display_name) const {
  ServiceProbeResult result;
  // Stands unless a service matches below.
  result.status = qx::kWordNoResponse;
  services::ManagerLocation location;
  if (!IsThisComputer(server)) {
    // Only a real address is looked up: a host name may hold three dots too.
    location.host = net::ParseDottedAddress(server) ? services::HostNameOfAddress(server) : server;
  }
  std::string error;
  std::vector<services::ServiceInfo> listing;
  std::unique_ptr<services::ServiceManager> manager;
  // The manager stays null here, so the test below takes the fault path without a connect.
  if (location.host == services::kNoHostName) {
    error = "the address has no host name";
  } else {
    manager = services::ServiceManager::Connect(location, &error);
  }
  // Every name of this machine is one subject.
  const std::string subject =
      "services of " + (location.host.empty() ? std::string("this machine") : server);
  if (!manager || !manager->List(false, &listing, &error)) {
    // Throws before the fault is noted, so that a shortage here is not logged against the manager.
    ThrowIfOutOfDescriptors();
    faults_.Fault(subject, subject + ": " + error);
  } else {
    faults_.Cleared(subject, subject + ": listed again");
    for (const services::ServiceInfo& service : listing) {
      if (service.display_name != display_name) continue;
      result.found = 1;
      result.status = ServiceStateWord(service.state);
      break;
    }
  }
  result.lastUpdate = com::Date::Now().ToText();
  return result;
}

}  // namespace engine
