#include "platform/services/service_manager.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "tests/support/private_bus.h"
#include "tests/support/test_support.h"

namespace services {
namespace {

using qxtest::StandInUnit;

TEST(StateFromUnit, MapsActiveAndFreezerStates) {
  struct Case {
    const char* active;
    const char* freezer;
    ServiceState state;
  };
  // Every active state is covered, with the three freezer states that change the result tried on
  // "active". "maintenance" and the empty text stand for states that the mapping does not know.
  const Case cases[] = {
      {"active", "running", ServiceState::kRunning},
      {"active", "", ServiceState::kRunning},
      {"reloading", "running", ServiceState::kRunning},
      {"refreshing", "", ServiceState::kRunning},
      {"active", "frozen", ServiceState::kPaused},
      {"active", "freezing", ServiceState::kPausePending},
      {"active", "thawing", ServiceState::kContinuePending},
      {"activating", "running", ServiceState::kStartPending},
      {"deactivating", "running", ServiceState::kStopPending},
      {"inactive", "", ServiceState::kStopped},
      {"failed", "", ServiceState::kStopped},
      {"maintenance", "", ServiceState::kUnknown},
      {"", "", ServiceState::kUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StateFromUnit(c.active, c.freezer), c.state) << c.active << "/" << c.freezer;
  }
}

// The units the stand-in manager knows, in its order.
std::vector<StandInUnit> Units() {
  // Two entries must not come out of List: tick.socket has the wrong suffix, and ghost.service is
  // "not-found". masked.service has a load state of its own and must stay, as a stopped service.
  return {
      {"alpha.service", "Alpha Daemon", "active"},
      {"beta.service", "Beta Worker", "inactive", "", "loaded", "dead"},
      {"gamma.service", "Gamma, starting", "activating", "running", "loaded", "start"},
      {"tick.socket", "Tick Socket", "active"},
      {"delta.service", "Delta Stopping", "deactivating"},
      {"ghost.service", "ghost.service", "inactive", "", "not-found", "dead"},
      {"epsilon.service", "Epsilon Frozen", "active", "frozen"},
      {"zeta.service", "Zeta Failed", "failed", "", "loaded", "failed"},
      {"theta.service", "Theta Without Freezer", "active", ""},
      {"iota.service", "Iota Freezing", "active", "freezing"},
      {"kappa.service", "Kappa Thawing", "active", "thawing"},
      {"lambda.service", "Lambda Reloading", "reloading"},
      {"masked.service", "Masked One", "inactive", "", "masked", "dead"},
  };
}

// ServiceInfo has no equality or output operator. This copy has both, so EXPECT_EQ can compare
// whole lists and print the entries that differ.
struct Listed {
  std::string name, display_name;
  ServiceState state;
  friend bool operator==(const Listed&, const Listed&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Listed& l) {
    // The state prints as its number, so a paused unit ends in "|7".
    return out << l.name << "|" << l.display_name << "|" << static_cast<int>(l.state);
  }
};

std::vector<Listed> Flatten(const std::vector<ServiceInfo>& services) {
  std::vector<Listed> out;
  for (const ServiceInfo& s : services) out.push_back({s.name, s.display_name, s.state});
  return out;
}

// The eleven services List must give, in the order of Units(), since the manager's order is kept.
const std::vector<Listed> kAll = {
    {"alpha.service", "Alpha Daemon", ServiceState::kRunning},
    {"beta.service", "Beta Worker", ServiceState::kStopped},
    {"gamma.service", "Gamma, starting", ServiceState::kStartPending},
    {"delta.service", "Delta Stopping", ServiceState::kStopPending},
    {"epsilon.service", "Epsilon Frozen", ServiceState::kPaused},
    {"zeta.service", "Zeta Failed", ServiceState::kStopped},
    {"theta.service", "Theta Without Freezer", ServiceState::kRunning},
    {"iota.service", "Iota Freezing", ServiceState::kPausePending},
    {"kappa.service", "Kappa Thawing", ServiceState::kContinuePending},
    {"lambda.service", "Lambda Reloading", ServiceState::kRunning},
    {"masked.service", "Masked One", ServiceState::kStopped},
};

class ServiceManagerTest : public ::testing::Test {
 protected:
  // Reports a failure with its error text but still returns null, because ASSERT_TRUE cannot be
  // used in a function that returns a value. Callers therefore assert the pointer again before
  // using it.
  std::unique_ptr<ServiceManager> Connect(ManagerLocation location) {
    std::string error;
    auto manager = ServiceManager::Connect(location, &error);
    EXPECT_TRUE(manager) << error;
    return manager;
  }

