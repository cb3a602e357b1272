// The connection layer in the test's process, with pages the test holds at their
// workers: what a stop finishes and ends, at its deadline and its grace, which connections
// a full address closes, how request bodies, unwritten answers and TLS handshakes wait for
// room and how that room is shared among addresses, the caps on a chunked body's framing,
// answers of every size over TCP and TLS paced by their readers, answers read from files a
// piece at a time and the descriptors they keep, large pages told of, faults of one
// request's steps and how they are logged, pages waiting for answer room whose clients
// reset, and an accept loop that outlives a connection it cannot set up.
#include "web/host/http_connections.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/peers.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"
#include "tests/web/page_gate.h"
#include "tests/web/raw_client.h"
#include "tests/web/wire_client.h"

namespace webhost {
namespace {

using qxwebtest::Answer;
using qxwebtest::Answers;
using qxwebtest::Gate;
using qxwebtest::RawClient;
using qxwebtest::WireClient;

// While this is set no TLS stream can be made, as when memory runs out: the test's own
// SSL_new stands in front of OpenSSL's.
std::atomic<bool> tls_streams_fail = false;

}  // namespace
}  // namespace webhost

extern "C" SSL* SSL_new(SSL_CTX* context) {
  using Real = SSL* (*)(SSL_CTX*);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "SSL_new"));
  if (!webhost::tls_streams_fail) return real(context);
  ERR_raise(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);  // what OpenSSL says when memory runs out
  return nullptr;
}

namespace webhost {
namespace {

// The layer serving on a loopback port of its own from a thread of its own.
class Layer {
 public:
  Layer(ConnectionOptions options, HttpConnections::Handler handler) {
    options.port = 0;
    connections_ = std::make_unique<HttpConnections>(std::move(options), std::move(handler));
    port_ = connections_->Bind();
    serving_ = std::thread([this] {
      connections_->Serve();
      served_ = true;
    });
  }
  ~Layer() {
    Stop();
    Join();
  }
  int port() const { return port_; }
  HttpConnections& connections() { return *connections_; }
  // Whether Serve has returned.
  bool served() const { return served_; }
  void Stop() { connections_->Stop(); }
  void Join() {
    if (serving_.joinable()) serving_.join();
  }
  // Waits until `count` requests have been read whole and are not yet answered (the
  // layer says so by no signal).
  void WaitForRequestsInProgress(size_t count) {
    while (connections_->requests_in_progress() < count) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Waits until exactly `count` pages wait for their turn at a worker (the layer says so
  // by no signal): a request read whole is counted in progress before its page is queued.
  void WaitForPagesQueued(size_t count) {
    while (connections_->pages_queued() != count) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  std::unique_ptr<HttpConnections> connections_;
  int port_ = 0;
  std::atomic<bool> served_ = false;
  std::thread serving_;
};

std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: a\r\n\r\n"; }

std::string Post(const std::string& path, size_t length, const std::string& more_fields = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: a\r\n" + more_fields +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Pages by path: "/big/N" answers N bytes, "/throw/int" and "/throw/error" throw, any
// other path answers its body's size, or "page" without one.
void Pages(const HttpRequest& request, HttpAnswer& answer) {
  if (request.path.starts_with("/big/")) {
    answer.set_content(std::string(std::stoul(request.path.substr(5)), 'x'), "text/plain");
  } else if (request.path == "/throw/int") {
    throw 42;
  } else if (request.path == "/throw/error") {
    throw std::runtime_error("the page failed");
  } else {
    answer.set_content(request.body.empty() ? "page" : std::to_string(request.body.size()),
                       "text/plain");
  }
}

// Waits until the layer holds at least `bytes` for clients in memory (it says so by no
// signal).
void WaitUntilHeld(HttpConnections& connections, size_t bytes) {
  while (connections.bytes_held() < bytes) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Waits until the layer keeps at least `bytes` of answers in its spool: pages that wrote
// that many have run (it says so by no signal).
void WaitUntilSpooled(HttpConnections& connections, size_t bytes) {
  while (connections.bytes_spooled() < bytes) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Waits until the layer holds no bytes for clients and has no request in progress (it
// says so by no signal).
void WaitUntilNothingHeld(HttpConnections& connections) {
  while (connections.requests_in_progress() > 0 || connections.bytes_held() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Options of a layer serving TLS only, with the loopback certificate in `keys`.
ConnectionOptions TlsOptions(const qxtest::TempDir& keys) {
  ConnectionOptions options;
  options.certificate_file = keys.File("cert.pem");
  options.key_file = keys.File("key.pem");
  return options;
}

// What `client` got for a request whose answer has a body of `size` bytes, pipelined
// before one for "/page": read until that second answer has come after the first (or
// the end), by a slow reader 4 KB at a time with a pause now and then.
std::string ReadThroughPage(WireClient& client, size_t size, bool slow) {
  std::string got;
  for (int reads = 1; got.size() <= size || !got.ends_with("\r\n\r\npage"); ++reads) {
    const std::string more = client.Read(slow ? 4096 : 64 << 10);
    if (more.empty()) break;
    got += more;
    if (slow && reads % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return got;
}

// A file's bytes: a pattern that shows any byte out of place, another for each `salt`.
std::string FileBytes(size_t size, int salt = 0) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 7 + i / 4093 + static_cast<size_t>(salt)) % 251);
  }
  return bytes;
}

// Pages that answer with files read a piece at a time: "/file/NAME" the file NAME of a
// folder of the test's, any other path as Pages does; and what became of the sources they
// made, which the test waits for.
class FilePages {
 public:
  void Write(const std::string& name, const std::string& bytes) {
    qxtest::WriteFile(Path(name), bytes);
  }
  std::string Path(const std::string& name) const { return folder_.File(name); }

  HttpConnections::Handler Handler() {
    return [this](const HttpRequest& request, HttpAnswer& answer) {
      if (!request.path.starts_with("/file/")) return Pages(request, answer);
      const std::string name = request.path.substr(6);
      const int fd = ::open(Path(name).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return answer.set_plain_status(404);
      answer.set_header("Content-Type", "application/octet-stream");
      answer.body_source = std::make_unique<Watched>(fd, name, *this);
    };
  }

  // Waits until the sources of the file `name` have given `bytes` in all.
  void WaitUntilRead(const std::string& name, size_t bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return read_[name] >= bytes; });
  }
  // Waits until `count` sources are open, none being made.
  void WaitUntilOpen(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_ == count; });
  }

 private:
  // A file's source that tells when it is read and when it is destroyed.
  class Watched : public FileBody {
   public:
    Watched(int fd, std::string name, FilePages& pages)
        : FileBody(fd), name_(std::move(name)), pages_(pages) {
      pages_.Change([](FilePages& p) { ++p.open_; });
    }
    ~Watched() override {
      pages_.Change([](FilePages& p) { --p.open_; });
    }
    void Read(std::span<char> piece) override {
      FileBody::Read(piece);
      pages_.Change([&](FilePages& p) { p.read_[name_] += piece.size(); });
    }

   private:
    const std::string name_;
    FilePages& pages_;
  };
  template <class Step>
  void Change(Step change) {
    std::lock_guard lock(mutex_);
    change(*this);
    changed_.notify_all();
  }

  qxtest::TempDir folder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int open_ = 0;
  std::map<std::string, size_t> read_;
};

// A stop answers every request already read, whether at a worker or waiting for one,
// each with the connection's end, and starts none pipelined behind them; idle
// connections and requests not read whole end at once; then Serve returns.
TEST(HttpConnectionsTest, AStopAnswersEveryRequestAlreadyReadAndStartsNoOther) {
  Gate gate;
  std::atomic<int> pages = 0;
  ConnectionOptions options;
  options.workers = 3;                            // two of them may take pages of one address
  options.stop_deadline = std::chrono::hours(1);  // every answer waits for its page only
  Layer layer(options, [&](const HttpRequest& request, HttpAnswer& answer) {
    ++pages;
    gate.Enter();
    answer.set_content("page " + request.target, "text/plain");
  });
  constexpr int kRequests = 6;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kRequests; ++i) {
    clients.push_back(std::make_unique<RawClient>(layer.port()));
    ASSERT_TRUE(clients.back()->Send(Get("/p" + std::to_string(i))));
  }
  RawClient pipelined(layer.port());
  ASSERT_TRUE(pipelined.Send(Get("/first") + Get("/second")));
  gate.WaitUntilEntered(2);
  layer.WaitForRequestsInProgress(kRequests + 1);  // two at the workers, five waiting
  RawClient idle(layer.port());
  RawClient partial(layer.port());
  ASSERT_TRUE(partial.Send("GET /partial HTTP/1.1\r\nHost: a\r\n"));
  ASSERT_TRUE(idle.connected());

  layer.Stop();
  EXPECT_EQ(idle.ReadToEnd(), "");  // closed at once: the stop has begun
  gate.Open();
  for (int i = 0; i < kRequests; ++i) {
    auto answers = Answers(clients[i]->ReadToEnd());
    ASSERT_EQ(answers.size(), 1u) << i;
    EXPECT_EQ(answers[0].body, "page /p" + std::to_string(i));
    EXPECT_TRUE(answers[0].Has("Connection: close")) << answers[0].head;
  }
  auto answers = Answers(pipelined.ReadToEnd());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].body, "page /first");
  EXPECT_TRUE(answers[0].Has("Connection: close"));
  EXPECT_EQ(partial.ReadToEnd(), "");
  layer.Join();
  EXPECT_EQ(pages, kRequests + 1);
  EXPECT_EQ(layer.connections().requests_in_progress(), 0u);
}

// A flood of connections from one address, new ones and kept-alive ones, each request
// sent at once: to make room the layer closes only connections idle on their own side,
// so every page that runs is answered.
TEST(HttpConnectionsTest, MakingRoomForNewConnectionsLosesNoAnswer) {
  std::atomic<int> pages = 0;
  ConnectionOptions options;
  options.workers = 4;
  options.per_address = 3;
  Layer layer(options, [&](const HttpRequest&, HttpAnswer& answer) {
    ++pages;
    answer.set_content("page", "text/plain");
  });
  constexpr int kClients = 8;
  constexpr int kRequests = 400;
  std::atomic<int> answered = 0;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      // Each keeps its last few connections open and sends every other request on one of
      // them, as browsers do; the others go on new connections.
      std::vector<std::unique_ptr<RawClient>> kept(3);
      for (int i = 0; i < kRequests; ++i) {
        auto& old = kept[(i / 2) % kept.size()];
        auto client =
            i % 2 == 1 && old ? std::move(old) : std::make_unique<RawClient>(layer.port());
        const size_t before = Answers(client->ReadAnswers(0)).size();
        if (!client->Send(Get("/page"))) continue;
        const size_t after = Answers(client->ReadAnswers(before + 1)).size();
        answered += static_cast<int>(after - before);
        if (after > before) kept[(i / 2) % kept.size()] = std::move(client);
      }
    });
  }
  for (auto& client : clients) client.join();
  layer.Stop();
  layer.Join();
  EXPECT_GT(answered, 0);
  EXPECT_EQ(pages, answered);
}

