#include "web/host/connection.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>
#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "common/codes.h"
#include "platform/log/log.h"
#include "web/host/client_key.h"
#include "web/host/http_framing.h"
#include "web/host/page_job.h"
#include "web/host/tls_stream.h"

namespace webhost {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using SteadyTime = std::chrono::steady_clock::time_point;

namespace {

constexpr auto kRefusalLogInterval = std::chrono::minutes(1);
constexpr size_t kLoggedCauses = 4096;  // of clients, and of the host
// After an answer that ends a connection, what the client still sends is read and
// dropped for this long, so that the answer is not lost to a reset.
constexpr auto kLingerTime = std::chrono::seconds(5);
// While the host stops, a connection ending that way is closed as soon as its client has
// acknowledged the whole answer; this is how often that is looked at.
constexpr auto kSentCheck = std::chrono::milliseconds(10);
constexpr size_t kReadSize = 8192;
// How often, at the most, a written answer's progress is looked at.
constexpr auto kProgressCheck = std::chrono::milliseconds(10);

// One connection over a stream (plain TCP or TLS over TCP): waits for a request, reads
// its head and body under their deadlines, hands it to its page's job (page_job.h) and
// writes the answer the job hands back, then waits for the next; requests pipelined
// behind it wait in the buffer meanwhile, so answers go out in order. Every step on the
// connection runs on its strand, and only there is its socket touched.
//
// The steps of a request on the connection's strand (an I/O thread) are its reading, the
// layer's own refusals and the writing of its answer; the others are its job's. Whatever
// goes wrong in a step (an exception of any type, the page's or the bookkeeping's, as when
// memory runs out) ends that request only: with a 500 when nothing of an answer has been
// written yet, else by closing its connection. What the request held (its bytes, its place
// among the requests in progress) goes back with it, and the host serves on. A request
// dropped on its way to a worker or back (its client reset the connection, the stop ran
// out of time) closes its connection.
template <class Stream>
class Connection : public ConnectionBase, public PageConnection {
 public:
  Connection(ConnectionHost& host, uint64_t id, std::string address, Stream stream)
      : host_(host),
        id_(id),
        address_(std::move(address)),
        key_(ClientKey(address_)),
        stream_(std::move(stream)),
        strand_(stream_.get_executor()),
        timer_(strand_),
        buffer_(kMaxHead + kReadSize),
        buffer_held_(host_.budget.HoldRequest(key_, 0)) {}
  ~Connection() override { host_.registry.Forget(id_); }

  void Start() {
    Post([this] { Begin(); });
  }

  void CloseIfIdle(std::function<void(bool)> done) override {
    Post([this, done = std::move(done)] {
      const bool idle = Idle();
      if (idle) {
        CloseNow();
      } else {
        host_.registry.KeepOpen(id_);
      }
      try {
        done(idle);
      } catch (...) {
        // The newcomer's own failure: it is dropped, this connection goes on.
      }
    });
  }

  void Shutdown() override {
    Post([this] {
      switch (phase_) {
        case Phase::kAnswering:
        case Phase::kWriting:
          break;  // answered with `Connection: close`
        case Phase::kLingering:
          CloseWhenSent();
          break;
        default:
          CloseNow();
      }
    });
  }

  void End() override {
    Post([this] {
      if (phase_ != Phase::kAnswering) {
        CloseNow();
        return;
      }
      // A page not yet started is dropped with the connection (by its worker). One running
      // keeps its connection until it answers, since the host waits for it anyway: ending
      // the connection first would only lose an answer whose page has done its work (a
      // sign-in logged, a change saved). Its answer is then written until EndsAt().
    });
  }

