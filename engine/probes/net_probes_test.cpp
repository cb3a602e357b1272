// The ping and TCP port probes against hosts of a network namespace that the test makes:
// an answering host, one that ignores echoes, one that answers echoes late, and an
// address that never answers anything.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cctype>
#include <thread>

#include "engine/probes/ping_probe.h"
#include "engine/probes/poll_shortage.h"
#include "engine/probes/port_probe.h"
#include "platform/net/tcp_connect.h"
#include "tests/support/netns.h"
#include "tests/support/private_hosts.h"

namespace engine {
namespace {

using std::chrono::milliseconds;

using NetProbes = qxtest::NetNamespaceTest;

void ExpectNoResponse(const NetProbeResult& result) {
  EXPECT_EQ(result.status, "NO RESPONSE");
  EXPECT_EQ(result.responseTime, "NULL");
  EXPECT_FALSE(result.lastUpdate.empty());
}

int64_t TimeOf(const NetProbeResult& result) {
  EXPECT_FALSE(result.responseTime.empty());
  // Without this check atoll would read "NULL" as 0, and an upper bound on the time would pass for
  // a probe that got no answer.
  EXPECT_TRUE(std::all_of(result.responseTime.begin(), result.responseTime.end(),
                          [](unsigned char c) { return std::isdigit(c); }))
      << result.responseTime;
  return std::atoll(result.responseTime.c_str());
}

TEST_F(NetProbes, PingOfAnAnsweringAddressWithoutAReverseName) {
  CPingProbe probe(nullptr);
  ASSERT_TRUE(probe.ready());
  NetProbeResult result = probe.Probe(ns_->PeerAddress(), "5000", "1000");
  EXPECT_EQ(result.status, "OK");
  // "OK" and the time must agree: with a threshold of 1000 ms, a longer time would have been
  // judged slow.
  EXPECT_LE(TimeOf(result), 1000);
  EXPECT_EQ(probe.Probe("127.0.0.1", "5000", "1000").status, "OK");
}

TEST_F(NetProbes, PingOfAHostThatDropsEchoes) {
  ns_->SetSysctl("ipv4/icmp_echo_ignore_all", "1");
  CPingProbe probe(nullptr);
  ExpectNoResponse(probe.Probe(ns_->PeerAddress(), "5000", "1000"));
}

TEST_F(NetProbes, PingJudgesALateAnswer) {
  // The delay of 300 ms lies between the threshold of 100 and the time-out of 5000, hence "SLOW
  // RESPONSE"; the second probe's time-out of 200 is shorter than the delay, so the same answer
  // counts as none.
  qxtest::SlowEchoResponder responder(*ns_, milliseconds(300));
  CPingProbe probe(nullptr);
  NetProbeResult slow = probe.Probe(ns_->PeerAddress(), "5000", "100");
  EXPECT_EQ(slow.status, "SLOW RESPONSE");
  EXPECT_GE(TimeOf(slow), 300);
  // Answered within the echo's wait but after the profile's time-out.
  ExpectNoResponse(probe.Probe(ns_->PeerAddress(), "200", "100"));
}

TEST_F(NetProbes, PingCountsAnAnswerAfterTheFixedWaitAsNone) {
  // 1300 ms is below both the threshold of 5000 and the time-out of 10000, so judged by those
  // alone the answer would be "OK". "NO RESPONSE" shows that the ping's own wait is shorter than
  // 1300 ms and does not grow with the time-out.
  qxtest::SlowEchoResponder responder(*ns_, milliseconds(1300));
  CPingProbe probe(nullptr);
  ExpectNoResponse(probe.Probe(ns_->PeerAddress(), "10000", "5000"));
}

// A request the kernel drops on its way out is a poll not made, said for what it is: not
// the host's silence, nor a shortage of the engine's memory.
TEST_F(NetProbes, PingDroppedOnItsWayOutIsAPollNotMade) {
  ns_->RunInside([&] {
    CPingProbe probe(nullptr);
    // The same ping has to succeed first, so that the failure below can only be laid to the filled
    // queue.
    ASSERT_EQ(probe.Probe(ns_->HostAddress(), "5000", "1000").status, "OK");
    ns_->FillLinkQueue(true);
    std::string cause;
    try {
      probe.Probe(ns_->HostAddress(), "5000", "1000");
    } catch (const PollNotMade& e) {
      // When Probe throws nothing, the cause stays empty and the search for the message below
      // fails the test.
      cause = e.what();
    }
    ns_->FillLinkQueue(false);
    EXPECT_NE(cause.find("dropped this ping's echo request on its way out"), std::string::npos)
        << cause;
  });
}

// Listens on a port of the namespace's end of the link; answers the port.
std::string ListenInside(const qxtest::NetNamespace& ns, net::Socket* listener) {
  // The ASSERT lines leave only the lambda, not this function, so a failed step shows up as an
  // empty port in the caller. The socket is made inside RunInside because a Linux socket belongs
  // to the network namespace it was created in.
  std::string port;
  ns.RunInside([&] {
    *listener = net::Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The zeroed address means any local address and port 0, for which the kernel picks a free
    // port at bind; getsockname then reads back which one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener->fd(), reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::getsockname(listener->fd(), reinterpret_cast<sockaddr*>(&address), &size), 0);
    ASSERT_EQ(::listen(listener->fd(), 4), 0);
    port = std::to_string(ntohs(address.sin_port));
  });
  return port;
}

TEST_F(NetProbes, HostNamesAreLookedUpEvenWithThreeDots) {
  net::Socket listener;
  // The listener must outlive the probes: once it is closed, the port would refuse them. Nothing
  // calls accept, since the kernel completes connections in the backlog by itself.
  std::string port = ListenInside(*ns_, &listener);
  // Both names map to the answering peer. "a.b.c.d" has the three dots of an IPv4 address but no
  // numbers, so a probe that took it for an address would fail to reach the host.
  std::string hosts = ns_->PeerAddress() + " probe.host.example.org a.b.c.d\n";
  std::string why_not;
  std::optional<std::string> statuses = qxtest::RunWithHosts(
      hosts, "prober",
      [&] {
        CPingProbe ping(nullptr);
        CPortProbe tcp(nullptr);
        return ping.Probe("probe.host.example.org", "5000", "1000").status + "|" +
               tcp.Probe("a.b.c.d", port, "5000", "1000").status + "|" +
               ping.Probe("no.such.host.example", "5000", "1000").status + "|" +
               tcp.Probe("no.such.host.example", port, "5000", "1000").status;
      },
      &why_not);
  // A setup that cannot run with its own hosts text is a skip with its reason, not a failure.
  if (!statuses) GTEST_SKIP() << why_not;
  EXPECT_EQ(*statuses, "OK|OK|NO RESPONSE|NO RESPONSE");
}

TEST_F(NetProbes, PortProbeOfASilentHostEndsAtTheTimeOut) {
  CPortProbe probe(nullptr);
  auto start = std::chrono::steady_clock::now();
  ExpectNoResponse(probe.Probe(ns_->SilentAddress(), "80", "300", "100"));
  // Only the lower bound is checked: "NO RESPONSE" before 300 ms would mean that the probe gave up
  // early instead of waiting out its time-out.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(300));
}

TEST_F(NetProbes, PortProbeOfARefusingHost) {
  CPortProbe probe(nullptr);
  // Nothing in this test listens on port 80. A refusal is reported like silence, even though it
  // comes long before the time-out of 5000 ms.
  ExpectNoResponse(probe.Probe(ns_->PeerAddress(), "80", "5000", "1000"));
}

TEST_F(NetProbes, PortProbeOfAListeningHost) {
  net::Socket listener;
  std::string port = ListenInside(*ns_, &listener);
  CPortProbe probe(nullptr);
  NetProbeResult result = probe.Probe(ns_->PeerAddress(), port, "5000", "1000");
  EXPECT_EQ(result.status, "OK");
  EXPECT_LE(TimeOf(result), 1000);
}

TEST_F(NetProbes, TheStopSignalEndsBothProbes) {
  // One event serves both probes, and the port probe may start only after Set was called; the
  // signal must still end it.
  auto stop = std::make_shared<qxsync::Event>(true, false);
  CPingProbe ping(stop);
  CPortProbe port(stop);
  NetProbeResult pinged, connected;
  std::thread prober([&] {
    // The threads share these results without a lock; they are read only after join.
    pinged = ping.Probe(ns_->SilentAddress(), "60000", "1000");
    connected = port.Probe(ns_->SilentAddress(), "80", "60000", "1000");
  });
  // Set may fall before, during or between the two probes, and each order must give the same
  // results. A port probe that missed it would hold join for up to its 60000 ms.
  stop->Set();
  prober.join();
  ExpectNoResponse(pinged);
  ExpectNoResponse(connected);
}

TEST(PortProbe, ConnectsUntilJustPastTheTimeOut) {
  // The deadline is the time-out in whole milliseconds plus one: "1500.7" gives 1500 + 1. Zero,
  // negative and unreadable texts count as 0 and give 1, and a huge value is capped at 24 hours,
  // 86400000 + 1.
  const std::pair<const char*, int64_t> cases[] = {
      {"300", 301}, {"1500.7", 1501}, {"0", 1}, {"-5", 1}, {"abc", 1}, {"1e30", 86400001},
  };
  for (const auto& [text, ms] : cases)
    EXPECT_EQ(CPortProbe::ConnectDeadline(text).count(), ms) << text;
}

}  // namespace
}  // namespace engine