// Bodies are counted before they are read: past the cap a client is not asked for its
// body until room is made; its request is still answered in the end.
TEST(HttpConnectionsTest, BodiesWaitForRoomBeforeTheyAreRead) {
  Gate gate;
  ConnectionOptions options;
  options.workers = 1;
  options.byte_limits.requests = kMaxBody * 5 / 2;
  options.byte_limits.headroom = 0;
  options.body_deadline = std::chrono::hours(1);  // the bodies wait for room, however long
  Layer layer(options, [&](const HttpRequest& request, HttpAnswer& answer) {
    gate.Enter();
    answer.set_content(std::to_string(request.body.size()), "text/plain");
  });
  constexpr int kClients = 5;
  constexpr size_t kBody = kMaxBody;  // two fit, with their heads
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RawClient>(layer.port()));
    ASSERT_TRUE(
        clients.back()->Send("POST /form HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n"
                             "Content-Length: " +
                             std::to_string(kBody) + "\r\n\r\n"));
  }
  // Sends its body to each client as it is asked for it, until `count` more have been.
  std::vector<bool> asked(kClients, false);
  auto send_bodies_when_asked = [&](int count) {
    for (int sent = 0; sent < count;) {
      std::vector<pollfd> waits;
      for (int i = 0; i < kClients; ++i) {
        waits.push_back({asked[i] ? -1 : clients[i]->fd(), POLLIN, 0});
      }
      ASSERT_GT(::poll(waits.data(), waits.size(), qxwebtest::kPatienceMs), 0);
      for (int i = 0; i < kClients; ++i) {
        if (waits[i].revents == 0) continue;
        EXPECT_EQ(clients[i]->ReadSome(), "HTTP/1.1 100 Continue\r\n\r\n");
        asked[i] = true;
        ++sent;
        ASSERT_TRUE(clients[i]->Send(std::string(kBody, 'b')));
      }
    }
  };
  // The first two are asked; one is at the worker, one waits for it.
  send_bodies_when_asked(2);
  layer.WaitForRequestsInProgress(2);
  gate.WaitUntilEntered(1);
  for (int i = 0; i < kClients; ++i) {
    if (!asked[i]) {
      EXPECT_FALSE(clients[i]->Answered()) << i;
    }
  }
  gate.Open();
  send_bodies_when_asked(kClients - 2);
  for (int i = 0; i < kClients; ++i) {
    auto answers = Answers(clients[i]->ReadAnswers(1));
    ASSERT_EQ(answers.size(), 1u) << i;
    EXPECT_EQ(answers[0].body, std::to_string(kBody));
  }
}

// An address whose answers go unread holds its next pages back without holding a worker:
// another address's request, behind them, is served by the one worker meanwhile. (Its
// share of the answer room here is the piece one answer holds.)
TEST(HttpConnectionsTest, PagesOfAnAddressThatDoesNotReadWaitWithoutAWorker) {
  std::atomic<int> big_pages = 0;
  ConnectionOptions options;
  options.workers = 1;
  options.byte_limits.answers_per_address = kBodyPiece;
  options.byte_limits.headroom = 0;
  options.answer_deadline = std::chrono::hours(1);  // the unread answers stay
  Layer layer(options, [&](const HttpRequest& request, HttpAnswer& answer) {
    if (request.path == "/big") {
      ++big_pages;
      answer.set_content(std::string(32 << 20, 'x'), "text/plain");
    } else {
      answer.set_content("small", "text/plain");
    }
  });
  std::vector<std::unique_ptr<RawClient>> readers_that_do_not;
  for (int i = 0; i < 4; ++i) {
    readers_that_do_not.push_back(std::make_unique<RawClient>(layer.port(), 2, 4096));
    ASSERT_TRUE(readers_that_do_not.back()->Send(Get("/big")));
    layer.WaitForRequestsInProgress(i + 1);
  }
  RawClient other(layer.port(), 3);
  ASSERT_TRUE(other.Send(Get("/small")));
  auto answers = Answers(other.ReadAnswers(1));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].body, "small");
  EXPECT_EQ(big_pages, 1);
}

