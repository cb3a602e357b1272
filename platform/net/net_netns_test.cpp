// TCP connects to a host that never answers, in a network namespace of the test's own.
#include <gtest/gtest.h>

#include <thread>

#include "platform/net/address.h"
#include "platform/net/tcp_connect.h"
#include "tests/support/netns.h"

namespace net {
namespace {

using std::chrono::milliseconds;

using SilentHost = qxtest::NetNamespaceTest;

TEST_F(SilentHost, ConnectEndsAtTheDeadline) {
  ConnectResult result =
      ConnectTcp(*ParseDottedAddress(ns_->SilentAddress()), 80, milliseconds(300), nullptr);
  EXPECT_EQ(result.status, ConnectStatus::kTimedOut);
  EXPECT_FALSE(result.socket);
}

TEST_F(SilentHost, ConnectEndsWhenStopped) {
  qxsync::Event stop(true, false);
  ConnectResult result;
  // The 60-second deadline is far off, so the event is what ends this wait. Set may run before or
  // after the thread starts to wait: the event is checked ahead of each poll, so both orders give
  // kStopped.
  std::thread prober([&] {
    result = ConnectTcp(*ParseDottedAddress(ns_->SilentAddress()), 80, milliseconds(60000), &stop);
  });
  stop.Set();
  // The thread writes result, so it must be joined before result is read.
  prober.join();
  EXPECT_EQ(result.status, ConnectStatus::kStopped);
}

TEST_F(SilentHost, RefusedByALiveHost) {
  ConnectResult result =
      ConnectTcp(*ParseDottedAddress(ns_->PeerAddress()), 80, milliseconds(5000), nullptr);
  // Needs a peer with nothing listening on port 80. The 5-second limit is only a ceiling, as a
  // refusal ends the wait at once.
  EXPECT_EQ(result.status, ConnectStatus::kRefused);
}

}  // namespace
}  // namespace net
