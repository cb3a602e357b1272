/*
 * Turns a computer text into a manager location, connects, takes the manager's listing and moves
 * it into records; the first step that fails ends the call with nullopt.
 */
#include "console/config/host_services.h"

#include "common/codes.h"
#include "platform/net/address.h"
#include "platform/net/this_machine.h"
#include "platform/services/host_name.h"

namespace console {

std::optional<std::vector<ServiceRecord>> EnumHostServices(const std::string& computer,
                                                           std::string* error) {
  services::ManagerLocation location;
  // For this machine the location keeps its default, and no host is set.
  if (!qx::EqualsNoCase(computer, qx::kWordNull) && !net::IsThisMachine(computer)) {
    location.host =
        net::ParseDottedAddress(computer) ? services::HostNameOfAddress(computer) : computer;
    if (location.host == services::kNoHostName) {
      *error = "the address " + computer + " has no host name";
      return std::nullopt;
    }
  }
  std::unique_ptr<services::ServiceManager> manager =
      services::ServiceManager::Connect(location, error);
  std::vector<services::ServiceInfo> listing;
  // A failed connection gives a null manager, so the pointer is tested before List is called.
  if (!manager || !manager->List(false, &listing, error)) return std::nullopt;
  std::vector<ServiceRecord> records;
  records.reserve(listing.size());
  for (services::ServiceInfo& service : listing)
    records.push_back({std::move(service.name), std::move(service.display_name), service.state});
  return records;
}

}  // namespace console