// One worker, held by a page of one address while four others queue three pages each:
// those four take turns, and a fifth address, whose page comes while they wait, goes next,
// before any of them has a second turn; then the four take turns again in their order.
TEST(HttpConnectionsTest, AnAddressWithNothingRunningGoesNextWhateverOthersQueued) {
  qxwebtest::Turnstile pages;
  ConnectionOptions options;
  options.workers = 1;
  Layer layer(options, [&](const HttpRequest& request, HttpAnswer& answer) {
    pages.Enter(request.remote_addr);
    answer.set_content("page", "text/plain");
  });
  qxwebtest::LetAllGo let_go{pages};
  std::vector<std::unique_ptr<RawClient>> clients;
  auto ask = [&](int source) {
    clients.push_back(std::make_unique<RawClient>(layer.port(), source));
    ASSERT_TRUE(clients.back()->Send(Get("/page")));
  };
  ask(2);
  EXPECT_EQ(pages.StartedAt(1), "127.0.0.2");
  for (int source = 3; source <= 6; ++source) {
    for (int i = 0; i < 3; ++i) ask(source);
  }
  layer.WaitForPagesQueued(12);
  std::vector<std::string> first_turns;
  for (size_t nth = 2; nth <= 5; ++nth) {
    pages.Pass();
    first_turns.push_back(pages.StartedAt(nth));
  }
  EXPECT_EQ(std::set<std::string>(first_turns.begin(), first_turns.end()),
            (std::set<std::string>{"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}));
  ask(7);  // one held, eight queued
  layer.WaitForPagesQueued(9);
  pages.Pass();
  EXPECT_EQ(pages.StartedAt(6), "127.0.0.7");
  std::vector<std::string> expected = first_turns;
  expected.insert(expected.end(), first_turns.begin(), first_turns.end());
  for (size_t nth = 7; nth <= 14; ++nth) pages.Pass();
  const std::vector<std::string> started = pages.Started(14);
  EXPECT_EQ(std::vector<std::string>(started.begin() + 6, started.end()), expected);
  pages.PassAll();
  for (auto& client : clients) EXPECT_EQ(Answers(client->ReadAnswers(1)).size(), 1u);
}

// Four workers, of which one at a time runs a password check: while four addresses' checks
// wait for it, other addresses' pages run at once on the others; once each of the four has
// had a check, a fifth address's check goes next.
TEST(HttpConnectionsTest, PasswordChecksTakeAShareOfTheWorkersAndAFreshAddressGoesNext) {
  qxwebtest::Turnstile checks;
  ConnectionOptions options;
  options.workers = 4;
  options.lane = [](const HttpRequest& request) {
    return request.path == "/check" ? Lane::kPasswordChecks : Lane::kPages;
  };
  Layer layer(options, [&](const HttpRequest& request, HttpAnswer& answer) {
    if (request.path == "/check") checks.Enter(request.remote_addr);
    answer.set_content("page", "text/plain");
  });
  qxwebtest::LetAllGo let_go{checks};
  std::vector<std::unique_ptr<RawClient>> checking;
  auto check = [&](int source) {
    checking.push_back(std::make_unique<RawClient>(layer.port(), source));
    ASSERT_TRUE(checking.back()->Send(Get("/check")));
  };
  for (int source = 2; source <= 5; ++source) {
    for (int i = 0; i < 2; ++i) check(source);
  }
  checks.Started(1);
  layer.WaitForPagesQueued(7);
  for (int source = 6; source <= 8; ++source) {
    for (int i = 0; i < 2; ++i) {
      RawClient page(layer.port(), source);
      ASSERT_TRUE(page.Send(Get("/page")));
      EXPECT_EQ(Answers(page.ReadAnswers(1)).size(), 1u) << source;
    }
  }
  EXPECT_EQ(checks.count(), 1u);
  std::set<std::string> first_turns = {checks.StartedAt(1)};
  for (size_t nth = 2; nth <= 4; ++nth) {
    checks.Pass();
    first_turns.insert(checks.StartedAt(nth));
  }
  EXPECT_EQ(first_turns.size(), 4u);
  check(9);  // one held, four queued
  layer.WaitForPagesQueued(5);
  checks.Pass();
  EXPECT_EQ(checks.StartedAt(5), "127.0.0.9");
}

// Clients that each ask once and close, one after another, as scripts do: every one is
// answered, whatever the sockets before it left behind.
TEST(HttpConnectionsTest, EveryClientThatAsksOnceIsAnswered) {
  constexpr int kClients = 5000;
  Layer layer(ConnectionOptions(), [](const HttpRequest&, HttpAnswer& answer) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // a page's work
    answer.set_content("page", "text/plain");
  });
  int answered = 0;
  for (int i = 0; i < kClients; ++i) {
    RawClient client(layer.port());
    ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    const auto answers = Answers(client.ReadToEnd());
    if (answers.size() == 1 && answers[0].status == 200) ++answered;
  }
  EXPECT_EQ(answered, kClients);
}

// Once an answer is written its connection keeps none of its bytes: clients that stay
// connected after reading large pages hold no memory of them in the layer.
TEST(HttpConnectionsTest, AWrittenAnswerLeavesNoBufferWithItsConnection) {
  constexpr size_t kPage = 4 << 20;
  constexpr int kClients = 16;
  Layer layer(ConnectionOptions(), [](const HttpRequest&, HttpAnswer& answer) {
    answer.set_content(std::string(kPage, 'x'), "text/plain");
  });
  std::vector<std::unique_ptr<httplib::Client>> clients;
  const size_t before = ::mallinfo2().uordblks;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", layer.port()));
    clients.back()->set_keep_alive(true);
    const httplib::Result page = clients.back()->Get("/");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->body.size(), kPage);
  }
  WaitUntilNothingHeld(layer.connections());  // the last answer's end seen by the layer
  EXPECT_LT(::mallinfo2().uordblks, before + 2 * kPage);
}

// The kernel's state of the layer's side of `client`'s connection, as /proc/net/tcp gives
// it ("01" established, "04" FIN-WAIT-1, ...), and how many bytes it has not had
// acknowledged; "" when there is no such connection.
std::pair<std::string, unsigned long> LayerSide(int port, const RawClient& client) {
  sockaddr_in mine{};
  socklen_t size = sizeof mine;
  ::getsockname(client.fd(), reinterpret_cast<sockaddr*>(&mine), &size);
  char local[32], remote[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::snprintf(remote, sizeof remote, "%08X:%04X", mine.sin_addr.s_addr, ntohs(mine.sin_port));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, from, to, state, queues;
    fields >> slot >> from >> to >> state >> queues;
    if (from == local && to == remote) {
      return {state, std::stoul(queues.substr(0, queues.find(':')), nullptr, 16)};
    }
  }
  return {"", 0};
}

