#include "web/host/connection.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <linux/sockios.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <optional>
#include <utility>

#include "common/codes.h"
#include "platform/log/log.h"
#include "web/host/http_framing.h"

namespace webhost {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using SteadyTime = std::chrono::steady_clock::time_point;

namespace {

constexpr auto kRefusalLogInterval = std::chrono::minutes(1);
constexpr size_t kLoggedAddresses = 4096;
// After an answer that ends a connection, what the client still sends is read and
// dropped for this long, so that the answer is not lost to a reset.
constexpr auto kLingerTime = std::chrono::seconds(5);
// While the host stops, a connection ending that way is closed as soon as its client has
// acknowledged the whole answer; this is how often that is looked at.
constexpr auto kSentCheck = std::chrono::milliseconds(10);
constexpr size_t kReadSize = 8192;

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
  Connection(ConnectionHost& host, uint64_t id, std::string address, Stream stream)
      : host_(host),
        id_(id),
        address_(std::move(address)),
        stream_(std::move(stream)),
        strand_(stream_.get_executor()),
        sent_check_(strand_) {}
  ~Connection() override { host_.registry.Forget(id_); }

  void Start() {
    asio::post(strand_, [self = Self()] { self->Begin(); });
  }

  void CloseIfIdle(std::function<void(bool)> done) override {
    asio::post(strand_, [self = Self(), done = std::move(done)] {
      const bool idle = self->Idle();
      if (idle) {
        self->CloseNow();
      } else {
        self->host_.registry.KeepOpen(self->id_);
      }
      done(idle);
    });
  }

  void End() override {
    asio::post(strand_, [self = Self()] { self->CloseNow(); });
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
    host_.registry.Forget(id_);
    sent_check_.cancel();
    Lowest().close();
  }

  void Begin() {
    if (Closed()) return;
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      WaitRequest();
    } else {
      Lowest().expires_after(host_.options.head_deadline);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = Self()](beast::error_code ec) {
                                if (!ec && !self->Closed()) self->WaitRequest();
                              });
    }
  }

  // Idle until the first byte of the next request; then that request is in progress.
  void WaitRequest() {
    if (host_.stopping) {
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
    host_.registry.SetIdle(id_, Lowest().socket().available(ec) == 0);
    Lowest().expires_after(host_.options.idle_time);
    stream_.async_read_some(buffer_.prepare(kReadSize),
                            [self = Self()](beast::error_code ec, size_t n) {
                              if (ec || self->Closed()) return;
                              self->buffer_.commit(n);
                              self->ReadHead();
                            });
  }

  void ReadHead() {
    phase_ = Phase::kReading;
    host_.registry.SetIdle(id_, false);
    parser_.emplace();
    // The head's size is checked here, on its bytes; the parser's own limit only backs it.
    parser_->header_limit(static_cast<uint32_t>(2 * kMaxHead));
    parser_->body_limit(kMaxBody);
    search_from_ = 0;
    Lowest().expires_after(host_.options.head_deadline);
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
    if (int status = FramingRefusal(head)) {
      Answer(status, status == 400 ? "Bad Request" : "Not Implemented");
      return;
    }
    if (parser_->is_done()) {
      Dispatch(host_.budget.HoldRequest(head_size_));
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
    if (host_.budget.TakeRequest(head_size_ + body, held, resume)) OnRoom(std::move(held));
  }

  void OnRoom(ByteBudget::Held held) {
    if (Closed() || phase_ != Phase::kWaitingForRoom) return;
    if (host_.stopping) {
      CloseNow();
      return;
    }
    phase_ = Phase::kReading;
    held_ = std::move(held);
    Lowest().expires_after(host_.options.body_deadline);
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
                                         InProgress(host_.in_progress),
                                         message.keep_alive(),
                                         message.method() == http::verb::head,
                                         static_cast<int>(message.version()),
                                         asio::make_work_guard(host_.io)});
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
    asio::post(host_.workers, [job] { AwaitRoom(job); });
  }

  // On a worker: room for the page's answer, unless the client has reset the connection
  // meanwhile. While its address holds too many unwritten answers the page waits, holding
  // no worker, and goes back to the workers when room is made.
  static void AwaitRoom(const std::shared_ptr<Job>& job) {
    if (DroppedForReset(job)) return;
    ByteBudget::Held room;
    auto run = [job](ByteBudget::Held room) {
      asio::post(job->self->host_.workers,
                 [job, room = std::move(room)]() mutable { RunPage(job, std::move(room)); });
    };
    if (job->self->host_.budget.TakeAnswer(job->self->address_, room, run)) {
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
      self.host_.handler(job->request, answer);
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
    self.host_.budget.Answered(room, answer.body.capacity());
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
    keep_alive = keep_alive && !host_.stopping;
    head_out_ = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                std::string(http::obsolete_reason(http::int_to_status(answer.status))) + "\r\n";
    for (const auto& [name, value] : host_.options.default_headers) {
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
      if (keep_alive && !self->host_.stopping) {
        self->WaitRequest();
      } else {
        self->Linger();
      }
    });
  }

  void Linger() {
    phase_ = Phase::kLingering;
    host_.registry.SetIdle(id_, true);
    beast::error_code ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    linger_until_ = std::chrono::steady_clock::now() + kLingerTime;
    Lowest().expires_at(linger_until_);
    Drain();
    if (host_.stopping) CloseWhenSent();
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

  ConnectionHost& host_;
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

ConnectionHost::ConnectionHost(ConnectionOptions options_in, HttpConnections::Handler handler_in)
    : options(std::move(options_in)),
      handler(std::move(handler_in)),
      registry(options.per_address, options.total),
      budget(options.byte_limits, options.bursting),
      workers(static_cast<size_t>(std::max(options.workers, 1))),
      logged_(kLoggedAddresses) {}

void ConnectionHost::LogOnce(const std::string& address, const std::string& what) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(logged_mutex_);
    auto [at, added] = logged_.TryEmplace(address, now);
    if (!added) {
      if (now - at < kRefusalLogInterval) return;
      at = now;
    }
  }
  qxlog::Warning("web host " + (address.empty() ? std::string() : "client " + address + ": ") +
                 what + " (logged once a minute)");
}

void StartConnection(ConnectionHost& host, uint64_t id, std::string address, tcp::socket socket,
                     bool idle, asio::ssl::context* tls) {
  beast::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  if (tls != nullptr) {
    auto connection = std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
        host, id, std::move(address),
        beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls));
    host.registry.Register(id, connection, idle);
    connection->Start();
  } else {
    auto connection = std::make_shared<Connection<beast::tcp_stream>>(
        host, id, std::move(address), beast::tcp_stream(std::move(socket)));
    host.registry.Register(id, connection, idle);
    connection->Start();
  }
}

}  // namespace webhost
