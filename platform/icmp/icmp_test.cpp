// Echoes on loopback and to hosts in a network namespace of the test's own: an answering
// host, a silent one, and one that answers late through a slow responder. Inside the
// namespace ICMP datagram sockets are allowed or refused as each case sets, so that both
// kinds of socket are exercised.
#include "platform/icmp/icmp.h"

#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/address.h"
#include "tests/support/netns.h"
#include "tests/support/test_support.h"

namespace qxicmp {

// For the failures' messages.
void PrintTo(EchoStatus status, std::ostream* out) {
  static constexpr const char* kNames[] = {"reply",        "no reply",     "stopped",
                                           "replies lost", "no send room", "neighbour table full",
                                           "failed"};
  *out << kNames[static_cast<int>(status)];
}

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

PingerOptions FirstIdentifier(uint16_t first) {
  PingerOptions options;
  options.first_identifier = first;
  return options;
}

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
      Pinger pinger(FirstIdentifier(kFirst));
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
      PingerOptions options = FirstIdentifier(kFirst);
      options.receive_buffer = c.receive_buffer;
      Pinger pinger(std::move(options));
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

// A request the kernel drops on its way out (a full transmit queue) is said to be, on
// either kind of socket (raw sockets are not told unless they ask), not taken for a host
// that did not answer, nor for a shortage of room in the pinger's sockets.
TEST_F(Echoes, ARequestDroppedOnItsWayOutIsSaidToBe) {
  ForEachKind([&](SocketKind) {
    Pinger pinger;
    const in_addr host = Address(ns_->HostAddress());
    // Its link address is known: the request goes straight to the queue.
    ASSERT_EQ(pinger.Echo(host, kAnswerWait, nullptr).status, EchoStatus::kReply);
    ns_->FillLinkQueue(true);
    const EchoResult dropped = pinger.Echo(host, milliseconds(1000), nullptr);
    ns_->FillLinkQueue(false);
    EXPECT_EQ(dropped.status, EchoStatus::kFailed);
    EXPECT_EQ(dropped.error, ENOBUFS);
    EXPECT_EQ(pinger.Echo(host, kAnswerWait, nullptr).status, EchoStatus::kReply);
  });
}

// The kernel's neighbour table is one for every namespace: a program in a namespace of
// its own (a container) reads the same limit as `ip` in this one.
TEST_F(Echoes, TheNeighbourTableReadsAlikeFromAnyNamespace) {
  const std::optional<NeighbourTable> here = ReadNeighbourTable();
  ASSERT_TRUE(here.has_value());
  FILE* ip = ::popen("ip ntable show name arp_cache", "r");
  ASSERT_NE(ip, nullptr);
  char line[512];
  uint64_t limit = 0;
  while (std::fgets(line, sizeof line, ip) != nullptr) {
    if (const char* at = std::strstr(line, "thresh3 "); at != nullptr && limit == 0)
      limit = std::strtoull(at + 8, nullptr, 10);
  }
  ::pclose(ip);
  EXPECT_EQ(here->limit, limit);
  EXPECT_GT(here->limit, 0u);
  ns_->RunInside([&] {
    const std::optional<NeighbourTable> inside = ReadNeighbourTable();
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->limit, here->limit);
    EXPECT_GE(inside->refusals, here->refusals);
  });
}

// The table refuses entries when it is at its limit, or when it refused more since the
// reading before (its entries may have fallen back meanwhile); a limit not told says
// nothing.
TEST(NeighbourTables, RefuseEntriesAtTheirLimitOrWhenTheyDidSinceTheReadingBefore) {
  struct Case {
    NeighbourTable now;
    std::optional<NeighbourTable> before;
    bool refuses;
  };
  const Case cases[] = {
      {{1023, 1024, 0}, std::nullopt, false},
      {{1024, 1024, 0}, std::nullopt, true},
      {{1030, 1024, 5}, NeighbourTable{0, 0, 5}, true},
      {{900, 1024, 7}, NeighbourTable{0, 0, 5}, true},
      {{900, 1024, 7}, NeighbourTable{0, 0, 7}, false},
      {{900, 1024, 7}, std::nullopt, false},
      {{5, 0, 0}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RefusesEntries(c.now, c.before), c.refuses)
        << c.now.entries << " of " << c.now.limit << ", refused " << c.now.refusals;
  }
}