// Waits until the layer has ended `client`'s connection, as the kernel's table shows it,
// without reading from it (the layer says so by no signal).
void WaitUntilEnded(int port, const RawClient& client) {
  while (LayerSide(port, client).first == "01") {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A client that neither reads its answer nor closes, then resets, while the stopping
// layer waits for it to take the answer's last bytes: the connection ends with the reset
// and Serve returns.
TEST(HttpConnectionsTest, AStopEndsAnAnsweredConnectionWhoseClientResets) {
  ConnectionOptions options;
  Layer layer(options, [](const HttpRequest&, HttpAnswer& answer) {
    answer.set_content(std::string(8 << 10, 'x'), "text/plain");
  });
  RawClient client(layer.port(), 1, 2048);
  ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
  // Answered and closed on the layer's side, the answer's end not yet taken (the kernel
  // tells it by no signal).
  for (;;) {
    auto [state, unacknowledged] = LayerSide(layer.port(), client);
    if (state == "04" && unacknowledged > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  layer.Stop();
  client.Reset();
  layer.Join();
}

// A connection whose TLS stream cannot be made (out of memory) is dropped; the next one
// is served.
TEST(HttpConnectionsTest, TheAcceptLoopOutlivesAConnectionItCannotSetUp) {
  qxtest::TempDir keys;
  qxtest::MakeLoopbackCertificate(keys);
  Layer layer(TlsOptions(keys), [](const HttpRequest&, HttpAnswer& answer) {
    answer.set_content("page", "text/plain");
  });
  {
    tls_streams_fail = true;
    RawClient doomed(layer.port());
    EXPECT_EQ(doomed.ReadToEnd(), "");  // the layer gave up on it
    tls_streams_fail = false;
  }
  httplib::SSLClient client("127.0.0.1", layer.port());
  client.enable_server_certificate_verification(false);  // our own loopback certificate
  client.set_read_timeout(qxwebtest::kPatienceMs / 1000, 0);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "page");
}

// A chunked body's framing lines that never end, or a trailer that never does, are
// refused as soon as they pass their caps, with an answer, while the client goes on
// sending: the layer holds no more of them than the caps.
TEST(HttpConnectionsTest, AChunkedBodysFramingIsRefusedPastItsCaps) {
  const std::string head = "POST /form HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";
  const struct {
    std::string name;
    std::string start;
    std::string filler;  // sent again and again after the start
    int status;
  } cases[] = {
      {"an endless chunk line", "1;a=", "x", 400},
      {"an endless chunk size", "", "0", 400},
      {"an endless trailer field", "0\r\nX-T: ", "v", 400},
      {"a trailer of endless short lines", "0\r\n", "X-T: 1\r\n", 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionOptions options;
    Layer layer(options, Pages);
    RawClient client(layer.port());
    ASSERT_TRUE(client.Send(head + c.start));
    std::string piece;
    while (piece.size() < (64 << 10)) piece += c.filler;
    // Until the refusal comes (16 MB at most: it comes long before); the layer drops what
    // still comes after it.
    for (size_t sent = 0; sent < (16u << 20) && !client.Answered() && client.Send(piece);
         sent += piece.size()) {
    }
    client.HalfClose();
    auto answers = Answers(client.ReadToEnd());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, c.status);
    EXPECT_TRUE(answers[0].Has("Connection: close"));
    WaitUntilNothingHeld(layer.connections());
  }
}

// Empty lines before a request line (as some clients send after a body) are skipped.
TEST(HttpConnectionsTest, EmptyLinesBeforeARequestAreSkipped) {
  Layer layer(ConnectionOptions(), Pages);
  RawClient client(layer.port());
  ASSERT_TRUE(client.Send("\r\n" + Post("/form", 2) + "ab\r\n" + Get("/page")));
  auto answers = Answers(client.ReadAnswers(2));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].body, "2");
  EXPECT_EQ(answers[1].body, "page");
}

// Interim answers only to HTTP/1.1 clients: an HTTP/1.0 client may not know them.
TEST(HttpConnectionsTest, OnlyAnHttp11ClientIsAskedForItsBody) {
  Layer layer(ConnectionOptions(), Pages);
  const std::string head =
      " HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n";
  RawClient http11(layer.port());
  ASSERT_TRUE(http11.Send("POST /form" + head));
  EXPECT_EQ(http11.ReadSome(), "HTTP/1.1 100 Continue\r\n\r\n");
  RawClient http10(layer.port());
  ASSERT_TRUE(
      http10.Send("POST /form HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nab"));
  const std::string answer = http10.ReadToEnd();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
}

// Bodies announced by a few addresses, never sent, fill the request room; a small post of
// another address is answered meanwhile, not queued behind them.
TEST(HttpConnectionsTest, ASmallPostOfAnotherAddressIsNotQueuedBehindOthersBodies) {
  ConnectionOptions options;
  options.byte_limits.requests = 4 * kMaxBody;
  options.body_deadline = std::chrono::hours(1);
  Layer layer(options, Pages);
  std::vector<std::unique_ptr<RawClient>> holders;
  for (int source : {2, 3}) {
    for (int i = 0; i < 8; ++i) {
      holders.push_back(std::make_unique<RawClient>(layer.port(), source));
      ASSERT_TRUE(holders.back()->Send(Post("/form", kMaxBody)));
    }
  }
  RawClient newcomer(layer.port(), 4);
  ASSERT_TRUE(newcomer.Send(Post("/form", 10) + "0123456789"));
  auto answers = Answers(newcomer.ReadAnswers(1));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].body, "10");
}

// A layer whose request room is held whole by one post at a page that waits at its gate,
// so that other bodies wait for room.
class FullRequestRoom {
 public:
  explicit FullRequestRoom(ConnectionOptions options) {
    options.per_address = 1;
    options.byte_limits.requests = kMaxBody + (256 << 10);  // one body with its head and buffer
    options.byte_limits.headroom = 0;
    layer_ =
        std::make_unique<Layer>(options, [this](const HttpRequest& request, HttpAnswer& answer) {
          if (request.path == "/held") gate_.Enter();
          Pages(request, answer);
        });
    holder_ = std::make_unique<RawClient>(layer_->port(), 2);
    holder_->Send(Post("/held", kMaxBody) + std::string(kMaxBody, 'b'));
    gate_.WaitUntilEntered(1);
  }
  ~FullRequestRoom() { gate_.Open(); }
  int port() const { return layer_->port(); }

 private:
  Gate gate_;
  std::unique_ptr<Layer> layer_;
  std::unique_ptr<RawClient> holder_;
};

// A connection whose body waits for room holds nothing of its client's: it is closed to
// make room for a new connection of its address.
TEST(HttpConnectionsTest, AConnectionWaitingForRoomIsClosedToMakeRoom) {
  ConnectionOptions options;
  options.body_deadline = std::chrono::hours(1);
  FullRequestRoom layer(options);
  RawClient waiting(layer.port(), 3);
  ASSERT_TRUE(waiting.Send(Post("/form", kMaxBody, "Expect: 100-continue\r\n")));
  // Refused while the first is still being read (the layer tells by no signal when it
  // waits for room); then admitted in its place.
  std::vector<Answer> answers;
  while (answers.empty()) {
    RawClient newer(layer.port(), 3);
    ASSERT_TRUE(newer.connected());
    newer.Send(Get("/page"));
    answers = Answers(newer.ReadAnswers(1));
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].body, "page");
  EXPECT_EQ(waiting.ReadToEnd(), "");  // never asked for its body
}

// A body waits for room until its deadline; then its request is refused.
TEST(HttpConnectionsTest, AConnectionWaitingForRoomIsRefusedAtItsDeadline) {
  ConnectionOptions options;
  // Also the holder's, whose body, sent whole at once, the layer reads within it.
  options.body_deadline = std::chrono::seconds(1);
  FullRequestRoom layer(options);
  RawClient late(layer.port(), 3);
  ASSERT_TRUE(late.Send(Post("/form", kMaxBody, "Expect: 100-continue\r\n")));
  auto answers = Answers(late.ReadToEnd());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 503);
  EXPECT_TRUE(answers[0].Has("Connection: close"));
}

