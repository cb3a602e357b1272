#include "web/host/http_connections.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/log/log.h"
#include "web/host/client_key.h"
#include "web/host/connection.h"

namespace webhost {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kAcceptPause = std::chrono::milliseconds(50);
constexpr auto kStopCheck = std::chrono::milliseconds(10);
// A new connection from a full address (or to a full host) asks this many idle ones in
// turn to close before it is refused.
constexpr int kEvictionTries = 4;
// Connections taken at once when they wait to be accepted.
constexpr int kAcceptBatch = 64;
// The most sockets whose reactor state is made up front (ReserveSocketStates).
constexpr size_t kReservedSocketStates = 16384;

// Makes the reactor's state for `count` sockets (of about 170 bytes each) at once, in one
// stretch of the heap: the reactor keeps the state of a closed socket for the next one,
// so made one by one as connections come it would be spread over the heap among the
// connections' own memory, and once a burst of connections is gone each would keep a page
// of it from going back to the system (some 50 MB after 12,800 connections).
void ReserveSocketStates(asio::io_context& io, size_t count) {
  std::vector<tcp::socket> sockets;
  sockets.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    boost::system::error_code ec;
    tcp::socket socket(io);
    socket.open(tcp::v4(), ec);
    if (ec) return;  // no more descriptors now: states enough for those there are
    sockets.push_back(std::move(socket));
  }
}  // closed here, their states kept for the connections to come

}  // namespace

// The listening socket and the accept loop, the I/O threads, and the stop.
class HttpConnections::Impl {
 public:
  Impl(ConnectionOptions options, Handler handler)
      : host_(std::move(options), std::move(handler)),
        acceptor_(asio::make_strand(host_.io)),
        timer_(acceptor_.get_executor()) {
    const ConnectionOptions& o = host_.options;
    if (o.certificate_file.empty() || o.key_file.empty()) return;
    tls_.emplace(asio::ssl::context::tls_server);
    tls_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                      asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                      asio::ssl::context::no_tlsv1_1);
    boost::system::error_code ec;
    tls_->use_certificate_chain_file(o.certificate_file, ec);
    if (!ec) tls_->use_private_key_file(o.key_file, asio::ssl::context::pem, ec);
    if (ec) {
      throw std::runtime_error("cannot load the certificate " + o.certificate_file +
                               " with the key " + o.key_file + ": " + ec.message());
    }
  }

  int Bind();
  void Serve();
  void Stop();
  bool https() const { return tls_.has_value(); }
  size_t requests_in_progress() const { return host_.in_progress; }
  size_t pages_queued() const { return host_.turns.queued(); }
  size_t bytes_held() const {
    return host_.budget.request_bytes() + host_.budget.answer_bytes() +
           host_.budget.handshake_bytes();
  }
  size_t bytes_spooled() const { return host_.budget.spool_bytes(); }

 private:
  // A connection accepted and not yet admitted.
  struct Newcomer {
    tcp::socket socket;
    std::string address;
    std::string key;  // ClientKey(address)
    bool idle;
    int tries = 0;
    uint64_t asked = 0;  // the idle connection asked to close for it (Admission::asked)
  };
  // Waits for the next connection, on the acceptor's strand.
  void Accept();
  void Accepted(boost::system::error_code ec, tcp::socket socket);
  // Accepting again, once a newcomer that waited for an idle connection to close is settled.
  void TakeMore();
  // A connection accepted: admitted (or asking an idle one to close first), or refused, or
  // dropped when that fails. Each answers whether the newcomer is settled: false while it
  // waits for an idle connection to close for it.
  bool Took(tcp::socket socket);
  bool TryAdmit(std::shared_ptr<Newcomer> newcomer);
  void WatchStop();

  ConnectionHost host_;
  std::optional<asio::ssl::context> tls_;
  tcp::acceptor acceptor_;
  // On the acceptor's strand: the pause after a failed accept, then the stop's watch.
  asio::steady_timer timer_;
  std::chrono::steady_clock::time_point deadline_;  // the stop's
};

