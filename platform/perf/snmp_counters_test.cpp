// The SNMP readers against snmpd on loopback, serving tables that the tests write (with
// known answers) or its own figures of this machine.
#include "platform/perf/snmp_counters.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "platform/net/tcp_connect.h"
#include "tests/support/peers.h"
#include "tests/support/snmp_agent.h"

namespace perf {
namespace {

using std::chrono_literals::operator""ms;

// The raw CPU counters, each with its values of the first and the second reading.
std::string RawCpu(const char* user, const char* nice, const char* system, const char* idle,
                   const char* wait, const char* steal) {
  // An argument holds one value, kept for both readings, or two parted by a space: "1000 1300" is
  // a counter that moves by 300. The names have to match kRawCpuOids, or the reader finds no
  // counters.
  return std::string("1.3.6.1.4.1.2021.11.50.0 counter ") + user + "\n" +
         "1.3.6.1.4.1.2021.11.51.0 counter " + nice + "\n" + "1.3.6.1.4.1.2021.11.52.0 counter " +
         system + "\n" + "1.3.6.1.4.1.2021.11.53.0 counter " + idle + "\n" +
         "1.3.6.1.4.1.2021.11.54.0 counter " + wait + "\n" + "1.3.6.1.4.1.2021.11.64.0 counter " +
         steal + "\n";
}

std::string ProcessorLoads(std::initializer_list<int> loads) {
  std::string table;
  // Row numbers go up because Walk refuses a table whose names do not rise; the loads are
  // averaged, so the number they start from has no effect.
  int row = 196608;
  for (int load : loads) {
    table += "1.3.6.1.2.1.25.3.3.1.2." + std::to_string(row++) + " integer " +
             std::to_string(load) + "\n";
  }
  return table;
}

// The community is a parameter of its own so that a test can ask with one the peer does not
// accept.
SnmpAgent AgentOf(const qxtest::SnmpAgentPeer& peer, const std::string& community) {
  return {peer.address(), peer.port(), community};
}

TEST(RemoteCpu, ComesFromTheRawCountersOrTheProcessorLoads) {
  struct Case {
    const char* what;
    std::string table;
    int percent;
  };
  // The wrapping counter moves by 296 + 300 = 596 against 404 idle ticks, 59.6 percent. Counters
  // that stand still give no share, so the mean of 20, 30 and 70 is expected. 10 and 15 average
  // 12.5 and give 12. Without steal and wait, 30 + 20 busy ticks of 200 make 25.
  const Case cases[] = {
      // 410 busy ticks (user, nice, system, steal) of 1010.
      {"moving counters", RawCpu("1000 1300", "7", "500 600", "8000 8500", "500 600", "0 10"), 40},
      {"counters that wrap", RawCpu("4294967000 300", "0", "0", "1000 1404", "0", "0"), 59},
      {"counters that did not move",
       RawCpu("1000", "0", "500", "8000", "0", "0") + ProcessorLoads({20, 30, 70}), 40},
      {"no counters", ProcessorLoads({10, 15}), 12},
      {"no steal or wait counters",
       "1.3.6.1.4.1.2021.11.50.0 counter 0 30\n1.3.6.1.4.1.2021.11.52.0 counter 0 20\n"
       "1.3.6.1.4.1.2021.11.53.0 counter 0 150\n",
       25},
  };
  for (const Case& c : cases) {
    qxtest::SnmpAgentPeer peer({.community = "s3cret", .table = c.table});
    int percent = -1;
    std::string error;
    EXPECT_TRUE(SampleRemoteCpu(AgentOf(peer, "s3cret"), 10ms, nullptr, &percent, &error))
        << c.what << ": " << error;
    EXPECT_EQ(percent, c.percent) << c.what;
  }
}

TEST(RemoteCpu, FailsWhenTheAgentTellsNoLoad) {
  // This agent does answer, but with neither counters nor processor loads, so the failure comes
  // from the empty result and not from a time-out.
  qxtest::SnmpAgentPeer peer({.table = "1.3.6.1.2.1.1.5.0 string host\n"});
  int percent = -1;
  std::string error;
  EXPECT_FALSE(SampleRemoteCpu(AgentOf(peer, "public"), 10ms, nullptr, &percent, &error));
  EXPECT_NE(error.find("tells no CPU load"), std::string::npos) << error;
  EXPECT_EQ(percent, -1);
}

// Each row has its own share, RAM 90, virtual memory 25 and the disk 100, so a reader that picks
// the wrong row is found out. The row numbers 1, 3 and 36 have gaps: the row must be taken from
// the name, not from its position.
const char kStorage[] =
    "1.3.6.1.2.1.25.2.3.1.2.1 objectid .1.3.6.1.2.1.25.2.1.2\n"   // RAM
    "1.3.6.1.2.1.25.2.3.1.2.3 objectid .1.3.6.1.2.1.25.2.1.3\n"   // virtual memory
    "1.3.6.1.2.1.25.2.3.1.2.36 objectid .1.3.6.1.2.1.25.2.1.4\n"  // a disk
    "1.3.6.1.2.1.25.2.3.1.5.1 integer 1000\n"
    "1.3.6.1.2.1.25.2.3.1.5.3 integer 2000\n"
    "1.3.6.1.2.1.25.2.3.1.5.36 integer 4000\n"
    "1.3.6.1.2.1.25.2.3.1.6.1 integer 900\n"
    "1.3.6.1.2.1.25.2.3.1.6.3 integer 500\n"
    "1.3.6.1.2.1.25.2.3.1.6.36 integer 4000\n";

// 901 of 1000 is 90.1 percent, rounded down to 90.
const char kRamOnly[] =
    "1.3.6.1.2.1.25.2.3.1.2.1 objectid .1.3.6.1.2.1.25.2.1.2\n"
    "1.3.6.1.2.1.25.2.3.1.5.1 integer 1000\n"
    "1.3.6.1.2.1.25.2.3.1.6.1 integer 901\n";

TEST(RemoteMemory, IsTheUsedShareOfVirtualMemoryElseOfRam) {
  for (auto [table, expected] : {std::pair<const char*, int>{kStorage, 25}, {kRamOnly, 90}}) {
    qxtest::SnmpAgentPeer peer({.table = table});
    int percent = -1;
    std::string error;
    EXPECT_TRUE(ReadRemoteMemory(AgentOf(peer, "public"), nullptr, &percent, &error)) << error;
    EXPECT_EQ(percent, expected);
  }
}

TEST(RemoteMemory, FailsWithoutMemoryRows) {
  qxtest::SnmpAgentPeer peer({.table = "1.3.6.1.2.1.25.2.3.1.2.36 objectid .1.3.6.1.2.1.25.2.1.4\n"
                                       "1.3.6.1.2.1.25.2.3.1.5.36 integer 4000\n"});
  int percent = -1;
  std::string error;
  EXPECT_FALSE(ReadRemoteMemory(AgentOf(peer, "public"), nullptr, &percent, &error));
  EXPECT_NE(error.find("tells no memory size"), std::string::npos) << error;
}

TEST(RemoteCounters, MeasureThisMachineThroughTheAgentsOwnFigures) {
  // No table is given, so the figures are the machine's own and only their range can be checked.
  qxtest::SnmpAgentPeer peer({.community = "s3cret"});
  int percent = -1;
  std::string error;
  ASSERT_TRUE(ReadRemoteMemory(AgentOf(peer, "s3cret"), nullptr, &percent, &error)) << error;
  EXPECT_GE(percent, 0);
  EXPECT_LE(percent, 100);
}

TEST(RemoteCounters, ReportAnAgentThatDoesNotAnswer) {
  qxtest::SnmpAgentPeer peer({.community = "s3cret", .table = kStorage});
  int percent = -1;
  std::string error;
  // A wrong community gets no answer at all.
  EXPECT_FALSE(ReadRemoteMemory(AgentOf(peer, "wrong"), nullptr, &percent, &error));
  EXPECT_NE(error.find("does not answer"), std::string::npos) << error;
  // Emptied so that the check below cannot pass on a text left by the first call.
  error.clear();
  // Names under .invalid are reserved never to resolve, so this fails before a request is sent.
  EXPECT_FALSE(
      SampleRemoteCpu({"no-such-host.invalid", 161, "public"}, 10ms, nullptr, &percent, &error));
  EXPECT_NE(error.find("unknown host"), std::string::npos) << error;
}

// A peer that answers every request with datagrams that are no SNMP message, one every
// few milliseconds, for as long as it lives.
class ChatteringPeer {
 public:
  ChatteringPeer()
      : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
        port_(qxtest::BindLoopback(socket_.fd())),
        thread_([this] { Chatter(); }) {}
  ~ChatteringPeer() {
    // Set before the join: Chatter leaves its loop only on this event.
    done_.Set();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void Chatter() {
    sockaddr_in asker{};
    socklen_t size = sizeof asker;
    char request[2048];
    pollfd entry{socket_.fd(), POLLIN, 0};
    while (!done_.IsSet()) {
      // The 5 ms are both the wait for a request and the pace of the noise once somebody has
      // asked.
      if (::poll(&entry, 1, 5) > 0) {
        size = sizeof asker;
        ::recvfrom(socket_.fd(), request, sizeof request, 0, reinterpret_cast<sockaddr*>(&asker),
                   &size);
      }
      // The port stays 0 until the first request has come; before that there is nobody to send to.
      if (asker.sin_port != 0) {
        ::sendto(socket_.fd(), "noise", 5, 0, reinterpret_cast<sockaddr*>(&asker), sizeof asker);
      }
    }
  }

  net::Socket socket_;
  int port_ = 0;
  qxsync::Event done_{true, false};
  // Declared last, so that the socket, the port and the event exist before the thread that uses
  // them starts.
  std::thread thread_;
};

// The noise keeps the socket readable, so waits in Ask seldom run out. The request can be given up
// only because Ask looks at the time-outs after each read as well.
TEST(RemoteCounters, AnAgentThatOnlyChattersTimesOut) {
  ChatteringPeer peer;
  // Only a safety net: the request gives up after its own time-outs, long before this.
  qxsync::Event stop(true, false), finished(true, false);
  // If the request hangs, the stop ends it after 20 seconds and the error reads "stopped", which
  // fails the check at the end.
  std::thread watchdog([&] {
    if (!finished.Wait(std::chrono::seconds(20))) stop.Set();
  });
  int percent = -1;
  std::string error;
  EXPECT_FALSE(ReadRemoteMemory({"127.0.0.1", peer.port(), "public"}, &stop, &percent, &error));
  finished.Set();
  watchdog.join();
  EXPECT_NE(error.find("does not answer"), std::string::npos) << error;
}

TEST(RemoteCounters, EndAtTheStopSignal) {
  // The raw counters are there so that the CPU call can get its first reading and go on to the
  // long wait.
  qxtest::SnmpAgentPeer peer(
      {.community = "s3cret", .table = kStorage + RawCpu("1", "0", "1", "1", "0", "0")});
  qxsync::Event stop(true, false);
  // Nothing sets the event a second time, so it has to stay set after the first call has noticed
  // it. The second call may then end in a request or in the pause; both report the same text.
  std::thread stopper([&stop] { stop.Set(); });
  int percent = -1;
  std::string error;
  // Unanswered, and the interval is an hour: only the stop ends these.
  EXPECT_FALSE(ReadRemoteMemory(AgentOf(peer, "wrong"), &stop, &percent, &error));
  EXPECT_EQ(error, "stopped");
  EXPECT_FALSE(
      SampleRemoteCpu(AgentOf(peer, "s3cret"), std::chrono::hours(1), &stop, &percent, &error));
  stopper.join();
  EXPECT_EQ(error, "stopped");
}

}  // namespace
}  // namespace perf
