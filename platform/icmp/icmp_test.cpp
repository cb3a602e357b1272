// Echoes on loopback and to hosts in a network namespace of the test's own: an answering
// host, a silent one, and one that answers late through a slow responder. Inside the
// namespace ICMP datagram sockets are allowed or refused as each case sets, so that both
// kinds of socket are exercised.
#include "platform/icmp/icmp.h"

#include <netinet/ip_icmp.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/address.h"
#include "tests/support/netns.h"
#include "tests/support/test_support.h"

namespace qxicmp {
namespace {

using std::chrono::milliseconds;

// Long enough for any answer on a loaded machine; an answered wait ends at its answer.
constexpr milliseconds kAnswerWait{10000};

in_addr Address(const std::string& text) { return *net::ParseDottedAddress(text); }

struct Kind {
  const char* ping_groups;  // the namespace's net.ipv4.ping_group_range
  SocketKind kind;
};
constexpr Kind kKinds[] = {{"1 0", SocketKind::kRaw}, {"0 2147483647", SocketKind::kDatagram}};

class Echoes : public qxtest::NetNamespaceTest {
 protected:
  // Runs `body` inside the namespace once for each socket kind; the namespace's kernel
  // ignores echo requests, so that its loopback address never answers while this host's
  // end of the link does.
  void ForEachKind(const std::function<void(SocketKind)>& body) {
    ns_->SetSysctl("ipv4/icmp_echo_ignore_all", "1");
    for (const Kind& k : kKinds) {
      SCOPED_TRACE(k.ping_groups);
      ns_->SetSysctl("ipv4/ping_group_range", k.ping_groups);
      ns_->RunInside([&] { body(k.kind); });
    }
  }
};

// Waits until `pinger` has `count` requests waiting; a failure when they never are.
void AwaitWaiting(const Pinger& pinger, int count) {
  EXPECT_TRUE(qxtest::WaitUntil([&] { return pinger.waiting() == count; }))
      << pinger.waiting() << " requests wait, not " << count;
}

TEST_F(Echoes, LoopbackAndALiveHostAnswer) {
  Pinger pinger;
  ASSERT_TRUE(pinger.kind().has_value());
  EXPECT_EQ(pinger.Echo(Address("127.0.0.1"), kAnswerWait, nullptr).status, EchoStatus::kReply);
  EXPECT_EQ(pinger.Echo(Address(ns_->PeerAddress()), kAnswerWait, nullptr).status,
            EchoStatus::kReply);
}

TEST_F(Echoes, EachKindTellsAnAnswerFromNone) {
  ForEachKind([&](SocketKind kind) {
    Pinger pinger;
    ASSERT_EQ(pinger.kind(), kind);
    EXPECT_EQ(pinger.Echo(Address(ns_->HostAddress()), kAnswerWait, nullptr).status,
              EchoStatus::kReply);
    EXPECT_EQ(pinger.Echo(Address("127.0.0.1"), milliseconds(300), nullptr).status,
              EchoStatus::kNoReply);
    EXPECT_EQ(pinger.unclaimed(), 0u);
  });
}

// How many threads and descriptors the process has.
struct Holdings {
  size_t threads = 0, descriptors = 0;
  bool operator==(const Holdings&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Holdings& held) {
    return out << held.threads << " threads, " << held.descriptors << " descriptors";
  }
};
Holdings Held() {
  const auto count = [](const char* folder) {
    const std::filesystem::directory_iterator entries(folder);
    return static_cast<size_t>(std::distance(begin(entries), end(entries)));
  };
  return {count("/proc/self/task"), count("/proc/self/fd")};
}

// A path that loses several pings in a row blinds no later one: once the host answers
// again, the next ping reads its reply. A pinger that has ended holds nothing.
TEST_F(Echoes, AfterPingsLostInARowTheNextAnswerIsTaken) {
  ForEachKind([&](SocketKind kind) {
    const Holdings before = Held();
    {
      Pinger pinger;
      ASSERT_EQ(pinger.kind(), kind);
      for (int lost = 0; lost < 3; ++lost)
        EXPECT_EQ(pinger.Echo(Address("127.0.0.1"), milliseconds(300), nullptr).status,
                  EchoStatus::kNoReply);
      ns_->SetSysctl("ipv4/icmp_echo_ignore_all", "0");
      EXPECT_EQ(pinger.Echo(Address("127.0.0.1"), kAnswerWait, nullptr).status, EchoStatus::kReply);
      ns_->SetSysctl("ipv4/icmp_echo_ignore_all", "1");
    }
    EXPECT_EQ(Held(), before) << "threads and descriptors after the pinger ended";
  });
}

// While 64 requests wait for replies that never come, 32 others get theirs: each of those
// wakes once, for its reply, and none of the 64 ever wakes.
TEST_F(Echoes, EachReplyReachesOnlyTheRequestItAnswers) {
  ForEachKind([&](SocketKind) {
    constexpr int kUnanswered = 64, kAnswered = 32;
    Pinger pinger;
    qxsync::Event stop(true, false);
    std::vector<EchoResult> unanswered(kUnanswered), answered(kAnswered);
    std::vector<std::thread> threads;
    for (EchoResult& result : unanswered) {
      threads.emplace_back(
          [&] { result = pinger.Echo(Address("127.0.0.1"), milliseconds(60000), &stop); });
    }
    AwaitWaiting(pinger, kUnanswered);
    for (EchoResult& result : answered) {
      threads.emplace_back(
          [&] { result = pinger.Echo(Address(ns_->HostAddress()), kAnswerWait, nullptr); });
    }
    EXPECT_TRUE(qxtest::WaitUntil([&] { return pinger.waiting() == kUnanswered; }));
    stop.Set();
    for (std::thread& t : threads) t.join();
    for (const EchoResult& result : answered) {
      EXPECT_EQ(result.status, EchoStatus::kReply);
      EXPECT_EQ(result.wakeups, 1);
    }
    for (const EchoResult& result : unanswered) {
      EXPECT_EQ(result.status, EchoStatus::kStopped);
      EXPECT_EQ(result.wakeups, 0);
    }
    EXPECT_EQ(pinger.unclaimed(), 0u);
  });
}

// Another program's pings on the same host, by iputils' ping with the identifier given:
// the shared raw socket's filter keeps their replies from the reader unless the identifier
// is one of the pinger's.
TEST_F(Echoes, OtherProgramsRepliesNeverReachTheReader) {
  constexpr uint16_t kFirst = 1000;
  struct Case {
    uint16_t identifier;
    bool read;
  };
  ns_->SetSysctl("ipv4/ping_group_range", "1 0");
  for (const Case& c : {Case{5000, false}, Case{kFirst - 1, false},
                        Case{kFirst + Pinger::kIdentifiers, false}, Case{kFirst + 3, true}}) {
    SCOPED_TRACE(c.identifier);
    ns_->RunInside([&] {
      Pinger pinger(kFirst);
      ASSERT_EQ(pinger.kind(), SocketKind::kRaw);
      const in_addr host = Address(ns_->HostAddress());
      ASSERT_EQ(pinger.Echo(host, kAnswerWait, nullptr).status, EchoStatus::kReply);
      // The thread is inside the namespace, and so is the program it starts.
      const std::string ping = "ping -q -n -c 3 -i 0.2 -W 10 -e " + std::to_string(c.identifier) +
                               " " + ns_->HostAddress() + " >/dev/null";
      ASSERT_EQ(std::system(ping.c_str()), 0) << ping;
      // The socket hands replies over in the order they came: once the pinger's own next
      // reply is in, every reply of the other program before it was read or filtered out.
      ASSERT_EQ(pinger.Echo(host, kAnswerWait, nullptr).status, EchoStatus::kReply);
      EXPECT_EQ(pinger.unclaimed(), c.read ? 3u : 0u);
    });
  }
}

// A request that waits while the shared raw socket drops replies for want of room cannot
// know that its own was not among them: it says so rather than that none came. With room
// enough the same flood costs the request nothing.
TEST_F(Echoes, RepliesDroppedForWantOfRoomAreNotTakenForNone) {
  constexpr uint16_t kFirst = 2000;
  constexpr int kFlood = 2000;
  struct Case {
    int receive_buffer;
    EchoStatus status;
  };
  ns_->SetSysctl("ipv4/icmp_echo_ignore_all", "1");
  ns_->SetSysctl("ipv4/ping_group_range", "1 0");
  for (const Case& c :
       {Case{1, EchoStatus::kRepliesLost}, Case{Pinger::kReceiveBuffer, EchoStatus::kNoReply}}) {
    SCOPED_TRACE(c.receive_buffer);
    ns_->RunInside([&] {
      Pinger pinger(kFirst, c.receive_buffer);
      ASSERT_EQ(pinger.kind(), SocketKind::kRaw);
      // Echo replies with one of the pinger's identifiers that no request waits for.
      net::Socket flood(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
      ASSERT_TRUE(flood);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr = Address("127.0.0.1");
      // The whole flood must come while the request waits: a longer wait where it did not.
      for (milliseconds wait : {milliseconds(1000), milliseconds(4000), milliseconds(16000)}) {
        const uint64_t unclaimed_before = pinger.unclaimed();
        std::atomic<int> sent{0};
        int sent_in_wait = 0;
        EchoResult silent;
        std::thread waiting([&] {
          silent = pinger.Echo(Address("127.0.0.1"), wait, nullptr);
          sent_in_wait = sent.load();
        });
        AwaitWaiting(pinger, 1);
        for (int i = 0; i < kFlood && pinger.waiting() == 1; ++i, ++sent) {
          icmphdr reply{};
          reply.type = ICMP_ECHOREPLY;
          reply.un.echo.id = htons(kFirst + Pinger::kIdentifiers - 1);
          reply.un.echo.sequence = htons(static_cast<uint16_t>(i));
          reply.checksum = Checksum(&reply, sizeof reply);
          if (::sendto(flood.fd(), &reply, sizeof reply, 0, reinterpret_cast<const sockaddr*>(&to),
                       sizeof to) < 0) {
            ADD_FAILURE() << "the flood could not be sent: " << std::strerror(errno);
            break;
          }
        }
        waiting.join();
        if (sent_in_wait < kFlood) continue;
        EXPECT_EQ(silent.status, c.status);
        EXPECT_EQ(silent.wakeups, 0);
        if (c.status == EchoStatus::kNoReply) {
          EXPECT_TRUE(qxtest::WaitUntil([&] {
            return pinger.unclaimed() - unclaimed_before == kFlood;
          })) << pinger.unclaimed() - unclaimed_before
              << " of the flood read";
        }
        return;
      }
      ADD_FAILURE() << "the flood never came within a request's wait";
    });
  }
}

TEST_F(Echoes, ALateReplyIsNotTakenForTheNextRequest) {
  qxtest::SlowEchoResponder responder(*ns_, milliseconds(400));
  Pinger pinger;
  in_addr slow = Address(ns_->PeerAddress());
  EXPECT_EQ(pinger.Echo(slow, milliseconds(200), nullptr).status, EchoStatus::kNoReply);
  // The first request's reply arrives while this one waits; it must not count.
  EXPECT_EQ(pinger.Echo(slow, milliseconds(300), nullptr).status, EchoStatus::kNoReply);
  EXPECT_EQ(pinger.Echo(slow, kAnswerWait, nullptr).status, EchoStatus::kReply);
}

TEST_F(Echoes, ConcurrentEchoesGetTheirOwnReplies) {
  constexpr int kEach = 8;
  Pinger pinger;
  std::vector<EchoStatus> live(kEach), silent(kEach);
  std::vector<std::thread> threads;
  for (int i = 0; i < kEach; ++i) {
    threads.emplace_back([&, i] {
      live[i] = pinger.Echo(Address(ns_->PeerAddress()), kAnswerWait, nullptr).status;
    });
    threads.emplace_back([&, i] {
      silent[i] = pinger.Echo(Address(ns_->SilentAddress()), milliseconds(300), nullptr).status;
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(live[i], EchoStatus::kReply) << i;
    EXPECT_EQ(silent[i], EchoStatus::kNoReply) << i;
  }
}

TEST_F(Echoes, TheStopSignalEndsTheWait) {
  Pinger pinger;
  qxsync::Event stop(true, false);
  EchoResult result;
  std::thread prober(
      [&] { result = pinger.Echo(Address(ns_->SilentAddress()), milliseconds(60000), &stop); });
  stop.Set();
  prober.join();
  EXPECT_EQ(result.status, EchoStatus::kStopped);
}

}  // namespace
}  // namespace qxicmp
