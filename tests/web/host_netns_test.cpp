// The page host listening on :: (both families) inside a network namespace of the test's
// own, whose loopback device holds several addresses of one IPv6 /64 and one of another:
// every per-address limit counts the addresses of one /64 as one client (its connections,
// its password checks, its share of the answer room), an IPv4 client seen through the
// dual-stack listener as itself, and pages still see each client's whole address. The
// addresses of one /64 also take one turn at the workers between them.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/data_test_support.h"
#include "tests/support/netns.h"
#include "tests/web/page_gate.h"
#include "tests/web/raw_client.h"
#include "web/host/host_server.h"
#include "web/host/http_connections.h"
#include "web/host/route_table.h"

namespace {

using qxwebtest::Answer;
using qxwebtest::Answers;
using qxwebtest::Gate;
using qxwebtest::RawClient;

// The clients' /64, whose addresses 2 to 9 the namespace's loopback device holds, and
// another /64 with one address, 2.
constexpr char kNet[] = "fd00:62:0:1::";
constexpr char kOtherNet[] = "fd00:62:0:2::";

std::string Get(const std::string& path, const std::string& cookie = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: a\r\n" +
         (cookie.empty() ? std::string() : "Cookie: " + cookie + "\r\n") + "\r\n";
}

// A server of the test's (the host or its connection layer) listening on :: in the
// namespace, served from a thread of its own until it goes.
template <class Server>
class Serving {
 public:
  template <class... Args>
  explicit Serving(const qxtest::NetNamespace& ns, Args&&... args)
      : server_(std::forward<Args>(args)...) {
    ns.RunInside([&] { port_ = server_.Bind(); });
    serving_ = std::thread([this] { server_.Serve(); });
  }
  ~Serving() {
    server_.Stop();
    serving_.join();
  }
  int port() const { return port_; }
  Server& server() { return server_; }

 private:
  Server server_;
  int port_ = 0;
  std::thread serving_;
};

class HostOnBothFamilies : public qxdata_test::DataClassTest {
 protected:
  void SetUp() override {
    if (!qxtest::CanMakeNetNamespaces()) GTEST_SKIP() << "needs root to make network namespaces";
    ns_ = std::make_unique<qxtest::NetNamespace>();
    ASSERT_TRUE(ns_->ok());
    for (int i = 2; i <= 9; ++i) ns_->AddLoopbackAddress(kNet + std::to_string(i) + "/64");
    ns_->AddLoopbackAddress(std::string(kOtherNet) + "2/64");
  }

  // A connection to `port` from `from`, of the address's family, made in the namespace.
  std::unique_ptr<RawClient> Connect(const std::string& from, int port,
                                     int receive_buffer = 0) const {
    std::unique_ptr<RawClient> client;
    ns_->RunInside([&] {
      client = std::make_unique<RawClient>(
          from, from.find(':') != std::string::npos ? "::1" : "127.0.0.1", port, receive_buffer);
    });
    EXPECT_TRUE(client->connected()) << from;
    return client;
  }

  // Host options for a host listening on ::.
  static webhost::HostOptions Options() {
    webhost::HostOptions options;
    options.address = "::";
    options.port = 0;
    return options;
  }

  // Signs in from `from` with `password` as a browser does (the sign-in page, then its form
  // on the same connection): where the host sends it then.
  std::string SignIn(const std::string& from, int port, const std::string& password) const {
    auto client = Connect(from, port);
    client->Send(Get("/default.asp"));
    const std::vector<Answer> page = Answers(client->ReadAnswers(1));
    EXPECT_EQ(page.size(), 1u) << from;
    if (page.empty()) return "";
    const std::string set_cookie = page[0].Header("Set-Cookie");
    std::smatch token;
    EXPECT_TRUE(
        std::regex_search(page[0].body, token, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\"")));
    const std::string form = "_csrf=" + token[1].str() + "&User=Administrator&Passwd=" + password;
    client->Send("POST /Login/register.asp HTTP/1.1\r\nHost: a\r\nCookie: " +
                 set_cookie.substr(0, set_cookie.find(';')) +
                 "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 std::to_string(form.size()) + "\r\n\r\n" + form);
    const std::vector<Answer> answers = Answers(client->ReadAnswers(2));
    EXPECT_EQ(answers.size(), 2u) << from;
    return answers.size() == 2 ? answers[1].Header("Location") : "";
  }

