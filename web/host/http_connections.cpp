#include "web/host/http_connections.h"

#include <malloc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <linux/sockios.h>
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

// Descriptors the host keeps for itself (listening socket, logs, the site's files) and
// for each page running at once: its worker's database connection (the file and its
// journal) and what a page opens beside it (the registry, a report or export file, the
// ODBC sources), with one to spare.
constexpr size_t kReservedDescriptors = 64;
constexpr size_t kDescriptorsPerWorker = 5;
constexpr auto kRefusalLogInterval = std::chrono::minutes(1);
// After an answer that ends a connection, what the client still sends is read and
// dropped for this long, so that the answer is not lost to a reset.
constexpr auto kLingerTime = std::chrono::seconds(5);
// While the host stops, a connection ending that way is closed as soon as its client has
// acknowledged the whole answer; this is how often that is looked at.
constexpr auto kSentCheck = std::chrono::milliseconds(10);
constexpr auto kAcceptPause = std::chrono::milliseconds(50);
constexpr auto kTrimDelay = std::chrono::seconds(1);
// A page of thousands of rows is built in a buffer of megabytes. Kept in the heap, not
// mapped and unmapped for each request, and not handed back when freed at a heap's end,
// such buffers cost no page faults the next time.
constexpr int kMmapThreshold = 32 << 20;
constexpr int kTrimThreshold = 128 << 20;
// In a burst of bytes held for clients (the heaps of the workers grow by what those hold)
// a heap's free end goes back to the system past this, so that the burst's memory does.
constexpr int kBurstTrimThreshold = 8 << 20;
constexpr size_t kReadSize = 8192;
// A new connection from a full address (or to a full host) asks this many idle ones in
// turn to close before it is refused.
constexpr int kEvictionTries = 4;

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

// The origin form (path and query) of an absolute-form target ("http://host/path?q"), as
// a proxy or a careful client may send it; other targets as they are.
std::string OriginForm(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() >= scheme.size() &&
        qx::EqualsNoCase(target.substr(0, scheme.size()), scheme)) {
      std::string_view rest = target.substr(scheme.size());
      size_t path = rest.find_first_of("/?");
      if (path == std::string_view::npos) return "/";
      if (rest[path] == '?') return "/" + std::string(rest.substr(path));
      return std::string(rest.substr(path));
    }
  }
  return std::string(target);
}

