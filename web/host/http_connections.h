// The page host's connection layer: HTTP/1.1 (or HTTPS) connections read and written by
// a few event-driven I/O threads, so no thread ever waits on a client; each whole request
// runs on a bounded pool of worker threads, in turns by client address (page_turns.h), and
// its answer is written back by the I/O threads. Bounds every request's head and body in time and
// size, the connections per client address and in all, and the bytes held for requests and
// unwritten answers (byte_budget.h). Every request that reaches the handler has its answer written
// unless its client has reset the connection; Stop finishes those in progress, within a bound.
// Bind, Serve and Stop may be called from different threads; the handler runs on the
// worker threads, several at once.
#ifndef QX_WEB_HOST_HTTP_CONNECTIONS_H_
#define QX_WEB_HOST_HTTP_CONNECTIONS_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "web/host/byte_budget.h"
#include "web/host/http_message.h"
#include "web/host/page_turns.h"

namespace webhost {

// Limits of the connection layer; the defaults are the host's.
inline constexpr std::chrono::seconds kHeadDeadline{10};    // a request's head, in all
inline constexpr std::chrono::seconds kBodyDeadline{30};    // its body, in all
inline constexpr std::chrono::seconds kAnswerDeadline{60};  // an answer's client reads nothing
inline constexpr std::chrono::seconds kIdleTime{30};        // a kept-alive connection unused
// A stop's timing, all of it:
// - The signal (Stop): no connection is taken any more; idle connections and those whose
//   request is not read whole end, pages waiting for answer room are refused (503), and
//   every other request already read is answered with `Connection: close`; requests
//   pipelined behind it are not started.
// - The deadline, `stop_deadline` after the signal: every connection whose page is not
//   running ends (an answer still being written is cut, a page not yet started is
//   dropped).
// - The grace, `stop_grace` after the deadline: the answer of a page that was running at
//   the deadline is written within its first four fifths, whatever its client does; then
//   every connection still open ends, and its last fifth is for freeing what they held
//   and ending the threads. A page that runs past that point keeps its connection (the
//   host waits for the page anyway, and its work is done: its answer is not to be lost),
//   and its answer is written within four fifths of the grace after it comes.
// - The end: Serve returns once no connection is left and no page runs, at the latest at
//   the grace's end, or a grace after the last running page's answer.
inline constexpr std::chrono::seconds kStopDeadline{10};
inline constexpr std::chrono::milliseconds kStopGrace{500};
inline constexpr size_t kMaxHead = 64 << 10;
inline constexpr size_t kMaxChunkLine = 8 << 10;  // a chunk-size line, a trailer line
inline constexpr size_t kMaxBody = 1 << 20;
inline constexpr size_t kConnectionsPerAddress = 32;
inline constexpr int kIoThreads = 2;  // reading and writing every connection
// A page is large when its answer has at least this many bytes, or the host's resident
// memory grew by this much while it ran.
inline constexpr size_t kLargePage = 16 << 20;

struct ConnectionOptions {
  std::string address = "127.0.0.1";
  int port = 8080;  // 0: any free port
  int workers = 4;  // a quarter of them (at least one) also run password checks (page_turns.h)
  int io_threads = kIoThreads;
  size_t per_address = kConnectionsPerAddress;
  size_t total = 1024;
  std::chrono::milliseconds head_deadline = kHeadDeadline;
  std::chrono::milliseconds body_deadline = kBodyDeadline;
  std::chrono::milliseconds answer_deadline = kAnswerDeadline;
  std::chrono::milliseconds idle_time = kIdleTime;
  std::chrono::milliseconds stop_deadline = kStopDeadline;
  std::chrono::milliseconds stop_grace = kStopGrace;
  std::string certificate_file;  // both set: HTTPS
  std::string key_file;
  HttpHeaders default_headers;  // added to every answer, the layer's own refusals too
  ByteLimits byte_limits;
  // Answers whose bodies are read from a source (each holding its file's descriptor while
  // its client reads), at most this many at once: past it such an answer is refused (503).
  size_t body_sources = 1024;
  // Where answers longer than a piece are kept until they are written (answer_spool.h); ""
  // the system's temporary folder.
  std::string spool_folder;
  // Told when a burst of bytes held for clients, or of connections, begins (true) and when
  // it is over (false), from any thread; the two kinds of burst may overlap.
  std::function<void(bool)> bursting;
  // Told, from any thread, when a large page (kLargePage) no longer holds its answer: it
  // has been written, cut off or dropped.
  std::function<void()> large_page;
  // The lane of the workers each request's page runs in; none: every page in the pages lane.
  // Called on an I/O thread, for each request read whole.
  std::function<Lane(const HttpRequest&)> lane;
  // A seam for tests: called as each step of a request's own bookkeeping begins, with its
  // name ("room" and "answered" on a worker, "write" on an I/O thread); what it throws is
  // a fault of that step.
  std::function<void(std::string_view step)> on_step;
};

class HttpConnections {
 public:
  // Fills in the answer to a request; whatever it throws is logged and answered with 500.
  using Handler = std::function<void(const HttpRequest&, HttpAnswer&)>;

  // Throws std::runtime_error when the certificate or key cannot be loaded.
  HttpConnections(ConnectionOptions options, Handler handler);
  ~HttpConnections();
  HttpConnections(const HttpConnections&) = delete;
  HttpConnections& operator=(const HttpConnections&) = delete;

  // Binds and listens (never sharing the port with another socket); answers the bound
  // port. Throws std::runtime_error naming the address and the reason.
  int Bind();
  // Serves until Stop, then until every request already read has been answered or the
  // stop has run out of time (see the stop's timing above).
  void Serve();
  void Stop();

  bool https() const;
  // Requests read whole and not yet answered: waiting for a worker, at one, or being
  // written.
  size_t requests_in_progress() const;
  // Pages queued for their turn at a worker and not yet begun (page_turns.h).
  size_t pages_queued() const;
  // Bytes held for clients in memory: requests read and not yet answered, answers not yet
  // written (of a body read from a source, its piece), TLS handshakes in progress.
  size_t bytes_held() const;
  // Bytes of answers not yet written kept in the spool, on disk (answer_spool.h).
  size_t bytes_spooled() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_HTTP_CONNECTIONS_H_
