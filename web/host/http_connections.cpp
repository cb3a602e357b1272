#include "web/host/http_connections.h"

#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "common/codes.h"
#include "platform/log/log.h"

namespace webhost {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using SteadyTime = std::chrono::steady_clock::time_point;

namespace {

constexpr size_t kReservedDescriptors = 64;  // database, site and report files, logs
constexpr auto kRefusalLogInterval = std::chrono::minutes(1);
// After an answer that ends a connection, what the client still sends is read and
// dropped for this long, so that the answer is not lost to a reset.
constexpr auto kLingerTime = std::chrono::seconds(5);
constexpr auto kAcceptPause = std::chrono::milliseconds(50);
constexpr size_t kFirstRead = 4096;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string DecodePath(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    int high, low;
    if (path[i] == '%' && i + 2 < path.size() && (high = HexDigit(path[i + 1])) >= 0 &&
        (low = HexDigit(path[i + 2])) >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

}  // namespace

std::string HttpRequest::get_header_value(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (qx::EqualsNoCase(key, name)) return value;
  }
  return "";
}

void HttpAnswer::set_header(std::string_view name, std::string value) {
  for (auto& [key, stored] : headers) {
    if (qx::EqualsNoCase(key, name)) {
      stored = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

void HttpAnswer::set_content(std::string content, std::string_view content_type) {
  body = std::move(content);
  set_header("Content-Type", std::string(content_type));
}

void HttpAnswer::set_redirect(std::string location) {
  status = 302;
  set_header("Location", std::move(location));
}

std::string HttpAnswer::get_header_value(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (qx::EqualsNoCase(key, name)) return value;
  }
  return "";
}

size_t ConnectionsFromDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024 - kReservedDescriptors;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  rlim_t usable = std::min<rlim_t>(limit.rlim_cur, 1 << 20);
  return usable > 2 * kReservedDescriptors ? usable - kReservedDescriptors : usable / 2;
}

// One open connection as the registry sees it; Close may be called from any thread.
class ConnectionBase : public std::enable_shared_from_this<ConnectionBase> {
 public:
  virtual ~ConnectionBase() = default;
  virtual void Close() = 0;
};

class HttpConnections::Impl {
 public:
  Impl(ConnectionOptions options, Handler handler)
      : options_(std::move(options)),
        handler_(std::move(handler)),
        workers_(static_cast<size_t>(std::max(options_.workers, 1))),
        acceptor_(asio::make_strand(ioc_)),
        pause_(acceptor_.get_executor()) {
    https_ = !options_.certificate_file.empty() && !options_.key_file.empty();
    if (https_) {
      tls_.emplace(asio::ssl::context::tls_server);
      tls_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1);
      boost::system::error_code ec;
      tls_->use_certificate_chain_file(options_.certificate_file, ec);
      if (!ec) tls_->use_private_key_file(options_.key_file, asio::ssl::context::pem, ec);
      if (ec) {
        throw std::runtime_error("cannot load the certificate " + options_.certificate_file +
                                 " with the key " + options_.key_file + ": " + ec.message());
      }
    }
  }

  int Bind();
  void Serve();
  void Stop();
  bool https() const { return https_; }

  // The registry of open connections. Admit answers the new connection's number, or 0
  // when the address (or the host) has no room and no idle connection to close; the
  // closed ones are those idle the longest.
  uint64_t Admit(const std::string& address, bool idle);
  void Register(uint64_t id, std::weak_ptr<ConnectionBase> connection);
  void SetIdle(uint64_t id, bool idle);
  void Forget(uint64_t id);

  const ConnectionOptions& options() const { return options_; }
  asio::thread_pool& workers() { return workers_; }
  const Handler& handler() const { return handler_; }
  bool stopping() const { return stopping_; }
  void LogOnce(const std::string& address, const std::string& what);

 private:
  struct Entry {
    std::string address;
    std::weak_ptr<ConnectionBase> connection;
    bool idle = true;
    SteadyTime idle_since;
  };
  void Accept();
  void OnAccept(tcp::socket socket);
  // Takes the entry out of the registry and closes its connection. Under mutex_.
  void EvictLocked(std::map<uint64_t, Entry>::iterator entry,
                   std::vector<std::shared_ptr<ConnectionBase>>& closing);
  void EraseLocked(std::map<uint64_t, Entry>::iterator entry);

  ConnectionOptions options_;
  Handler handler_;
  bool https_ = false;
  std::optional<asio::ssl::context> tls_;
  std::atomic<bool> stopping_ = false;

  // Declared before the I/O context: connections still queued in it at its end leave
  // the registry as they go.
  std::mutex mutex_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, Entry> entries_;
  std::unordered_map<std::string, std::vector<uint64_t>> by_address_;
  std::set<std::pair<SteadyTime, uint64_t>> idle_;  // idle connections, longest idle first
  std::unordered_map<std::string, SteadyTime> logged_;

  asio::io_context ioc_;
  asio::thread_pool workers_;
  tcp::acceptor acceptor_;
  asio::steady_timer pause_;
};

namespace {

// One connection over a stream (plain TCP or TLS over TCP): waits for a request, reads
// its head and body under their deadlines, hands it to a worker and writes the answer,
// then waits for the next; requests pipelined behind it wait in the buffer meanwhile,
// so answers go out in order. Every step runs on the connection's strand.
template <class Stream>
class Connection : public ConnectionBase {
 public:
  Connection(HttpConnections::Impl& host, uint64_t id, std::string address, Stream stream)
      : host_(host), id_(id), address_(std::move(address)), stream_(std::move(stream)) {}
  ~Connection() override { host_.Forget(id_); }

