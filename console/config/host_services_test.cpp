// The services of a computer against the stand-in service manager on a private bus: as
// this machine's manager and as another machine's reached through ssh, with addresses
// looked up under a hosts file of the test's own.
#include "console/config/host_services.h"

#include <gtest/gtest.h>

#include "tests/support/private_bus.h"
#include "tests/support/private_hosts.h"
#include "tests/support/test_support.h"

namespace console {
namespace {

using services::ServiceState;

class HostServicesTest : public ::testing::Test {
 protected:
  // "display name=state" of each record, in the manager's order, or the failure.
  static std::string Listing(const std::string& computer) {
    std::string error;
    std::optional<std::vector<ServiceRecord>> records = EnumHostServices(computer, &error);
    if (!records) return "failed: " + error;
    std::string text;
    for (const ServiceRecord& record : *records)
      text += record.serviceName + "|" + record.displayName + "|" +
              std::to_string(static_cast<int>(record.currentState)) + "\n";
    return text;
  }

  qxtest::PrivateBus bus_;
  qxtest::ServiceManagerStandIn manager_{bus_,
                                         {
                                             {"alpha.service", "Alpha Daemon", "active"},
                                             {"beta.service", "Beta Worker", "inactive"},
                                             {"timer.timer", "Not A Service", "active"},
                                         }};
  qxtest::ScopedEnv system_bus_{"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()};
  qxtest::SshStandIn ssh_{bus_};  // records any attempt to reach another machine
};

constexpr char kListing[] =
    "alpha.service|Alpha Daemon|4\n"
    "beta.service|Beta Worker|1\n";

TEST_F(HostServicesTest, ListsThisMachineUnderItsNames) {
  for (const char* computer : {"NULL", "null", "localhost", "127.0.0.1"})
    EXPECT_EQ(Listing(computer), kListing) << computer;
  EXPECT_EQ(ssh_.Arguments(), "");
}

TEST_F(HostServicesTest, AManagerThatCannotBeReachedFails) {
  qxtest::ScopedEnv gone("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + bus_.socket_path() + ".gone");
  EXPECT_EQ(Listing("NULL").rfind("failed: ", 0), 0u);
}

// Names are looked up in a hosts file of the test's only.
TEST_F(HostServicesTest, ReachesAnotherMachineThroughSsh) {
  std::string why_not;
  std::optional<std::string> got = qxtest::RunWithHosts(
      "127.0.0.1 localhost\n192.0.2.7 far-host\n", "qxself",
      [this] {
        std::string text;
        // Four dotted parts that are no address make a host name.
        for (const char* computer : {"a.b.c.d", "192.0.2.7"}) {
          text += Listing(computer) + "#";
          text += ssh_.Arguments() + "#";
        }
        return text + Listing("192.0.2.8");
      },
      &why_not);
  if (!got) GTEST_SKIP() << why_not;
  const std::string arguments = "-xT\n-oBatchMode=yes\n-oConnectTimeout=10\n--\n";
  EXPECT_EQ(*got, std::string(kListing) + "#" + arguments + "a.b.c.d\nsystemd-stdio-bridge\n#" +
                      kListing + "#" + arguments + "far-host\nsystemd-stdio-bridge\n#" +
                      "failed: the address 192.0.2.8 has no host name");
}

}  // namespace
}  // namespace console
