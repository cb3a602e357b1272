// One connection of the page host and what the connections of one host share. Internal
// to the connection layer (http_connections.cpp starts connections; nothing else does).
// A connection reads requests and writes answers; the worker side of each request, its
// page, is its job's (page_job.h).
#ifndef QX_WEB_HOST_CONNECTION_H_
#define QX_WEB_HOST_CONNECTION_H_

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "web/host/byte_budget.h"
#include "web/host/connection_registry.h"
#include "web/host/http_connections.h"
#include "web/host/http_message.h"
#include "web/host/page_turns.h"
#include "web/host/recent_table.h"

namespace webhost {

// The state the connections of one host share, owned by the host. Safe from any thread.
// The registry and the budget are declared before the I/O context and the workers' turns:
// connections still queued in those at their end leave the registry, and give back their
// bytes, as they go.
class ConnectionHost {
 public:
  ConnectionHost(ConnectionOptions options, HttpConnections::Handler handler);

  // Logs `cause` of the client at `address` ("" for the host itself), followed by its
  // `detail` when there is one, at most once a minute for each client (ClientKey) and
  // cause: one cause logged does not hide another.
  void LogOnce(const std::string& address, std::string_view cause, std::string_view detail = {});
  // The tests' seam at a step of a request's bookkeeping (ConnectionOptions::on_step).
  void Seam(std::string_view step) const {
    if (options.on_step) options.on_step(step);
  }

  const ConnectionOptions options;
  const HttpConnections::Handler handler;
  ConnectionRegistry registry;
  ByteBudget budget;
  std::atomic<bool> stopping = false;
  // The stop's deadline has passed (see the stop's timing in http_connections.h): pages not
  // yet started are dropped, and every connection still open ends at `connections_end`
  // (one whose page answers later, a grace after that answer), which is set before this
  // and not changed after.
  std::atomic<bool> past_deadline = false;
  std::chrono::steady_clock::time_point connections_end;
  std::atomic<size_t> in_progress = 0;   // requests read whole and not yet answered
  std::atomic<size_t> body_sources = 0;  // answers' body sources open
  boost::asio::io_context io;
  PageTurns turns;  // the workers

 private:
  std::mutex logged_mutex_;
  // When each client's cause (its ClientKey, a line's end, the cause) was logged last.
  RecentTable<std::string, std::chrono::steady_clock::time_point> logged_;
};

// The layer's own answer of `status`, without a page: a refusal, a fault.
HttpAnswer Refusal(int status);

// Serves `socket` of the client at `address` (admitted under its ClientKey as `id` and
// registered as idle when `idle`), over TLS when `tls` is not null. Throws when the
// connection cannot be set up; `id` is then still the caller's to forget.
void StartConnection(ConnectionHost& host, uint64_t id, std::string address,
                     boost::asio::ip::tcp::socket socket, bool idle,
                     boost::asio::ssl::context* tls);

}  // namespace webhost

#endif  // QX_WEB_HOST_CONNECTION_H_
