// The page host: an HTTP (or, with a certificate and key, HTTPS) server that answers
// the site's routes through the page components and the site's static files, with the
// sessions, the request-forgery check and the sign-in throttle. Every answer carries
// the security headers; pages are never cached. Start, Serve and Stop may be called
// from different threads; requests run on the server's own pool of threads.
#ifndef QX_WEB_HOST_HOST_SERVER_H_
#define QX_WEB_HOST_HOST_SERVER_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "web/host/http_connections.h"
#include "web/host/route_table.h"
#include "web/host/session_store.h"
#include "web/host/sign_in_throttle.h"
#include "web/host/site_files.h"

namespace webhost {

inline constexpr char kSessionCookie[] = "QXSESSION";

struct HostOptions {
  std::string address = "127.0.0.1";
  int port = 8080;  // 0: any free port
  int threads = 4;  // worker threads running pages
  size_t connections_per_address = kConnectionsPerAddress;
  size_t connections = 1024;   // in all
  size_t body_sources = 1024;  // answers read from files at once (ConnectionOptions)
  std::string spool_folder;    // where long answers are kept (ConnectionOptions)
  int session_minutes = 20;
  size_t max_sessions = 10000;
  std::string certificate_file;  // both set: HTTPS
  std::string key_file;
  std::string site_folder;  // the static files
  Clock clock = [] { return std::chrono::steady_clock::now(); };
  // Told when a burst of bytes held for clients, or of connections, begins and ends, and
  // when a large page's answer is no longer held (ConnectionOptions).
  std::function<void(bool)> bursting;
  std::function<void()> large_page;
};

class HostServer {
 public:
  HostServer(HostOptions options, const RouteTable& routes);
  ~HostServer();

  // Binds the address; answers the bound port. Throws std::runtime_error when the
  // address cannot be bound or the certificate not loaded.
  int Bind();
  // Serves until Stop; pages running then are finished before it returns.
  void Serve();
  void Stop();

  bool https() const { return https_; }
  SessionStore& sessions() { return sessions_; }

 private:
  // Refuses methods other than GET and POST, else Handle. A page that fails is answered
  // with 500 by the connection layer.
  void Answer(const HttpRequest& req, HttpAnswer& res);
  void Handle(const HttpRequest& req, HttpAnswer& res);
  void ServePage(const Route& route, const HttpRequest& req, HttpAnswer& res);
  FileAnswer AnswerFile(const FolderRoute& folder, std::string_view name, const HttpRequest& req);

  HostOptions options_;
  const RouteTable& routes_;
  SiteFiles files_;
  SessionStore sessions_;
  SignInThrottle throttle_;
  bool https_ = false;
  std::atomic<bool> stopping_ = false;  // Stop has been called
  std::unique_ptr<HttpConnections> server_;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_HOST_SERVER_H_