// A send the table refused an entry fails with ENOBUFS from Linux 6.6 on and with EINVAL
// before (no older kernel runs here: the EINVAL rows stand for one). Either error reads as
// the table's only while the table refuses entries; other errors never do.
TEST(NeighbourTables, ASendRefusedWithEitherKernelsErrorIsTheTablesWhileItRefuses) {
  const NeighbourTable full{1024, 1024, 9}, room{900, 1024, 9};
  const NeighbourTable refused_before{0, 0, 8}, refused_as_often{0, 0, 9};
  struct Case {
    int error;
    NeighbourTable now;
    std::optional<NeighbourTable> before;
    bool tables;
  };
  const Case cases[] = {
      {ENOBUFS, full, std::nullopt, true},      {EINVAL, full, std::nullopt, true},
      {ENOBUFS, room, refused_before, true},    {EINVAL, room, refused_before, true},
      {ENOBUFS, room, refused_as_often, false}, {EINVAL, room, refused_as_often, false},
      {EINVAL, room, std::nullopt, false},      {EPERM, full, refused_before, false},
      {ENETUNREACH, full, std::nullopt, false}, {EHOSTUNREACH, full, refused_before, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RefusedForNeighbourEntry(c.error, c.now, c.before), c.tables)
        << std::strerror(c.error) << ", " << c.now.entries << " of " << c.now.limit << ", refused "
        << c.now.refusals << (c.before ? " beside an earlier reading" : "");
  }
}

// A link of hosts, most of them switched off: the namespace asks for their link addresses
// in vain, and the kernel holds each request to them meanwhile, charged to the socket that
// sent it. The kernel gives up after about 3 s by default, so that how many requests it
// holds at once would hang on how fast the test sends them; here it holds them until the
// namespace ends, or is told to give up, whatever the machine's pace.
class Link : public Echoes {
 protected:
  static constexpr int kAnswering = 100, kOff = 600;
  // Longer than a test may run (CTest ends one after 5 minutes).
  static constexpr std::chrono::minutes kHeld{10};

  void SetUp() override {
    Echoes::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ns_->HoldUnresolved(kHeld);
    ns_->RouteOverLink(ns_->WideNetwork());
    std::vector<std::string> held;
    for (int i = 1; i <= kAnswering; ++i) held.push_back(ns_->WideAddress(i) + "/22");
    ns_->AddHostAddresses(held);
    // Every host and request waits at once: a descriptor each, and a signal each for raw.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }

  in_addr Answering(int i) const { return Address(ns_->WideAddress(1 + i)); }
  in_addr Off(int i) const { return Address(ns_->WideAddress(1 + kAnswering + i)); }
};

// How many requests read each status.
using Tally = std::map<EchoStatus, int>;

// Every host pinged each second, the answering hosts beside the hosts switched off, as
// from a program without CAP_NET_ADMIN on a machine with the common net.core.wmem_max
// (212,992 bytes; the namespace's is the machine's, and only the machine's own namespace
// may change it, so the pinger asks no more): every answering host's request reads its
// reply and every other none; no request is refused, on either kind of socket. The
// requests to hosts switched off pile up in the kernel round after round: from the third
// round on they are more than one socket's room holds (1,024 of them).
TEST_F(Link, HostsSwitchedOffCostTheAnsweringHostsNothing) {
  constexpr int kRounds = 5;
  ForEachKind([&](SocketKind kind) {
    ASSERT_TRUE(qxtest::SetThreadNetAdmin(false)) << std::strerror(errno);
    PingerOptions options;
    options.send_buffer = 212992;
    Pinger pinger(std::move(options));
    ASSERT_EQ(pinger.kind(), kind);
    std::mutex mutex;
    Tally answering, off;
    std::vector<std::thread> hosts;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kAnswering + kOff; ++i) {
      hosts.emplace_back([&, i] {
        const bool answers = i < kAnswering;
        const in_addr host = answers ? Answering(i) : Off(i - kAnswering);
        for (int round = 0; round < kRounds; ++round) {
          std::this_thread::sleep_until(start + round * std::chrono::seconds(1));
          const EchoStatus status =
              pinger.Echo(host, answers ? kAnswerWait : milliseconds(1000), nullptr).status;
          std::lock_guard<std::mutex> lock(mutex);
          ++(answers ? answering : off)[status];
        }
      });
    }
    for (std::thread& t : hosts) t.join();
    EXPECT_EQ(answering, (Tally{{EchoStatus::kReply, kAnswering * kRounds}}));
    EXPECT_EQ(off, (Tally{{EchoStatus::kNoReply, kOff * kRounds}}));
    // The premise: one socket's room held too few of the requests the kernel keeps.
    if (kind == SocketKind::kRaw) {
      EXPECT_GT(pinger.send_sockets(), 1);
    }
    ns_->ForgetUnresolved();
  });
}

