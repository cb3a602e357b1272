// Echoes on loopback and to hosts in a network namespace of the test's own: an answering
// host, a silent one, and one that answers late through a slow responder.
#include "platform/icmp/icmp.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/net/address.h"
#include "tests/support/netns.h"

namespace qxicmp {
namespace {

using std::chrono::milliseconds;

in_addr Address(const std::string& text) { return *net::ParseDottedAddress(text); }

using Echoes = qxtest::NetNamespaceTest;

TEST_F(Echoes, LoopbackAndALiveHostAnswer) {
  ASSERT_TRUE(UsableSocketKind().has_value());
  EXPECT_EQ(Echo(Address("127.0.0.1"), milliseconds(1000), nullptr).status, EchoStatus::kReply);
  EXPECT_EQ(Echo(Address(ns_->PeerAddress()), milliseconds(1000), nullptr).status,
            EchoStatus::kReply);
}

TEST_F(Echoes, AHostThatIgnoresEchoesGivesNoReply) {
  ns_->SetSysctl("ipv4/icmp_echo_ignore_all", "1");
  EXPECT_EQ(Echo(Address(ns_->PeerAddress()), milliseconds(300), nullptr).status,
            EchoStatus::kNoReply);
}

TEST_F(Echoes, TheDatagramSocketIsUsedWhereAllowed) {
  ns_->SetSysctl("ipv4/ping_group_range", "0 2147483647");
  ns_->RunInside([&] {
    EXPECT_EQ(UsableSocketKind(), SocketKind::kDatagram);
    EXPECT_EQ(Echo(Address("127.0.0.1"), milliseconds(1000), nullptr).status, EchoStatus::kReply);
    EXPECT_EQ(Echo(Address(ns_->HostAddress()), milliseconds(1000), nullptr).status,
              EchoStatus::kReply);
  });
}

// Inside the namespace, whose kernel ignores echo requests, requests to its loopback
// address get no answer while those to this host's end of the link do. Every request's
// socket, raw or datagram, hands over its own reply and nothing else.
TEST_F(Echoes, EachReplyReachesOnlyTheRequestItAnswers) {
  ns_->SetSysctl("ipv4/icmp_echo_ignore_all", "1");
  struct Case {
    const char* ping_groups;
    SocketKind kind;
  };
  for (const Case& c :
       {Case{"1 0", SocketKind::kRaw}, Case{"0 2147483647", SocketKind::kDatagram}}) {
    SCOPED_TRACE(c.ping_groups);
    ns_->SetSysctl("ipv4/ping_group_range", c.ping_groups);
    ns_->RunInside([&] {
      ASSERT_EQ(UsableSocketKind(), c.kind);
      constexpr int kUnanswered = 64, kAnswered = 32;
      std::vector<std::unique_ptr<EchoRequest>> unanswered, answered;
      for (int i = 0; i < kUnanswered; ++i)
        unanswered.push_back(std::make_unique<EchoRequest>(Address("127.0.0.1")));
      for (int i = 0; i < kAnswered; ++i)
        answered.push_back(std::make_unique<EchoRequest>(Address(ns_->HostAddress())));
      const net::Clock::time_point answer_by = net::Clock::now() + milliseconds(5000);
      for (const auto& request : answered)
        EXPECT_EQ(request->Wait(answer_by, nullptr).status, EchoStatus::kReply);
      // Every answer is in: what a socket holds now is all that it was handed.
      for (const auto& request : answered) {
        EXPECT_EQ(request->Wait(net::Clock::now(), nullptr).status, EchoStatus::kNoReply);
        EXPECT_EQ(request->datagrams_read(), 1);
      }
      for (const auto& request : unanswered) {
        EXPECT_EQ(request->Wait(net::Clock::now(), nullptr).status, EchoStatus::kNoReply);
        EXPECT_EQ(request->datagrams_read(), 0);
      }
    });
  }
}

TEST_F(Echoes, ALateReplyIsNotTakenForTheNextRequest) {
  qxtest::SlowEchoResponder responder(*ns_, milliseconds(400));
  in_addr slow = Address(ns_->PeerAddress());
  EXPECT_EQ(Echo(slow, milliseconds(200), nullptr).status, EchoStatus::kNoReply);
  // The first request's reply arrives while this one waits; it must not count.
  EXPECT_EQ(Echo(slow, milliseconds(300), nullptr).status, EchoStatus::kNoReply);
  EXPECT_EQ(Echo(slow, milliseconds(2000), nullptr).status, EchoStatus::kReply);
}

TEST_F(Echoes, ConcurrentEchoesGetTheirOwnReplies) {
  constexpr int kEach = 8;
  std::vector<EchoStatus> live(kEach), silent(kEach);
  std::vector<std::thread> threads;
  for (int i = 0; i < kEach; ++i) {
    threads.emplace_back([&, i] {
      live[i] = Echo(Address(ns_->PeerAddress()), milliseconds(2000), nullptr).status;
    });
    threads.emplace_back([&, i] {
      silent[i] = Echo(Address(ns_->SilentAddress()), milliseconds(300), nullptr).status;
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(live[i], EchoStatus::kReply) << i;
    EXPECT_EQ(silent[i], EchoStatus::kNoReply) << i;
  }
}

TEST_F(Echoes, TheStopSignalEndsTheWait) {
  qxsync::Event stop(true, false);
  EchoResult result;
  std::thread prober(
      [&] { result = Echo(Address(ns_->SilentAddress()), milliseconds(60000), &stop); });
  stop.Set();
  prober.join();
  EXPECT_EQ(result.status, EchoStatus::kStopped);
}

}  // namespace
}  // namespace qxicmp
