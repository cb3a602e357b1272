// The worker side of a request read whole: its page's job. The job takes room for the
// page's answer in the byte budget (one piece, waiting while its client's address holds its
// share, and holding no worker meanwhile), queues the page for its turn at a worker
// (page_turns.h), runs it there, keeps what it writes past a piece in the spool
// (answer_spool.h), tells whether the page was large, and hands the answer back to its
// connection to be written. The connection (connection.cpp) keeps the socket and all that
// is read or written on it; a job touches none of that, and the connection touches none of
// the job's steps.
//
// Thread rules: a job has one owner at a time, passed along with it: the connection's
// strand makes it and starts it (StartPage); the thread that made room for its answer (or
// ended the waits) queues its page; a worker runs the page; the connection's strand takes
// its answer back (PageConnection::Answer). Whatever goes wrong in a step away from the
// connection (an exception of any type, the page's or the bookkeeping's) is answered with
// a 500. A job dropped without handing its answer back (its client reset the connection,
// the stop ran out of time, a fault that could not be answered) closes its connection.
#ifndef QX_WEB_HOST_PAGE_JOB_H_
#define QX_WEB_HOST_PAGE_JOB_H_

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "web/host/byte_budget.h"
#include "web/host/connection.h"
#include "web/host/http_message.h"
#include "web/host/page_turns.h"

namespace webhost {

// One of a count, from its making until it is destroyed: a request in progress from
// when it is read whole until its answer is written or dropped, a body source open.
class Counted {
 public:
  explicit Counted(std::atomic<size_t>& count) : count_(&count) { ++*count_; }
  // One more in `count` when it holds fewer than `most`; else none.
  static std::optional<Counted> Within(std::atomic<size_t>& count, size_t most);
  Counted(Counted&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
  Counted& operator=(Counted&& other) noexcept {
    std::swap(count_, other.count_);
    return *this;
  }
  ~Counted() {
    if (count_ != nullptr) --*count_;
  }

 private:
  explicit Counted(std::atomic<size_t>* counted) : count_(counted) {}  // counted already
  std::atomic<size_t>* count_;
};

struct PageJob;

// A job's connection as the job sees it. Called from any thread.
class PageConnection {
 public:
  virtual ~PageConnection() = default;
  // Whether the client has reset the connection, or it has been closed.
  virtual bool Gone() const = 0;
  // Posts the answer of `job`, with the room it holds, to the connection's strand, to be
  // written there unless a fault of the connection has answered the request already.
  virtual void Answer(std::shared_ptr<PageJob> job, HttpAnswer answer, ByteBudget::Held room) = 0;
  // Posts the connection's end to its strand.
  virtual void Close() = 0;
};

// A request read whole, on its way through a worker.
struct PageJob {
  ~PageJob();  // closes its connection unless its answer was handed back
  ConnectionHost& host;
  std::shared_ptr<PageConnection> connection;
  const std::string address;  // the client's whole address, for the logs
  const std::string key;      // what it is counted under (ClientKey)
  HttpRequest request;
  ByteBudget::Held held;  // the request's bytes
  Counted counted;        // among the requests in progress
  bool keep_alive;
  bool head_only;
  int version;
  // Keeps the I/O threads running until the answer has been handed back to them.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;
  Lane lane = Lane::kPages;  // where its page runs
  bool handed_back = false;
  bool large = false;  // a large page's (kLargePage)
};

// Takes room for the answer of `job`, one piece, and queues its page for its turn at a
// worker, now or once room is made; refuses it (503) without running it when no room comes
// (the host stops). On the connection's strand, for a job just made. Answers the ticket of
// its wait for room, 0 when it does not wait: withdrawn (ByteBudget::Withdraw) before room
// comes, it drops the job, which closes its connection.
ByteBudget::Ticket StartPage(const std::shared_ptr<PageJob>& job);

}  // namespace webhost

#endif  // QX_WEB_HOST_PAGE_JOB_H_