// The end of a request's head in `data` (just past its empty line), searching from
// `from`; npos while it has not arrived. A bare LF ends a line here too, so that such a
// head is refused by the parser as soon as it is whole, not when it passes the limit.
size_t HeadEnd(std::string_view data, size_t from) {
  for (size_t i = data.find('\n', from); i != std::string_view::npos; i = data.find('\n', i + 1)) {
    if (i + 1 < data.size() && data[i + 1] == '\n') return i + 2;
    if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

// Where a search for the head's end may pick up again once more has arrived.
size_t ResumeSearchAt(size_t size) { return size > 2 ? size - 2 : 0; }

// The status of a request whose framing the host does not take (RFC 9112, 6.1 and 6.3),
// else 0: a body length that cannot be known or is given twice, a transfer coding other
// than a final `chunked`, and more than one Host.
int FramingRefusal(const http::request_parser<http::string_body>::value_type& head) {
  if (head.count(http::field::host) > 1) return 400;
  if (head.count(http::field::transfer_encoding) == 0) return 0;
  if (head.version() < 11 || head.count(http::field::content_length) > 0) return 400;
  std::vector<std::string_view> codings;
  for (const auto& field : head) {
    if (field.name() != http::field::transfer_encoding) continue;
    for (auto coding : http::token_list(field.value())) {
      codings.emplace_back(coding.data(), coding.size());
    }
  }
  if (codings.empty() || !qx::EqualsNoCase(codings.back(), "chunked")) return 400;
  for (size_t i = 0; i + 1 < codings.size(); ++i) {
    if (qx::EqualsNoCase(codings[i], "chunked")) return 400;
  }
  return codings.size() > 1 ? 501 : 0;  // a coding of the body that no page decodes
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

size_t ConnectionsFromDescriptorLimit(int workers) {
  const size_t reserved =
      kReservedDescriptors + kDescriptorsPerWorker * static_cast<size_t>(std::max(workers, 1));
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = limit.rlim_max = 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const auto usable = static_cast<size_t>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
  return usable > reserved ? usable - reserved : 0;
}

// One open connection as the registry sees it. Every call may come from any thread; the
// work is done on the connection's own strand.
class ConnectionBase : public std::enable_shared_from_this<ConnectionBase> {
 public:
  virtual ~ConnectionBase() = default;
  // Closes the connection if it is idle there (no request read or being read, nothing
  // buffered, nothing arrived); answers whether it did, on the connection's strand.
  virtual void CloseIfIdle(std::function<void(bool closed)> done) = 0;
  // The host stops: idle connections and requests not read whole end now; a request
  // already read is answered, with `Connection: close`.
  virtual void Shutdown() = 0;
};

class HttpConnections::Impl {
 public:
  Impl(ConnectionOptions options, Handler handler)
      : options_(std::move(options)),
        handler_(std::move(handler)),
        budget_(options_.byte_limits, [this](bool bursting) { OnBurst(bursting); }),
        workers_(static_cast<size_t>(std::max(options_.workers, 1))),
        acceptor_(asio::make_strand(ioc_)),
        pause_(acceptor_.get_executor()),
        trim_(acceptor_.get_executor()) {
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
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

  // The registry of open connections. Admit answers the new connection's number, or an
  // idle connection to ask to close first (the one idle the longest of the address, or of
  // the host, when either is full), or neither when there is no room and none is idle.
  // Register then names the connection, idle or not (a hint: see SetIdle).
  struct Admission {
    uint64_t id = 0;
    std::shared_ptr<ConnectionBase> idle;
  };
  Admission Admit(const std::string& address);
  void Register(uint64_t id, std::weak_ptr<ConnectionBase> connection, bool idle);
  // A hint for choosing which connection to ask to close; the connection decides.
  void SetIdle(uint64_t id, bool idle);
  // The connection asked to close was busy after all.
  void KeepOpen(uint64_t id);
  void Forget(uint64_t id);

  const ConnectionOptions& options() const { return options_; }
  asio::thread_pool& workers() { return workers_; }
  asio::io_context& io_context() { return ioc_; }
  ByteBudget& budget() { return budget_; }
  const Handler& handler() const { return handler_; }
  bool stopping() const { return stopping_; }
  std::atomic<size_t>& in_progress() { return in_progress_; }
  void LogOnce(const std::string& address, const std::string& what);

 private:
  struct Entry {
    std::string address;
    std::weak_ptr<ConnectionBase> connection;
    bool idle = true;
    bool asked_to_close = false;
    SteadyTime idle_since;
  };
  // A connection accepted and not yet admitted.
  struct Newcomer {
    tcp::socket socket;
    std::string address;
    bool idle;
    int tries = 0;
  };
  void Accept();
  void OnAccept(tcp::socket socket);
  void TryAdmit(std::shared_ptr<Newcomer> newcomer);
  void Open(Newcomer& newcomer, uint64_t id);
  void EraseLocked(std::map<uint64_t, Entry>::iterator entry);
  void OnBurst(bool began);

  ConnectionOptions options_;
  Handler handler_;
  bool https_ = false;
  std::optional<asio::ssl::context> tls_;
  std::atomic<bool> stopping_ = false;
  std::atomic<size_t> in_progress_ = 0;

  // Declared before the I/O context and the workers: connections still queued in them at
  // their end leave the registry, and give back their bytes, as they go.
  std::mutex mutex_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, Entry> entries_;
  std::unordered_map<std::string, std::vector<uint64_t>> by_address_;
  std::set<std::pair<SteadyTime, uint64_t>> idle_;  // idle connections, longest idle first
  std::unordered_map<std::string, SteadyTime> logged_;
  ByteBudget budget_;

  asio::io_context ioc_;
  asio::thread_pool workers_;
  tcp::acceptor acceptor_;
  asio::steady_timer pause_;  // these two on the acceptor's strand
  asio::steady_timer trim_;
};

namespace {

// A request counted as in progress from when it is read whole until its answer is
// written or dropped.
class InProgress {
 public:
  explicit InProgress(std::atomic<size_t>& count) : count_(&count) { ++*count_; }
  InProgress(InProgress&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
  InProgress& operator=(InProgress&& other) noexcept {
    std::swap(count_, other.count_);
    return *this;
  }
  ~InProgress() {
    if (count_ != nullptr) --*count_;
  }

 private:
  std::atomic<size_t>* count_;
};

// One connection over a stream (plain TCP or TLS over TCP): waits for a request, reads
// its head and body under their deadlines, hands it to a worker and writes the answer,
// then waits for the next; requests pipelined behind it wait in the buffer meanwhile,
// so answers go out in order. Every step runs on the connection's strand, and only
// there is its socket touched.
template <class Stream>
class Connection : public ConnectionBase {
 public:
  Connection(HttpConnections::Impl& host, uint64_t id, std::string address, Stream stream)
      : host_(host),
        id_(id),
        address_(std::move(address)),
        stream_(std::move(stream)),
        strand_(stream_.get_executor()),
        sent_check_(strand_) {}
  ~Connection() override { host_.Forget(id_); }

  void Start() {
    asio::post(strand_, [self = Self()] { self->Begin(); });
  }

  void CloseIfIdle(std::function<void(bool)> done) override {
    asio::post(strand_, [self = Self(), done = std::move(done)] {
      const bool idle = self->Idle();
      if (idle) {
        self->CloseNow();
      } else {
        self->host_.KeepOpen(self->id_);
      }
      done(idle);
    });
  }

  void Shutdown() override {
    asio::post(strand_, [self = Self()] {
      switch (self->phase_) {
        case Phase::kAnswering:
        case Phase::kWriting:
          break;  // answered with `Connection: close`
        case Phase::kLingering:
          self->CloseWhenSent();
          break;
        default:
          self->CloseNow();
      }
    });
  }

 private:
  enum class Phase {
    kOpening,         // accepted; the TLS handshake
    kIdle,            // waiting for a request's first byte
    kReading,         // a request's head or body
    kWaitingForRoom,  // head read; its body waits for room in the byte budget
    kAnswering,       // read whole: waiting for a worker, or at one
    kWriting,         // its answer
    kLingering,       // answered with `Connection: close`; what still comes is dropped
    kClosed,
  };

  // A request read whole, on its way through a worker.
  struct Job {
    std::shared_ptr<Connection> self;
    HttpRequest request;
    ByteBudget::Held held;  // the request's bytes
    InProgress counted;
    bool keep_alive;
    bool head_only;
    int version;
    // Keeps the I/O threads running until the answer has been handed back to them.
    asio::executor_work_guard<asio::io_context::executor_type> guard;
  };

  std::shared_ptr<Connection> Self() {
    return std::static_pointer_cast<Connection>(shared_from_this());
  }
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }
  bool Closed() const { return phase_ == Phase::kClosed; }

  // No request is read, being read or buffered, and nothing has arrived: closing loses
  // nothing but the connection.
  bool Idle() {
    if (phase_ != Phase::kOpening && phase_ != Phase::kIdle && phase_ != Phase::kLingering) {
      return false;
    }
    beast::error_code ec;
    const size_t arrived = Lowest().socket().available(ec);
    return !ec && arrived == 0 && (phase_ == Phase::kLingering || buffer_.size() == 0);
  }

  void CloseNow() {
    if (Closed()) return;
    phase_ = Phase::kClosed;
    host_.Forget(id_);
    sent_check_.cancel();
    Lowest().close();
  }

  void Begin() {
    if (Closed()) return;
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      WaitRequest();
    } else {
      Lowest().expires_after(host_.options().head_deadline);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = Self()](beast::error_code ec) {
                                if (!ec && !self->Closed()) self->WaitRequest();
                              });
    }
  }

  // Idle until the first byte of the next request; then that request is in progress.
  void WaitRequest() {
    if (host_.stopping()) {
      CloseNow();  // pipelined requests are not started while the host stops
      return;
    }
    if (buffer_.size() > 0) {
      ReadHead();
      return;
    }
    phase_ = Phase::kIdle;
    buffer_.shrink_to_fit();  // an idle connection keeps no buffer of its last request
    beast::error_code ec;
    host_.SetIdle(id_, Lowest().socket().available(ec) == 0);
    Lowest().expires_after(host_.options().idle_time);
    stream_.async_read_some(buffer_.prepare(kReadSize),
                            [self = Self()](beast::error_code ec, size_t n) {
                              if (ec || self->Closed()) return;
                              self->buffer_.commit(n);
                              self->ReadHead();
                            });
  }

  void ReadHead() {
    phase_ = Phase::kReading;
    host_.SetIdle(id_, false);
    parser_.emplace();
    // The head's size is checked here, on its bytes; the parser's own limit only backs it.
    parser_->header_limit(static_cast<uint32_t>(2 * kMaxHead));
    parser_->body_limit(kMaxBody);
    search_from_ = 0;
    Lowest().expires_after(host_.options().head_deadline);
    TakeHead();
  }

  void TakeHead() {
    const auto data = buffer_.data();
    std::string_view text(static_cast<const char*>(data.data()), data.size());
    const size_t end = HeadEnd(text, search_from_);
    if (end == std::string_view::npos ? text.size() >= kMaxHead : end > kMaxHead) {
      Answer(431, "Request Header Fields Too Large");
      return;
    }
    if (end == std::string_view::npos) {
      search_from_ = ResumeSearchAt(text.size());
      stream_.async_read_some(buffer_.prepare(kReadSize),
                              [self = Self()](beast::error_code ec, size_t n) {
                                if (self->Closed()) return;
                                if (ec) {
                                  self->Refuse(ec);
                                  return;
                                }
                                self->buffer_.commit(n);
                                self->TakeHead();
                              });
      return;
    }
    beast::error_code ec;
    const size_t used = parser_->put(asio::buffer(text.data(), end), ec);
    if (!ec && !parser_->is_header_done()) ec = http::error::bad_line_ending;
    if (ec) {
      Refuse(ec);
      return;
    }
    buffer_.consume(used);
    head_size_ = used;
    OnHead();
  }

  void OnHead() {
    const auto& head = parser_->get();
    if (head.version() >= 11 && head.find(http::field::host) == head.end()) {
      Answer(400, "Bad Request");
      return;
    }
    if (int status = FramingRefusal(head)) {
      Answer(status, status == 400 ? "Bad Request" : "Not Implemented");
      return;
    }
    if (parser_->is_done()) {
      Dispatch(host_.budget().HoldRequest(head_size_));
      return;
    }
    // The body is counted before it is read; while there is no room the client's bytes
    // stay with the kernel, and its deadline waits with it.
    const size_t body = parser_->content_length().value_or(kMaxBody);
    phase_ = Phase::kWaitingForRoom;
    Lowest().expires_never();
    ByteBudget::Held held;
    auto resume = [self = Self()](ByteBudget::Held room) {
      asio::post(self->strand_,
                 [self, room = std::move(room)]() mutable { self->OnRoom(std::move(room)); });
    };
    if (host_.budget().TakeRequest(head_size_ + body, held, resume)) OnRoom(std::move(held));
  }

  void OnRoom(ByteBudget::Held held) {
    if (Closed() || phase_ != Phase::kWaitingForRoom) return;
    if (host_.stopping()) {
      CloseNow();
      return;
    }
    phase_ = Phase::kReading;
    held_ = std::move(held);
    Lowest().expires_after(host_.options().body_deadline);
    const auto expect = parser_->get()[http::field::expect];
    if (qx::EqualsNoCase(std::string_view(expect.data(), expect.size()), "100-continue")) {
      continue_ = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(continue_),
                        [self = Self()](beast::error_code ec, size_t) {
                          if (!ec && !self->Closed()) self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(stream_, buffer_, *parser_, [self = Self()](beast::error_code ec, size_t) {
      if (self->Closed()) return;
      if (ec) {
        self->held_.Reset();
        self->Refuse(ec);
      } else {
        self->Dispatch(std::move(self->held_));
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
      CloseNow();
    }
    // Otherwise the client went away or the connection was closed: nothing to answer.
  }

  // The layer's own answer to a request it does not hand on; the connection ends with it.
  void Answer(int status, const std::string& text) {
    parser_.reset();
    HttpAnswer answer;
    answer.status = status;
    answer.set_content(text + "\n", "text/plain; charset=utf-8");
    answer.set_header("Cache-Control", "no-store");
    Write(std::move(answer), {}, false, false, 11);
  }

  void Dispatch(ByteBudget::Held held) {
    auto message = parser_->release();
    parser_.reset();
    Lowest().expires_never();
    phase_ = Phase::kAnswering;
    WatchForReset();
    auto job = std::make_shared<Job>(Job{Self(),
                                         {},
                                         std::move(held),
                                         InProgress(host_.in_progress()),
                                         message.keep_alive(),
                                         message.method() == http::verb::head,
                                         static_cast<int>(message.version()),
                                         asio::make_work_guard(host_.io_context())});
    HttpRequest& request = job->request;
    request.method = job->head_only ? "GET" : std::string(message.method_string());
    const auto target = message.target();
    request.target = OriginForm(std::string_view(target.data(), target.size()));
    request.path = DecodePath(request.target);
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = std::move(message.body());
    request.remote_addr = address_;
    job->held.Resize(head_size_ + request.body.size());
    asio::post(host_.workers(), [job] { AwaitRoom(job); });
  }

  // On a worker: room for the page's answer, unless the client has reset the connection
  // meanwhile. While its address holds too many unwritten answers the page waits, holding
  // no worker, and goes back to the workers when room is made.
  static void AwaitRoom(const std::shared_ptr<Job>& job) {
    if (DroppedForReset(job)) return;
    ByteBudget::Held room;
    auto run = [job](ByteBudget::Held room) {
      asio::post(job->self->host_.workers(),
                 [job, room = std::move(room)]() mutable { RunPage(job, std::move(room)); });
    };
    if (job->self->host_.budget().TakeAnswer(job->self->address_, room, run)) {
      RunPage(job, std::move(room));
    }
  }

  // Whether the client has reset the connection: then its request is dropped with it.
  static bool DroppedForReset(const std::shared_ptr<Job>& job) {
    if (!job->self->reset_) return false;
    asio::post(job->self->strand_, [job] { job->self->CloseNow(); });
    return true;
  }

  // On a worker, with room for its answer: the page, unless the client has reset the
  // connection while it waited.
  static void RunPage(const std::shared_ptr<Job>& job, ByteBudget::Held room) {
    if (DroppedForReset(job)) return;
    Connection& self = *job->self;
    HttpAnswer answer;
    try {
      self.host_.handler()(job->request, answer);
    } catch (const std::exception& e) {
      qxlog::Error("web request " + job->request.path + " failed: " + e.what());
      answer = HttpAnswer();
      answer.status = 500;
      answer.set_content("Internal Server Error\n", "text/plain; charset=utf-8");
    }
    // Taken out, not assigned over: an assigned empty string keeps the old one's buffer.
    std::exchange(job->request, HttpRequest());
    job->held.Reset();
    // A page grown in steps keeps up to twice its bytes; what waits to be written holds
    // only its own.
    if (answer.body.capacity() > answer.body.size() + answer.body.size() / 8) {
      answer.body.shrink_to_fit();
    }
    self.host_.budget().Answered(room, answer.body.capacity());
    asio::post(self.strand_, [job, answer = std::move(answer), room = std::move(room)]() mutable {
      job->self->Write(std::move(answer), std::move(room), job->keep_alive, job->head_only,
                       job->version, std::move(job->counted));
    });
  }

  // While a request is away from the connection, a reset or error on its socket marks
  // it, so that a page is not run for a client that has gone. A half-close does not: a
  // client may close its sending side and still read its answers. The wait also ends, now
  // and then, on a socket that has neither (seen while connections come and go fast):
  // only the socket's own state counts, and the watch goes on.
  void WatchForReset() {
    Lowest().socket().async_wait(tcp::socket::wait_error, [self = Self()](beast::error_code ec) {
      if (ec) return;  // cancelled: the answer is being written
      asio::post(self->strand_, [self] {
        if (self->phase_ == Phase::kAnswering && !self->reset_) self->WatchForReset();
      });
    });
    pollfd wait{Lowest().socket().native_handle(), 0, 0};
    if (::poll(&wait, 1, 0) > 0 && (wait.revents & (POLLERR | POLLHUP)) != 0) reset_ = true;
  }

  void Write(HttpAnswer answer, ByteBudget::Held held, bool keep_alive, bool head_only, int version,
             std::optional<InProgress> counted = std::nullopt) {
    if (Closed()) return;
    beast::error_code ignored;
    Lowest().socket().cancel(ignored);  // the watch for a reset
    keep_alive = keep_alive && !host_.stopping();
    head_out_ = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                std::string(http::obsolete_reason(http::int_to_status(answer.status))) + "\r\n";
    for (const auto& [name, value] : host_.options().default_headers) {
      if (answer.get_header_value(name).empty()) head_out_ += name + ": " + value + "\r\n";
    }
    for (const auto& [name, value] : answer.headers) head_out_ += name + ": " + value + "\r\n";
    head_out_ += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    if (!keep_alive) {
      head_out_ += "Connection: close\r\n";
    } else if (version < 11) {
      head_out_ += "Connection: keep-alive\r\n";
    }
    head_out_ += "\r\n";
    body_out_ = head_only ? std::string() : std::move(answer.body);
    held_ = std::move(held);
    held_.Resize(head_out_.size() + body_out_.size());
    counted_ = std::move(counted);
    phase_ = Phase::kWriting;
    Lowest().expires_after(kAnswerDeadline);
    std::array<asio::const_buffer, 2> buffers{asio::buffer(head_out_), asio::buffer(body_out_)};
    asio::async_write(stream_, buffers, [self = Self(), keep_alive](beast::error_code ec, size_t) {
      self->head_out_.clear();
      std::exchange(self->body_out_, std::string());  // its buffer too
      self->held_.Reset();
      self->counted_.reset();
      if (ec || self->Closed()) return;
      if (keep_alive && !self->host_.stopping()) {
        self->WaitRequest();
      } else {
        self->Linger();
      }
    });
  }

  void Linger() {
    phase_ = Phase::kLingering;
    host_.SetIdle(id_, true);
    beast::error_code ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    linger_until_ = std::chrono::steady_clock::now() + kLingerTime;
    Lowest().expires_at(linger_until_);
    Drain();
    if (host_.stopping()) CloseWhenSent();
  }

  // Ends when the client closes (or resets) its side, or at the linger deadline.
  void Drain() {
    Lowest().async_read_some(asio::buffer(drain_), [self = Self()](beast::error_code ec, size_t) {
      if (self->Closed()) return;
      if (ec) {
        self->CloseNow();
      } else {
        self->Drain();
      }
    });
  }

  // Closes once the client has acknowledged every byte of the answer (it then has it,
  // whatever a reset does), looking again shortly while it has not, until the linger
  // deadline.
  void CloseWhenSent() {
    if (Closed()) return;
    int unsent = 0;
    if (::ioctl(Lowest().socket().native_handle(), SIOCOUTQ, &unsent) != 0 || unsent == 0 ||
        std::chrono::steady_clock::now() >= linger_until_) {
      CloseNow();
      return;
    }
    sent_check_.expires_after(kSentCheck);
    sent_check_.async_wait([self = Self()](beast::error_code ec) {
      if (!ec) self->CloseWhenSent();
    });
  }

  HttpConnections::Impl& host_;
  const uint64_t id_;
  const std::string address_;
  Stream stream_;
  const asio::any_io_executor strand_;  // the stream's, also for workers to post to
  asio::steady_timer sent_check_;
  SteadyTime linger_until_;
  Phase phase_ = Phase::kOpening;
  std::atomic<bool> reset_ = false;  // read by the worker that has the request
  beast::flat_buffer buffer_;
  size_t search_from_ = 0;
  size_t head_size_ = 0;
  std::optional<http::request_parser<http::string_body>> parser_;
  ByteBudget::Held held_;  // the body being read, or the answer being written
  std::optional<InProgress> counted_;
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
    std::vector<std::shared_ptr<ConnectionBase>> open;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (auto& [id, entry] : entries_) {
        if (auto connection = entry.connection.lock()) open.push_back(std::move(connection));
      }
    }
    beast::error_code ignored;
    acceptor_.close(ignored);
    pause_.cancel();
    trim_.cancel();
    budget_.Open();  // pages waiting for room run now, bodies waiting for it are not read
    for (auto& connection : open) connection->Shutdown();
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
    try {
      OnAccept(std::move(socket));
    } catch (const std::exception& e) {
      LogOnce("", std::string("cannot take a new connection: ") + e.what());
    }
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
  TryAdmit(std::make_shared<Newcomer>(Newcomer{std::move(socket), std::move(address), !sent}));
}

// May run on any thread: on the acceptor's strand first, then on the strand of the idle
// connection that was asked to close for it.
void HttpConnections::Impl::TryAdmit(std::shared_ptr<Newcomer> newcomer) {
  Admission admission = Admit(newcomer->address);
  if (admission.id != 0) {
    try {
      Open(*newcomer, admission.id);
    } catch (const std::exception& e) {
      Forget(admission.id);
      LogOnce("", std::string("cannot take a new connection: ") + e.what());
    }
    return;
  }
  if (admission.idle && ++newcomer->tries <= kEvictionTries) {
    admission.idle->CloseIfIdle([this, newcomer](bool) { TryAdmit(newcomer); });
    return;
  }
  if (!stopping_) {
    LogOnce(newcomer->address,
            "refused a connection: it has as many open connections as allowed, none idle");
  }
  // The newcomer's socket closes with it.
}

void HttpConnections::Impl::Open(Newcomer& newcomer, uint64_t id) {
  beast::error_code ec;
  newcomer.socket.set_option(tcp::no_delay(true), ec);
  if (tls_) {
    auto tls = std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
        *this, id, newcomer.address,
        beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(newcomer.socket)), *tls_));
    Register(id, tls, newcomer.idle);
    tls->Start();
  } else {
    auto plain = std::make_shared<Connection<beast::tcp_stream>>(
        *this, id, newcomer.address, beast::tcp_stream(std::move(newcomer.socket)));
    Register(id, plain, newcomer.idle);
    plain->Start();
  }
}

HttpConnections::Impl::Admission HttpConnections::Impl::Admit(const std::string& address) {
  std::lock_guard lock(mutex_);
  for (;;) {
    if (stopping_) return {};
    auto longest = entries_.end();
    auto mine = by_address_.find(address);
    if (mine != by_address_.end() && mine->second.size() >= options_.per_address) {
      for (uint64_t other : mine->second) {
        auto found = entries_.find(other);
        if (found != entries_.end() && found->second.idle && !found->second.asked_to_close &&
            (longest == entries_.end() || found->second.idle_since < longest->second.idle_since)) {
          longest = found;
        }
      }
      if (longest == entries_.end()) return {};
    } else if (entries_.size() >= options_.total) {
      if (idle_.empty()) return {};
      longest = entries_.find(idle_.begin()->second);
    } else {
      const uint64_t id = next_id_++;
      entries_.emplace(id, Entry{address, {}, false, false, {}});
      by_address_[address].push_back(id);
      return {id, nullptr};
    }
    if (auto connection = longest->second.connection.lock()) {
      longest->second.asked_to_close = true;
      idle_.erase({longest->second.idle_since, longest->first});
      return {0, std::move(connection)};
    }
    EraseLocked(longest);  // it has just ended: its room is free
  }
}

void HttpConnections::Impl::Register(uint64_t id, std::weak_ptr<ConnectionBase> connection,
                                     bool idle) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  found->second.connection = std::move(connection);
  found->second.idle = idle;
  found->second.idle_since = std::chrono::steady_clock::now();
  if (idle) idle_.emplace(found->second.idle_since, id);
}

void HttpConnections::Impl::SetIdle(uint64_t id, bool idle) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end() || found->second.idle == idle) return;
  Entry& entry = found->second;
  if (entry.idle && !entry.asked_to_close) idle_.erase({entry.idle_since, id});
  entry.idle = idle;
  if (idle) {
    entry.idle_since = std::chrono::steady_clock::now();
    if (!entry.asked_to_close) idle_.emplace(entry.idle_since, id);
  }
}