 private:
  // What is outstanding in each phase, and who owns the bytes held (each counted in the
  // budget: buffer_held_ the read buffer's, request_held_ the head's, body_room_ the body's,
  // answer_room_ the answer's).
  enum class Phase {
    // Accepted. Over TLS, until the head deadline from the connection's start (timer_):
    // a wait for the client's first bytes; then for room in the budget (a waiter,
    // ticket_; no read; it counts as idle for making room); then the handshake, holding
    // handshake_room_. Nothing else held.
    kOpening,
    // Waiting for a request's first byte: a read into small_read_ (no buffer of its own)
    // under the idle time. The read buffer holds pipelined bytes only, else nothing.
    kIdle,
    // A request's head (then its body): a read into buffer_ under the head (body)
    // deadline. The connection holds the buffer, the parser's head and, for the body,
    // its room.
    kReading,
    // Head read, its body waits for room in the budget: a waiter (ticket_) and timer_ at
    // the body deadline; no read. Counts as idle for making room.
    kWaitingForRoom,
    // Read whole: the job holds the request and its bytes, waiting for answer room (a
    // waiter, page_ticket_), for its turn at a worker or at one; a wait for an error on the
    // socket (a client's reset, which drops a page still waiting for room) is outstanding,
    // and after the stop's deadline timer_ at the connections' end.
    kAnswering,
    // Its answer: one write at a time, and timer_ looking at its progress (the answer
    // deadline runs from the client's last read). The connection holds the answer and its
    // room.
    kWriting,
    // Answered with `Connection: close`: a read into small_read_ drops what still comes,
    // under the linger deadline; while the host stops, timer_ looks whether the client has
    // taken the answer's last bytes. Nothing held.
    kLingering,
    kClosed,
  };

  std::shared_ptr<Connection> Self() {
    return std::static_pointer_cast<Connection>(shared_from_this());
  }
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }
  bool Closed() const { return phase_ == Phase::kClosed; }

  // Runs `step` on the strand, as one step of the connection's request (see above).
  template <class Step>
  void Post(Step step) {
    asio::post(strand_, [self = Self(), step = std::move(step)]() mutable { self->Guarded(step); });
  }
  template <class Step>
  void Guarded(Step& step) {
    try {
      step();
    } catch (...) {
      Fault();
    }
  }
  // A handler of one of the connection's operations, run as a step.
  template <class Handler>
  auto AsStep(Handler handler) {
    return [self = Self(), handler = std::move(handler)](auto&&... args) mutable {
      auto step = [&] { handler(std::forward<decltype(args)>(args)...); };
      self->Guarded(step);
    };
  }

  void Fault() {
    try {
      host_.LogOnce("", "a request failed in the connection layer and was ended");
      switch (phase_) {
        case Phase::kReading:
        case Phase::kWaitingForRoom:
        case Phase::kAnswering:
          WriteRefusal(500);
          return;
        default:
          break;
      }
    } catch (...) {
    }
    CloseNow();
  }

  // Nothing of a request is read or buffered and nothing has arrived, or its body waits
  // for room: closing loses nothing the host has taken.
  bool Idle() {
    if (phase_ == Phase::kWaitingForRoom || (phase_ == Phase::kOpening && ticket_ != 0)) {
      return true;
    }
    if (phase_ != Phase::kOpening && phase_ != Phase::kIdle && phase_ != Phase::kLingering) {
      return false;
    }
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      if (phase_ == Phase::kIdle && stream_.HasInput()) return false;  // a request's record
    }
    beast::error_code ec;
    const size_t arrived = Lowest().socket().available(ec);
    return !ec && arrived == 0 && (phase_ == Phase::kLingering || buffer_.size() == 0);
  }

  // The connection's end. What it holds goes with it when the operations still
  // outstanding have ended.
  void CloseNow() {
    if (Closed()) return;
    phase_ = Phase::kClosed;
    gone_ = true;
    host_.registry.Forget(id_);
    timer_.cancel();
    if (ticket_ != 0) host_.budget.Withdraw(std::exchange(ticket_, 0));
    DropWaitingPage();
    Lowest().close();
  }

