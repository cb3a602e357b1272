/*
 * Turns each parsed HTTP request into an answer, while the sockets and threads belong to the
 * connection layer that the constructor sets up. A request enters through Answer on a worker
 * thread, and Handle tries the root redirect, the page routes, the folder routes and the static
 * files in that order, ending in 404. Pages and folder files run against a request, response and
 * session built per call, and their exceptions become 500 answers. The session store, the throttle
 * and the stop flag are shared by the workers.
 */
#include "web/host/host_server.h"

#include <stdexcept>
#include <string>

#include "common/data/class_user.h"
#include "common/web/page_host.h"
#include "platform/com/class_registry.h"
#include "platform/com/error.h"
#include "platform/log/log.h"
#include "web/host/answer_spool.h"
#include "web/host/token_refusal.h"

namespace webhost {
namespace {

// Browsers load a page's resources from the host's own origin only, so a page that needs a script,
// image or font from elsewhere needs a change here. Inline scripts and styles run, and no site may
// frame the pages.
constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "object-src 'none'; form-action 'self'; frame-ancestors 'none'";

// Splits the header at semicolons and answers the first part with this exact name. For "a=1;
// QXSESSION=abc" the second part loses its leading space, has '=' at index 9 and gives "abc". The
// views point into the local header, so the value is copied out.
std::optional<std::string> CookieValue(const HttpRequest& req, std::string_view name) {
  std::string header = req.get_header_value("Cookie");
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string_view part(header.data() + pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    // Testing for '=' right after the name keeps "QXSESSION2=x" from matching QXSESSION.
    // "QXSESSION=" does match, and gives an empty string rather than nullopt.
    if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=') {
      return std::string(part.substr(name.size() + 1));
    }
    pos = end + 1;
  }
  return std::nullopt;
}

// Keeps the calling worker's database connection open between pages: the data objects
// of a page share their thread's connection, which closes with the last of them, and
// opening it again (and reading the schema again) costs more than a small page does.
void KeepDatabaseConnection() {
  thread_local bool tried = false;
  thread_local com::ComPtr<qx::IClassUser> hold;
  if (tried) return;
  // Set before the attempt, so a worker whose attempt fails logs one warning and does not try
  // again for each request.
  tried = true;
  try {
    com::HRESULT hr = com::CreateInstance<qx::IClassUser>(qx::kProgIdClassUser, &hold);
    if (com::Failed(hr)) throw std::runtime_error("error " + std::to_string(hr));
  } catch (const std::exception& e) {
    qxlog::Warning(std::string("web worker: no database connection kept between pages: ") +
                   e.what());
  }
}

// A page that failed: its answer is a 500, and nothing it wrote is kept. One whose answer
// found no room (the connection layer refuses it and says so) is not logged here.
void PageFailed(const Route& route, const std::string& why, HttpAnswer& res) {
  if (res.spool == nullptr || !res.spool->refused()) {
    qxlog::Error("web page " + route.path + " failed: " + why);
  }
  if (res.spool != nullptr) res.spool->Clear();
  res.set_plain_status(500);
}

}  // namespace

// The members after options_ read options_ and not the parameter, which has been moved from by
// then; this relies on options_ being declared before them.
HostServer::HostServer(HostOptions options, const RouteTable& routes)
    : options_(std::move(options)),
      routes_(routes),
      files_(options_.site_folder),
      sessions_(std::chrono::minutes(options_.session_minutes), options_.max_sessions,
                options_.clock),
      throttle_(options_.clock) {
  ConnectionOptions connections;
  connections.address = options_.address;
  connections.port = options_.port;
  connections.workers = options_.threads;
  connections.per_address = options_.connections_per_address;
  connections.total = options_.connections;
  connections.body_sources = options_.body_sources;
  connections.spool_folder = options_.spool_folder;
  connections.certificate_file = options_.certificate_file;
  connections.key_file = options_.key_file;
  connections.bursting = options_.bursting;
  connections.large_page = options_.large_page;
  // Called on I/O threads while requests come in, so the route table, held by reference, must
  // outlive the server.
  connections.lane = [this](const HttpRequest& req) { return routes_.LaneOf(req); };
  connections.default_headers = {
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "same-origin"},
      {"X-Frame-Options", "DENY"},
      {"Content-Security-Policy", kContentSecurityPolicy},
  };
  // Made last, since its callbacks use this object's other members.
  server_ = std::make_unique<HttpConnections>(
      std::move(connections),
      [this](const HttpRequest& req, HttpAnswer& res) { Answer(req, res); });
  https_ = server_->https();
}

// server_ is declared last and so destroyed first, while the members its callbacks use still
// exist.
HostServer::~HostServer() = default;

int HostServer::Bind() { return server_->Bind(); }

void HostServer::Serve() { server_->Serve(); }

void HostServer::Stop() {
  stopping_ = true;  // told first, so that long pages end their work for the stop
  server_->Stop();
}