void HttpConnections::Impl::KeepOpen(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  entry.asked_to_close = false;
  if (entry.idle) {
    // It was idle by its last word but busy on its own strand: its request has arrived.
    entry.idle = false;
  }
}

void HttpConnections::Impl::Forget(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found != entries_.end()) EraseLocked(found);
}

void HttpConnections::Impl::EraseLocked(std::map<uint64_t, Entry>::iterator entry) {
  const uint64_t id = entry->first;
  if (entry->second.idle && !entry->second.asked_to_close) {
    idle_.erase({entry->second.idle_since, id});
  }
  auto mine = by_address_.find(entry->second.address);
  if (mine != by_address_.end()) {
    std::erase(mine->second, id);
    if (mine->second.empty()) by_address_.erase(mine);
  }
  entries_.erase(entry);
}

// While a burst lasts the heaps give back what is freed at their ends; once it has been
// over for a moment (and its connections have gone), what lies free inside them goes
// back too (on a worker: it takes a moment), and they keep their ends again.
void HttpConnections::Impl::OnBurst(bool began) {
  if (stopping_) return;  // nor is the acceptor there when the last bytes go at the end
  asio::post(acceptor_.get_executor(), [this, began] {
    if (stopping_) return;
    trim_.cancel();
    if (began) {
      ::mallopt(M_TRIM_THRESHOLD, kBurstTrimThreshold);
      return;
    }
    trim_.expires_after(kTrimDelay);
    trim_.async_wait([this](beast::error_code ec) {
      if (ec || stopping_) return;
      ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
      asio::post(workers_, [] { ::malloc_trim(0); });
    });
  });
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
size_t HttpConnections::requests_in_progress() const { return impl_->in_progress(); }

}  // namespace webhost