// With little room in each send socket, the requests to hosts switched off spend the
// room of as many sockets as the pinger may open: then a request says that it was not
// sent for want of room, not that its host did not answer. The sockets beyond the first
// are kept descriptors. Once the kernel gives up on the link addresses, the room is back.
TEST_F(Link, RequestsBeyondTheSendRoomOfEverySocketAreNotSent) {
  constexpr int kRequests = 60;
  struct Case {
    int send_sockets;
    bool refused;
  };
  ns_->SetSysctl("ipv4/ping_group_range", "1 0");
  for (const Case& c : {Case{2, true}, Case{Pinger::kSendSockets, false}}) {
    SCOPED_TRACE(c.send_sockets);
    ns_->RunInside([&] {
      const size_t kept_before = KeptDescriptors();
      PingerOptions options;
      options.send_buffer = 1;  // the least the kernel gives
      options.send_sockets = c.send_sockets;
      Pinger pinger(std::move(options));
      ASSERT_EQ(pinger.kind(), SocketKind::kRaw);
      std::vector<EchoStatus> statuses(kRequests);
      std::vector<std::thread> requests;
      for (int i = 0; i < kRequests; ++i) {
        requests.emplace_back(
            [&, i] { statuses[i] = pinger.Echo(Off(i), milliseconds(1000), nullptr).status; });
      }
      for (std::thread& t : requests) t.join();
      Tally tally;
      for (EchoStatus status : statuses) ++tally[status];
      EXPECT_EQ(tally[EchoStatus::kNoReply] + tally[EchoStatus::kNoSendRoom], kRequests)
          << testing::PrintToString(tally);
      EXPECT_EQ(tally[EchoStatus::kNoSendRoom] > 0, c.refused) << testing::PrintToString(tally);
      EXPECT_GT(pinger.send_sockets(), 1);
      EXPECT_LE(pinger.send_sockets(), c.send_sockets);
      EXPECT_GE(KeptDescriptors() - kept_before, static_cast<size_t>(pinger.send_sockets() - 1));
      ns_->ForgetUnresolved();
      EXPECT_TRUE(qxtest::WaitUntil([&] {
        return pinger.Echo(Answering(0), kAnswerWait, nullptr).status == EchoStatus::kReply;
      })) << "the send room never came back";
    });
  }
}

// Holds the reader where a hook of the pinger's calls it, once, until released.
class ReaderHold {
 public:
  using Clock = std::chrono::steady_clock;

  // Called on the reader's thread: the first time, holds it between `before` and `after`.
  void At(
      const std::function<void()>& before = [] {}, const std::function<void()>& after = [] {}) {
    if (!armed_.exchange(false)) return;
    before();
    held_at_ = Clock::now();
    held_.store(true, std::memory_order_release);
    // The test lets it go on every path; a bound all the same, so that a test that did not
    // fails rather than leaving the pinger's end waiting for its reader.
    if (!release_.Wait(std::chrono::minutes(1))) ADD_FAILURE() << "the reader was never let go";
    after();
  }
  // When the reader came to be held; nullopt while it has not.
  std::optional<Clock::time_point> HeldAt() const {
    if (!held_.load(std::memory_order_acquire)) return std::nullopt;
    return held_at_;
  }
  // Lets the reader go on, and pass the hook from now on.
  void Release() {
    armed_ = false;
    release_.Set();
  }

 private:
  std::atomic<bool> armed_{true}, held_{false};
  Clock::time_point held_at_;  // written before held_ is set
  qxsync::Event release_{true, false};
};