  void Begin() {
    if (Closed()) return;
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      WaitRequest();
    } else {
      opened_ = std::chrono::steady_clock::now();
      timer_.expires_at(opened_ + host_.options.head_deadline);
      timer_.async_wait(AsStep([this](beast::error_code ec) {
        if (ec || phase_ != Phase::kOpening) return;
        if (ticket_ != 0) {
          host_.budget.Withdraw(std::exchange(ticket_, 0));
          host_.LogOnce(address_, "found no room for its TLS handshake within the head deadline");
        }
        CloseNow();
      }));
      beast::error_code ec;
      if (Lowest().socket().available(ec) > 0) {
        TakeHandshakeRoom();
        return;
      }
      // Until its client's first bytes come, the connection holds no TLS state and no room.
      Lowest().socket().async_wait(tcp::socket::wait_read, AsStep([this](beast::error_code ec) {
                                     if (!ec && !Closed()) TakeHandshakeRoom();
                                   }));
    }
  }

  // Room for the TLS handshake, now or once it is made (the head deadline's timer runs).
  void TakeHandshakeRoom() {
    ByteBudget::Held room;
    auto resume = [self = Self()](ByteBudget::Held room) {
      self->Post([self = self.get(), room = std::move(room)]() mutable {
        self->Handshake(std::move(room), true);
      });
    };
    ticket_ = 0;
    if (host_.budget.TakeHandshake(key_, room, resume, &ticket_)) {
      Handshake(std::move(room), false);
    } else if (ticket_ == 0) {  // the host stops: no room comes
      CloseNow();
    } else {
      host_.registry.SetIdle(id_, true);
    }
  }

  // The TLS handshake, with its room; `waited`: the room came to a waiter, which may have
  // ended meanwhile.
  void Handshake(ByteBudget::Held room, bool waited) {
    if (waited && (phase_ != Phase::kOpening || ticket_ == 0)) return;  // it goes back
    ticket_ = 0;
    timer_.cancel();
    if (!room.given() || host_.stopping) {
      CloseNow();
      return;
    }
    host_.registry.SetIdle(id_, false);
    handshake_room_ = std::move(room);
    Lowest().expires_at(opened_ + host_.options.head_deadline);
    try {
      stream_.async_handshake(AsStep([this](beast::error_code ec, size_t) {
        handshake_room_.Reset();
        if (!ec && !Closed()) WaitRequest();
      }));
    } catch (const std::exception& e) {  // its TLS state could not be made
      host_.LogOnce("", "cannot take a new connection", e.what());
      CloseNow();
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
    CountBuffer();
    beast::error_code ec;
    host_.registry.SetIdle(id_, Lowest().socket().available(ec) == 0);
    Lowest().expires_after(host_.options.idle_time);
    stream_.async_read_some(asio::buffer(small_read_),
                            AsStep([this](beast::error_code ec, size_t n) {
                              if (Closed()) return;
                              if (ec) {
                                CloseNow();
                                return;
                              }
                              asio::buffer_copy(buffer_.prepare(n), asio::buffer(small_read_, n));
                              buffer_.commit(n);
                              ReadHead();
                            }));
  }

  // The one read path of heads and bodies: more bytes into the buffer, whose size is
  // bounded, then `next`.
  template <class Next>
  void Read(Next next) {
    const size_t room = std::min(kReadSize, buffer_.max_size() - buffer_.size());
    if (room == 0) {  // the caps below keep room for a read; this is their backstop
      WriteRefusal(431);
      return;
    }
    auto space = buffer_.prepare(room);
    CountBuffer();
    stream_.async_read_some(space, AsStep([this, next](beast::error_code ec, size_t n) mutable {
                              if (Closed()) return;
                              if (ec) {
                                OnReadError(ec);
                                return;
                              }
                              buffer_.commit(n);
                              next();
                            }));
  }

  void CountBuffer() { buffer_held_.Resize(buffer_.capacity()); }

  void ReadHead() {
    phase_ = Phase::kReading;
    host_.registry.SetIdle(id_, false);
    parser_.emplace();
    // The head's size is checked here, on its bytes; the parser's own limit only backs it.
    parser_->header_limit(static_cast<uint32_t>(2 * kMaxHead));
    parser_->body_limit(kMaxBody);
    search_from_ = 0;
    skipped_ = 0;
    Lowest().expires_after(host_.options.head_deadline);
    TakeHead();
  }

  void TakeHead() {
    auto text = BufferText();
    if (search_from_ == 0) {  // nothing of the head yet: empty lines before it are skipped
      const size_t empty = EmptyLinesBefore(text);
      buffer_.consume(empty);
      skipped_ += empty;
      text = BufferText();
    }
    const size_t end = HeadEnd(text, search_from_);
    if (end == std::string_view::npos ? skipped_ + text.size() >= kMaxHead
                                      : skipped_ + end > kMaxHead) {
      WriteRefusal(431);
      return;
    }
    if (end == std::string_view::npos) {
      search_from_ = ResumeSearchAt(text.size());
      Read([this] { TakeHead(); });
      return;
    }
    beast::error_code ec;
    const size_t used = parser_->put(asio::buffer(text.data(), end), ec);
    if (!ec && !parser_->is_header_done()) ec = http::error::bad_line_ending;
    if (ec) {
      OnReadError(ec);
      return;
    }
    buffer_.consume(used);
    request_held_ = host_.budget.HoldRequest(key_, used);
    OnHead();
  }

  std::string_view BufferText() const {
    const auto data = buffer_.data();
    return {static_cast<const char*>(data.data()), data.size()};
  }

  void OnHead() {
    if (int status = FramingRefusal(parser_->get())) {
      WriteRefusal(status);
      return;
    }
    if (parser_->is_done()) {
      Dispatch();
      return;
    }
    // The body is counted before it is read; while there is no room the client's bytes
    // stay with the kernel.
    const size_t body = parser_->content_length().value_or(kMaxBody);
    ByteBudget::Held room;
    auto resume = [self = Self()](ByteBudget::Held room) {
      self->Post([self = self.get(), room = std::move(room)]() mutable {
        self->OnRoom(std::move(room), true);
      });
    };
    phase_ = Phase::kWaitingForRoom;
    ticket_ = 0;
    if (host_.budget.TakeRequest(key_, body, room, resume, &ticket_)) {
      OnRoom(std::move(room), false);
      return;
    }
    if (ticket_ == 0) {  // the host stops: no room comes, the body is not read
      CloseNow();
      return;
    }
    host_.registry.SetIdle(id_, true);
    Lowest().expires_never();
    timer_.expires_after(host_.options.body_deadline);
    timer_.async_wait(AsStep([this](beast::error_code ec) {
      if (ec || phase_ != Phase::kWaitingForRoom) return;
      host_.budget.Withdraw(std::exchange(ticket_, 0));
      host_.LogOnce(address_, "a request's body found no room within its deadline");
      WriteRefusal(503);
    }));
  }

  // `waited`: the room came to a waiter, which may have ended meanwhile.
  void OnRoom(ByteBudget::Held room, bool waited) {
    if (waited && (phase_ != Phase::kWaitingForRoom || ticket_ == 0)) return;  // it goes back
    ticket_ = 0;
    timer_.cancel();
    if (!room.given() || host_.stopping) {
      CloseNow();  // the host stops: the body is not read
      return;
    }
    phase_ = Phase::kReading;
    host_.registry.SetIdle(id_, false);
    body_room_ = std::move(room);
    Lowest().expires_after(host_.options.body_deadline);
    parser_->eager(true);
    const auto& head = parser_->get();
    const auto expect = head[http::field::expect];
    // An HTTP/1.0 client may not know interim answers: it sends its body unasked.
    if (head.version() >= 11 &&
        qx::EqualsNoCase(std::string_view(expect.data(), expect.size()), "100-continue")) {
      asio::async_write(stream_, asio::buffer(kContinue),
                        AsStep([this](beast::error_code ec, size_t) {
                          if (!ec && !Closed()) TakeBody();
                        }));
      return;
    }
    TakeBody();
  }

  // What the buffer holds of the body goes to the parser, which keeps the unfinished
  // line of a chunked body's framing in the buffer: that line, and the trailer, are held
  // within their caps.
  void TakeBody() {
    while (buffer_.size() > 0) {
      beast::error_code ec;
      const size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == http::error::need_more || (!ec && used == 0)) break;
      if (ec) {
        OnReadError(ec);
        return;
      }
      if (parser_->is_done()) {
        Dispatch();
        return;
      }
    }
    if (parser_->chunked()) {
      if (int status = PendingChunkRefusal(BufferText(), kMaxChunkLine, kMaxHead)) {
        WriteRefusal(status);
        return;
      }
    }
    Read([this] { TakeBody(); });
  }

  // A request that could not be read: over a limit, malformed, late or cut off.
  void OnReadError(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      WriteRefusal(413);
    } else if (ec == http::error::header_limit) {
      WriteRefusal(431);
    } else if (ec.category() == http::make_error_code(http::error::bad_field).category() &&
               ec != http::error::end_of_stream && ec != http::error::partial_message) {
      WriteRefusal(400);
    } else {
      if (ec == beast::error::timeout) {
        host_.LogOnce(address_, "sent no whole request within its deadline");
      }
      CloseNow();  // the client went away, or was too slow: nothing to answer
    }
  }

  // The layer's own refusal of a request (as opposed to a page's answer); the connection
  // ends with it.
  void WriteRefusal(int status) { Write(Refusal(status), ByteBudget::Held(), false, false, 11); }

  void Dispatch() {
    auto message = parser_->release();
    parser_.reset();
    Lowest().expires_never();
    phase_ = Phase::kAnswering;
    std::shared_ptr<PageJob> job(new PageJob{host_,
                                             Self(),
                                             address_,
                                             key_,
                                             {},
                                             std::move(request_held_),
                                             Counted(host_.in_progress),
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
    // The head's bytes and the body's, as read: more first, then the room given back.
    job->held.Resize(job->held.bytes() + request.body.size());
    body_room_.Reset();
    job->lane = host_.options.lane ? host_.options.lane(request) : Lane::kPages;
    page_ticket_ = StartPage(job);
    WatchForReset();
  }

  bool Gone() const override { return gone_; }

  void Answer(std::shared_ptr<PageJob> job, HttpAnswer answer, ByteBudget::Held room) override {
    Post(
        [this, job = std::move(job), answer = std::move(answer), room = std::move(room)]() mutable {
          page_ticket_ = 0;                   // its wait for room is over
          if (phase_ != Phase::kAnswering) {  // a fault has answered it
            if (job->large) host_.options.large_page();
            return;
          }
          Write(std::move(answer), std::move(room), job->keep_alive, job->head_only, job->version,
                std::move(job->counted), job->large);
        });
  }

  void Close() override {
    Post([this] { CloseNow(); });
  }

  // While a request is away from the connection, a reset or error on its socket marks
  // it, so that a page is not run for a client that has gone. A half-close does not: a
  // client may close its sending side and still read its answers. The wait also ends, now
  // and then, on a socket that has neither (seen while connections come and go fast):
  // only the socket's own state counts, and the watch goes on.
  void WatchForReset() {
    Lowest().socket().async_wait(tcp::socket::wait_error, [self = Self()](beast::error_code ec) {
      if (ec) return;  // cancelled: the answer is being written
      self->Post([self = self.get()] {
        if (self->phase_ == Phase::kAnswering && !self->gone_) self->WatchForReset();
      });
    });
    pollfd wait{Lowest().socket().native_handle(), 0, 0};
    if (::poll(&wait, 1, 0) > 0 && (wait.revents & (POLLERR | POLLHUP)) != 0) {
      gone_ = true;
      DropWaitingPage();
    }
  }

  // A page that still waits for room for its answer goes now with its job, instead of when
  // room comes: what its request holds goes back, and the connection ends (its job's end).
  void DropWaitingPage() {
    if (page_ticket_ != 0) host_.budget.Withdraw(std::exchange(page_ticket_, 0));
  }

  // `large`: the answer of a large page, which the host is told of once it is no longer
  // held.
  void Write(HttpAnswer answer, ByteBudget::Held room, bool keep_alive, bool head_only, int version,
             std::optional<Counted> counted = std::nullopt, bool large = false) {
    if (Closed()) return;
    host_.Seam("write");
    if (phase_ == Phase::kWaitingForRoom) host_.registry.SetIdle(id_, false);
    beast::error_code ignored;
    Lowest().socket().cancel(ignored);  // the watch for a reset
    timer_.cancel();
    if (ticket_ != 0) host_.budget.Withdraw(std::exchange(ticket_, 0));
    parser_.reset();
    request_held_.Reset();
    body_room_.Reset();
    keep_alive_ = keep_alive && !host_.stopping;
    if (host_.past_deadline) {
      answer_end_ = std::chrono::steady_clock::now() + host_.options.stop_grace * 4 / 5;
    }
    head_out_ = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                std::string(http::obsolete_reason(http::int_to_status(answer.status))) + "\r\n";
    for (const auto& [name, value] : host_.options.default_headers) {
      if (answer.get_header_value(name).empty()) head_out_ += name + ": " + value + "\r\n";
    }
    for (const auto& [name, value] : answer.headers) head_out_ += name + ": " + value + "\r\n";
    const uint64_t length =
        answer.body_source ? answer.body_source->size() : uint64_t{answer.body.size()};
    head_out_ += "Content-Length: " + std::to_string(length) + "\r\n";
    if (!keep_alive_) {
      head_out_ += "Connection: close\r\n";
    } else if (version < 11) {
      head_out_ += "Connection: keep-alive\r\n";
    }
    head_out_ += "\r\n";
    piece_at_ = 0;
    if (head_only) {
      body_size_ = 0;
      body_out_.clear();
    } else if (answer.body_source) {
      body_size_ = answer.body_source->size();
      source_ = std::move(answer.body_source);
      body_out_.resize(static_cast<size_t>(std::min<uint64_t>(body_size_, kBodyPiece)));
    } else {
      body_size_ = answer.body.size();
      body_out_ = std::move(answer.body);
    }
    answer_room_ = room.given() ? std::move(room) : host_.budget.HoldAnswer(key_, 0);
    answer_room_.Resize(head_out_.size() + body_out_.size());
    counted_ = std::move(counted);
    large_ = large;
    phase_ = Phase::kWriting;
    written_ = 0;
    progress_at_ = std::chrono::steady_clock::now();
    queued_ = std::numeric_limits<int>::max();
    if (source_ && !ReadPiece()) {
      // Nothing of the answer is out yet: its client is told that the host failed.
      source_.reset();
      Write(Refusal(500), std::move(answer_room_), false, false, version, std::move(counted_),
            std::exchange(large_, false));
      return;
    }
    WriteSome();
    WatchProgress();
  }

  // Reads the piece of a body from its source at piece_at_ into body_out_ (as much as is
  // left, at most a piece); answers false, having logged why, when it cannot be read.
  bool ReadPiece() {
    const uint64_t left = body_size_ - piece_at_;
    if (left < body_out_.size()) body_out_.resize(static_cast<size_t>(left));
    try {
      source_->Read(body_out_);
      return true;
    } catch (const std::exception& e) {
      host_.LogOnce(address_, "an answer's body could not be read", e.what());
      return false;
    }
  }

  // What the answer held goes back (also its body's source, at once).
  void EndAnswer() {
    timer_.cancel();
    head_out_.clear();
    std::exchange(body_out_, std::string());  // its buffer too
    source_.reset();
    answer_room_.Reset();
    counted_.reset();
    if (std::exchange(large_, false)) host_.options.large_page();
  }

  // One write of what is left of the answer (of a body read from a source, of its piece),
  // watched by WatchProgress; the next piece is read once the last is written. Only
  // buffers with bytes go to the stream: a TLS stream merges buffers only up to a record's
  // size and otherwise writes the first alone, so an empty first buffer would be a write
  // of nothing, again and again. A write that moves nothing all the same is no progress:
  // it ends the connection instead of being tried again.
  void WriteSome() {
    Lowest().expires_never();
    const size_t head = std::min(written_, head_out_.size());
    const auto body = asio::buffer(body_out_) + static_cast<size_t>(written_ - head - piece_at_);
    auto written = AsStep([this](beast::error_code ec, size_t n) {
      written_ += n;
      if (n > 0) progress_at_ = std::chrono::steady_clock::now();
      bool failed = ec || n == 0;
      if (!failed && !Closed() && written_ < head_out_.size() + body_size_) {
        if (written_ >= head_out_.size() &&
            written_ - head_out_.size() == piece_at_ + body_out_.size()) {  // the piece is out
          piece_at_ += body_out_.size();
          failed = !ReadPiece();  // the answer is cut off
        }
        if (!failed) {
          WriteSome();
          return;
        }
      }
      EndAnswer();
      if (Closed()) return;
      if (failed) {
        CloseNow();
      } else if (keep_alive_ && !host_.stopping) {
        WaitRequest();
      } else {
        Linger();
      }
    });
    if (head < head_out_.size()) {
      stream_.async_write_some(
          std::array<asio::const_buffer, 2>{asio::buffer(head_out_) + head, body},
          std::move(written));
    } else {
      stream_.async_write_some(body, std::move(written));
    }
  }

  // Past the stop's deadline, when this connection ends whatever its client does: at the
  // connections' end, or, for a page that answered later, four fifths of the grace after.
  SteadyTime EndsAt() const { return std::max(host_.connections_end, answer_end_); }

  // The answer's deadline runs from the last sign that its client reads: a write that
  // went on, or fewer bytes waiting in the socket's send queue (the kernel's queue holds
  // megabytes, so a slow reader's writes go on seldom while it takes bytes steadily). A
  // client that takes nothing for the deadline is given up. The answer of a page that was
  // running at the stop's deadline ends at EndsAt(), however its client reads.
  void WatchProgress() {
    const auto deadline = host_.options.answer_deadline;
    const auto now = std::chrono::steady_clock::now();
    int queued = 0;
    if (::ioctl(Lowest().socket().native_handle(), SIOCOUTQ, &queued) == 0 && queued < queued_) {
      progress_at_ = now;
    }
    queued_ = queued;
    if (now - progress_at_ >= deadline) {
      host_.LogOnce(address_, "took none of an answer within its deadline");
      CloseNow();
      return;
    }
    auto next = now + std::clamp<std::chrono::steady_clock::duration>(deadline / 4, kProgressCheck,
                                                                      std::chrono::seconds(1));
    if (host_.past_deadline) {
      if (now >= EndsAt()) {
        CloseNow();
        return;
      }
      next = std::min(next, EndsAt());
    }
    timer_.expires_at(next);
    timer_.async_wait(AsStep([this](beast::error_code ec) {
      if (!ec && phase_ == Phase::kWriting) WatchProgress();
    }));
  }

  void Linger() {
    phase_ = Phase::kLingering;
    host_.registry.SetIdle(id_, true);
    beast::error_code ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    linger_until_ = host_.past_deadline ? EndsAt() : std::chrono::steady_clock::now() + kLingerTime;
    Lowest().expires_at(linger_until_);
    Drain();
    if (host_.stopping) CloseWhenSent();
  }

  // Ends when the client closes (or resets) its side, or at the linger deadline.
  void Drain() {
    Lowest().async_read_some(asio::buffer(small_read_),
                             AsStep([this](beast::error_code ec, size_t) {
                               if (Closed()) return;
                               if (ec) {
                                 CloseNow();
                               } else {
                                 Drain();
                               }
                             }));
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
    timer_.expires_after(kSentCheck);
    timer_.async_wait(AsStep([this](beast::error_code ec) {
      if (!ec) CloseWhenSent();
    }));
  }

  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

  ConnectionHost& host_;
  const uint64_t id_;
  const std::string address_;  // the client's whole address, for the logs and the pages
  const std::string key_;      // what it is counted under (ClientKey)
  Stream stream_;
  const asio::any_io_executor strand_;  // the stream's, also for workers to post to
  // The body's deadline while it waits for room; the look at the answer's progress while
  // writing, and at its last bytes while lingering at a stop.
  asio::steady_timer timer_;
  SteadyTime linger_until_;
  Phase phase_ = Phase::kOpening;
  // The client has reset the connection, or it was closed: read by the worker that has
  // its request.
  std::atomic<bool> gone_ = false;
  beast::flat_buffer buffer_;  // at most a head and a read: see TakeHead and TakeBody
  ByteBudget::Held buffer_held_;
  size_t search_from_ = 0;
  size_t skipped_ = 0;  // empty lines before the head
  std::optional<http::request_parser<http::string_body>> parser_;
  ByteBudget::Held request_held_;  // the head read, then the request's bytes
  ByteBudget::Held body_room_;
  ByteBudget::Ticket ticket_ = 0;  // while the handshake or the body waits for room
  // While the page waits for room for its answer, until its job hands the answer back.
  ByteBudget::Ticket page_ticket_ = 0;
  SteadyTime opened_;  // over TLS, when the handshake's deadline began
  ByteBudget::Held handshake_room_;
  bool keep_alive_ = false;
  std::string head_out_;
  std::string body_out_;  // the body, or the piece of it read from source_
  std::unique_ptr<BodySource> source_;
  uint64_t body_size_ = 0;  // of the body as written (none for HEAD)
  uint64_t piece_at_ = 0;   // where in the body body_out_ begins
  uint64_t written_ = 0;
  SteadyTime progress_at_;  // the last sign that the answer's client reads
  // After the stop's deadline: the end of the grace for an answer handed back then.
  SteadyTime answer_end_;
  int queued_ = 0;  // bytes in the socket's send queue at the last look
  ByteBudget::Held answer_room_;
  std::optional<Counted> counted_;
  bool large_ = false;  // the answer is a large page's
  std::array<char, 4096> small_read_{};
};

// `options` with a spool folder: the system's temporary folder when none is named.
ConnectionOptions WithSpoolFolder(ConnectionOptions options) {
  if (options.spool_folder.empty()) {
    options.spool_folder = std::filesystem::temp_directory_path().string();
  }
  return options;
}

}  // namespace

