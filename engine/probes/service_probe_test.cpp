// The service probe against the stand-in service manager on a private bus: as this
// machine's manager, and as a remote machine's reached through ssh.
#include "engine/probes/service_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>

#include "common/monitor.h"
#include "platform/com/class_registry.h"
#include "tests/support/private_bus.h"
#include "tests/support/private_hosts.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using services::ServiceState;

// Four states on the way to another share one word, so eight states give five words.
TEST(ServiceStateWords, NameEveryState) {
  EXPECT_EQ(ServiceStateWord(ServiceState::kStopped), "STOPPED");
  EXPECT_EQ(ServiceStateWord(ServiceState::kStartPending), "PENDING");
  EXPECT_EQ(ServiceStateWord(ServiceState::kStopPending), "PENDING");
  EXPECT_EQ(ServiceStateWord(ServiceState::kRunning), "RUNNING");
  EXPECT_EQ(ServiceStateWord(ServiceState::kContinuePending), "PENDING");
  EXPECT_EQ(ServiceStateWord(ServiceState::kPausePending), "PENDING");
  EXPECT_EQ(ServiceStateWord(ServiceState::kPaused), "PAUSED");
  EXPECT_EQ(ServiceStateWord(ServiceState::kUnknown), "UNKNOWN");
}

class ServiceProbeTest : public ::testing::Test {
 protected:
  qxtest::PrivateBus bus_;
  qxtest::ServiceManagerStandIn manager_{
      bus_,
      {
          {"alpha.service", "Alpha Daemon", "active"},
          {"beta.service", "Beta Worker", "inactive", "", "loaded", "dead"},
          {"gamma.service", "Gamma Starter", "activating", "running", "loaded", "start"},
          {"delta.service", "Delta Stopper", "deactivating"},
          {"epsilon.service", "Epsilon Frozen", "active", "frozen"},
          {"iota.service", "Iota Freezing", "active", "freezing"},
          {"kappa.service", "Kappa Thawing", "active", "thawing"},
          {"zeta.service", "Zeta Failed", "failed", "", "loaded", "failed"},
          {"omega.service", "Omega Odd", "maintenance"},
          {"twin.service", "Alpha Daemon", "inactive"},  // the first of a name counts
      }};
  // This machine's system bus is the private one.
  qxtest::ScopedEnv system_bus_{"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()};
  CServiceProbe probe_;
};

TEST_F(ServiceProbeTest, TurnsTheStateOfTheNamedServiceIntoItsWord) {
  struct Case {
    const char* name;
    int32_t found;
    const char* status;
  };
  // Alpha Daemon belongs to two units, one active and one inactive: RUNNING shows that the search
  // stops at alpha.service, as going on to twin.service would give STOPPED.
  const Case cases[] = {
      {"Alpha Daemon", 1, "RUNNING"},
      {"Beta Worker", 1, "STOPPED"},
      {"Gamma Starter", 1, "PENDING"},
      {"Delta Stopper", 1, "PENDING"},
      {"Epsilon Frozen", 1, "PAUSED"},
      {"Iota Freezing", 1, "PENDING"},
      {"Kappa Thawing", 1, "PENDING"},
      {"Zeta Failed", 1, "STOPPED"},
      {"Omega Odd", 1, "UNKNOWN"},
      {"alpha daemon", 0, "NO RESPONSE"},   // display names keep their case
      {"alpha.service", 0, "NO RESPONSE"},  // the unit name is not the display name
      {"alpha", 0, "NO RESPONSE"},
      {"Missing Service", 0, "NO RESPONSE"},
  };
  for (const Case& c : cases) {
    ServiceProbeResult result = probe_.Probe("NULL", c.name);
    EXPECT_EQ(result.found, c.found) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
    // Date and time as "%Y/%m/%d %H:%M:%S" take 10 + 1 + 8 = 19 characters, set whether or not the
    // service was found.
    EXPECT_EQ(result.lastUpdate.size(), 19u) << result.lastUpdate;
  }
}

TEST_F(ServiceProbeTest, AsksThisMachineUnderItsNames) {
  qxtest::SshStandIn ssh(bus_);  // records any attempt to reach another machine
  for (const char* server : {"NULL", "null", "", "localhost", "127.0.0.1"}) {
    // PAUSED can only come from a listing that was read; the fallback would be NO RESPONSE.
    EXPECT_EQ(probe_.Probe(server, "Epsilon Frozen").status, "PAUSED") << server;
  }
  // An empty record means that no name in the loop led to ssh.
  EXPECT_EQ(ssh.Arguments(), "");
}

TEST_F(ServiceProbeTest, AsksAnotherMachineThroughSsh) {
  qxtest::SshStandIn ssh(bus_);
  ServiceProbeResult result = probe_.Probe("far-host", "Gamma Starter");
  EXPECT_EQ(result.found, 1);
  EXPECT_EQ(result.status, "PENDING");
  // The newlines on both sides match the host only as a whole line of the record, not as part of a
  // longer argument.
  EXPECT_NE(ssh.Arguments().find("\nfar-host\n"), std::string::npos) << ssh.Arguments();
}

TEST_F(ServiceProbeTest, AManagerThatCannotBeReachedIsNoResponse) {
  // A socket path beside the real one where nothing listens, so the probe takes its fault path.
  qxtest::ScopedEnv no_bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + bus_.socket_path() + ".gone");
  ServiceProbeResult result = probe_.Probe("NULL", "Alpha Daemon");
  EXPECT_EQ(result.found, 0);
  EXPECT_EQ(result.status, "NO RESPONSE");
}