// Makes the kernel report an error to every raw ICMP socket of the namespace that asks
// for errors (IP_RECVERR): a port unreachable about an echo request from `from` to `to`.
void SendUnreachable(const in_addr& from, const in_addr& to) {
  struct {
    icmphdr error;
    iphdr about;
    icmphdr request;
  } packet{};
  packet.error.type = ICMP_DEST_UNREACH;
  packet.error.code = ICMP_PORT_UNREACH;
  packet.about.version = 4;
  packet.about.ihl = 5;
  packet.about.ttl = 64;
  packet.about.protocol = IPPROTO_ICMP;
  packet.about.tot_len = htons(sizeof packet.about + sizeof packet.request);
  packet.about.saddr = from.s_addr;
  packet.about.daddr = to.s_addr;
  packet.request.type = ICMP_ECHO;
  packet.error.checksum = Checksum(&packet, sizeof packet);
  net::Socket socket(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
  ASSERT_TRUE(socket);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr = Address("127.0.0.1");
  ASSERT_EQ(::sendto(socket.fd(), &packet, sizeof packet, 0,
                     reinterpret_cast<const sockaddr*>(&local), sizeof local),
            static_cast<ssize_t>(sizeof packet))
      << std::strerror(errno);
}

// A reply that came in time is its request's wherever it is at the request's deadline:
// in the reader's hands between its read and its hand-over, or in the socket behind an
// error pending there. The reader is held there from before the request's deadline until
// after it. A busy machine may bring the reader there only after the deadline, or the
// request to its deadline only once the reader was let go (it is then woken for its
// reply): such a round shows nothing, and is tried again with a longer wait.
TEST_F(Echoes, AReplyInTimeIsTheRequestsWhereverItIsAtItsDeadline) {
  using Clock = ReaderHold::Clock;
  ns_->SetSysctl("ipv4/ping_group_range", "1 0");
  ns_->RunInside([&] {
    const in_addr host = Address(ns_->HostAddress());
    for (const bool in_hand : {true, false}) {
      SCOPED_TRACE(in_hand ? "held between read and hand-over" : "held before its read");
      bool shown = false;
      for (milliseconds wait : {milliseconds(500), milliseconds(2000), milliseconds(8000)}) {
        ReaderHold hold;
        PingerOptions options;
        if (in_hand) {
          options.before_hand_over = [&] { hold.At(); };
        } else {
          options.before_read = [&](int fd) {
            // The reply is in the socket (it woke the reader): an error comes behind it. Once
            // released, the reader clears what the error left for a reader of the socket's
            // error queue, which it is not, and stops asking for errors.
            const auto pending = [&] {
              const int on = 1;
              ASSERT_EQ(::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on), 0);
              SendUnreachable(Address(ns_->PeerAddress()), host);
              pollfd error{fd, 0, 0};
              EXPECT_TRUE(qxtest::WaitUntil([&] {
                return ::poll(&error, 1, 0) == 1 && (error.revents & POLLERR) != 0;
              })) << "no error pending";
            };
            const auto cleared = [fd] {
              char data[256];
              iovec part{data, sizeof data};
              msghdr message{};
              message.msg_iov = &part;
              message.msg_iovlen = 1;
              while (::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) >= 0) {
              }
              const int off = 0;
              ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &off, sizeof off);
            };
            hold.At(pending, cleared);
          };
        }
        Pinger pinger(std::move(options));
        ASSERT_EQ(pinger.kind(), SocketKind::kRaw);
        EchoResult result;
        Clock::time_point asked;  // the request's deadline is `wait` after it, or later
        std::atomic<bool> ended{false};
        std::thread request([&] {
          asked = Clock::now();
          result = pinger.Echo(host, wait, nullptr);
          ended = true;
        });
        // The reader comes to the hook with the reply, unless the request took it itself.
        EXPECT_TRUE(qxtest::WaitUntil([&] { return hold.HeldAt() || ended; }));
        if (std::optional<Clock::time_point> held = hold.HeldAt(); held && !ended)
          std::this_thread::sleep_until(*held + wait + wait / 2);
        hold.Release();
        request.join();
        const std::optional<Clock::time_point> held = hold.HeldAt();
        if (!held || *held >= asked + wait || result.wakeups != 0) continue;
        EXPECT_EQ(result.status, EchoStatus::kReply);
        shown = true;
        break;
      }
      EXPECT_TRUE(shown) << "the reader was never held over the request's deadline";
    }
  });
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