ConnectionHost::ConnectionHost(ConnectionOptions options_in, HttpConnections::Handler handler_in)
    : options(WithSpoolFolder(std::move(options_in))),
      handler(std::move(handler_in)),
      registry(options.per_address, options.total, options.bursting),
      budget(options.byte_limits, options.bursting),
      turns(options.workers),
      logged_(kLoggedCauses) {}

void ConnectionHost::LogOnce(const std::string& address, std::string_view cause,
                             std::string_view detail) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(logged_mutex_);
    auto [at, added] = logged_.TryEmplace(ClientKey(address) + '\n' + std::string(cause), now);
    if (!added) {
      if (now - at < kRefusalLogInterval) return;
      at = now;
    }
  }
  std::string message = "web host ";
  if (!address.empty()) message += "client " + address + ": ";
  message += cause;
  if (!detail.empty()) message += ": " + std::string(detail);
  qxlog::Warning(message + " (logged once a minute)");
}

HttpAnswer Refusal(int status) {
  HttpAnswer answer;
  answer.set_plain_status(status);
  if (status == 503) answer.set_header("Retry-After", "5");
  return answer;
}

void StartConnection(ConnectionHost& host, uint64_t id, std::string address, tcp::socket socket,
                     bool idle, asio::ssl::context* tls) {
  beast::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  if (tls != nullptr) {
    auto connection = std::make_shared<Connection<TlsStream>>(
        host, id, std::move(address),
        TlsStream(beast::tcp_stream(std::move(socket)), tls->native_handle()));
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