  std::unique_ptr<qxtest::NetNamespace> ns_;
};

// Two addresses of the /64 hold its two connections with pages running; a third address
// of it is refused, while another /64 and an IPv4 client are served, each page seeing its
// client's whole address.
TEST_F(HostOnBothFamilies, TheConnectionsOfOneSlash64AreCountedTogether) {
  Gate gate;
  webhost::RouteTable routes = webhost::SiteRoutes();
  routes.Add(webhost::Route{"/test/wait.asp",
                            [&](web::PageContext&, webhost::HostServices&) { gate.Enter(); }});
  routes.Add(
      webhost::Route{"/test/address.asp", [](web::PageContext& page, webhost::HostServices&) {
                       page.response().Write(page.request().ServerVariables("REMOTE_ADDR"));
                     }});
  webhost::HostOptions options = Options();
  options.connections_per_address = 2;
  Serving<webhost::HostServer> host(*ns_, options, routes);
  std::vector<std::unique_ptr<RawClient>> busy;
  for (int i : {2, 3}) {
    busy.push_back(Connect(kNet + std::to_string(i), host.port()));
    busy.back()->Send(Get("/test/wait.asp"));
    gate.WaitUntilEntered(i - 1);
  }
  auto refused = Connect(std::string(kNet) + "4", host.port());
  refused->Send(Get("/test/address.asp"));
  EXPECT_EQ(refused->ReadToEnd(), "");
  for (const std::string& from : {std::string(kOtherNet) + "2", std::string("127.0.0.1")}) {
    auto other = Connect(from, host.port());
    other->Send(Get("/test/address.asp"));
    const std::vector<Answer> answers = Answers(other->ReadAnswers(1));
    ASSERT_EQ(answers.size(), 1u) << from;
    EXPECT_EQ(answers[0].status, 200) << from;
    EXPECT_EQ(answers[0].body, from == "127.0.0.1" ? "::ffff:127.0.0.1" : from);
  }
  gate.Open();
  for (auto& client : busy) EXPECT_EQ(Answers(client->ReadAnswers(1)).size(), 1u);
}

// Five wrong passwords from five addresses of the /64 use up its checks: the right
// password from a sixth is refused unchecked, while another /64 and an IPv4 client sign in.
TEST_F(HostOnBothFamilies, TheSignInThrottleCountsOneSlash64AsOneClient) {
  Serving<webhost::HostServer> host(*ns_, Options(), webhost::SiteRoutes());
  constexpr char kRefused[] = "/errorpage.asp?errorcode=loginerr";
  constexpr char kSignedIn[] = "/Profile/profiles.asp?TOP1=YES";
  for (int i = 2; i <= 6; ++i) {
    EXPECT_EQ(SignIn(kNet + std::to_string(i), host.port(), "wrong"), kRefused) << i;
  }
  EXPECT_EQ(SignIn(std::string(kNet) + "7", host.port(), "admin"), kRefused);
  EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT='Login failed'"), 5);
  EXPECT_EQ(SignIn(std::string(kOtherNet) + "2", host.port(), "admin"), kSignedIn);
  EXPECT_EQ(SignIn("127.0.0.1", host.port(), "admin"), kSignedIn);
}

// Addresses of the /64 ask for large pages and read nothing: the first answer holds the
// /64's share of the answer room, so the others wait for it without running, whichever
// address of the /64 they come from; another /64's page runs meanwhile.
TEST_F(HostOnBothFamilies, OneSlash64HoldsOneShareOfTheAnswerRoom) {
  webhost::ConnectionOptions options;
  options.address = "::";
  options.port = 0;
  options.workers = 1;
  options.byte_limits.answers_per_address = webhost::kBodyPiece;  // one answer's
  options.byte_limits.headroom = 0;
  options.answer_deadline = std::chrono::hours(1);  // the unread answers stay
  std::mutex mutex;
  std::vector<std::string> ran;  // the clients of the pages that ran, in order
  Serving<webhost::HttpConnections> layer(
      *ns_, options, [&](const webhost::HttpRequest& request, webhost::HttpAnswer& answer) {
        std::lock_guard lock(mutex);
        ran.push_back(request.remote_addr);
        answer.set_content(std::string(std::stoul(request.path.substr(1)), 'x'), "text/plain");
      });
  std::vector<std::unique_ptr<RawClient>> readers_that_do_not;
  for (int i = 2; i <= 5; ++i) {
    readers_that_do_not.push_back(Connect(kNet + std::to_string(i), layer.port(), 4096));
    readers_that_do_not.back()->Send(Get("/" + std::to_string(32 << 20)));
    // The first page has run once its answer is spooled; the others are read whole (the
    // layer tells by no signal).
    while (layer.server().bytes_spooled() < (32u << 20) ||
           layer.server().requests_in_progress() < readers_that_do_not.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  auto other = Connect(std::string(kOtherNet) + "2", layer.port());
  other->Send(Get("/5"));
  const std::vector<Answer> answers = Answers(other->ReadAnswers(1));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].body, "xxxxx");
  std::lock_guard lock(mutex);
  EXPECT_EQ(ran, (std::vector<std::string>{std::string(kNet) + "2", std::string(kOtherNet) + "2"}));
}

// The addresses of the /64 take one turn at the one worker between them: while one of
// them holds it, four more of them queue a page each, and another /64 and an IPv4 client
// two each. The /64's next turn comes after the first turns of the two others, and before
// their second.
TEST_F(HostOnBothFamilies, OneSlash64TakesOneTurn) {
  qxwebtest::Turnstile pages;
  webhost::ConnectionOptions options;
  options.address = "::";
  options.port = 0;
  options.workers = 1;
  Serving<webhost::HttpConnections> layer(
      *ns_, options, [&](const webhost::HttpRequest& request, webhost::HttpAnswer& answer) {
        pages.Enter(request.remote_addr);
        answer.set_content("page", "text/plain");
      });
  qxwebtest::LetAllGo let_go{pages};
  std::vector<std::unique_ptr<RawClient>> clients;
  auto ask = [&](const std::string& from) {
    clients.push_back(Connect(from, layer.port()));
    clients.back()->Send(Get("/page"));
  };
  ask(std::string(kNet) + "2");
  pages.Started(1);
  for (int i = 3; i <= 6; ++i) ask(kNet + std::to_string(i));
  for (const std::string& from : {std::string(kOtherNet) + "2", std::string("127.0.0.1")}) {
    ask(from);
    ask(from);
  }
  // A request is counted in progress before its page is queued: the pages queued are
  // waited for (the layer tells by no signal).
  while (layer.server().pages_queued() < clients.size() - 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (size_t nth = 2; nth <= 6; ++nth) pages.Pass();
  std::vector<std::string> turns;
  for (const std::string& address : pages.Started(6)) {
    turns.push_back(address.starts_with(kNet) ? "the /64" : address);
  }
  const std::vector<std::string> others = {turns[1], turns[2]};
  EXPECT_EQ(std::set<std::string>(others.begin(), others.end()),
            (std::set<std::string>{std::string(kOtherNet) + "2", "::ffff:127.0.0.1"}));
  EXPECT_EQ(turns, (std::vector<std::string>{"the /64", others[0], others[1], "the /64", others[0],
                                             others[1]}));
}

}  // namespace
