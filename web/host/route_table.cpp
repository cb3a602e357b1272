/*
 * Files page routes and folder routes under lower-cased keys and judges requests against them. The
 * registrars fill the one table that SiteRoutes returns; after that, Find, LaneOf and FindFolder
 * only read it. LaneOf looks up the page route itself and weighs the method and query, while
 * NeedsToken is given a route already found.
 */
#include "web/host/route_table.h"

#include <stdexcept>

#include "web/host/text.h"

namespace webhost {

bool WritesOnSave(const web::Request& request) {
  return LowerAscii(request.QueryString("save")) == "yes";
}

bool WritesOnPost(const web::Request& request) {
  return request.ServerVariables("REQUEST_METHOD") == "POST";
}

// The second clause compares function pointers, so a route counts as able to write unless its test
// is WritesNever itself. With a test for Delete=YES, a GET carrying that key needs the token, and
// so does a POST without it.
bool NeedsToken(const Route& route, const web::Request& request) {
  return route.writes(request) ||
         (route.writes != WritesNever && request.ServerVariables("REQUEST_METHOD") == "POST");
}

void RouteTable::Add(Route route) {
  std::string key = LowerAscii(route.path);
  // emplace alone would silently keep the first route and drop the second.
  if (routes_.contains(key)) throw std::logic_error("two routes for " + route.path);
  routes_.emplace(std::move(key), std::move(route));
}

const Route* RouteTable::Find(std::string_view path) const {
  auto found = routes_.find(LowerAscii(path));
  return found == routes_.end() ? nullptr : &found->second;
}

Lane RouteTable::LaneOf(const HttpRequest& request) const {
  const Route* route = Find(request.path);
  if (route == nullptr) return Lane::kPages;
  if (request.method == "POST" && route->password_check == PasswordCheck::kOnPost) {
    return Lane::kPasswordChecks;
  }
  if (route->long_page == LongNever) return Lane::kPages;
  const size_t question = request.target.find('?');
  auto query = web::ParseUrlEncoded(question == std::string::npos
                                        ? std::string_view()
                                        : std::string_view(request.target).substr(question + 1));
  if (!query) return Lane::kPages;  // refused by its page at once
  const web::Request asked(request.method, std::move(*query), {}, route->path, request.remote_addr);
  return route->long_page(asked) ? Lane::kLongPages : Lane::kPages;
}

std::vector<const Route*> RouteTable::All() const {
  std::vector<const Route*> all;
  for (const auto& [key, route] : routes_) all.push_back(&route);
  return all;
}

void RouteTable::AddFolder(FolderRoute folder) {
  std::string key = LowerAscii(folder.prefix);
  if (folders_.contains(key)) throw std::logic_error("two folder routes for " + folder.prefix);
  folders_.emplace(std::move(key), std::move(folder));
}

// `name` becomes a view into `path`, with its case kept, so it lives no longer than the text
// behind `path`. It is left untouched when null is returned.
const FolderRoute* RouteTable::FindFolder(std::string_view path, std::string_view* name) const {
  const std::string lower = LowerAscii(path);
  for (const auto& [prefix, folder] : folders_) {
    if (lower.starts_with(prefix)) {
      *name = path.substr(prefix.size());
      return &folder;
    }
  }
  return nullptr;
}

RouteTable& SiteRoutes() {
  // Built on the first call, so registrars in different source files can run in any order.
  static RouteTable table;
  return table;
}

}  // namespace webhost