// Standard error over many probes of a manager that cannot be reached, under every name
// of this machine: the cause once; the manager listed again once; its next fault again.
TEST_F(ServiceProbeTest, SaysAManagerThatCannotBeReachedOncePerCause) {
  const std::string prefix = "quolvanix[" + std::to_string(::getpid()) + "] ";
  // Each call runs the given number of rounds over three names of this machine, 15 probes for 5
  // rounds, and returns what they wrote to standard error.
  auto probes = [&](const std::string& bus_address, int times) {
    qxtest::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", bus_address);
    testing::internal::CaptureStderr();
    for (int i = 0; i < times; ++i)
      for (const char* server : {"", "NULL", "localhost"}) probe_.Probe(server, "Alpha Daemon");
    return testing::internal::GetCapturedStderr();
  };
  const std::string gone = "unix:path=" + bus_.socket_path() + ".gone";
  const std::string unreachable = probes(gone, 5);
  EXPECT_EQ(unreachable.rfind(prefix + "warning: services of this machine: ", 0), 0u)
      << unreachable;
  EXPECT_EQ(std::count(unreachable.begin(), unreachable.end(), '\n'), 1) << unreachable;
  // Of the first 15 probes one spoke and 14 kept quiet; these 15 are quiet too, which makes the 29
  // counted below.
  EXPECT_EQ(probes(gone, 5), "");
  // The recovery counts the 29 probes that met the fault after it was said.
  const std::string listed = probes(bus_.address(), 5);
  const std::string time = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)";
  EXPECT_TRUE(std::regex_match(
      listed, std::regex(R"(quolvanix\[\d+\] info: services of this machine: listed again; the )"
                         R"(fault said before came again 29 times from )" +
                         time + " to " + time + "\n")))
      << listed;
  // The recovery ended the earlier fault, so the same cause is said afresh, in the same words.
  EXPECT_EQ(probes(gone, 5), unreachable);
}

TEST_F(ServiceProbeTest, FindsTheHostOfADottedAddressByItsName) {
  qxtest::SshStandIn ssh(bus_);
  std::string why_not;
  // The lambda returns one text, so both statuses are joined by a bar and compared together.
  std::optional<std::string> got = qxtest::RunWithHosts(
      "127.0.0.1 localhost\n192.0.2.7 far-host\n", "qxself",
      [this] {
        // 192.0.2.8 has no name: nothing is asked.
        return probe_.Probe("192.0.2.7", "Alpha Daemon").status + "|" +
               probe_.Probe("192.0.2.8", "Alpha Daemon").status;
      },
      &why_not);
  // Without a value there is nothing to judge, so the test is skipped with the reason given, not
  // failed.
  if (!got) GTEST_SKIP() << why_not;
  EXPECT_EQ(*got, "RUNNING|NO RESPONSE");
  EXPECT_NE(ssh.Arguments().find("\nfar-host\n"), std::string::npos) << ssh.Arguments();
}

TEST_F(ServiceProbeTest, AnswersThroughTheMonitorObject) {
  com::ComPtr<qx::IMonitor> monitor;
  ASSERT_EQ(com::CreateInstance(qx::kProgIdMonitor, &monitor), com::S_OK);
  std::string status, update;
  // A value that neither check expects, so a call that left it unwritten would fail the test.
  int32_t result = -5;
  ASSERT_EQ(monitor->QueryNTService("NULL", "Beta Worker", &status, &update, &result), com::S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(status, "STOPPED");
  // Reuses the variables of the first call, which must therefore be overwritten: 1 by 0 and
  // STOPPED by NO RESPONSE.
  ASSERT_EQ(monitor->QueryNTService("NULL", "No Such Thing", &status, &update, &result), com::S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(status, "NO RESPONSE");
}

}  // namespace
}  // namespace engine
