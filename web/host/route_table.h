// The pages of the site: each route maps a path (found without regard to case) to the
// page function that does what the site's page does, with the methods it answers,
// whether a request changes data (and so must carry the request-forgery token), its
// content type and, where it has one of its own, its answer to a browser that is not
// signed in when the token is missing. Page files register their routes at start-up:
//
//   const webhost::RouteRegistrar kRoutes[] = {
//       {{"/Options/password.asp", PasswordPage, webhost::kGetPost,
//         webhost::WritesOnPost, webhost::kHtml}},
//   };
//
// Files below a folder are answered by a folder route (FolderRegistrar) instead.
//
// Each page file is compiled into the page library (web/host/CMakeLists.txt), so its
// registrars run before main. The table is filled before any request and read-only
// afterwards; reading it is safe from any thread.
#ifndef QX_WEB_HOST_ROUTE_TABLE_H_
#define QX_WEB_HOST_ROUTE_TABLE_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/web/page_host.h"
#include "web/host/body_source.h"
#include "web/host/http_message.h"
#include "web/host/page_turns.h"
#include "web/host/sign_in_throttle.h"

namespace webhost {

// What the host lends page functions beyond the page's own objects.
struct HostServices {
  SignInThrottle& sign_in_throttle;
};

using PageFunction = std::function<void(web::PageContext&, HostServices&)>;
// Whether this request changes data (the token is then required).
using WritesTest = bool (*)(const web::Request&);

enum Methods { kGet = 1, kPost = 2, kGetPost = 3 };

inline constexpr std::string_view kHtml = "text/html; charset=utf-8";
inline constexpr std::string_view kWml = "text/vnd.wap.wml; charset=utf-8";

// Writes tests for the common cases. A route whose test is not WritesNever can write:
// every POST to it needs the token whatever its query (NeedsToken).
inline bool WritesNever(const web::Request&) { return false; }
inline bool WritesAlways(const web::Request&) { return true; }
// A form page posted back with "save=yes" in its query.
bool WritesOnSave(const web::Request& request);
// A form page that saves on a posted field, whatever its query (the password page
// changes the password whenever a new one is posted).
bool WritesOnPost(const web::Request& request);

// Whether a route's page may check a password (a costly hash), so that it runs in the
// workers' lane of password checks (page_turns.h).
enum class PasswordCheck { kNone, kOnPost };

// Whether a request's page does work that grows with the history (a report or a listing
// over a range, an export, the live results, a log over a range, a purge), so that it runs
// in the workers' lane of long pages (page_turns.h), which never takes every worker. It
// sees the request's query (not its form).
using LongTest = bool (*)(const web::Request&);
inline bool LongNever(const web::Request&) { return false; }
inline bool LongAlways(const web::Request&) { return true; }

struct Route {
  std::string path;  // as the site spells it; the page's SCRIPT_NAME
  PageFunction page;
  Methods methods = kGet;
  WritesTest writes = WritesNever;
  std::string_view content_type = kHtml;
  // Runs in place of `page` for a browser that is not signed in when the token is
  // missing; null: the no-right block (WML: the WAP sign-in deck).
  PageFunction signed_out = nullptr;
  PasswordCheck password_check = PasswordCheck::kNone;
  LongTest long_page = LongNever;
};

// Whether `request` to `route` must carry the request-forgery token: every POST to a
// route that can write, and any other request that its writes test marks.
bool NeedsToken(const Route& route, const web::Request& request);

// What a folder route answers for one file below it: the file, read as its client takes
// it, or a page of its own (a refusal).
struct FileAnswer {
  int status = 404;
  std::unique_ptr<BodySource> file;
  std::string content;  // without a file
  std::string content_type;
  std::string disposition;  // the Content-Disposition header; "" for none
};

// The answer for `name` (the request's path below the folder, decoded once) on the
// page objects of the request, whose response it may use to build its content. Called
// for GET requests only.
using FolderFunction = std::function<FileAnswer(std::string_view name, web::PageContext& page)>;

// Files below one folder of the site ("/Reports/"), answered by a function instead of
// a page: downloads of files that the pages wrote.
struct FolderRoute {
  std::string prefix;  // begins and ends with "/"; found without regard to case
  FolderFunction answer;
};

class RouteTable {
 public:
  // Adds a route; a second route of the same path (without case) throws
  // std::logic_error, which ends the program at start-up.
  void Add(Route route);
  // The route of `path` compared without regard to ASCII case; null when none.
  const Route* Find(std::string_view path) const;
  // The lane of the workers `request`'s page runs in: that of password checks for a POST
  // to a route whose page may check one, that of long pages for a request whose route's
  // long test says so, that of pages for every other request.
  Lane LaneOf(const HttpRequest& request) const;
  std::vector<const Route*> All() const;

  // Adds a folder route; a second one of the same prefix (without case) throws
  // std::logic_error.
  void AddFolder(FolderRoute folder);
  // The folder route whose prefix begins `path` (without regard to ASCII case), with
  // the rest of the path in `name`; null when none.
  const FolderRoute* FindFolder(std::string_view path, std::string_view* name) const;

 private:
  std::map<std::string, Route> routes_;         // by lower-case path
  std::map<std::string, FolderRoute> folders_;  // by lower-case prefix
};

// The routes of the site, filled by the registrars of the page files.
RouteTable& SiteRoutes();

struct RouteRegistrar {
  RouteRegistrar(Route route) { SiteRoutes().Add(std::move(route)); }
};

struct FolderRegistrar {
  FolderRegistrar(FolderRoute folder) { SiteRoutes().AddFolder(std::move(folder)); }
};

}  // namespace webhost

#endif  // QX_WEB_HOST_ROUTE_TABLE_H_