  void Start() {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      WaitRequest();
    } else {
      Lowest().expires_after(host_.options().head_deadline);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = Self()](beast::error_code ec) {
                                if (!ec) self->WaitRequest();
                              });
    }
  }

  void Close() override {
    asio::post(stream_.get_executor(), [self = Self()] { self->Lowest().close(); });
  }

 private:
  std::shared_ptr<Connection> Self() {
    return std::static_pointer_cast<Connection>(shared_from_this());
  }
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

  // Idle until the first byte of the next request; then that request is in progress.
  void WaitRequest() {
    if (buffer_.size() > 0) {
      ReadHead();
      return;
    }
    host_.SetIdle(id_, true);
    Lowest().expires_after(host_.options().idle_time);
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = Self()](beast::error_code ec, size_t n) {
                              if (ec) return;
                              self->buffer_.commit(n);
                              self->ReadHead();
                            });
  }

  void ReadHead() {
    host_.SetIdle(id_, false);
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(kMaxHead));
    parser_->body_limit(kMaxBody);
    Lowest().expires_after(host_.options().head_deadline);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = Self()](beast::error_code ec, size_t) { self->OnHead(ec); });
  }

  void OnHead(beast::error_code ec) {
    if (ec) {
      Refuse(ec);
      return;
    }
    const auto& head = parser_->get();
    if (head.version() >= 11 && head.find(http::field::host) == head.end()) {
      Answer(400, "Bad Request");
      return;
    }
    if (parser_->is_done()) {
      Dispatch();
      return;
    }
    const auto expect = head[http::field::expect];
    if (qx::EqualsNoCase(std::string_view(expect.data(), expect.size()), "100-continue")) {
      continue_ = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(continue_),
                        [self = Self()](beast::error_code ec, size_t) {
                          if (!ec) self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    Lowest().expires_after(host_.options().body_deadline);
    http::async_read(stream_, buffer_, *parser_, [self = Self()](beast::error_code ec, size_t) {
      if (ec) {
        self->Refuse(ec);
      } else {
        self->Dispatch();
      }
    });
  }

  // A request that could not be read: over a limit, malformed, late or cut off.
  void Refuse(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      Answer(413, "Payload Too Large");
    } else if (ec == http::error::header_limit) {
      Answer(431, "Request Header Fields Too Large");
    } else if (ec.category() == http::make_error_code(http::error::bad_field).category() &&
               ec != http::error::end_of_stream && ec != http::error::partial_message) {
      Answer(400, "Bad Request");
    } else if (ec == beast::error::timeout) {
      host_.LogOnce(address_, "sent no whole request within its deadline");
      Lowest().close();
    }
    // Otherwise the client went away or the connection was closed: nothing to answer.
  }

  void Answer(int status, const std::string& text) {
    HttpAnswer answer;
    answer.status = status;
    answer.set_content(text + "\n", "text/plain; charset=utf-8");
    answer.set_header("Cache-Control", "no-store");
    Write(std::move(answer), false, false);
  }

  void Dispatch() {
    auto message = parser_->release();
    parser_.reset();
    Lowest().expires_never();
    HttpRequest request;
    bool head_only = message.method() == http::verb::head;
    request.method = head_only ? "GET" : std::string(message.method_string());
    request.target = std::string(message.target());
    request.path = DecodePath(request.target);
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = std::move(message.body());
    request.remote_addr = address_;
    bool keep_alive = message.keep_alive() && !host_.stopping();
    asio::post(host_.workers(),
               [self = Self(), request = std::move(request), keep_alive, head_only]() mutable {
                 if (self->PeerGone()) {
                   // Its client left while the request waited for a worker: no page for
                   // no one.
                   asio::post(self->stream_.get_executor(), [self] { self->Lowest().close(); });
                   return;
                 }
                 HttpAnswer answer;
                 try {
                   self->host_.handler()(request, answer);
                 } catch (const std::exception& e) {
                   qxlog::Error("web request " + request.path + " failed: " + e.what());
                   answer = HttpAnswer();
                   answer.status = 500;
                   answer.set_content("Internal Server Error\n", "text/plain; charset=utf-8");
                 }
                 asio::post(self->stream_.get_executor(),
                            [self, answer = std::move(answer), keep_alive, head_only]() mutable {
                              self->Write(std::move(answer), keep_alive, head_only);
                            });
               });
  }

  // Whether the client has closed its side. Safe on a worker: while a request is at a
  // worker, no operation of the connection is in progress.
  bool PeerGone() {
    pollfd wait{Lowest().socket().native_handle(), POLLRDHUP, 0};
    return ::poll(&wait, 1, 0) > 0 && (wait.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  void Write(HttpAnswer answer, bool keep_alive, bool head_only) {
    head_out_ = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                std::string(http::obsolete_reason(http::int_to_status(answer.status))) + "\r\n";
    for (const auto& [name, value] : host_.options().default_headers) {
      if (answer.get_header_value(name).empty()) head_out_ += name + ": " + value + "\r\n";
    }
    for (const auto& [name, value] : answer.headers) head_out_ += name + ": " + value + "\r\n";
    head_out_ += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    if (!keep_alive) head_out_ += "Connection: close\r\n";
    head_out_ += "\r\n";
    body_out_ = head_only ? std::string() : std::move(answer.body);
    Lowest().expires_after(kAnswerDeadline);
    std::array<asio::const_buffer, 2> buffers{asio::buffer(head_out_), asio::buffer(body_out_)};
    asio::async_write(stream_, buffers, [self = Self(), keep_alive](beast::error_code ec, size_t) {
      self->head_out_.clear();
      self->body_out_ = std::string();
      if (ec) return;
      if (keep_alive) {
        self->WaitRequest();
      } else {
        self->Linger();
      }
    });
  }

  void Linger() {
    host_.SetIdle(id_, true);
    beast::error_code ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    Lowest().expires_after(kLingerTime);
    Drain();
  }

  void Drain() {
    Lowest().async_read_some(asio::buffer(drain_), [self = Self()](beast::error_code ec, size_t) {
      if (!ec) self->Drain();
    });
  }

  HttpConnections::Impl& host_;
  const uint64_t id_;
  const std::string address_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string continue_;
  std::string head_out_;
  std::string body_out_;
  std::array<char, 4096> drain_{};
};

}  // namespace

int HttpConnections::Impl::Bind() {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(options_.address, ec);
  if (ec) throw std::runtime_error("\"" + options_.address + "\" is not an address to listen on");
  tcp::endpoint endpoint(address, static_cast<unsigned short>(options_.port));
  const std::string where = options_.address + " port " + std::to_string(options_.port);
  acceptor_.open(endpoint.protocol(), ec);
  // Reusing the address lets a restarted host bind while old connections linger; it never
  // lets two sockets listen on one port (no port sharing).
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (ec == asio::error::address_in_use) {
    throw std::runtime_error("cannot listen on " + where +
                             ": another program is already listening there");
  }
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("cannot listen on " + where + ": " + ec.message());
  return acceptor_.local_endpoint().port();
}

void HttpConnections::Impl::Serve() {
  asio::post(acceptor_.get_executor(), [this] { Accept(); });
  auto run = [this] {
    for (;;) {
      try {
        ioc_.run();
        return;
      } catch (const std::exception& e) {
        qxlog::Error(std::string("web connection handling failed: ") + e.what());
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 1; i < options_.io_threads; ++i) threads.emplace_back(run);
  run();
  for (std::thread& thread : threads) thread.join();
  workers_.join();
}

void HttpConnections::Impl::Stop() {
  asio::post(acceptor_.get_executor(), [this] {
    stopping_ = true;
    beast::error_code ignored;
    acceptor_.close(ignored);
    pause_.cancel();
    std::vector<std::shared_ptr<ConnectionBase>> open;
    {
      std::lock_guard lock(mutex_);
      for (auto& [id, entry] : entries_) {
        if (auto connection = entry.connection.lock()) open.push_back(std::move(connection));
      }
    }
    for (auto& connection : open) connection->Close();
  });
}

void HttpConnections::Impl::Accept() {
  acceptor_.async_accept(asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || stopping_) return;
    if (ec) {
      // Out of descriptors or memory: try again shortly instead of spinning.
      LogOnce("", "cannot take a new connection: " + ec.message());
      pause_.expires_after(kAcceptPause);
      pause_.async_wait([this](beast::error_code ec) {
        if (!ec && !stopping_) Accept();
      });
      return;
    }
    OnAccept(std::move(socket));
    Accept();
  });
}

void HttpConnections::Impl::OnAccept(tcp::socket socket) {
  beast::error_code ec;
  auto remote = socket.remote_endpoint(ec);
  if (ec) return;
  std::string address = remote.address().to_string();
  // A client that sent its request with the connection (as browsers do) has one in
  // progress from the start: it is no idle connection to close for a newer one.
  const bool sent = socket.available(ec) > 0;
  uint64_t id = Admit(address, !sent);
  if (id == 0) {
    LogOnce(address, "refused a connection: it has as many open connections as allowed, none idle");
    return;  // the socket closes here
  }
  socket.set_option(tcp::no_delay(true), ec);
  std::shared_ptr<ConnectionBase> connection;
  if (tls_) {
    auto tls = std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
        *this, id, address,
        beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls_));
    Register(id, tls);
    tls->Start();
  } else {
    auto plain = std::make_shared<Connection<beast::tcp_stream>>(
        *this, id, address, beast::tcp_stream(std::move(socket)));
    Register(id, plain);
    plain->Start();
  }
}