int HttpConnections::Impl::Bind() {
  const ConnectionOptions& o = host_.options;
  boost::system::error_code ec;
  auto address = asio::ip::make_address(o.address, ec);
  if (ec) throw std::runtime_error("\"" + o.address + "\" is not an address to listen on");
  tcp::endpoint endpoint(address, static_cast<unsigned short>(o.port));
  const std::string where = o.address + " port " + std::to_string(o.port);
  acceptor_.open(endpoint.protocol(), ec);
  // Reusing the address lets a restarted host bind while old connections linger; it never
  // lets two sockets listen on one port (no port sharing).
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  // "::" listens on both families, whatever the system's default for IPv6 sockets.
  if (!ec && address.is_v6() && address.is_unspecified()) {
    acceptor_.set_option(asio::ip::v6_only(false), ec);
  }
  if (!ec) acceptor_.bind(endpoint, ec);
  if (ec == asio::error::address_in_use) {
    throw std::runtime_error("cannot listen on " + where +
                             ": another program is already listening there");
  }
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) acceptor_.non_blocking(true, ec);  // Accept's batches take only those waiting
  if (ec) throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
  ReserveSocketStates(host_.io, std::min(o.total, kReservedSocketStates));
  return acceptor_.local_endpoint().port();
}

void HttpConnections::Impl::Serve() {
  asio::post(acceptor_.get_executor(), [this] { Accept(); });
  auto run = [this] {
    for (;;) {
      try {
        host_.io.run();
        return;
      } catch (const std::exception& e) {
        qxlog::Error(std::string("web connection handling failed: ") + e.what());
      } catch (...) {
        qxlog::Error("web connection handling failed");
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 1; i < host_.options.io_threads; ++i) threads.emplace_back(run);
  run();
  for (std::thread& thread : threads) thread.join();
  host_.turns.Join();
}

// The stop's signal (its timing is in http_connections.h): connections are shut down
// (answering what they have read), and waits for room end (bodies are not read, pages
// that wait for answer room are refused shortly).
void HttpConnections::Impl::Stop() {
  asio::post(acceptor_.get_executor(), [this] {
    if (host_.stopping) return;
    host_.stopping = true;
    host_.registry.Close();
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    timer_.cancel();
    host_.budget.EndWaits();
    for (auto& connection : host_.registry.Connections()) connection->Shutdown();
    deadline_ = std::chrono::steady_clock::now() + host_.options.stop_deadline;
    WatchStop();
  });
}

// Looks now and then whether every connection has ended; at the stop's deadline ends
// those whose page is not running, and tells the others when the grace ends for them.
void HttpConnections::Impl::WatchStop() {
  if (host_.registry.size() == 0) return;
  if (std::chrono::steady_clock::now() >= deadline_) {
    host_.connections_end = deadline_ + host_.options.stop_grace * 4 / 5;
    host_.past_deadline = true;
    host_.LogOnce("",
                  "the stop's deadline has passed: only the answers of pages running now "
                  "are still written, until the stop's grace ends");
    for (auto& connection : host_.registry.Connections()) connection->End();
    return;
  }
  timer_.expires_after(kStopCheck);
  timer_.async_wait([this](boost::system::error_code ec) {
    if (!ec) WatchStop();
  });
}

void HttpConnections::Impl::Accept() {
  acceptor_.async_accept(asio::make_strand(host_.io),
                         [this](boost::system::error_code ec, tcp::socket socket) {
                           Accepted(ec, std::move(socket));
                         });
}

void HttpConnections::Impl::Accepted(boost::system::error_code ec, tcp::socket socket) {
  if (ec == asio::error::operation_aborted || host_.stopping) return;
  if (ec) {
    // Out of descriptors or memory: try again shortly instead of spinning.
    host_.LogOnce("", "cannot take a new connection", ec.message());
    timer_.expires_after(kAcceptPause);
    timer_.async_wait([this](boost::system::error_code ec) {
      if (!ec && !host_.stopping) Accept();
    });
    return;
  }
  // Those that came meanwhile are taken now, a few at a time, rather than one each time the
  // I/O threads come round: a burst of connections does not hold back the last to come (a
  // newcomer) behind the work of all those before it. Taking waits while a newcomer waits
  // for an idle connection to close for it, so that each newcomer's room is made before the
  // next asks for some.
  for (int i = 0; i < kAcceptBatch && !host_.stopping; ++i) {
    if (i > 0) {
      // Would block when none waits; any other failure is said by the next wait.
      socket = tcp::socket(asio::make_strand(host_.io));
      acceptor_.accept(socket, ec);
      if (ec) break;
    }
    if (!Took(std::move(socket))) return;  // taking goes on once it is settled
  }
  Accept();
}

void HttpConnections::Impl::TakeMore() {
  try {
    asio::post(acceptor_.get_executor(), [this] {
      if (!host_.stopping) Accept();
    });
  } catch (const std::exception& e) {
    host_.LogOnce("", "cannot take new connections any more", e.what());
  }
}

bool HttpConnections::Impl::Took(tcp::socket socket) {
  try {
    boost::system::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    if (ec) return true;
    std::string address = remote.address().to_string();
    // A client that sent its request with the connection (as browsers do) has one in
    // progress from the start: it is no idle connection to close for a newer one.
    const bool sent = socket.available(ec) > 0;
    std::string key = ClientKey(address);
    return TryAdmit(std::make_shared<Newcomer>(
        Newcomer{std::move(socket), std::move(address), std::move(key), !sent}));
  } catch (const std::exception& e) {
    host_.LogOnce("", "cannot take a new connection", e.what());
    return true;
  }
}

// May run on any thread: on the acceptor's strand first, then on the strand of the idle
// connection that was asked to close for it.
bool HttpConnections::Impl::TryAdmit(std::shared_ptr<Newcomer> newcomer) {
  ConnectionRegistry::Admission admission =
      host_.registry.Admit(newcomer->key, std::exchange(newcomer->asked, 0));
  if (admission.id != 0) {
    try {
      StartConnection(host_, admission.id, newcomer->address, std::move(newcomer->socket),
                      newcomer->idle, tls_ ? &*tls_ : nullptr);
    } catch (const std::exception& e) {
      host_.registry.Forget(admission.id);
      host_.LogOnce("", "cannot take a new connection", e.what());
    }
    return true;
  }
  if (admission.idle && ++newcomer->tries <= kEvictionTries) {
    newcomer->asked = admission.asked;
    admission.idle->CloseIfIdle([this, newcomer](bool) {
      bool settled = true;
      try {
        settled = TryAdmit(newcomer);
      } catch (const std::exception& e) {
        host_.LogOnce("", "cannot take a new connection", e.what());
      }
      if (settled) TakeMore();
    });
    return false;
  }
  if (admission.idle) host_.registry.Withdraw(admission.asked);
  if (!host_.stopping) {
    host_.LogOnce(newcomer->address,
                  "refused a connection: it has as many open connections as allowed, none idle");
  }
  return true;  // the newcomer's socket closes with it
}

HttpConnections::HttpConnections(ConnectionOptions options, Handler handler)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler))) {}

HttpConnections::~HttpConnections() = default;

int HttpConnections::Bind() { return impl_->Bind(); }
void HttpConnections::Serve() { impl_->Serve(); }
void HttpConnections::Stop() { impl_->Stop(); }
bool HttpConnections::https() const { return impl_->https(); }
size_t HttpConnections::requests_in_progress() const { return impl_->requests_in_progress(); }
size_t HttpConnections::pages_queued() const { return impl_->pages_queued(); }
size_t HttpConnections::bytes_held() const { return impl_->bytes_held(); }
size_t HttpConnections::bytes_spooled() const { return impl_->bytes_spooled(); }

}  // namespace webhost
