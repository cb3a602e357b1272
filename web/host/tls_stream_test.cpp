// The page host's TLS stream against TLS clients of the test's own on loopback: what a
// client that cannot agree with the host is told, what a stream holds while it waits for
// the rest of a record or of a ClientHello, a session that goes on through the client's
// post-handshake messages whatever the thread's error queue holds, and a connection of
// the layer whose client is in the middle of a record. Except in the last, the server
// side runs on the test's thread, through an I/O context of its own, so that the test
// knows when the stream has done all it can and waits for its client.
#include "web/host/tls_stream.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/peers.h"
#include "tests/support/test_support.h"
#include "tests/web/raw_client.h"
#include "web/host/byte_budget.h"
#include "web/host/http_connections.h"

namespace webhost {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using qxtest::HeapInUse;

// The most a ClientHello may say it has for OpenSSL to take it in.
constexpr size_t kLargestClientHello = 131396;

std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: a\r\n\r\n"; }

// Waits until the peer has received all that was sent on `fd` (the kernel says so by no
// signal).
void WaitUntilDelivered(int fd) {
  for (int unacknowledged = 1; unacknowledged > 0;) {
    if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0) return;
    if (unacknowledged > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The loopback certificate and its key, in a folder of the test's.
struct LoopbackKeys {
  LoopbackKeys() { qxtest::MakeLoopbackCertificate(folder); }
  std::string certificate() const { return folder.File("cert.pem"); }
  std::string key() const { return folder.File("key.pem"); }
  qxtest::TempDir folder;
};

// The server's side of one connection: its stream over the loopback certificate, with TLS
// 1.2 or later as the host serves it, run by the test's thread.
class ServerSide {
 public:
  ServerSide() : tls_(asio::ssl::context::tls_server), acceptor_(io_) {
    tls_.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_tlsv1 |
                     asio::ssl::context::no_tlsv1_1);
    tls_.use_certificate_chain_file(keys_.certificate());
    tls_.use_private_key_file(keys_.key(), asio::ssl::context::pem);
    const tcp::endpoint loopback(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(loopback.protocol());
    acceptor_.bind(loopback);
    acceptor_.listen();
  }

  int port() const { return acceptor_.local_endpoint().port(); }
  // Takes the connection that has come.
  void Accept() {
    stream_.emplace(boost::beast::tcp_stream(acceptor_.accept()), tls_.native_handle());
  }
  TlsStream& stream() { return *stream_; }
  // Closes the connection without a word.
  void Close() { stream_.reset(); }

  // Runs the stream's handlers until `done`.
  void RunUntil(const bool& done) {
    io_.restart();
    while (!done) io_.run_one();
  }
  // Runs what is ready until nothing is and every byte its client sent has been read:
  // the stream waits for its client.
  void Settle() {
    for (;;) {
      io_.restart();
      boost::system::error_code ec;
      if (io_.poll() == 0 && stream_->next_layer().socket().available(ec) == 0) return;
    }
  }

 private:
  LoopbackKeys keys_;
  asio::io_context io_;
  asio::ssl::context tls_;
  tcp::acceptor acceptor_;
  std::optional<TlsStream> stream_;
};

// A TLS client on a socket connected to the server side, taking its certificate
// unchecked, set up by `configure`; it counts the KeyUpdates it receives. Used from one
// thread at a time: its handshake on a thread beside the server side's.
class Client {
 public:
  explicit Client(int port, const std::function<void(SSL_CTX*)>& configure = nullptr)
      : context_(SSL_CTX_new(TLS_client_method())), fd_(qxwebtest::ConnectFrom(port, 1)) {
    ::signal(SIGPIPE, SIG_IGN);  // a write to a host that has closed fails, as it should
    if (configure) configure(context_);
    SSL_CTX_set_msg_callback(context_, &Client::Message);
    ssl_ = SSL_new(context_);
    SSL_set_app_data(ssl_, this);
    SSL_set_fd(ssl_, fd_);
    timeval patience{qxwebtest::kPatienceMs / 1000, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  }
  ~Client() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  SSL* ssl() { return ssl_; }
  int fd() const { return fd_; }
  int key_updates() const { return key_updates_; }

  // The handshake, on a thread of its own until Join; "" when it succeeded, else what
  // OpenSSL says of its failure.
  void StartHandshake() {
    handshake_ = std::thread([this] {
      ERR_clear_error();
      if (SSL_connect(ssl_) == 1) return;
      const char* reason = ERR_reason_error_string(ERR_peek_last_error());
      failure_ = reason != nullptr ? reason : "the connection ended";  // as by a reset
    });
  }
  std::string Join() {
    handshake_.join();
    return failure_;
  }

  // Reads until what it got ends with `text`; false when the host closed first.
  bool ReadUntil(const std::string& text) {
    std::string got;
    char bytes[4096];
    while (!got.ends_with(text)) {
      const int n = SSL_read(ssl_, bytes, sizeof bytes);
      if (n <= 0) return false;
      got.append(bytes, static_cast<size_t>(n));
    }
    return true;
  }

  // The records of `text`, made but not sent: the bytes a client would send for it.
  std::string Records(const std::string& text) {
    BIO* wire = BIO_new(BIO_s_mem());
    BIO_up_ref(SSL_get_wbio(ssl_));
    BIO* socket = SSL_get_wbio(ssl_);
    SSL_set0_wbio(ssl_, wire);
    EXPECT_EQ(SSL_write(ssl_, text.data(), static_cast<int>(text.size())),
              static_cast<int>(text.size()));
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(wire, &bytes);
    std::string records(bytes, static_cast<size_t>(size));
    SSL_set0_wbio(ssl_, socket);
    return records;
  }

 private:
  static void Message(int write_p, int, int content_type, const void* bytes, size_t size, SSL* ssl,
                      void*) {
    if (write_p == 0 && content_type == SSL3_RT_HANDSHAKE && size > 0 &&
        static_cast<const unsigned char*>(bytes)[0] == SSL3_MT_KEY_UPDATE) {
      ++static_cast<Client*>(SSL_get_app_data(ssl))->key_updates_;
    }
  }

  SSL_CTX* context_;
  int fd_;
  SSL* ssl_ = nullptr;
  std::thread handshake_;
  std::string failure_;
  int key_updates_ = 0;
};

// The stream's handshake with `client`, its handler run; its error.
boost::system::error_code Handshake(ServerSide& server, Client& client) {
  server.Accept();
  bool done = false;
  boost::system::error_code result;
  server.stream().async_handshake([&](boost::system::error_code ec, size_t) {
    result = ec;
    done = true;
  });
  client.StartHandshake();
  server.RunUntil(done);
  return result;
}

// A client that cannot agree with the host on a version or a cipher is told so by the
// host's alert, not left to find the connection closed.
TEST(TlsStreamTest, AClientTheHostCannotAgreeWithIsToldWhy) {
  struct Case {
    const char* name;
    std::function<void(SSL_CTX*)> configure;
    const char* told;
  };
  const Case cases[] = {
      {"TLS 1.1 only",
       [](SSL_CTX* context) {
         SSL_CTX_set_security_level(context, 0);
         SSL_CTX_set_min_proto_version(context, TLS1_1_VERSION);
         SSL_CTX_set_max_proto_version(context, TLS1_1_VERSION);
         SSL_CTX_set_cipher_list(context, "DEFAULT@SECLEVEL=0");
       },
       "tlsv1 alert protocol version"},
      {"no cipher of the host's key",
       [](SSL_CTX* context) {
         SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
         SSL_CTX_set_cipher_list(context, "AES128-SHA");  // an RSA key's only
       },
       "sslv3 alert handshake failure"},
  };
  ServerSide server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(server.port(), c.configure);
    EXPECT_TRUE(Handshake(server, client));
    server.Close();
    EXPECT_EQ(client.Join(), c.told);
  }
}

// A read that has part of a record holds OpenSSL's buffer for that record and nothing
// more for the bytes that have not come; it gives the record's bytes once they have.
TEST(TlsStreamTest, AReadWaitingForTheRestOfARecordHoldsNoRoomForIt) {
  ServerSide server;
  Client client(server.port());
  ASSERT_FALSE(Handshake(server, client));
  ASSERT_EQ(client.Join(), "");
  const std::string text(16000, 't');
  const std::string records = client.Records(text);
  std::string got(text.size(), '\0');
  size_t read = 0;
  bool done = false;
  server.stream().async_read_some(asio::buffer(got), [&](boost::system::error_code ec, size_t n) {
    EXPECT_FALSE(ec) << ec.message();
    read = n;
    done = true;
  });
  server.Settle();
  const size_t before = HeapInUse();
  ASSERT_TRUE(qxwebtest::SendAll(client.fd(), records.substr(0, 6)));  // its header and a byte
  WaitUntilDelivered(client.fd());
  server.Settle();
  // OpenSSL's buffer of a record, and not a second one for the bytes still to come.
  EXPECT_LT(HeapInUse() - before, TlsStream::kRecord * 3 / 2);

  ASSERT_TRUE(qxwebtest::SendAll(client.fd(), records.substr(6)));
  server.RunUntil(done);
  got.resize(read);
  EXPECT_EQ(got, text);
}

// A handshake whose client has sent part of the largest ClientHello OpenSSL takes holds
// no more than the budget counts for a handshake.
TEST(TlsStreamTest, AHalfHandshakeHoldsNoMoreThanTheBudgetCounts) {
  ServerSide server;
  const int client = qxwebtest::ConnectFrom(server.port(), 1);
  ASSERT_GE(client, 0);
  server.Accept();
  const size_t before = HeapInUse();
  bool done = false;
  server.stream().async_handshake([&](boost::system::error_code, size_t) { done = true; });
  // Its first record: the message's header, saying how long it is, and 1,000 bytes.
  std::string hello = {1,
                       static_cast<char>(kLargestClientHello >> 16),
                       static_cast<char>(kLargestClientHello >> 8 & 0xFF),
                       static_cast<char>(kLargestClientHello & 0xFF),
                       3,
                       3};
  hello.resize(4 + 1000);
  const std::string record = std::string{22, 3, 1, static_cast<char>(hello.size() >> 8),
                                         static_cast<char>(hello.size() & 0xFF)} +
                             hello;
  ASSERT_TRUE(qxwebtest::SendAll(client, record));
  WaitUntilDelivered(client);
  server.Settle();
  EXPECT_LE(HeapInUse() - before, ByteLimits().handshake);
  ::close(client);
  server.RunUntil(done);
}

// A client's KeyUpdates between its requests, one of them asking for the host's, leave
// the session going on, the host's KeyUpdate sent; reads that find a record already
// come complete through the context, never within the call that starts them; and an
// error left on the thread's queue by another connection fails none of the operations.
TEST(TlsStreamTest, ASessionGoesOnThroughTheClientsKeyUpdates) {
  ServerSide server;
  Client client(server.port(),
                [](SSL_CTX* context) { SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION); });
  ASSERT_FALSE(Handshake(server, client));
  ASSERT_EQ(client.Join(), "");
  ASSERT_EQ(SSL_write(client.ssl(), "first", 5), 5);
  ASSERT_EQ(SSL_key_update(client.ssl(), SSL_KEY_UPDATE_REQUESTED), 1);
  ASSERT_EQ(SSL_write(client.ssl(), "second", 6), 6);
  ASSERT_EQ(SSL_key_update(client.ssl(), SSL_KEY_UPDATE_NOT_REQUESTED), 1);
  ASSERT_EQ(SSL_write(client.ssl(), "third", 5), 5);
  WaitUntilDelivered(client.fd());

  // Each operation as one of a thread's connections, after another's failure.
  auto run = [&](auto start) {
    ERR_raise(ERR_LIB_SSL, SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC);
    bool starting = true;
    bool done = false;
    boost::system::error_code result;
    size_t bytes = 0;
    start([&](boost::system::error_code ec, size_t n) {
      EXPECT_FALSE(starting) << "called within the call that started it";
      result = ec;
      bytes = n;
      done = true;
    });
    starting = false;
    server.RunUntil(done);
    EXPECT_FALSE(result) << result.message();
    return bytes;
  };
  std::string got;
  while (got.size() < 16) {
    char piece[64];
    const size_t n = run([&](auto handler) {
      server.stream().async_read_some(asio::buffer(piece), std::move(handler));
    });
    got.append(piece, n);
  }
  EXPECT_EQ(got, "firstsecondthird");
  const std::string answer = "answered";
  EXPECT_EQ(run([&](auto handler) {
              server.stream().async_write_some(asio::buffer(answer), std::move(handler));
            }),
            answer.size());
  char received[64];
  const int n = SSL_read(client.ssl(), received, sizeof received);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(received, static_cast<size_t>(n)), answer);
  EXPECT_EQ(client.key_updates(), 1);
}

// Bytes of the client's connection from 127.0.0.1:`port` on `client` that the kernel
// holds unread at the host's side; 0 when there is no such connection.
unsigned long UnreadByHost(int port, int client) {
  sockaddr_in mine{};
  socklen_t size = sizeof mine;
  ::getsockname(client, reinterpret_cast<sockaddr*>(&mine), &size);
  char local[32], remote[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::snprintf(remote, sizeof remote, "%08X:%04X", mine.sin_addr.s_addr, ntohs(mine.sin_port));
  std::ifstream table("/proc/net/tcp");
  std::string slot, from, to, state, queues, rest;
  while (table >> slot >> from >> to >> state >> queues && std::getline(table, rest)) {
    if (from == local && to == remote)
      return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return 0;
}

// A connection whose client is in the middle of a record (of its next request) is not
// idle, however empty its socket: it is not closed to make room for a newcomer of its
// address, which is refused, and its request is answered.
TEST(TlsStreamTest, AConnectionInTheMiddleOfARecordIsNotClosedAsIdle) {
  LoopbackKeys keys;
  ConnectionOptions options;
  options.port = 0;
  options.certificate_file = keys.certificate();
  options.key_file = keys.key();
  options.per_address = 1;
  HttpConnections layer(options, [](const HttpRequest& request, HttpAnswer& answer) {
    answer.set_content("page " + request.path, "text/plain");
  });
  const int port = layer.Bind();
  std::jthread serving([&] { layer.Serve(); });
  struct Stop {
    HttpConnections& layer;
    ~Stop() { layer.Stop(); }
  } stop{layer};  // before `serving` joins
  Client client(port);
  client.StartHandshake();
  ASSERT_EQ(client.Join(), "");
  ASSERT_TRUE(qxwebtest::SendAll(client.fd(), client.Records(Get("/first"))));
  EXPECT_TRUE(client.ReadUntil("page /first"));

  const std::string second = client.Records(Get("/second"));
  ASSERT_TRUE(qxwebtest::SendAll(client.fd(), second.substr(0, 6)));  // a header and a byte
  WaitUntilDelivered(client.fd());
  while (UnreadByHost(port, client.fd()) > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Client newcomer(port);
  newcomer.StartHandshake();
  EXPECT_NE(newcomer.Join(), "");
  ASSERT_TRUE(qxwebtest::SendAll(client.fd(), second.substr(6)));
  EXPECT_TRUE(client.ReadUntil("page /second"));
}

}  // namespace
}  // namespace webhost
