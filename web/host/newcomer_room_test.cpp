// The connection layer with many addresses leaving large answers unread: what a newcomer
// asks for that is small is answered at once, what is large is refused, and nothing it
// asks for waits for the room the others hold.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/web/raw_client.h"
#include "web/host/http_connections.h"

namespace webhost {
namespace {

using qxwebtest::Answers;
using qxwebtest::RawClient;

constexpr size_t kLarge = 3 << 20;

// The layer with caps of a few large answers, serving from a thread of its own: "/large"
// answers kLarge bytes, "/sized/N" N bytes, any other path its body's size or "page".
class SmallLayer {
 public:
  SmallLayer() {
    ConnectionOptions options;
    options.port = 0;
    // Three large answers within the cap, two more in the headroom.
    options.byte_limits.answers = 8 << 20;
    options.byte_limits.answers_per_address = 8 << 20;
    options.byte_limits.headroom = 2 * kLarge;
    options.byte_limits.headroom_per_address = kLarge;
    connections_ = std::make_unique<HttpConnections>(
        std::move(options), [](const HttpRequest& request, HttpAnswer& answer) {
          if (request.path == "/large") {
            answer.set_content(std::string(kLarge, 'x'), "text/plain");
          } else if (request.path.starts_with("/sized/")) {
            answer.set_content(std::string(std::stoul(request.path.substr(7)), 'x'), "text/plain");
          } else {
            answer.set_content(request.body.empty() ? "page" : std::to_string(request.body.size()),
                               "text/plain");
          }
        });
    port_ = connections_->Bind();
    serving_ = std::thread([this] { connections_->Serve(); });
  }
  ~SmallLayer() {
    connections_->Stop();
    serving_.join();
  }
  int port() const { return port_; }
  // Waits until at least `bytes` are held for clients (the layer says so by no signal).
  void WaitUntilHeld(size_t bytes) const {
    while (connections_->bytes_held() < bytes) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  std::unique_ptr<HttpConnections> connections_;
  int port_ = 0;
  std::thread serving_;
};

// Addresses, each with one large answer it does not read, fill the cap and the headroom;
// more such addresses follow. A newcomer's small page and small post are answered, and a
// page of it whose answer is not small is refused rather than queued behind them.
TEST(NewcomerRoomTest, ANewcomerIsAnsweredWhileManyAddressesLeaveLargeAnswersUnread) {
  SmallLayer layer;
  std::vector<std::unique_ptr<RawClient>> readers_that_do_not;
  auto leave_unread = [&](int source) {
    readers_that_do_not.push_back(std::make_unique<RawClient>(layer.port(), source, 4096));
    ASSERT_TRUE(readers_that_do_not.back()->Send("GET /large HTTP/1.1\r\nHost: a\r\n\r\n"));
  };
  for (int source = 2; source < 7; ++source) {
    leave_unread(source);
    layer.WaitUntilHeld((source - 1) * kLarge);  // in turn, so that each holds its part
  }
  for (int source = 7; source < 16; ++source) leave_unread(source);

  const struct {
    std::string name;
    std::string request;
    int status;
    std::string body;
  } asks[] = {
      {"a page of a few kilobytes", "GET /sized/4000 HTTP/1.1\r\nHost: a\r\n\r\n", 200,
       std::string(4000, 'x')},
      {"a small post", "POST /form HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\n0123456789",
       200, "10"},
      {"a page whose answer is not small", "GET /sized/100000 HTTP/1.1\r\nHost: a\r\n\r\n", 503,
       ""},
  };
  int newcomer = 100;
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.name);
    RawClient client(layer.port(), newcomer++);
    ASSERT_TRUE(client.Send(ask.request));
    auto answers = Answers(client.ReadAnswers(1));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, ask.status);
    if (ask.status == 200) EXPECT_EQ(answers[0].body, ask.body);
  }
}

}  // namespace
}  // namespace webhost