uint64_t HttpConnections::Impl::Admit(const std::string& address, bool idle) {
  std::vector<std::shared_ptr<ConnectionBase>> closing;
  uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    std::vector<uint64_t>& mine = by_address_[address];
    if (mine.size() >= options_.per_address) {
      auto victim = entries_.end();
      for (uint64_t other : mine) {
        auto found = entries_.find(other);
        if (found != entries_.end() && found->second.idle &&
            (victim == entries_.end() || found->second.idle_since < victim->second.idle_since)) {
          victim = found;
        }
      }
      if (victim == entries_.end()) {
        if (mine.empty()) by_address_.erase(address);
        return 0;
      }
      EvictLocked(victim, closing);
    }
    if (entries_.size() >= options_.total) {
      if (idle_.empty()) {
        if (by_address_[address].empty()) by_address_.erase(address);
        return 0;
      }
      EvictLocked(entries_.find(idle_.begin()->second), closing);
    }
    id = next_id_++;
    auto now = std::chrono::steady_clock::now();
    entries_.emplace(id, Entry{address, {}, idle, now});
    if (idle) idle_.emplace(now, id);
    by_address_[address].push_back(id);
  }
  for (auto& connection : closing) connection->Close();
  return id;
}

void HttpConnections::Impl::Register(uint64_t id, std::weak_ptr<ConnectionBase> connection) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found != entries_.end()) found->second.connection = std::move(connection);
}