// Large answers left unread hold one piece of memory each, the rest in the spool: with
// three addresses' 3 MB answers unread the layer holds a few pieces in memory, and a
// newcomer's page runs meanwhile. An answer read at last comes whole, byte for byte, and its
// spool goes with it; one that would pass its address's share of the spool is refused.
TEST(HttpConnectionsTest, LargeAnswersHoldAPieceOfMemoryAndTheRestInTheSpool) {
  constexpr size_t kBig = 3 << 20;
  ConnectionOptions options;
  options.byte_limits.spool_per_address = 4 << 20;
  options.answer_deadline = std::chrono::hours(1);  // the unread answers stay
  Layer layer(options, Pages);
  std::vector<std::unique_ptr<RawClient>> readers_that_do_not;
  for (int source : {2, 3, 4}) {
    readers_that_do_not.push_back(std::make_unique<RawClient>(layer.port(), source, 4096));
    ASSERT_TRUE(readers_that_do_not.back()->Send(Get("/big/" + std::to_string(kBig))));
  }
  WaitUntilSpooled(layer.connections(), 3 * kBig);
  EXPECT_LT(layer.connections().bytes_held(), 3 * (kBodyPiece + kMaxHead + 8192));
  RawClient newcomer(layer.port(), 5);
  ASSERT_TRUE(newcomer.Send(Get("/page")));
  auto answers = Answers(newcomer.ReadAnswers(1));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].body, "page");

  answers = Answers(readers_that_do_not[0]->ReadAnswers(1));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(answers[0].body, std::string(kBig, 'x'));
  while (layer.connections().bytes_spooled() > 2 * kBig) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  RawClient too_long(layer.port(), 6);
  ASSERT_TRUE(too_long.Send(Get("/big/" + std::to_string(5 << 20))));
  answers = Answers(too_long.ReadAnswers(1));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 503);
}

// Descriptors of this process open on files under `folder`.
int DescriptorsUnder(const std::string& folder) {
  int count = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(fd.path(), ec);
    if (!ec && target.string().starts_with(folder + "/")) ++count;
  }
  return count;
}

// An answer whose spool cannot be written is refused (503), never sent cut off as a
// success: on a full disk, on one that fills as the answer is written, in a folder that
// is gone. It keeps no descriptor and no spool, its connection serves on, and the answer
// comes whole once the disk has room.
TEST(HttpConnectionsTest, AnAnswerThatCannotBeSpooledIsRefusedAndKeepsNothing) {
  constexpr size_t kBig = 3 << 20;
  qxtest::SmallDisk disk(4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a file system needs root";
  const struct {
    std::string name;
    std::string folder;
    size_t size;
    bool full;
  } cases[] = {
      {"a full disk", disk.path(), kBig, true},
      {"a disk that fills as the answer is written", disk.path(), 2 * kBig, false},
      {"a folder that is gone", disk.File("gone"), kBig, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionOptions options;
    options.spool_folder = c.folder;
    Layer layer(options, Pages);
    if (c.full) disk.Fill();
    RawClient client(layer.port(), 2);
    ASSERT_TRUE(client.Send(Get("/big/" + std::to_string(c.size)) + Get("/page")));
    auto answers = Answers(client.ReadAnswers(2));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].status, 503);
    EXPECT_EQ(answers[1].body, "page");
    EXPECT_EQ(layer.connections().bytes_spooled(), 0u);
    EXPECT_EQ(DescriptorsUnder(disk.path()), 0);
    if (c.full) {
      disk.Free();
      ASSERT_TRUE(client.Send(Get("/big/" + std::to_string(kBig))));
      answers = Answers(client.ReadAnswers(3));  // what came before, and this one
      ASSERT_EQ(answers.size(), 3u);
      EXPECT_EQ(answers[2].status, 200);
      EXPECT_EQ(answers[2].body, std::string(kBig, 'x'));
    }
  }
}

// Addresses, each with one large answer it does not read, fill the cap and the headroom
// with their pieces; more such addresses follow, one piece each in the small room. A
// newcomer's small page, small post and large page are all answered, not queued behind them.
TEST(HttpConnectionsTest, ANewcomerIsAnsweredWhileManyAddressesLeaveLargeAnswersUnread) {
  constexpr size_t kLarge = 3 << 20;
  ConnectionOptions options;
  // Three pieces within the cap, two more in the headroom, nine in the small room of
  // sixteen.
  options.byte_limits.answers = 3 * kBodyPiece;
  options.byte_limits.answers_per_address = 8 << 20;
  options.byte_limits.headroom = 2 * kBodyPiece;
  options.byte_limits.headroom_per_address = kBodyPiece;
  options.byte_limits.small_room = 16 * kBodyPiece;
  Layer layer(options, Pages);
  std::vector<std::unique_ptr<RawClient>> readers_that_do_not;
  auto leave_unread = [&](int source) {
    readers_that_do_not.push_back(std::make_unique<RawClient>(layer.port(), source, 4096));
    ASSERT_TRUE(readers_that_do_not.back()->Send(Get("/big/" + std::to_string(kLarge))));
  };
  for (int source = 2; source < 16; ++source) {
    leave_unread(source);
    WaitUntilHeld(layer.connections(), (source - 1) * kBodyPiece);  // each holds its piece
  }

  const struct {
    std::string name;
    std::string request;
    std::string body;
  } asks[] = {
      {"a page of a few kilobytes", Get("/big/4000"), std::string(4000, 'x')},
      {"a small post", Post("/form", 10) + "0123456789", "10"},
      {"a page whose answer is not small", Get("/big/100000"), std::string(100000, 'x')},
  };
  int newcomer = 100;
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.name);
    RawClient client(layer.port(), newcomer++);
    ASSERT_TRUE(client.Send(ask.request));
    auto answers = Answers(client.ReadAnswers(1));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[0].body, ask.body);
  }
}

// The answer's deadline runs between writes that progress: a client that keeps reading,
// however slowly, gets the whole answer; one that stops reading is given up at the
// deadline, and its bytes given back.
TEST(HttpConnectionsTest, AnAnswersDeadlineCountsItsReadersProgress) {
  // Larger than what the kernel holds for a connection on either side (4 MB here).
  constexpr size_t kPage = 12 << 20;
  ConnectionOptions options;
  options.answer_deadline = std::chrono::seconds(2);
  Layer layer(options, Pages);
  const std::string get = Get("/big/" + std::to_string(kPage));

  RawClient paced(layer.port(), 2, 64 << 10);
  ASSERT_TRUE(paced.Send(get));
  std::string got;
  const auto start = std::chrono::steady_clock::now();
  while (Answers(got).empty()) {
    // At most 64 KB every 20 ms: 3.8 s or more for the page, each read far within the
    // deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    char buffer[64 << 10];
    pollfd wait{paced.fd(), POLLIN, 0};
    if (::poll(&wait, 1, qxwebtest::kPatienceMs) <= 0) break;
    const ssize_t n = ::recv(paced.fd(), buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  ASSERT_GT(std::chrono::steady_clock::now() - start, options.answer_deadline);
  auto answers = Answers(got);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].body.size(), kPage);

  RawClient stalled(layer.port(), 3, 4096);
  ASSERT_TRUE(stalled.Send(get));
  std::string first;
  while (first.size() < (256 << 10)) {
    const std::string more = stalled.ReadSome();
    if (more.size() == first.size()) break;
    first = more;
  }
  WaitUntilNothingHeld(layer.connections());
  const std::string rest = stalled.ReadToEnd();  // what the kernel held, then the end
  EXPECT_LT(rest.size(), kPage);
}

