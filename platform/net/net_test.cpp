/*
 * Checks address parsing, host look-ups and TCP connects, using the loopback interface for the
 * connects. Listener binds its port on construction but accepts connections only after Listen, and
 * that call is what separates the connect test that succeeds from the one that is refused.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/net/address.h"
#include "platform/net/tcp_connect.h"
#include "tests/support/peers.h"

namespace net {
namespace {

using std::chrono::milliseconds;

TEST(ParseDottedAddress, TakesOnlyFourDecimalParts) {
  struct Case {
    const char* text;
    const char* address;  // null: not an address
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"10.20.30.40", "10.20.30.40"},
      {"255.255.255.255", "255.255.255.255"},
      {"0.0.0.0", "0.0.0.0"},
      {"www.example.co.uk", nullptr},  // three dots, but a host name
      {"a.b.c.d", nullptr},
      {"1.2.3", nullptr},
      {"1.2.3.4.5", nullptr},
      {"256.1.1.1", nullptr},
      {"1.2.3.-4", nullptr},
      {" 1.2.3.4", nullptr},
      {"1.2.3.4 ", nullptr},
      {"0x7f.0.0.1", nullptr},
      {"", nullptr},
  };
  // An accepted row is formatted back to text and compared, so it checks ParseDottedAddress and
  // FormatAddress together.
  for (const Case& c : cases) {
    std::optional<in_addr> address = ParseDottedAddress(c.text);
    if (c.address == nullptr) {
      EXPECT_FALSE(address.has_value()) << c.text;
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the optional.
      ASSERT_TRUE(address.has_value()) << c.text;
      EXPECT_EQ(FormatAddress(*address), c.address);
    }
  }
}

TEST(ResolveHost, TakesAddressesAndNames) {
  std::optional<in_addr> address = ResolveHost("127.0.0.1");
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(FormatAddress(*address), "127.0.0.1");
  // Not a dotted address, so this one goes through the resolver and depends on the machine mapping
  // localhost to 127.0.0.1.
  address = ResolveHost("localhost");
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(FormatAddress(*address), "127.0.0.1");
  EXPECT_FALSE(ResolveHost("").has_value());
}

// A listening socket on 127.0.0.1 with a port of the system's choice.
class Listener {
 public:
  Listener()
      : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
        port_(static_cast<uint16_t>(qxtest::BindLoopback(socket_.fd()))) {}
  void Listen() { EXPECT_EQ(::listen(socket_.fd(), 4), 0); }
  uint16_t port() const { return port_; }

 private:
  // Must stay declared before port_: members are initialized in this order, and the port comes
  // from binding the descriptor that socket_ already holds.
  Socket socket_;
  uint16_t port_ = 0;
};

TEST(ConnectTcp, ConnectsToAListeningPort) {
  Listener listener;
  listener.Listen();
  // No accept is needed, since the kernel completes the handshake for a connection that waits in
  // the backlog.
  ConnectResult result =
      ConnectTcp(*ParseDottedAddress("127.0.0.1"), listener.port(), milliseconds(2000), nullptr);
  EXPECT_EQ(result.status, ConnectStatus::kConnected);
  EXPECT_TRUE(result.socket);
}

TEST(ConnectTcp, ReportsARefusedPort) {
  Listener bound_only;  // holds the port so that nothing else listens on it
  ConnectResult result =
      ConnectTcp(*ParseDottedAddress("127.0.0.1"), bound_only.port(), milliseconds(2000), nullptr);
  EXPECT_EQ(result.status, ConnectStatus::kRefused);
  EXPECT_FALSE(result.socket);
}

}  // namespace
}  // namespace net
