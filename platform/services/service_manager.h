// The service manager of a host (systemd over D-Bus): its services with their
// descriptions and states, on this machine or on another one reached through ssh. A
// ServiceManager is one connection; use it on one thread at a time.
#ifndef QX_PLATFORM_SERVICES_SERVICE_MANAGER_H_
#define QX_PLATFORM_SERVICES_SERVICE_MANAGER_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sd_bus;

namespace services {

// The state of a service, numbered as the service-state numbers that callers turn into
// status words (1 stopped ... 7 paused); kUnknown for a state this layer does not know.
enum class ServiceState {
  kUnknown = 0,
  kStopped = 1,
  kStartPending = 2,
  kStopPending = 3,
  kRunning = 4,
  kContinuePending = 5,
  kPausePending = 6,
  kPaused = 7,
};

struct ServiceInfo {
  std::string name;          // the unit name, e.g. "cron.service"
  std::string display_name;  // the unit's description
  ServiceState state = ServiceState::kUnknown;
};

// Where the manager is.
struct ManagerLocation {
  // Empty for this machine; otherwise "[user@]host", reached over ssh with the remote
  // side's stdio bridge to its system bus, without asking for a password.
  std::string host;
  // This machine only: a D-Bus address to use instead of the system bus (which is
  // $DBUS_SYSTEM_BUS_ADDRESS or its standard socket).
  std::string bus_address;
};

// The state of a service from the manager's active state ("active", "activating", ...)
// and freezer state ("running", "frozen", ...; empty when the manager has none).
ServiceState StateFromUnit(std::string_view active_state, std::string_view freezer_state);

class ServiceManager {
 public:
  // Connects; null with *error set when the manager cannot be reached. Every call made
  // through the connection, the connection itself included, gives up after 10 seconds.
  static std::unique_ptr<ServiceManager> Connect(const ManagerLocation& location,
                                                 std::string* error);
  ~ServiceManager();
  ServiceManager(const ServiceManager&) = delete;
  ServiceManager& operator=(const ServiceManager&) = delete;

  // The services the manager has loaded (units of type service that exist), in the
  // manager's order; with `active_only`, only those not stopped. False with *error set
  // when the manager does not answer.
  bool List(bool active_only, std::vector<ServiceInfo>* services, std::string* error);

  // One loaded service by unit name ("cron" stands for "cron.service"). True with
  // *info empty when the manager knows no such service; false with *error set when it
  // does not answer.
  bool Query(std::string_view name, std::optional<ServiceInfo>* info, std::string* error);

 private:
  explicit ServiceManager(sd_bus* bus) : bus_(bus) {}

  // The freezer state of the unit at `path`; empty when the manager keeps none.
  bool FreezerState(const char* path, std::string* state, std::string* error);

  sd_bus* bus_;
};

}  // namespace services

#endif  // QX_PLATFORM_SERVICES_SERVICE_MANAGER_H_