// Pages waiting for answer room do not all run at a stop (the caps hold): they are
// refused at once, so that their clients, which may read, have an answer; the stop ends
// when the client that held the room goes.
TEST(HttpConnectionsTest, AStopRefusesPagesWaitingForAnswerRoomWithinTheCaps) {
  constexpr size_t kBig = 4 << 20;
  std::atomic<int> big_pages = 0;
  ConnectionOptions options;
  options.byte_limits.answers_per_address = kBodyPiece;
  options.byte_limits.headroom = 0;
  options.answer_deadline = std::chrono::hours(1);
  options.stop_deadline = std::chrono::hours(1);
  Layer layer(options, [&](const HttpRequest& request, HttpAnswer& answer) {
    if (request.path.starts_with("/big/")) ++big_pages;
    Pages(request, answer);
  });
  RawClient not_reading(layer.port(), 2, 4096);
  ASSERT_TRUE(not_reading.Send(Get("/big/" + std::to_string(kBig))));
  WaitUntilSpooled(layer.connections(), kBig);  // its page has run: its answer holds the room
  std::vector<std::unique_ptr<RawClient>> parked;
  for (int i = 0; i < 2; ++i) {
    parked.push_back(std::make_unique<RawClient>(layer.port(), 2));
    ASSERT_TRUE(parked.back()->Send(Get("/big/" + std::to_string(kBig))));
  }
  layer.WaitForRequestsInProgress(3);

  layer.Stop();
  for (auto& client : parked) {
    auto answers = Answers(client->ReadToEnd());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 503);
    EXPECT_TRUE(answers[0].Has("Connection: close"));
  }
  not_reading.Reset();
  layer.Join();
  EXPECT_EQ(big_pages, 1);
  EXPECT_EQ(layer.connections().requests_in_progress(), 0u);
}

// At the stop's deadline a client that does not read is given up, a page still running is
// let finish and its answer is written to a client that reads it, and a page not yet
// started is dropped with its connection. A page that runs past the stop's grace has done
// its work (a sign-in logged, a change saved) when it answers, and the host waits for it
// anyway: its answer is still written.
TEST(HttpConnectionsTest, APageRunningAtTheStopsDeadlineIsAnsweredAndOneNotStartedIsDropped) {
  const struct {
    std::string name;
    std::chrono::milliseconds grace;
    bool answers_after_the_grace;
  } cases[] = {
      {"answering within the grace", std::chrono::hours(1), false},
      {"answering after the grace", std::chrono::milliseconds(300), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;
    std::atomic<int> pages = 0;
    ConnectionOptions options;
    options.workers = 1;
    options.answer_deadline = std::chrono::hours(1);
    options.stop_deadline = std::chrono::milliseconds(300);
    options.stop_grace = c.grace;
    Layer layer(options, [&](const HttpRequest& request, HttpAnswer& answer) {
      ++pages;
      if (request.path == "/held") gate.Enter();
      Pages(request, answer);
    });
    RawClient not_reading(layer.port(), 2, 4096);
    ASSERT_TRUE(not_reading.Send(Get("/big/" + std::to_string(16 << 20))));
    WaitUntilSpooled(layer.connections(), 16 << 20);
    RawClient running(layer.port(), 3);
    ASSERT_TRUE(running.Send(Get("/held")));
    gate.WaitUntilEntered(1);
    RawClient queued(layer.port(), 4);
    ASSERT_TRUE(queued.Send(Get("/page")));
    layer.WaitForRequestsInProgress(3);

    layer.Stop();
    WaitUntilEnded(layer.port(), not_reading);  // the deadline has passed
    // Past the grace's end, the page still running when every timer of the stop has run.
    if (c.answers_after_the_grace) std::this_thread::sleep_for(c.grace * 2);
    gate.Open();
    auto answers = Answers(running.ReadToEnd());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].body, "page");
    EXPECT_TRUE(answers[0].Has("Connection: close"));
    EXPECT_EQ(queued.ReadToEnd(), "");
    layer.Join();
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(layer.connections().requests_in_progress(), 0u);
  }
}

// Whatever goes wrong in one request's step (a page that throws something that is no
// exception class, bookkeeping that runs out of memory) ends that request with a 500 and
// gives back what it held; the layer serves on.
TEST(HttpConnectionsTest, AFaultInOneRequestsStepEndsThatRequestOnly) {
  const struct {
    std::string name;
    std::string path;
    std::string failing_step;
  } cases[] = {
      {"a page that throws an int", "/throw/int", ""},
      {"a page that throws an exception", "/throw/error", ""},
      {"asking room for the answer", "/page", "room"},
      {"taking the answer", "/page", "answered"},
      {"writing the answer", "/page", "write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> fail = true;
    ConnectionOptions options;
    options.on_step = [&](std::string_view step) {
      if (step == c.failing_step && fail.exchange(false)) throw std::bad_alloc();
    };
    Layer layer(options, Pages);
    RawClient faulty(layer.port());
    ASSERT_TRUE(faulty.Send(Get(c.path)));
    auto answers = Answers(faulty.ReadAnswers(1));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 500);
    WaitUntilNothingHeld(layer.connections());
    RawClient next(layer.port());
    ASSERT_TRUE(next.Send(Get("/page")));
    answers = Answers(next.ReadAnswers(1));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].body, "page");
  }
}

// Each of the host's own faults, logged without a client's address, is logged once a minute
// by its cause: one cause logged does not hide another.
TEST(HttpConnectionsTest, EachCauseOfAFaultIsLoggedOnceAMinute) {
  const struct {
    std::string failing_step;
    std::string logged;
  } cases[] = {
      {"room", "a request failed before its page and was ended"},
      {"answered", "a request failed at its worker and was ended"},
      {"write", "a request failed in the connection layer and was ended"},
  };
  std::mutex mutex;
  std::string failing_step;  // once
  ConnectionOptions options;
  options.on_step = [&](std::string_view step) {
    std::lock_guard lock(mutex);
    if (!failing_step.empty() && step == failing_step) {
      failing_step.clear();
      throw std::bad_alloc();
    }
  };
  Layer layer(options, Pages);
  testing::internal::CaptureStderr();
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.failing_step);
      {
        std::lock_guard lock(mutex);
        failing_step = c.failing_step;
      }
      RawClient faulty(layer.port());
      ASSERT_TRUE(faulty.Send(Get("/page")));
      auto answers = Answers(faulty.ReadAnswers(1));
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0].status, 500);
    }
  }
  const std::string logged = testing::internal::GetCapturedStderr();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_step);
    size_t times = 0;
    for (size_t at = logged.find(c.logged); at != std::string::npos;
         at = logged.find(c.logged, at + 1)) {
      ++times;
    }
    EXPECT_EQ(times, 1u) << logged;
  }
}