  qxtest::PrivateBus bus_;
  qxtest::ServiceManagerStandIn stand_in_{bus_, Units()};
};

TEST_F(ServiceManagerTest, ListsServicesWithDescriptionAndState) {
  auto manager = Connect({.bus_address = bus_.address()});
  ASSERT_TRUE(manager);
  std::vector<ServiceInfo> services;
  std::string error;
  ASSERT_TRUE(manager->List(false, &services, &error)) << error;
  EXPECT_EQ(Flatten(services), kAll);

  // Derived from kAll rather than written out: without beta, zeta and masked, eight services
  // remain. The frozen epsilon is among them.
  std::vector<Listed> active;
  for (const Listed& l : kAll) {
    if (l.state != ServiceState::kStopped) active.push_back(l);
  }
  // Uses the filled vector again, so this also shows that List clears it first.
  ASSERT_TRUE(manager->List(true, &services, &error)) << error;
  EXPECT_EQ(Flatten(services), active);
}

TEST_F(ServiceManagerTest, UsesTheSystemBusOfTheEnvironment) {
  // Must be set before Connect, because the library reads the variable while it opens the system
  // bus.
  qxtest::ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", bus_.address());
  // Both fields are empty, which takes the branch that the other tests here leave out.
  auto manager = Connect({});
  ASSERT_TRUE(manager);
  std::vector<ServiceInfo> services;
  std::string error;
  ASSERT_TRUE(manager->List(false, &services, &error)) << error;
  EXPECT_EQ(Flatten(services), kAll);
}

TEST_F(ServiceManagerTest, QueriesOneServiceByUnitName) {
  auto manager = Connect({.bus_address = bus_.address()});
  ASSERT_TRUE(manager);
  struct Case {
    const char* name;
    std::optional<Listed> expected;
  };
  // The short and the full name of alpha must give the same record, with the full unit name in it.
  const Case cases[] = {
      {"alpha", Listed{"alpha.service", "Alpha Daemon", ServiceState::kRunning}},
      {"alpha.service", Listed{"alpha.service", "Alpha Daemon", ServiceState::kRunning}},
      {"epsilon", Listed{"epsilon.service", "Epsilon Frozen", ServiceState::kPaused}},
      {"theta", Listed{"theta.service", "Theta Without Freezer", ServiceState::kRunning}},
      {"gamma", Listed{"gamma.service", "Gamma, starting", ServiceState::kStartPending}},
      {"beta", Listed{"beta.service", "Beta Worker", ServiceState::kStopped}},
      {"ghost", std::nullopt},        // referenced, but no unit file
      {"nothing", std::nullopt},      // unknown to the manager
      {"Alpha", std::nullopt},        // unit names keep their case
      {"tick.socket", std::nullopt},  // not a service
  };
  for (const Case& c : cases) {
    std::optional<ServiceInfo> info;
    std::string error;
    // Not knowing a service is still a successful answer, so even the cases that expect nothing
    // require true here.
    ASSERT_TRUE(manager->Query(c.name, &info, &error)) << c.name << ": " << error;
    std::optional<Listed> got;
    if (info) got = Listed{info->name, info->display_name, info->state};
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(ServiceManagerTest, ReachesARemoteHostThroughSsh) {
  // Has to exist before Connect, which starts ssh by its bare name.
  qxtest::SshStandIn ssh(bus_);
  auto manager = Connect({.host = "admin@far-host"});
  ASSERT_TRUE(manager);
  std::vector<ServiceInfo> services;
  std::string error;
  ASSERT_TRUE(manager->List(false, &services, &error)) << error;
  EXPECT_EQ(Flatten(services), kAll);
  // Pins the arguments after the address was escaped and decoded again: '=' and '@' must arrive as
  // themselves, and the host must stand behind "--".
  EXPECT_EQ(
      ssh.Arguments(),
      "-xT\n-oBatchMode=yes\n-oConnectTimeout=10\n--\nadmin@far-host\nsystemd-stdio-bridge\n");

  // The ssh program ends with the connection and is reaped.
  const pid_t ssh_pid = ssh.Pid();
  ASSERT_GT(ssh_pid, 0);
  manager.reset();
  // -1 with ECHILD means that no such child is left to wait for. A running ssh would give 0, and
  // one that ended without being reaped would give its pid.
  EXPECT_EQ(::waitpid(ssh_pid, nullptr, WNOHANG), -1) << "ssh was left behind";
  EXPECT_EQ(errno, ECHILD);
}

TEST(ServiceManager, ReportsAManagerThatCannotBeReached) {
  qxtest::TempDir dir;
  struct Case {
    ManagerLocation location;
    const char* error_part;
  };
  // The cases stop at different points: the first has no socket to connect to, the next two fail
  // the host check because of a leading '-' and a blank, and the last passes that check and fails
  // while connecting.
  const Case cases[] = {
      {{.bus_address = "unix:path=" + dir.File("no-bus")}, "service manager connection"},
      {{.host = "-oProxyCommand=touch " + dir.File("x")}, "not a host name"},
      {{.host = "far host"}, "not a host name"},
      {{.host = "no-such-host.invalid"}, "no-such-host.invalid"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ServiceManager::Connect(c.location, &error)) << c.location.host;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
  // The file would exist if ssh had been started and had taken the host text as an option.
  EXPECT_FALSE(std::filesystem::exists(dir.File("x")));
}

TEST(ServiceManager, ReportsABusWithoutServiceManager) {
  qxtest::PrivateBus bus;
  std::string error;
  auto manager = ServiceManager::Connect({.bus_address = bus.address()}, &error);
  // Connecting succeeds because it waits only for the bus itself to answer; that the manager is
  // absent shows with the first call to it.
  ASSERT_TRUE(manager) << error;
  std::vector<ServiceInfo> services;
  EXPECT_FALSE(manager->List(false, &services, &error));
  EXPECT_NE(error.find("list of services"), std::string::npos) << error;
  std::optional<ServiceInfo> info;
  // The error here is not the manager's "no such unit", so Query must answer false instead of an
  // empty success.
  EXPECT_FALSE(manager->Query("alpha", &info, &error));
  EXPECT_FALSE(info);
}

}  // namespace
}  // namespace services
