#include "web/host/host_server.h"

#include <httplib.h>

#include <stdexcept>
#include <string>

#include "common/web/page_host.h"
#include "platform/com/error.h"
#include "platform/log/log.h"
#include "web/host/token_refusal.h"

namespace webhost {
namespace {

constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "object-src 'none'; form-action 'self'; frame-ancestors 'none'";

constexpr size_t kMaxBody = 1 << 20;

void PlainAnswer(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
  res.set_header("Cache-Control", "no-store");
}

std::optional<std::string> CookieValue(const httplib::Request& req, std::string_view name) {
  std::string header = req.get_header_value("Cookie");
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string_view part(header.data() + pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=') {
      return std::string(part.substr(name.size() + 1));
    }
    pos = end + 1;
  }
  return std::nullopt;
}

}  // namespace

HostServer::HostServer(HostOptions options, const RouteTable& routes)
    : options_(std::move(options)),
      routes_(routes),
      files_(options_.site_folder),
      sessions_(std::chrono::minutes(options_.session_minutes), options_.max_sessions,
                options_.clock),
      throttle_(options_.clock) {
  https_ = !options_.certificate_file.empty() && !options_.key_file.empty();
  if (https_) {
    auto ssl = std::make_unique<httplib::SSLServer>(options_.certificate_file.c_str(),
                                                    options_.key_file.c_str());
    if (!ssl->is_valid()) {
      throw std::runtime_error("cannot load the certificate " + options_.certificate_file +
                               " with the key " + options_.key_file);
    }
    server_ = std::move(ssl);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  int threads = options_.threads;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_->set_payload_max_length(kMaxBody);
  server_->set_read_timeout(10, 0);
  server_->set_write_timeout(10, 0);
  server_->set_keep_alive_max_count(100);
  server_->set_keep_alive_timeout(5);
  // An answer's head and body are written apart; without this the body of a small answer
  // on a kept-alive connection waits for the client's delayed acknowledgement of the head.
  server_->set_tcp_nodelay(true);
  server_->set_default_headers({
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "same-origin"},
      {"X-Frame-Options", "DENY"},
      {"Content-Security-Policy", kContentSecurityPolicy},
  });
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  auto refuse = [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Allow", "GET, POST");
    PlainAnswer(res, 405, "Method Not Allowed");
  };
  server_->Put(".*", refuse);
  server_->Patch(".*", refuse);
  server_->Delete(".*", refuse);
  server_->Options(".*", refuse);
  server_->set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        qxlog::Error("web request " + req.path + " failed");
        PlainAnswer(res, 500, "Internal Server Error");
      });
}

HostServer::~HostServer() = default;

int HostServer::Bind() {
  int port = options_.port == 0
                 ? server_->bind_to_any_port(options_.address)
                 : (server_->bind_to_port(options_.address, options_.port) ? options_.port : -1);
  if (port < 0) {
    throw std::runtime_error("cannot listen on " + options_.address + " port " +
                             std::to_string(options_.port));
  }
  return port;
}

void HostServer::Serve() { server_->listen_after_bind(); }

void HostServer::Stop() { server_->stop(); }

void HostServer::Handle(const httplib::Request& req, httplib::Response& res) {
  if (req.path == "/") {
    res.set_redirect("/default.asp");
    res.set_header("Cache-Control", "no-store");
    return;
  }
  if (const Route* route = routes_.Find(req.path)) {
    bool allowed = (req.method == "GET" && (route->methods & kGet)) ||
                   (req.method == "POST" && (route->methods & kPost));
    if (!allowed) {
      res.set_header("Allow", route->methods == kGetPost ? "GET, POST"
                              : route->methods == kGet   ? "GET"
                                                         : "POST");
      PlainAnswer(res, 405, "Method Not Allowed");
      return;
    }
    ServePage(*route, req, res);
    return;
  }
  std::string_view name;
  if (const FolderRoute* folder = routes_.FindFolder(req.path, &name)) {
    if (req.method != "GET") {
      res.set_header("Allow", "GET");
      PlainAnswer(res, 405, "Method Not Allowed");
      return;
    }
    FileAnswer answer = AnswerFile(*folder, name, req);
    if (answer.status == 404) {
      PlainAnswer(res, 404, "Not Found");
      return;
    }
    res.status = answer.status;
    res.set_header("Cache-Control", "no-store");
    if (!answer.disposition.empty()) res.set_header("Content-Disposition", answer.disposition);
    res.set_content(std::move(answer.content), answer.content_type);
    return;
  }
  if (const SiteFile* file = files_.Find(req.path)) {
    if (req.method != "GET") {
      res.set_header("Allow", "GET");
      PlainAnswer(res, 405, "Method Not Allowed");
      return;
    }
    res.set_content(file->content, std::string(file->content_type));
    return;
  }
  PlainAnswer(res, 404, "Not Found");
}

