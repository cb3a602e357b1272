/*
 * Lets one test play both sides of the web console: it serves the site from a background thread,
 * talks to it over HTTP as a browser would, and waits for the rows the engine reports. The browser
 * keeps the latest cookie and form token from the answers it gets, so a post needs an earlier page
 * that carried a token; signing in fetches one. Rows arrive through a message queue behind a
 * window handle and are read until the wanted status turns up.
 */
#include "tests/web/end_to_end_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "common/data/class_service.h"
#include "common/data/service_type_classes.h"
#include "common/web/page_host.h"
#include "tests/support/test_support.h"
#include "web/host/route_table.h"

namespace qxwebtest {
namespace {

// Port 0 lets the system pick a free port, so tests running side by side do not collide.
webhost::HostOptions Options() {
  webhost::HostOptions options;
  options.port = 0;
  options.site_folder = qxtest::BuildDir() + "/bin/site";
  return options;
}

}  // namespace

InProcessHost::InProcessHost() : server_(Options(), webhost::SiteRoutes()) {
  // Binding comes before the thread starts, so the port is known once the constructor returns.
  port_ = server_.Bind();
  thread_ = std::thread([this] { server_.Serve(); });
}

InProcessHost::~InProcessHost() {
  // Stop ends Serve, which lets the join finish; destroying a thread that was not joined would end
  // the process.
  server_.Stop();
  thread_.join();
}

// The password goes into the body unencoded, so it must hold no characters that form encoding
// changes. A failed assertion returns from this function alone, so callers have to check for it
// themselves.
void Browser::SignIn(const std::string& password) {
  httplib::Result page = Get("/default.asp");
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  ASSERT_FALSE(token_.empty()) << page->body;
  httplib::Result answer =
      client_.Post("/Login/register.asp", Headers(),
                   "User=Administrator&Passwd=" + password + "&_csrf=" + token_,
                   "application/x-www-form-urlencoded");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 302);
  Remember(*answer);
  // A refused password is answered with a redirect too, so the status is not enough: the target
  // must start with the profiles page.
  ASSERT_EQ(answer->get_header_value("Location").find("/Profile/profiles.asp"), 0u);
}

httplib::Result Browser::Get(const std::string& path) {
  httplib::Result answer = client_.Get(path, Headers());
  if (answer) Remember(*answer);
  return answer;
}

httplib::Result Browser::Post(const std::string& path,
                              const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body = "_csrf=" + web::URLEncode(token_);
  for (const auto& [name, value] : fields) body += "&" + name + "=" + web::URLEncode(value);
  httplib::Result answer = client_.Post(path, Headers(), body, "application/x-www-form-urlencoded");
  if (answer) Remember(*answer);
  return answer;
}

httplib::Headers Browser::Headers() const {
  if (cookie_.empty()) return {};
  return {{"Cookie", cookie_}};
}

// Keeps the pair before the first semicolon, so "id=ab; Path=/" becomes "id=ab". An answer without
// a cookie or token, such as a bare redirect, leaves the earlier values in use.
void Browser::Remember(const httplib::Response& answer) {
  std::string set = answer.get_header_value("Set-Cookie");
  if (!set.empty()) cookie_ = set.substr(0, set.find(';'));
  std::smatch token;
  // The token is hexadecimal: the same in a form's field and in a link's query.
  static const std::regex kToken("(?:name=\"_csrf\" value=\"|_csrf=)([0-9a-f]+)");
  if (std::regex_search(answer.body, token, kToken)) token_ = token[1].str();
}

std::optional<qx::MonitorResultRow> EngineRows::Next(const std::string& status,
                                                     std::chrono::seconds limit) {
  // The deadline is fixed once, so rows that are skipped do not extend the wait. They are also
  // dropped: a later call cannot find them.
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    std::optional<window::Message> message =
        queue_->Take(std::max(left, std::chrono::milliseconds(0)));
    if (!message) return std::nullopt;
    const qx::MonitorResultRow* row = message->payload.As<qx::MonitorResultRow>();
    if (row != nullptr && row->statusWord == status) return std::move(*row);
  }
}

int32_t AddDoorProfile(const qxdata_test::InstallFolder& folder, int port) {
  auto types = qxdata_test::Create<qx::IClassUserServiceType>(qx::kProgIdClassUserServiceType);
  types->put_STSERV("door-test");
  types->put_STPORT(std::to_string(port));
  types->put_STENABLE(1);
  EXPECT_EQ(types->Add(), 1);
  auto service = qxdata_test::Create<qx::IClassService>(qx::kProgIdClassService);
  service->put_SVRFNBR(-1);
  // The service refers to its type by number, so the type is added first and its number read back.
  service->put_STRFNBR(static_cast<int32_t>(
      folder.Scalar("select STRFNBR from SERVTYPE where STSERV='door-test'").ToInt64()));
  service->put_SVNAME("door");
  service->put_SVPOLL(3000);
  service->put_SVDATA(0);
  service->put_SVENABLE(1);
  service->put_URL("127.0.0.1");
  service->put_ResponseTime(5000);
  service->put_TimeOut(5000);
  EXPECT_EQ(service->Save(), 1) << service->GetLastError();
  com::Variant number = folder.Scalar("select SVRFNBR from SERVICE where SVNAME='door'");
  return number.IsEmpty() ? 0 : static_cast<int32_t>(number.ToInt64());
}

}  // namespace qxwebtest
