// SNMP traps received by snmptrapd, started by each test on a free port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "alert/snmp_trap_sender.h"
#include "common/qx_system.h"
#include "platform/registry/registry.h"
#include "platform/registry/settings.h"
#include "platform/snmp/snmp_library.h"
#include "tests/alert/alert_test_support.h"

namespace alerttest {
namespace {

using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// How snmptrapd's line of a trap from `community` begins: sysUpTime.0 comes first, its
// value varies.
std::string TrapStart(const std::string& community) {
  // The first "TRAP " comes from the receiver's -F format, the second from what it prints for %P.
  return "TRAP TRAP2, SNMP v2c, community " + community + "|.1.3.6.1.2.1.1.3.0 = Timeticks: ";
}

// How the line ends: snmpTrapOID.0 and the binding that carries `message`.
std::string Bindings(const std::string& message) {
  // The same object id serves twice: as the identity of the trap and as the name of the string
  // binding.
  return "~.1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.2.1.2.2.1.0.2"
         "~.1.3.6.1.2.1.2.2.1.0.2 = STRING: \"" +
         message + "\"";
}

// The community is a parameter of its own, so a test can send with one the receiver does not
// accept.
qxalert::SnmpTrapSettings Settings(const TrapReceiver& receiver, const std::string& community) {
  qxalert::SnmpTrapSettings settings;
  settings.community = community;
  settings.port = receiver.port;
  return settings;
}

TEST(SnmpTrapSender, SendsAStandardTrapCarryingTheMessage) {
  TrapReceiver receiver("s3cret");
  qxalert::SnmpTrapSender sender(true, Settings(receiver, "s3cret"));
  std::string error;
  ASSERT_EQ(sender.SendTrap("127.0.0.1", "web1 NO RESPONSE", &error), 1) << error;
  std::optional<std::string> line = receiver.process.WaitForLine("TRAP ");
  ASSERT_TRUE(line);
  // rfind with position 0 matches only at the start of the line; the uptime between this start and
  // the ending is left unchecked.
  EXPECT_EQ(line->rfind(TrapStart("s3cret"), 0), 0u) << *line;
  EXPECT_THAT(*line, EndsWith(Bindings("web1 NO RESPONSE")));
}

TEST(SnmpTrapSender, CutsTheMessageTo99Characters) {
  TrapReceiver receiver("public");
  qxalert::SnmpTrapSender sender(true, Settings(receiver, "public"));
  std::string message;
  for (int i = 0; i < 15; ++i) message += "0123456789";
  ASSERT_EQ(sender.SendTrap("localhost", message), 1);
  std::optional<std::string> line = receiver.process.WaitForLine("TRAP ");
  ASSERT_TRUE(line);
  // 15 times 10 digits make 150 characters, of which 0 to 98 arrive. The closing quote in Bindings
  // follows directly, so a longer message would not match.
  EXPECT_THAT(*line, EndsWith(Bindings(message.substr(0, 99))));
}

TEST(SnmpTrapSender, RefusesHostsThatAreNotPlain) {
  TrapReceiver receiver("public");
  qxalert::SnmpTrapSender sender(true, Settings(receiver, "public"));
  // Net-SNMP reads a prefix such as "tcp:" or "unix:" as the transport and ":9" as a port, which
  // would override the settings, so such hosts must be refused.
  for (const char* host : {"tcp:127.0.0.1", "unix:/tmp/trap", "udp:127.0.0.1:9", "", "-x",
                           "127.0.0.1 ", "no-such-host.invalid"}) {
    EXPECT_EQ(sender.SendTrap(host, "refused"), 0) << host;
  }
  // The receiver's next trap is the good one: none of the above went anywhere.
  ASSERT_EQ(sender.SendTrap("127.0.0.1", "accepted"), 1);
  std::optional<std::string> line = receiver.process.WaitForLine("TRAP ");
  ASSERT_TRUE(line);
  EXPECT_THAT(*line, EndsWith(Bindings("accepted")));
}

TEST(SnmpTrapSender, LooksTheHostUpBeforeTakingTheLibraryLock) {
  qxalert::SnmpTrapSender sender(true, qxalert::SnmpTrapSettings{});
  // While the test holds this mutex, a sender that locked it before the lookup would wait for the
  // test, and the wait below would time out.
  std::unique_lock<std::mutex> library(qxsnmp::LibraryMutex());
  std::string error;
  std::future<int> sent = std::async(std::launch::async, [&] {
    return sender.SendTrap("no-such-host.invalid", "unsent", &error);
  });
  // Only a safety net: an unknown name fails at once, without the lock.
  bool answered = sent.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Must come before get(): a sender stuck on the mutex could otherwise never finish, and get()
  // would block forever.
  library.unlock();
  EXPECT_TRUE(answered);
  EXPECT_EQ(sent.get(), 0);
  // The other thread writes this text, so it may be read only after get() has returned.
  EXPECT_THAT(error, HasSubstr("unknown host"));
}

TEST(SnmpTrapSender, SendersOnSeveralThreadsSendAtOnce) {
  TrapReceiver receiver("public");
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::atomic<int> sent{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Each sender is the first of its thread, as in the engine's workers.
      qxalert::SnmpTrapSender sender(true, Settings(receiver, "public"));
      sent += sender.SendTrap("127.0.0.1", "worker " + std::to_string(i));
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(sent.load(), kThreads);
  std::set<std::string> messages;
  for (int i = 0; i < kThreads; ++i) {
    std::optional<std::string> line = receiver.process.WaitForLine("TRAP ");
    ASSERT_TRUE(line);
    // Keeps the last binding, such as STRING: "worker 3". The order of arrival is open, so the
    // test counts distinct messages: 8 means none was lost or came twice.
    messages.insert(line->substr(line->rfind("STRING: ")));
  }
  EXPECT_EQ(messages.size(), static_cast<size_t>(kThreads));
}

TEST(AlertSendSnmpTrap, UsesTheCommunityAndPortSettings) {
  qxtest::ScopedRegistry registry;
  TrapReceiver receiver("s3cret");
  SetNumberSetting("SnmpTrapPort", receiver.port);
  // A receiver drops traps of a community it does not know.
  qxalert::SnmpTrapSender wrong(true, Settings(receiver, "public"));
  // 1 means the trap was sent, not that it was accepted: a trap gets no answer, so the sender
  // cannot tell that the receiver drops it.
  ASSERT_EQ(wrong.SendTrap("127.0.0.1", "not logged"), 1);
  registry::SetSetting("SnmpCommunity", "s3cret");
  qxalert::SnmpTrapSender right(true, qxalert::SnmpTrapSettingsFromRegistry());
  ASSERT_EQ(right.SendTrap("127.0.0.1", "logged"), 1);
  std::optional<std::string> line = receiver.process.WaitForLine("TRAP ");
  ASSERT_TRUE(line);
  EXPECT_THAT(*line, HasSubstr("community s3cret|"));
  EXPECT_THAT(*line, EndsWith(Bindings("logged")));
}

TEST(AlertSendSnmpTrap, SendsThroughTheAlertObjectWhenTheUtilityServerAgrees) {
  qxtest::ScopedRegistry registry;
  TrapReceiver receiver("public");
  SetNumberSetting("SnmpTrapPort", receiver.port);
  com::ComPtr<qx::IAlert> alert = CreateAlert();
  int32_t result = -1;
  {
    // Without the utility server nothing is sent, and the next call asks again.
    qxtest::ScopedRegistry without_utility_server;
    registry::Store::Default().DeleteKey("HKCR\\CLSID\\" + qx::kClsidQXSystem.ToString());
    // The port is set in this registry too, so a trap sent by mistake would reach the receiver and
    // be the first line read below.
    SetNumberSetting("SnmpTrapPort", receiver.port);
    ASSERT_EQ(alert->SendSnmpTrap("127.0.0.1", "no trap", &result), com::S_OK);
    EXPECT_EQ(result, 0);
  }
  // The inner registry is gone and the same alert object now finds the utility server, so the
  // earlier 0 was not remembered.
  ASSERT_EQ(alert->SendSnmpTrap("127.0.0.1", "web1 NO RESPONSE", &result), com::S_OK);
  EXPECT_EQ(result, 1);
  std::optional<std::string> line = receiver.process.WaitForLine("TRAP ");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->rfind(TrapStart("public"), 0), 0u) << *line;
  EXPECT_THAT(*line, EndsWith(Bindings("web1 NO RESPONSE")));
}

}  // namespace
}  // namespace alerttest