void HostServer::Answer(const HttpRequest& req, HttpAnswer& res) {
  if (req.method != "GET" && req.method != "POST") {
    res.set_header("Allow", "GET, POST");
    res.set_plain_status(405);
    return;
  }
  // Must run on the worker itself, since what it holds is per thread. Refused methods return
  // before it and open nothing.
  KeepDatabaseConnection();
  Handle(req, res);
}

// The first table that knows the path settles the answer: a POST to a GET-only route gets 405 with
// "Allow: GET" and is not looked up among the folders or files.
void HostServer::Handle(const HttpRequest& req, HttpAnswer& res) {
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
      res.set_plain_status(405);
      return;
    }
    ServePage(*route, req, res);
    return;
  }
  std::string_view name;
  if (const FolderRoute* folder = routes_.FindFolder(req.path, &name)) {
    if (req.method != "GET") {
      res.set_header("Allow", "GET");
      res.set_plain_status(405);
      return;
    }
    FileAnswer answer = AnswerFile(*folder, name, req);
    // A 404 is answered plainly, without the folder's own headers or content; any other status,
    // AnswerFile's 500 included, is passed on as it stands.
    if (answer.status == 404) {
      res.set_plain_status(404);
      return;
    }
    res.status = answer.status;
    res.set_header("Cache-Control", "no-store");
    if (!answer.disposition.empty()) res.set_header("Content-Disposition", answer.disposition);
    res.set_content(std::move(answer.content), answer.content_type);
    res.body_source = std::move(answer.file);
    return;
  }
  if (const SiteFile* file = files_.Find(req.path)) {
    if (req.method != "GET") {
      res.set_header("Allow", "GET");
      res.set_plain_status(405);
      return;
    }
    res.set_content(file->content, std::string(file->content_type));
    return;
  }
  res.set_plain_status(404);
}

// The page context gets an empty query and form, so a folder's function has only the name and the
// path to go by. EndPage is inside the try, so its failure is answered with 500 too.
FileAnswer HostServer::AnswerFile(const FolderRoute& folder, std::string_view name,
                                  const HttpRequest& req) {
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
    return {500, nullptr, "Internal Server Error\n", "text/plain; charset=utf-8", ""};
  }
}

void HostServer::ServePage(const Route& route, const HttpRequest& req, HttpAnswer& res) {
  // For "/a.asp?x=1" the '?' is at 6 and "x=1" is parsed; without one, an empty query is.
  size_t question = req.target.find('?');
  auto query = web::ParseUrlEncoded(question == std::string::npos
                                        ? std::string_view()
                                        : std::string_view(req.target).substr(question + 1));
  // Starts as an empty list and not as nullopt, which here means a body that could not be parsed
  // and leads to 400. A GET, or a POST of another content type, thus goes on with no form fields.
  std::optional<web::Request::Pairs> form = web::Request::Pairs();
  if (req.method == "POST" &&
      req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
    form = web::ParseUrlEncoded(req.body);
  }
  if (!query || !form) {
    res.set_plain_status(400);
    return;
  }
  web::Request request(req.method, std::move(*query), std::move(*form), route.path,
                       req.remote_addr);
  HostSession session(sessions_, CookieValue(req, kSessionCookie));
  const PageFunction* page_function = &route.page;
  // Checked before the page runs, so a refused request has none of the page's effects. The route's
  // refusal page, if it has one, then takes the page's place and goes through the same steps
  // below; otherwise the answer is 403.
  if (NeedsToken(route, request) && !session.TokenMatches(request.Item(web::kCsrfName))) {
    qxlog::Warning("web request refused without a valid request-forgery token: " + req.method +
                   " " + route.path + " from " + req.remote_addr);
    page_function = RefusalAnswer(route, session);
    if (page_function == nullptr) {
      res.set_plain_status(403);
      return;
    }
  }
  web::Response response(route.path);
  if (res.spool != nullptr) response.SpillTo(res.spool, kBodyPiece);
  try {
    web::PageContext page(request, response, session);
    // The page gets the flag's address, not its value, so that a Stop during a long page is seen
    // while it runs.
    page.set_stop(&stopping_);
    HostServices services{throttle_};
    (*page_function)(page, services);
    page.EndPage();
  } catch (const com::Error& e) {
    PageFailed(route, e.source() + " " + std::to_string(e.number()) + " " + e.description(), res);
    return;
  } catch (const std::exception& e) {
    PageFailed(route, e.what(), res);
    return;
  }
  res.set_header("Cache-Control", "no-store");
  // Sent only when the session changed, and written before the choice between redirect and page,
  // so that it goes with either.
  if (session.changed()) {
    std::string cookie = std::string(kSessionCookie) + "=" + session.cookie().value_or("") +
                         "; Path=/; HttpOnly; SameSite=Strict";
    // A session left without a cookie is ended in the browser: "QXSESSION=" with Max-Age=0 makes
    // it drop the one it has.
    if (!session.cookie()) cookie += "; Max-Age=0";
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