// A page waiting for answer room whose client resets is withdrawn at once, without waiting
// for that room: its request's bytes go back and its connection ends, and it never runs.
TEST(HttpConnectionsTest, APageWaitingForAnswerRoomIsWithdrawnWhenItsClientResets) {
  constexpr size_t kBig = 4 << 20;
  constexpr size_t kBody = 256 << 10;
  std::atomic<int> pages = 0;
  ConnectionOptions options;
  options.byte_limits.answers_per_address = kBodyPiece;
  options.byte_limits.headroom = 0;
  options.answer_deadline = std::chrono::hours(1);
  Layer layer(options, [&](const HttpRequest& request, HttpAnswer& answer) {
    ++pages;
    Pages(request, answer);
  });
  HttpConnections& connections = layer.connections();
  RawClient not_reading(layer.port(), 2, 4096);
  ASSERT_TRUE(not_reading.Send(Get("/big/" + std::to_string(kBig))));
  WaitUntilSpooled(connections, kBig);  // its page has run: its answer holds the room
  const size_t held_before = connections.bytes_held();
  RawClient resetting(layer.port(), 2);
  ASSERT_TRUE(resetting.Send(Post("/page", kBody) + std::string(kBody, 'b')));
  layer.WaitForRequestsInProgress(2);
  EXPECT_GE(connections.bytes_held(), held_before + kBody);

  resetting.Reset();
  EXPECT_TRUE(qxtest::WaitUntil([&] {
    return connections.requests_in_progress() == 1 &&
           connections.bytes_held() < held_before + kBody / 2;
  }));
  not_reading.Reset();
  WaitUntilNothingHeld(connections);
  EXPECT_EQ(pages, 1);
}

// Answers of every size are written whole over TCP and over TLS, from memory and read
// from a file a piece at a time: around the size of a TLS record and of a piece and far
// beyond them, to a client that takes them at once and to one that takes them a little
// at a time, and the connection goes on. A HEAD gets the file's length and no body. A
// client that closes in the middle of an answer has its room, and its file, given back.
TEST(HttpConnectionsTest, EveryAnswerIsWrittenWholeOverTcpAndTls) {
  qxtest::TempDir keys;
  qxtest::MakeLoopbackCertificate(keys);
  const size_t sizes[] = {
      0,       1,       16383, 16384, 16385, kBodyPiece, 2 * kBodyPiece - 1, 2 * kBodyPiece + 1,
      1 << 20, 12 << 20};
  for (bool tls : {false, true}) {
    FilePages files;
    Layer layer(tls ? TlsOptions(keys) : ConnectionOptions(), files.Handler());
    for (size_t size : sizes) {
      const std::string bytes = FileBytes(size);
      files.Write("f", bytes);
      for (bool file : {false, true}) {
        for (bool slow : {false, true}) {
          SCOPED_TRACE(std::string(tls ? "TLS" : "TCP") + ", " + std::to_string(size) + " bytes " +
                       (file ? "from a file" : "from memory") + ", " +
                       (slow ? "a slow" : "a fast") + " reader");
          WireClient client(layer.port(), tls, slow ? 4096 : 0);
          ASSERT_TRUE(
              client.Send(Get(file ? "/file/f" : "/big/" + std::to_string(size)) + Get("/page")));
          auto answers = Answers(ReadThroughPage(client, size, slow));
          ASSERT_EQ(answers.size(), 2u);
          EXPECT_EQ(answers[0].status, 200);
          EXPECT_TRUE(answers[0].body == (file ? bytes : std::string(size, 'x')));
          EXPECT_EQ(answers[1].body, "page");
        }
      }
    }
    {
      SCOPED_TRACE(std::string(tls ? "TLS" : "TCP") + ", HEAD of a file");
      WireClient client(layer.port(), tls);
      ASSERT_TRUE(client.Send("HEAD /file/f HTTP/1.1\r\nHost: a\r\n\r\n" + Get("/page")));
      const std::string got = ReadThroughPage(client, 0, false);
      const size_t end = got.find("\r\n\r\n");
      ASSERT_NE(end, std::string::npos);
      EXPECT_NE(got.find("\r\nContent-Length: " + std::to_string(12 << 20) + "\r\n"),
                std::string::npos)
          << got.substr(0, end);
      EXPECT_TRUE(got.substr(end + 4).starts_with("HTTP/1.1 200 OK\r\n")) << got;
      EXPECT_TRUE(got.ends_with("\r\n\r\npage"));
      files.WaitUntilOpen(0);
    }
    for (bool file : {false, true}) {
      SCOPED_TRACE(std::string(tls ? "TLS" : "TCP") + ", a client that leaves " +
                   (file ? "a file" : "an answer from memory"));
      WireClient leaving(layer.port(), tls, 4096);
      ASSERT_TRUE(leaving.Send(Get(file ? "/file/f" : "/big/" + std::to_string(12 << 20))));
      EXPECT_FALSE(leaving.Read(4096).empty());
      leaving.Close();
      WaitUntilNothingHeld(layer.connections());
      files.WaitUntilOpen(0);
    }
  }
}

// A file is sent as it was when its answer began: deleted or replaced by another file
// meanwhile, it is sent whole; cut shorter in place, its answer is cut off with its
// connection (its length has been said). Its file is given back either way.
TEST(HttpConnectionsTest, AFileIsSentAsItWasWhenItsAnswerBegan) {
  qxtest::TempDir keys;
  qxtest::MakeLoopbackCertificate(keys);
  constexpr size_t kSize = 24 << 20;
  const struct {
    std::string name;
    std::function<void(const std::string& path)> change;
    bool whole;
  } cases[] = {
      {"deleted", [](const std::string& path) { std::filesystem::remove(path); }, true},
      {"replaced",
       [](const std::string& path) {
         qxtest::WriteFile(path + ".new", FileBytes(kSize / 2, 1));
         std::filesystem::rename(path + ".new", path);
       },
       true},
      {"cut shorter in place",
       [](const std::string& path) { std::filesystem::resize_file(path, kSize / 2); }, false},
  };
  for (bool tls : {false, true}) {
    FilePages files;
    ConnectionOptions options = tls ? TlsOptions(keys) : ConnectionOptions();
    options.answer_deadline = std::chrono::hours(1);
    Layer layer(options, files.Handler());
    const std::string bytes = FileBytes(kSize);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(tls ? "TLS, " : "TCP, ") + "the file " + c.name);
      const std::string name = "f" + std::to_string(&c - cases);
      files.Write(name, bytes);
      WireClient client(layer.port(), tls, 4096);
      ASSERT_TRUE(client.Send(Get("/file/" + name)));
      files.WaitUntilRead(name, kBodyPiece);  // the answer has begun
      c.change(files.Path(name));
      std::string got;
      for (std::string more = client.Read(64 << 10); !more.empty(); more = client.Read(64 << 10)) {
        got += more;
        if (Answers(got).size() == 1) break;
      }
      auto answers = Answers(got);
      if (c.whole) {
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(answers[0].body == bytes);
      } else {
        EXPECT_TRUE(answers.empty());  // the connection ended before the body's end
        EXPECT_LT(got.size(), kSize);
      }
      client.Close();
      files.WaitUntilOpen(0);
      WaitUntilNothingHeld(layer.connections());
    }
  }
}

