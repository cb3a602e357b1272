// The CPU and memory probes of another machine: snmpd in a network namespace of the
// test's own, reached through the Monitor object. Needs root (SERIAL).
#include <gtest/gtest.h>

#include "common/monitor.h"
#include "platform/com/class_registry.h"
#include "platform/registry/settings.h"
#include "tests/support/netns.h"
#include "tests/support/snmp_agent.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

// Raw CPU counters of two readings (410 busy ticks of 1010) and the storage table
// (virtual memory 500 of 2000 used).
constexpr char kAgentTable[] =
    "1.3.6.1.4.1.2021.11.50.0 counter 1000 1300\n"
    "1.3.6.1.4.1.2021.11.51.0 counter 7\n"
    "1.3.6.1.4.1.2021.11.52.0 counter 500 600\n"
    "1.3.6.1.4.1.2021.11.53.0 counter 8000 8500\n"
    "1.3.6.1.4.1.2021.11.54.0 counter 500 600\n"
    "1.3.6.1.4.1.2021.11.64.0 counter 0 10\n"
    "1.3.6.1.2.1.25.2.3.1.2.1 objectid .1.3.6.1.2.1.25.2.1.2\n"
    "1.3.6.1.2.1.25.2.3.1.2.3 objectid .1.3.6.1.2.1.25.2.1.3\n"
    "1.3.6.1.2.1.25.2.3.1.5.1 integer 1000\n"
    "1.3.6.1.2.1.25.2.3.1.5.3 integer 2000\n"
    "1.3.6.1.2.1.25.2.3.1.6.1 integer 900\n"
    "1.3.6.1.2.1.25.2.3.1.6.3 integer 500\n";

// Both sides share one community string, which a test may change on the engine's side alone.
// Members are destroyed in reverse order, so monitor_ and agent_ go before registry_.
class RemoteUtilization : public qxtest::NetNamespaceTest {
 protected:
  void SetUp() override {
    NetNamespaceTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it is checked
    // here before ns_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    registry::SetSetting("SnmpReadCommunity", "s3cret");
    // A socket belongs to the network namespace its thread is in when it is opened, so the agent
    // is made inside.
    ns_->RunInside([this] {
      agent_ = std::make_unique<qxtest::SnmpAgentPeer>(qxtest::SnmpAgentOptions{
          .community = "s3cret", .table = kAgentTable, .address = ns_->PeerAddress(), .port = 161});
    });
    ASSERT_EQ(com::CreateInstance(qx::kProgIdMonitor, &monitor_), com::S_OK);
  }

  qxtest::ScopedRegistry registry_;
  std::unique_ptr<qxtest::SnmpAgentPeer> agent_;
  com::ComPtr<qx::IMonitor> monitor_;
  std::string utilization_, update_;
  // Neither 0 nor 1, the results the tests expect, so a first call that leaves it unset is
  // noticed.
  int32_t result_ = -5;
};

TEST_F(RemoteUtilization, AsksTheAgentOfAnotherMachine) {
  ASSERT_EQ(monitor_->CpuUsage(ns_->PeerAddress(), &utilization_, &update_, &result_), com::S_OK);
  EXPECT_EQ(result_, 1);
  // 410 of 1010 is 40.59 percent: the fraction is cut off, not rounded up to 41.
  EXPECT_EQ(utilization_, "40%");
  ASSERT_EQ(monitor_->MemoryUsage(ns_->PeerAddress(), &utilization_, &update_, &result_),
            com::S_OK);
  EXPECT_EQ(result_, 1);
  // 500 of 2000, from the entry ending in .3; the one ending in .1 would give 900 of 1000, or 90%.
  EXPECT_EQ(utilization_, "25%");
}

TEST_F(RemoteUtilization, AMachineThatDoesNotAnswerIsNotMeasured) {
  // The agent keeps the community from SetUp, so the two no longer match. The Monitor object
  // exists already, so the new value must be read at the poll.
  registry::SetSetting("SnmpReadCommunity", "wrong");
  ASSERT_EQ(monitor_->MemoryUsage(ns_->PeerAddress(), &utilization_, &update_, &result_),
            com::S_OK);
  // The call itself still answers S_OK; that nothing was measured is told by this result and the
  // "NULL" text.
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(utilization_, "NULL");
  EXPECT_EQ(update_.size(), 19u) << update_;
  ASSERT_EQ(monitor_->CpuUsage(ns_->SilentAddress(), &utilization_, &update_, &result_), com::S_OK);
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(utilization_, "NULL");
}

}  // namespace
}  // namespace engine