void HttpConnections::Impl::SetIdle(uint64_t id, bool idle) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end() || found->second.idle == idle) return;
  Entry& entry = found->second;
  if (entry.idle) idle_.erase({entry.idle_since, id});
  entry.idle = idle;
  if (idle) {
    entry.idle_since = std::chrono::steady_clock::now();
    idle_.emplace(entry.idle_since, id);
  }
}

void HttpConnections::Impl::Forget(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found != entries_.end()) EraseLocked(found);
}

void HttpConnections::Impl::EvictLocked(std::map<uint64_t, Entry>::iterator entry,
                                        std::vector<std::shared_ptr<ConnectionBase>>& closing) {
  if (auto connection = entry->second.connection.lock()) closing.push_back(std::move(connection));
  EraseLocked(entry);
}

void HttpConnections::Impl::EraseLocked(std::map<uint64_t, Entry>::iterator entry) {
  const uint64_t id = entry->first;
  if (entry->second.idle) idle_.erase({entry->second.idle_since, id});
  auto mine = by_address_.find(entry->second.address);
  if (mine != by_address_.end()) {
    std::erase(mine->second, id);
    if (mine->second.empty()) by_address_.erase(mine);
  }
  entries_.erase(entry);
}

void HttpConnections::Impl::LogOnce(const std::string& address, const std::string& what) {
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    if (logged_.size() > 4096) {
      std::erase_if(logged_, [&](const auto& e) { return now - e.second >= kRefusalLogInterval; });
    }
    auto [at, added] = logged_.try_emplace(address, now);
    if (!added) {
      if (now - at->second < kRefusalLogInterval) return;
      at->second = now;
    }
  }
  qxlog::Warning("web host " + (address.empty() ? std::string() : "client " + address + ": ") +
                 what + " (logged once a minute)");
}

HttpConnections::HttpConnections(ConnectionOptions options, Handler handler)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler))) {}

HttpConnections::~HttpConnections() = default;

int HttpConnections::Bind() { return impl_->Bind(); }
void HttpConnections::Serve() { impl_->Serve(); }
void HttpConnections::Stop() { impl_->Stop(); }
bool HttpConnections::https() const { return impl_->https(); }

}  // namespace webhost