// An answer read from a file holds its head and one piece while its client does not read,
// and its file's descriptor: past the layer's count of such answers one is refused, until
// a client that leaves gives its descriptor back.
TEST(HttpConnectionsTest, AFileAnswerHoldsAPieceAndADescriptorCounted) {
  constexpr size_t kSize = 24 << 20;
  FilePages files;
  ConnectionOptions options;
  options.body_sources = 2;
  options.answer_deadline = std::chrono::hours(1);
  Layer layer(options, files.Handler());
  std::vector<std::unique_ptr<RawClient>> not_reading;
  for (const std::string name : {"a", "b"}) {
    files.Write(name, FileBytes(kSize));
    const int source = 2 + static_cast<int>(not_reading.size());
    not_reading.push_back(std::make_unique<RawClient>(layer.port(), source, 4096));
    ASSERT_TRUE(not_reading.back()->Send(Get("/file/" + name)));
    files.WaitUntilRead(name, kBodyPiece);
  }
  // Their pieces, their heads, their connections' read buffers; not their files.
  EXPECT_LT(layer.connections().bytes_held(), 2 * (kBodyPiece + kMaxHead + 8192));

  RawClient refused(layer.port(), 4);
  ASSERT_TRUE(refused.Send(Get("/file/a")));
  auto answers = Answers(refused.ReadAnswers(1));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 503);
  EXPECT_TRUE(answers[0].Has("Retry-After: 5"));

  not_reading[0]->Reset();
  files.WaitUntilOpen(1);
  WireClient reader(layer.port(), false);
  ASSERT_TRUE(reader.Send(Get("/file/a") + Get("/page")));
  answers = Answers(ReadThroughPage(reader, kSize, false));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].body == FileBytes(kSize));
}

// The layer tells of a large page once its answer is no longer held: one whose answer is
// large, or during which the host's memory grew as much; not of others.
TEST(HttpConnectionsTest, ALargePageIsToldOfOnceItsAnswerIsWritten) {
  std::mutex mutex;
  std::condition_variable changed;
  int told = 0;
  std::string kept;  // what the page "/keep" leaves in memory
  ConnectionOptions options;
  options.large_page = [&] {
    std::lock_guard lock(mutex);
    ++told;
    changed.notify_all();
  };
  Layer layer(options, [&](const HttpRequest& request, HttpAnswer& answer) {
    if (request.path == "/keep") {
      kept.assign(4 * kLargePage, 'k');
      answer.set_content("kept", "text/plain");
      return;
    }
    Pages(request, answer);
  });
  RawClient client(layer.port());
  ASSERT_TRUE(client.Send(Get("/page") + Get("/big/" + std::to_string(kLargePage)) + Get("/keep") +
                          Get("/page")));
  ASSERT_EQ(Answers(client.ReadAnswers(4)).size(), 4u);
  // The answers on one connection end in their order: the last one's has ended once the
  // next request is answered.
  ASSERT_TRUE(client.Send(Get("/page")));
  ASSERT_EQ(Answers(client.ReadAnswers(5)).size(), 5u);
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return told >= 2; });
  EXPECT_EQ(told, 2);
}

// A client's first flight (its ClientHello) as a TLS client sends it, which then waits
// for the server's.
std::string ClientHello() {
  static SSL_CTX* const context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  SSL_connect(ssl);
  char* flight = nullptr;
  const long size = BIO_get_mem_data(SSL_get_wbio(ssl), &flight);
  std::string hello(flight, static_cast<size_t>(size));
  SSL_free(ssl);
  return hello;
}

// TLS handshakes hold room in the budget from their clients' first bytes on: past the
// caps, those of addresses that have one in progress wait, without an answer, while a
// newcomer's goes first; one that ends lets a waiting one begin. A client that has sent
// nothing holds no room.
TEST(HttpConnectionsTest, TlsHandshakesWaitForRoomAndANewcomersGoesFirst) {
  constexpr size_t kHandshake = 64 << 10;
  qxtest::TempDir keys;
  qxtest::MakeLoopbackCertificate(keys);
  ConnectionOptions options = TlsOptions(keys);
  options.head_deadline = std::chrono::hours(1);  // the handshakes stay in progress
  options.byte_limits.handshake = kHandshake;
  options.byte_limits.handshakes = 3 * kHandshake;
  options.byte_limits.handshakes_per_address = kHandshake;
  options.byte_limits.headroom = 0;
  options.byte_limits.small_room = kHandshake;  // one newcomer's
  Layer layer(options, Pages);
  const std::string hello = ClientHello();
  RawClient silent(layer.port(), 5);
  ASSERT_TRUE(silent.connected());
  std::vector<std::unique_ptr<RawClient>> flood;
  for (int source : {2, 3, 4}) {
    for (int i = 0; i < 4; ++i) {
      flood.push_back(std::make_unique<RawClient>(layer.port(), source));
      ASSERT_TRUE(flood.back()->Send(hello));
    }
  }
  // Those whose handshakes began: the server's flight came.
  auto begun = [&] {
    std::vector<size_t> which;
    for (size_t i = 0; i < flood.size(); ++i) {
      if (flood[i] == nullptr) continue;
      pollfd wait{flood[i]->fd(), POLLIN, 0};
      if (::poll(&wait, 1, 0) > 0) which.push_back(i);
    }
    return which;
  };
  auto wait_until_begun = [&](size_t count) {
    while (begun().size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return begun();
  };
  std::vector<size_t> first = wait_until_begun(3);  // one of each address: the cap
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(layer.connections().bytes_held(), 3 * kHandshake);

  WireClient newcomer(layer.port(), true);
  ASSERT_TRUE(newcomer.Send(Get("/page")));
  EXPECT_TRUE(ReadThroughPage(newcomer, 0, false).ends_with("\r\n\r\npage"));

  flood[first[0]].reset();  // a handshake ends: another of that address begins
  std::vector<size_t> then = wait_until_begun(3);
  EXPECT_EQ(then.size(), 3u);
  EXPECT_EQ(layer.connections().bytes_held(), 3 * kHandshake);
}

// From the stop's deadline, the answer of a page that was running then has the stop's
// grace and no longer, however its client goes on reading: its connection ends there,
// and the stop with it, while the client still reads.
TEST(HttpConnectionsTest, AStopEndsAtItsGraceWhileAClientStillReadsARunningPagesAnswer) {
  Gate gate;
  ConnectionOptions options;
  options.answer_deadline = std::chrono::hours(1);  // only the stop ends the connections
  options.stop_deadline = std::chrono::milliseconds(300);
  options.stop_grace = std::chrono::milliseconds(300);
  Layer layer(options, [&](const HttpRequest& request, HttpAnswer& answer) {
    if (request.target.ends_with("?held")) gate.Enter();
    Pages(request, answer);
  });
  // A client that reads nothing: the layer ends its connection at the deadline.
  RawClient not_reading(layer.port(), 2, 4096);
  ASSERT_TRUE(not_reading.Send(Get("/big/" + std::to_string(16 << 20))));
  WaitUntilSpooled(layer.connections(), 16 << 20);
  RawClient reading(layer.port(), 3, 4096);
  ASSERT_TRUE(reading.Send(Get("/big/" + std::to_string(12 << 20) + "?held")));
  gate.WaitUntilEntered(1);

  layer.Stop();
  WaitUntilEnded(layer.port(), not_reading);  // the deadline has passed
  gate.Open();
  // 4 KB every 50 ms: the whole answer would take two and a half minutes, 2 MB of it half
  // a minute.
  size_t got = 0;
  bool ended = false;
  while (!layer.served() && got < (2 << 20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char buffer[4096];
    pollfd wait{reading.fd(), POLLIN, 0};
    const ssize_t n = ::poll(&wait, 1, qxwebtest::kPatienceMs) > 0
                          ? ::recv(reading.fd(), buffer, sizeof buffer, 0)
                          : -1;
    if (n <= 0) {
      ended = true;
      break;
    }
    got += static_cast<size_t>(n);
  }
  EXPECT_TRUE(ended || layer.served()) << got << " bytes read, the connection still open";
  layer.Join();
  EXPECT_EQ(layer.connections().requests_in_progress(), 0u);
}

}  // namespace
}  // namespace webhost