FileAnswer HostServer::AnswerFile(const FolderRoute& folder, std::string_view name,
                                  const httplib::Request& req) {
  web::Request request(req.method, {}, {}, req.path, req.remote_addr);
  HostSession session(sessions_, CookieValue(req, kSessionCookie));
  web::Response response(req.path);
  try {
    web::PageContext page(request, response, session);
    FileAnswer answer = folder.answer(name, page);
    page.EndPage();
    return answer;
  } catch (const std::exception& e) {
    qxlog::Error("web file " + req.path + " failed: " + e.what());
    return {500, "Internal Server Error\n", "text/plain; charset=utf-8", ""};
  }
}

void HostServer::ServePage(const Route& route, const httplib::Request& req,
                           httplib::Response& res) {
  size_t question = req.target.find('?');
  auto query = web::ParseUrlEncoded(question == std::string::npos
                                        ? std::string_view()
                                        : std::string_view(req.target).substr(question + 1));
  std::optional<web::Request::Pairs> form = web::Request::Pairs();
  if (req.method == "POST" &&
      req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
    form = web::ParseUrlEncoded(req.body);
  }
  if (!query || !form) {
    PlainAnswer(res, 400, "Bad Request");
    return;
  }
  web::Request request(req.method, std::move(*query), std::move(*form), route.path,
                       req.remote_addr);
  HostSession session(sessions_, CookieValue(req, kSessionCookie));
  const PageFunction* page_function = &route.page;
  if (NeedsToken(route, request) && !session.TokenMatches(request.Item(web::kCsrfName))) {
    qxlog::Warning("web request refused without a valid request-forgery token: " + req.method +
                   " " + route.path + " from " + req.remote_addr);
    page_function = RefusalAnswer(route, session);
    if (page_function == nullptr) {
      PlainAnswer(res, 403, "Forbidden");
      return;
    }
  }
  web::Response response(route.path);
  try {
    web::PageContext page(request, response, session);
    HostServices services{throttle_};
    (*page_function)(page, services);
    page.EndPage();
  } catch (const com::Error& e) {
    qxlog::Error("web page " + route.path + " failed: " + e.source() + " " +
                 std::to_string(e.number()) + " " + e.description());
    PlainAnswer(res, 500, "Internal Server Error");
    return;
  } catch (const std::exception& e) {
    qxlog::Error("web page " + route.path + " failed: " + e.what());
    PlainAnswer(res, 500, "Internal Server Error");
    return;
  }
  res.set_header("Cache-Control", "no-store");
  if (session.changed()) {
    std::string cookie = std::string(kSessionCookie) + "=" + session.id().value_or("") +
                         "; Path=/; HttpOnly; SameSite=Strict";
    if (!session.id()) cookie += "; Max-Age=0";
    if (https_) cookie += "; Secure";
    res.set_header("Set-Cookie", cookie);
  }
  if (response.redirected()) {
    res.set_redirect(response.location());
  } else {
    res.status = 200;
    // A page can be megabytes: moved, not copied (what set_content would do with a copy).
    res.body = response.TakeBody();
    res.set_header("Content-Type", std::string(route.content_type));
  }
}

}  // namespace webhost
