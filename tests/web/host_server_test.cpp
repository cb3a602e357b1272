// The page host over HTTP in this process, on a free loopback port, with the site's
// routes and a clock the tests move: query and form, sessions and their cookie,
// request-forgery tokens on every writing route, the sign-in throttle, static files,
// report downloads sent from disk and the headers of every kind of answer.
#include "web/host/host_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "data/data_test_support.h"
#include "tests/support/peers.h"
#include "tests/support/test_support.h"
#include "tests/web/raw_client.h"
#include "web/host/route_table.h"

namespace {

namespace fs = std::filesystem;
using qxtest::HeapInUse;
using webhost::Route;

// The Administrator password of a fresh install, which the tests sign in with. Some form bodies
// below spell it out as "oldpassword=admin" instead of using this constant, so the two must change
// together.
constexpr char kShipped[] = "admin";
// The fixture's session store: small, so that a flood past it is quick.
constexpr size_t kStoreSize = 250;

// A browser's state: the session cookie.
struct Browser {
  // The only field, so `Browser{value}` makes a browser that holds a chosen cookie. The tests use
  // this to send back cookies of ended sessions and cookies the host never gave.
  std::string cookie;  // the QXSESSION value, "" for none

  // With no cookie the header is left out altogether, not sent empty, so a browser whose cookie
  // was cleared looks to the host like one on its first visit.
  httplib::Headers Headers() const {
    if (cookie.empty()) return {};
    return {{"Cookie", std::string(webhost::kSessionCookie) + "=" + cookie}};
  }
  // Takes a Set-Cookie of the answer; answers its full text ("" when none).
  std::string Take(const httplib::Result& result) {
    // An answer without Set-Cookie, or no answer at all, leaves the cookie as it was: the browser
    // keeps its session, as a real one would.
    if (!result || !result->has_header("Set-Cookie")) return "";
    std::string set = result->get_header_value("Set-Cookie");
    std::smatch match;
    // The group may match nothing, so the sign-out answer, which sets an empty value, clears the
    // cookie here and Headers() then sends none. The name is written out in the pattern and must
    // stay equal to kSessionCookie, which Headers() uses.
    if (std::regex_search(set, match, std::regex("QXSESSION=([^;]*)"))) cookie = match[1];
    return set;
  }
};

// 20,000 numbered lines, about 200 KB.
std::string LongPage() {
  std::string page;
  for (int i = 0; i < 20000; ++i) page += "line " + std::to_string(i) + "\n";
  return page;
}

// Each test gets a new host, run in the test's own process on its own thread, over a new install
// folder that the base class holds as folder_. Being in one process, the tests can look at the
// host's session store, move its clock and measure its heap, while requests still go through real
// sockets.
class HostServerTest : public qxdata_test::DataClassTest {
 protected:
  // The order matters: routes and site files first, then the server built from them, then Bind,
  // which gives the port, and last the thread. Once Serve runs, requests may use anything set up
  // here.
  HostServerTest() {
    webhost::RouteTable routes = webhost::SiteRoutes();
    routes.Add(Route{"/test/echo.asp",
                     [](web::PageContext& page, webhost::HostServices&) {
                       // Each source is printed under its own label, so one answer shows what came
                       // from the query, what from the form, which of them Item chose, and the
                       // path the host gives the page.
                       const web::Request& r = page.request();
                       page.response().Write("q=" + r.QueryString("a") + ";f=" + r.Form("a") +
                                             ";i=" + r.Item("a") + ";to=" + r.Item("to") +
                                             ";script=" + r.ServerVariables("SCRIPT_NAME"));
                     },
                     webhost::kGetPost});
    // Output comes before the exception on purpose: the host has to drop the "half a page" already
    // written as well as hide the exception's text.
    routes.Add(Route{"/test/fail.asp", [](web::PageContext& page, webhost::HostServices&) {
                       page.response().Write("half a page");
                       throw std::runtime_error("secret detail");
                     }});
    // A page far longer than a piece, written a line at a time, and then, as the query
    // says, kept, made a redirect, or failed.
    routes.Add(Route{"/test/long.asp", [](web::PageContext& page, webhost::HostServices&) {
                       const std::string text = LongPage();
                       // Each turn writes one line with its newline. LongPage ends in a newline,
                       // so `find` succeeds every time and the last `end` equals the size, which
                       // ends the loop. Text without that last newline would make `end` 0 (npos +
                       // 1) and the loop would start over without end.
                       for (size_t at = 0; at < text.size();) {
                         const size_t end = text.find('\n', at) + 1;
                         page.response().Write(std::string_view(text).substr(at, end - at));
                         at = end;
                       }
                       // Read only after the whole text is written, so a redirect or a failure
                       // comes when the page is already longer than the piece the host keeps in
                       // memory.
                       const std::string then = page.request().QueryString("then");
                       // The target is relative to the page's own folder: from /test/long.asp,
                       // "echo.asp" has to reach the client as /test/echo.asp.
                       if (then == "redirect") page.response().Redirect("echo.asp");
                       if (then == "fail") throw std::runtime_error("failed late");
                     }});
    routes_ = std::move(routes);
    fs::create_directories(site_.File("css"));
    fs::create_directories(site_.File(".git"));
    qxtest::WriteFile(site_.File("css/stylesheet.css"), "body {}");
    qxtest::WriteFile(site_.File(".hidden"), "hidden");
    qxtest::WriteFile(site_.File(".git/config"), "hidden");
    qxtest::WriteFile(site_.File("secret.txt"), "outside");
    // The served folder is "site", one level below the temporary folder. The style sheet and the
    // hidden entries move into it, while secret.txt stays beside it: a request that climbed out of
    // the site or followed link.txt would get the text "outside", which the static file test looks
    // for.
    fs::create_directories(site_.File("site"));
    fs::rename(site_.File("css"), site_.File("site/css"));
    fs::rename(site_.File(".hidden"), site_.File("site/.hidden"));
    fs::rename(site_.File(".git"), site_.File("site/.git"));
    fs::create_symlink(site_.File("secret.txt"), site_.File("site/link.txt"));
    fs::create_directory_symlink(site_.File(".."), site_.File("site/up"));

    webhost::HostOptions options;
    // Port 0 lets the system pick a free port, so tests that run at the same time do not collide;
    // Bind returns the one chosen.
    options.port = 0;
    options.threads = 16;  // room for requests that run at once
    // The parallel sign-in waves come from one address and may all be in progress at
    // once on a slow machine: the per-address limit must not refuse any of them.
    options.connections_per_address = 128;
    options.max_sessions = kStoreSize;
    options.site_folder = site_.File("site");
    // The host reads its time from now_, so idle times and the sign-in window pass only when a
    // test calls Advance, however slow the machine is. The lambda holds `this`, so the fixture
    // must outlive the server's use of the clock.
    options.clock = [this] {
      return std::chrono::steady_clock::time_point(
          std::chrono::steady_clock::duration(now_.load()));
    };
    server_ = std::make_unique<webhost::HostServer>(options, routes_);
    // The port has to be stored before any client is made, as client() reads port_. It is written
    // before the thread starts, so no thread sees it change.
    port_ = server_->Bind();
    // Bind leaves the socket listening: requests wait in its backlog until Serve runs.
    serving_ = std::thread([this] { server_->Serve(); });
  }
  // Stop makes Serve return and the join waits for it. Both must happen here, before the members
  // go: destroying a thread that is still joinable ends the program, and Serve must not run on a
  // destroyed server.
  ~HostServerTest() override {
    server_->Stop();
    serving_.join();
  }

  // Sends targets exactly as written (no escaping of "%" or "+").
  httplib::Client client() const {
    // Every call makes a new client with its own connection, so calls from several threads share
    // nothing, and one request's connection state cannot affect the next.
    httplib::Client client("127.0.0.1", port_);
    client.set_url_encode(false);
    // Limits far above any answer's time, so a busy machine fails nothing.
    client.set_read_timeout(300, 0);
    client.set_write_timeout(300, 0);
    return client;
  }
  void Advance(std::chrono::minutes minutes) {
    // The minutes become ticks of the steady clock, the unit now_ counts in: with nanosecond
    // ticks, 19 minutes add 1,140,000,000,000. Nothing sleeps, and requests made afterwards see
    // the new time at once.
    now_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(minutes).count();
  }

  // The token of the form on `path` for this browser: the sign-in page's by default.
  std::string Token(Browser& browser, const std::string& path = "/default.asp") {
    // A first visit may be given its cookie by this same answer, and the token counts only
    // together with that session. So the cookie is taken before the token is returned, and callers
    // must build their headers after this call.
    auto page = client().Get(path, browser.Headers());
    browser.Take(page);
    std::smatch match;
    std::string body = page ? page->body : "";
    // A page without a token is reported but does not stop the test: `match[1]` is then empty and
    // so is the token returned. The message gives the status and the start of the page, or the
    // client's error when no answer came.
    EXPECT_TRUE(std::regex_search(body, match, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\"")))
        << path << ": "
        << (page ? std::to_string(page->status) + " " + body.substr(0, 300)
                 : httplib::to_string(page.error()));
    return match[1];
  }
  // The page is loaded first, in a statement of its own, so that the post carries the cookie the
  // token belongs to. The new cookie is taken whatever the outcome; callers tell success from
  // refusal by Location. The password goes into the form unescaped, so it must not hold "&", "+"
  // or "%".
  httplib::Result SignIn(Browser& browser, const std::string& password) {
    std::string token = Token(browser);
    auto answer = client().Post("/Login/register.asp", browser.Headers(),
                                "_csrf=" + token + "&User=Administrator&Passwd=" + password,
                                "application/x-www-form-urlencoded");
    browser.Take(answer);
    return answer;
  }
  // `views` requests for the sign-in page without a cookie, as many browsers would send
  // them, from `addresses` client addresses (127.0.1.1 on) over keep-alive connections.
  void AnonymousViews(int views, int addresses) {
    // At least 8 connections, and never fewer than the addresses, so that each address is used.
    // For 1,000 views, one address gives 8 connections of 125 views each, and 200 addresses give
    // 200 connections of 5 each.
    const int connections = std::max(addresses, 8);
    std::atomic<int> failed = 0;
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
      threads.emplace_back([&, c] {
        httplib::Client from = client();
        from.set_interface("127.0.1." + std::to_string(1 + c % addresses));
        from.set_keep_alive(true);
        // Starting at c and stepping by the number of connections divides the views with none left
        // out or sent twice: with 8 connections, number 3 sends views 3, 11, 19 and so on.
        for (int i = c; i < views; i += connections) {
          auto page = from.Get("/default.asp");
          // The threads only count failures; the one check is made after the join, so a broken run
          // gives one message with the number instead of hundreds.
          if (!page || page->status != 200) ++failed;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failed, 0);
  }
  // Tells whether this browser is signed in: the form field is on the page only for a signed-in
  // session, others get the no-right block. The request counts as activity, so it also restarts
  // the session's idle time. Without an answer the result is false.
  bool PasswordPageShown(const Browser& browser) {
    auto page = client().Get("/Options/password.asp?TOP5=YES", browser.Headers());
    return page && page->body.find("name=\"changepassword\"") != std::string::npos;
  }

  qxtest::TempDir site_;
  // Declared before server_, so it is destroyed after the server that was built from it.
  webhost::RouteTable routes_;
  // Ticks since the clock's epoch, starting at 0. Atomic because the host's threads read it while
  // a test moves it.
  std::atomic<std::chrono::steady_clock::rep> now_{0};
  // A pointer because the server can be built only in the constructor's body, after the site files
  // and options are ready.
  std::unique_ptr<webhost::HostServer> server_;
  int port_ = 0;
  std::thread serving_;
};

// The query has a=1 and the form a=2: each is read from its own source, and Item prefers the
// query. The two `to` values of the query join as "x, y z", with "+" read as a space, and the
// posted one does not mix in. The path is matched in any case, and the page sees the route's own
// spelling.
TEST_F(HostServerTest, QueryAndFormOfOnePostStayApart) {
  auto answer = client().Post("/TEST/Echo.ASP?a=1&to=x&to=y+z", "a=2&to=posted",
                              "application/x-www-form-urlencoded");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "q=1;f=2;i=1;to=x, y z;script=/test/echo.asp");
  auto form_only =
      client().Post("/test/echo.asp", "a=%3Cb%3E", "application/x-www-form-urlencoded");
  // Without `a` in the query, Item falls back to the form, where "%3Cb%3E" is decoded to "<b>". An
  // absent value reads as empty.
  EXPECT_EQ(form_only->body, "q=;f=<b>;i=<b>;to=;script=/test/echo.asp");
  // A zero byte is refused with 400 in the query and in the form alike, before the page runs.
  EXPECT_EQ(client().Get("/test/echo.asp?a=x%00y")->status, 400);
  EXPECT_EQ(client().Post("/test/echo.asp", "a=x%00", "application/x-www-form-urlencoded")->status,
            400);
}

TEST_F(HostServerTest, SignInRenewsTheSessionAndSignOutEndsIt) {
  Browser browser;
  Token(browser);
  const std::string first = browser.cookie;
  ASSERT_FALSE(first.empty());
  auto answer = SignIn(browser, kShipped);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(answer->get_header_value("Location"), "/Profile/profiles.asp?TOP1=YES");
  std::string set = answer->get_header_value("Set-Cookie");
  EXPECT_NE(set.find("; Path=/"), std::string::npos) << set;
  EXPECT_NE(set.find("; HttpOnly"), std::string::npos) << set;
  EXPECT_NE(set.find("; SameSite=Strict"), std::string::npos) << set;
  // The fixture's host speaks plain HTTP, where a browser would not send a Secure cookie back; the
  // HTTPS test further down expects the opposite.
  EXPECT_EQ(set.find("Secure"), std::string::npos) << set;
  // Signing in replaces the session's identifier, so a cookie known from before the sign-in
  // carries none of its rights; the check with `Browser{first}` below shows that the old value
  // stays signed out.
  EXPECT_NE(browser.cookie, first);
  EXPECT_EQ(browser.cookie.size(), 32u);
  EXPECT_TRUE(PasswordPageShown(browser));
  EXPECT_FALSE(PasswordPageShown(Browser{first}));

  // Kept apart because Take clears the browser's cookie on sign-out. Sending the old value again
  // shows that the session ended in the host and not just in the browser.
  const std::string signed_in = browser.cookie;
  auto out = client().Get("/Logout/logout.asp", browser.Headers());
  EXPECT_EQ(out->get_header_value("Location"), "/default.asp");
  EXPECT_NE(browser.Take(out).find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(browser.cookie, "");
  EXPECT_FALSE(PasswordPageShown(Browser{signed_in}));
  // Also shows that the earlier request with a cookie no longer known did not put a new session in
  // the store.
  EXPECT_EQ(server_->sessions().size(), 0u);
}

// The second check comes 38 minutes after the sign-in and still passes, so the time counts from
// the last request and not from the sign-in. The 21 minutes after it are a single gap longer than
// the limit, and the session is gone.
TEST_F(HostServerTest, SessionsEndAfterTheIdleTime) {
  Browser browser;
  ASSERT_EQ(SignIn(browser, kShipped)->status, 302);
  Advance(std::chrono::minutes(19));
  EXPECT_TRUE(PasswordPageShown(browser));
  Advance(std::chrono::minutes(19));
  EXPECT_TRUE(PasswordPageShown(browser));
  Advance(std::chrono::minutes(21));
  EXPECT_FALSE(PasswordPageShown(browser));
}

// Each round sends 4 * 250 = 1,000 views. If each took a place in the store, the sign-in pages
// opened before the flood would be pushed out and their tokens refused.
TEST_F(HostServerTest, AnAnonymousFloodDoesNotEndAnotherVisitorsSignIn) {
  // Between the opening of the sign-in page (and of the WAP sign-in deck) and the sign-in,
  // four times the store's size of anonymous views, from one address or spread over 200.
  for (int addresses : {1, 200}) {
    SCOPED_TRACE(addresses);
    Browser browser;
    const std::string form_token = Token(browser);
    Browser phone;
    const std::string deck_token = Token(phone, "/Logout/waplogout.asp");
    // Measured after both pages were opened, so anything these two browsers use is already
    // counted. The second round also starts with the sessions the first one signed in.
    const size_t stored = server_->sessions().size();
    AnonymousViews(4 * kStoreSize, addresses);
    EXPECT_EQ(server_->sessions().size(), stored) << "the views stored nothing";

    auto answer = client().Post("/Login/register.asp", browser.Headers(),
                                "_csrf=" + form_token + "&User=Administrator&Passwd=" + kShipped,
                                "application/x-www-form-urlencoded");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->get_header_value("Location"), "/Profile/profiles.asp?TOP1=YES");
    browser.Take(answer);
    EXPECT_TRUE(PasswordPageShown(browser));
    auto deck = client().Post("/Login/wapregister.asp", phone.Headers(),
                              "_csrf=" + deck_token + "&Password=" + kShipped,
                              "application/x-www-form-urlencoded");
    ASSERT_TRUE(deck);
    phone.Take(deck);
    EXPECT_TRUE(PasswordPageShown(phone)) << deck->body;
  }
}

// Five refusals at minute 0 close the window for this address. At minute 14 even the right
// password is refused, and the log still has 5 entries, so it was not checked. At minute 15 it is
// accepted, so the attempt at minute 14 did not lengthen the wait.
TEST_F(HostServerTest, RepeatedRefusalsAreAnsweredUncheckedUntilTheWindowPasses) {
  Browser browser;
  for (int i = 0; i < 5; ++i) {
    auto answer = SignIn(browser, "wrong");
    EXPECT_EQ(answer->get_header_value("Location"), "/errorpage.asp?errorcode=loginerr");
  }
  EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT='Login failed'"), 5);
  Advance(std::chrono::minutes(14));
  auto refused = SignIn(browser, kShipped);
  EXPECT_EQ(refused->get_header_value("Location"), "/errorpage.asp?errorcode=loginerr");
  EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT='Login failed'"), 5);
  EXPECT_FALSE(PasswordPageShown(browser));
  Advance(std::chrono::minutes(1));
  auto accepted = SignIn(browser, kShipped);
  EXPECT_EQ(accepted->get_header_value("Location"), "/Profile/profiles.asp?TOP1=YES");
  EXPECT_TRUE(PasswordPageShown(browser));
}

TEST_F(HostServerTest, EveryWritingRouteRefusesARequestWithoutItsToken) {
  // Every POST to a route that can write, whatever its query, and each GET that writes.
  Browser signed_in;
  ASSERT_EQ(SignIn(signed_in, kShipped)->status, 302);
  // Counted after the sign-in, which may write an entry of its own, so that any later difference
  // comes from the requests below.
  const int64_t entries = folder_.Count("SYSLOG");
  // Some routes decide by their query whether a request writes, so each route is tried with no
  // query, with a menu mark alone, and with the marks that save and delete.
  const std::vector<web::Request::Pairs> queries = {
      {}, {{"TOP5", "YES"}}, {{"save", "yes"}, {"TOP5", "YES"}}, {{"Delete", "YES"}}};
  int writing = 0;
  for (const Route* route : webhost::SiteRoutes().All()) {
    if (route->writes == webhost::WritesNever) continue;
    ++writing;
    for (const web::Request::Pairs& query : queries) {
      std::string target = route->path;
      // The first pair is joined with "?" and later ones with "&": the target equals the bare path
      // only until something is added. The same test chooses `glue` for the token of a GET.
      for (const auto& [key, value] : query)
        target += (target == route->path ? "?" : "&") + key + "=" + value;
      const char* glue = target == route->path ? "?" : "&";
      // A missing token and one of the right form that belongs to no session must be refused
      // alike.
      for (const std::string token : {"", "_csrf=0123456789abcdef0123456789abcdef"}) {
        if (route->methods & webhost::kPost) {
          // A POST to such a route needs the token whatever its query says. For a GET, the same
          // function picks out below the queries that write, and only those are sent.
          EXPECT_TRUE(webhost::NeedsToken(
              *route, web::Request("POST", query, {}, route->path, "127.0.0.1")));
          auto answer = client().Post(target, signed_in.Headers(), token + "&newpassword=x",
                                      "application/x-www-form-urlencoded");
          ASSERT_TRUE(answer) << target << ": " << httplib::to_string(answer.error());
          EXPECT_EQ(answer->status, 403) << "POST " << target << " " << token;
        }
        if ((route->methods & webhost::kGet) &&
            webhost::NeedsToken(*route, web::Request("GET", query, {}, route->path, "127.0.0.1"))) {
          auto answer = client().Get(target + glue + token, signed_in.Headers());
          ASSERT_TRUE(answer) << target << ": " << httplib::to_string(answer.error());
          EXPECT_EQ(answer->status, 403) << "GET " << target << " " << token;
        }
      }
    }
  }
  // Guards the loop itself: if the routes stopped being marked as writing, the loop would pass
  // without having sent a request.
  EXPECT_GE(writing, 20);
  EXPECT_EQ(folder_.Count("SYSLOG"), entries);
  EXPECT_TRUE(PasswordPageShown(signed_in));

  // The right token is let through.
  for (const Route* route : webhost::SiteRoutes().All()) {
    if (route->writes == webhost::WritesNever) continue;
    // A new browser for each route, as a request let through may end or renew the session its
    // token belongs to. These browsers are not signed in, so the page may well answer with the
    // no-right block; a status below 400 shows only that the token was accepted. The token comes
    // from the sign-in page, so it belongs to the session and not to one form.
    Browser browser;
    const std::string token = Token(browser);
    const std::string target = route->path + "?save=yes&TOP5=YES";
    auto answer = route->methods & webhost::kPost
                      ? client().Post(target, browser.Headers(), "_csrf=" + token,
                                      "application/x-www-form-urlencoded")
                      : client().Get(target + "&_csrf=" + token, browser.Headers());
    ASSERT_TRUE(answer) << route->path;
    EXPECT_LT(answer->status, 400) << route->path;
  }
}

TEST_F(HostServerTest, ThePasswordIsChangedOnlyWithTheToken) {
  Browser browser;
  ASSERT_EQ(SignIn(browser, kShipped)->status, 302);
  const std::string fields = "oldpassword=admin&newpassword=taken&confirmpassword=taken";
  // The same change with and without the marks that make the page save: leaving out the query must
  // not be a way round the token.
  for (const std::string target : {"/Options/password.asp", "/Options/password.asp?TOP5=YES",
                                   "/Options/password.asp?save=yes&TOP5=YES"}) {
    auto answer =
        client().Post(target, browser.Headers(), fields, "application/x-www-form-urlencoded");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403) << target;
  }
  EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT like 'Change Password%'"), 0);
  // The password is still the shipped one.
  Browser again;
  // This wrong attempt counts as one refusal, well under the five that would close the window, so
  // the right password after it is still checked.
  EXPECT_EQ(SignIn(again, "taken")->get_header_value("Location"),
            "/errorpage.asp?errorcode=loginerr");
  EXPECT_EQ(SignIn(again, kShipped)->get_header_value("Location"),
            "/Profile/profiles.asp?TOP1=YES");
}

TEST_F(HostServerTest, WrongOldPasswordsCountAsRefusedSignIns) {
  Browser browser;
  ASSERT_EQ(SignIn(browser, kShipped)->status, 302);
  // The browser must be signed in before this is called: its headers and its token are arguments
  // of one call, which C++ evaluates in no fixed order, so the token request must not change the
  // cookie. Without an answer the result is "", and the callers' searches then fail.
  auto change = [&](const std::string& old_password) {
    auto answer = client().Post("/Options/password.asp?save=yes&TOP5=YES", browser.Headers(),
                                "_csrf=" + Token(browser) + "&oldpassword=" + old_password +
                                    "&newpassword=changed&confirmpassword=changed",
                                "application/x-www-form-urlencoded");
    return answer ? answer->body : "";
  };
  // A right old password is not counted.
  EXPECT_NE(change(kShipped).find("Password has been changed"), std::string::npos);
  // The password is "changed" by now, so these five are wrong and use up the address's refusals.
  // The next attempt has the right old password and still gets the same message.
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(change("guess").find("Old password does not match."), std::string::npos) << i;
  // Now neither this page nor the sign-in checks a password from this address.
  EXPECT_NE(change("changed").find("Old password does not match."), std::string::npos);
  // Another session from the same address is refused too: the count belongs to the address, not to
  // the session.
  Browser other;
  EXPECT_EQ(SignIn(other, "changed")->get_header_value("Location"),
            "/errorpage.asp?errorcode=loginerr");
  EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT='Change Password successfully.'"), 1);
  // Wrong old passwords add to the count but leave no sign-in entry, and the sign-in refused above
  // was not checked, so it left none either.
  EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT='Login failed'"), 0);
  Advance(std::chrono::minutes(15));
  EXPECT_EQ(SignIn(other, "changed")->get_header_value("Location"),
            "/Profile/profiles.asp?TOP1=YES");
}

// All the posts of a wave come from one address at the same time. A host that checked the count
// first and added the refusal only after the password check would let more than five through, so
// the place has to be taken before the check.
TEST_F(HostServerTest, ParallelSignInsHaveAtMostFivePasswordsChecked) {
  for (int wave : {40, 60}) {
    SCOPED_TRACE(wave);
    std::vector<Browser> browsers(wave);
    std::vector<std::string> tokens;
    // The tokens are fetched before any thread starts, so that the posts themselves overlap; the
    // threads then only read their own browser and token.
    for (Browser& browser : browsers) tokens.push_back(Token(browser));
    const int64_t before = folder_.Count("SYSLOG", "SLEVENT='Login failed'");
    std::atomic<int> refused = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < wave; ++i) {
      threads.emplace_back([&, i] {
        auto answer = client().Post("/Login/register.asp", browsers[i].Headers(),
                                    "_csrf=" + tokens[i] + "&User=Administrator&Passwd=wrong",
                                    "application/x-www-form-urlencoded");
        if (answer && answer->get_header_value("Location") == "/errorpage.asp?errorcode=loginerr")
          ++refused;
      });
    }
    for (std::thread& thread : threads) thread.join();
    // Every browser gets the same refusal, so the answer does not show whose password was checked.
    EXPECT_EQ(refused, wave);
    // Each checked and refused password leaves one entry; the others were not checked.
    EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT='Login failed'") - before, 5);
    // Lets the window pass, so the wave of 60 starts again from no refusals and has five checks of
    // its own.
    Advance(std::chrono::minutes(15));
  }
}

TEST_F(HostServerTest, AnEndedSessionsFormShowsTheWayToSignInAndChangesNothing) {
  // The sign-in page left open past the session time: the sign-in page again, with a new
  // token; no password checked, no entry.
  Browser browser;
  const std::string stale = Token(browser);
  // One minute past the 20 or so that a session may idle: the token is then unknown, and the host
  // sends the browser to the sign-in page instead of answering 403.
  Advance(std::chrono::minutes(21));
  auto answer = client().Post("/Login/register.asp", browser.Headers(),
                              "_csrf=" + stale + "&User=Administrator&Passwd=" + kShipped,
                              "application/x-www-form-urlencoded");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(answer->get_header_value("Location"), "/default.asp");
  browser.Take(answer);
  EXPECT_EQ(folder_.Count("SYSLOG"), 0);
  const std::string fresh = Token(browser);
  EXPECT_NE(fresh, stale);
  EXPECT_EQ(SignIn(browser, kShipped)->get_header_value("Location"),
            "/Profile/profiles.asp?TOP1=YES");

  // A writing page posted after the session ended, or with a session the host never
  // gave: the no-right block with its link, as the gate writes it; nothing written.
  const std::string token = Token(browser);
  Advance(std::chrono::minutes(21));
  const int64_t entries = folder_.Count("SYSLOG");
  // The cookie of the session that has just ended, a well-formed one the host never gave, and none
  // at all. They get the same answer, and it sets them apart from a signed-in browser without a
  // token, which gets 403.
  for (const std::string& cookie : {browser.cookie, std::string(32, 'a'), std::string()}) {
    Browser who{cookie};
    auto page =
        client().Post("/Options/password.asp?save=yes&TOP5=YES", who.Headers(),
                      "_csrf=" + token + "&oldpassword=admin&newpassword=n&confirmpassword=n",
                      "application/x-www-form-urlencoded");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("You have no right.Please login again!"), std::string::npos);
    EXPECT_NE(page->body.find("<a href=\"../default.asp\" target=\"_top\">"), std::string::npos)
        << page->body;
    EXPECT_EQ(page->body.find("changepassword"), std::string::npos);
    // The deck's acknowledgement writes on a GET, so it is covered here too; its answer has to be
    // a deck that links to the phone's own sign-in.
    auto deck = client().Get("/Monitor/wapacknowledge.asp?SVRFNBR=1&_csrf=" + token, who.Headers());
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->status, 200);
    EXPECT_NE(deck->body.find("../Login/wapregister.asp"), std::string::npos);
  }
  EXPECT_EQ(folder_.Count("SYSLOG"), entries);
  // Signing in with the shipped password shows that none of the three posts changed it.
  Browser shipped;
  EXPECT_EQ(SignIn(shipped, kShipped)->get_header_value("Location"),
            "/Profile/profiles.asp?TOP1=YES");
}

TEST_F(HostServerTest, SignedOutPagesShowTheNoRightBlockAloneAndWriteNothing) {
  Browser stranger;
  Token(stranger);
  // A browser with a cookie from the sign-in page but no sign-in, and one with no cookie: having a
  // session is not the same as being signed in.
  for (const Browser& who : {stranger, Browser()}) {
    const std::vector<std::string> pages = {
        "/Profile/addport.asp?TOP1=YES&SVRFNBR=",
        "/Alerts/alert.asp?TOP4=YES&SVREFNBR=1&name=a&radionname=OK&UrlType=http&page=email",
        "/Alerts/alert.asp?TOP4=YES&SVREFNBR=1&name=a&radionname=OK&UrlType=http&page=ICQ",
        "/Monitor/EditList.asp?TOP3=YES",
        "/Monitor/SaveSummaryList.asp?TOP3=YES",
        "/Monitor/SaveListChart.asp?TOP3=YES",
        "/Options/password.asp?TOP5=YES",
    };
    for (const std::string& target : pages) {
      auto page = client().Get(target, who.Headers());
      ASSERT_TRUE(page) << target;
      EXPECT_EQ(page->status, 200) << target;
      const std::string& body = page->body;
      const size_t first = body.find("You have no right.Please login again!");
      ASSERT_NE(first, std::string::npos) << target;
      // The search goes on just past the first block: a page that wrote the block and then ran on
      // to a second gate would show it twice.
      EXPECT_EQ(body.find("You have no right", first + 1), std::string::npos) << target;
      // Pieces of the real pages: forms, scripts, headings and links. One of them in the body
      // would mean the page went on after refusing.
      for (const char* leak : {"<form", "searchPort", "case '", "New recipient", "Back</a>"})
        EXPECT_EQ(body.find(leak), std::string::npos) << target << ": " << leak;
    }
    // Signing out without a signed-in session ends nothing and writes nothing.
    for (int i = 0; i < 3; ++i) {
      auto out = client().Get("/Logout/logout.asp", who.Headers());
      ASSERT_TRUE(out);
      EXPECT_EQ(out->get_header_value("Location"), "/default.asp");
    }
  }
  EXPECT_EQ(folder_.Count("SYSLOG"), 0);
  Browser browser;
  ASSERT_EQ(SignIn(browser, kShipped)->status, 302);
  // The answer is not taken, so the browser keeps its old cookie. The second sign-out below thus
  // sends a session that has already ended, and it must add no second entry.
  client().Get("/Logout/logout.asp", browser.Headers());
  EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT='Log out' and SLLOGIN='Administrator'"), 1);
  client().Get("/Logout/logout.asp", browser.Headers());
  EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT='Log out'"), 1);
}

// Only posts to the pages that may check a password run in the workers' lane of password
// checks, and only pages whose work grows with the history in that of long pages; the
// sign-in page, the style sheet and the light signed-in pages wait behind neither.
TEST(HostRoutes, EachPageRunsInTheLaneOfWhatItDoes) {
  using webhost::Lane;
  const struct {
    std::string method;
    std::string target;
    Lane lane;
  } cases[] = {
      {"POST", "/Login/register.asp", Lane::kPasswordChecks},
      {"POST", "/login/REGISTER.asp", Lane::kPasswordChecks},
      {"POST", "/Login/wapregister.asp", Lane::kPasswordChecks},
      {"POST", "/Options/password.asp", Lane::kPasswordChecks},
      {"GET", "/Options/password.asp", Lane::kPages},
      {"GET", "/default.asp", Lane::kPages},
      {"GET", "/Login/register.asp", Lane::kPages},
      {"GET", "/css/stylesheet.css", Lane::kPages},
      {"GET", "/Profile/profiles.asp?TOP1=YES", Lane::kPages},
      {"GET", "/Reports/export.csv", Lane::kPages},
      {"GET", "/Logout/logout.asp", Lane::kPages},
      {"GET", "/Monitor/profile.asp?SVRFNBR=1", Lane::kPages},
      {"GET", "/Monitor/EditSummary.asp?TOP3=YES", Lane::kPages},
      {"POST", "/Monitor/SaveSummary.asp", Lane::kPages},
      // The live results, the reports, exports and logs over a range, and the purges.
      {"GET", "/Monitor/Result.asp?TOP2=YES", Lane::kLongPages},
      {"POST", "/Monitor/Result.asp", Lane::kLongPages},
      {"GET", "/Monitor/wapmonitor.asp", Lane::kLongPages},
      {"GET", "/Monitor/SaveListExport.asp?ServiceName=Big", Lane::kLongPages},
      {"POST", "/Monitor/SaveListExport.asp", Lane::kLongPages},
      {"GET", "/Monitor/SaveSummaryExport.asp", Lane::kLongPages},
      {"GET", "/Monitor/SaveSummaryList.asp", Lane::kLongPages},
      {"GET", "/Monitor/SaveListListing.asp", Lane::kLongPages},
      {"GET", "/Monitor/SaveSummaryChart.asp", Lane::kLongPages},
      {"GET", "/monitor/savelistchart.asp", Lane::kLongPages},
      {"GET", "/Monitor/AlarmLog.asp?TOP3=YES", Lane::kLongPages},
      {"POST", "/Monitor/SystemLog.asp", Lane::kLongPages},
      // The listing form is light but for its purge.
      {"GET", "/Monitor/EditList.asp?TOP3=YES", Lane::kPages},
      {"POST", "/Monitor/EditList.asp", Lane::kPages},
      {"GET", "/Monitor/EditList.asp?Delete=YES&ServiceName=Big", Lane::kLongPages},
      {"POST", "/Monitor/EditList.asp?TOP3=YES&delete=yes", Lane::kLongPages},
      // A query that is no form's: its page refuses it at once.
      {"GET", "/Monitor/EditList.asp?Delete=YES%00", Lane::kPages},
  };
  for (const auto& c : cases) {
    webhost::HttpRequest request;
    request.method = c.method;
    // The whole target is given as well as the path, because the query can decide the lane:
    // EditList.asp is a light page until "Delete=YES" makes it a purge.
    request.target = c.target;
    // Without a "?" `find` returns npos and the path is the whole target;
    // "/Monitor/Result.asp?TOP2=YES" gives "/Monitor/Result.asp".
    request.path = c.target.substr(0, c.target.find('?'));
    EXPECT_EQ(webhost::SiteRoutes().LaneOf(request), c.lane) << c.method << " " << c.target;
  }
}

// A page longer than a piece is sent whole, byte for byte, though the host keeps a piece of
// it in memory; one that turns into a redirect or fails after writing that much sends none
// of what it wrote.
TEST_F(HostServerTest, ALongPageIsSentWholeAndOneThatEndsOtherwiseSendsNothingItWrote) {
  auto whole = client().Get("/test/long.asp");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, LongPage());
  auto redirect = client().Get("/test/long.asp?then=redirect");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 302);
  EXPECT_EQ(redirect->get_header_value("Location"), "/test/echo.asp");
  // Each line of the long text holds "line", so its absence shows that no part of the text was
  // sent, not even the first piece.
  EXPECT_EQ(redirect->body.find("line"), std::string::npos);
  auto failed = client().Get("/test/long.asp?then=fail");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->body.find("line"), std::string::npos);
}

TEST_F(HostServerTest, OnlyListedStaticFilesAreServed) {
  auto sheet = client().Get("/CSS/StyleSheet.CSS");
  EXPECT_EQ(sheet->status, 200);
  EXPECT_EQ(sheet->body, "body {}");
  EXPECT_EQ(sheet->get_header_value("Content-Type"), "text/css; charset=utf-8");
  // Each path is tried as the client writes it, since the client does no escaping. They climb out
  // of the site plainly or encoded, follow links, or name hidden entries or a folder.
  // "/css/../css/stylesheet.css" would end at a listed file and is refused all the same. The
  // answer is 404 for each, which does not tell whether something is there.
  for (const char* path : {"/../secret.txt", "/css/../css/stylesheet.css", "/%2e%2e/secret.txt",
                           "/css/%2e%2e/%2e%2e/secret.txt", "/link.txt", "/up/secret.txt",
                           "/.hidden", "/.git/config", "/css/"}) {
    auto answer = client().Get(path);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 404) << path;
    EXPECT_EQ(answer->body.find("outside"), std::string::npos) << path;
  }
}

TEST_F(HostServerTest, EveryAnswerCarriesTheSecurityHeaders) {
  struct Case {
    std::string path;
    int status;
    // Set where the answer must not be kept by a browser or proxy. The style sheet is the
    // exception; nothing is checked about its caching.
    bool page;
  };
  const std::vector<Case> cases = {
      {"/default.asp", 200, true},
      {"/css/stylesheet.css", 200, false},
      {"/no/such/page.asp", 404, true},
      {"/test/fail.asp", 500, true},
      {"/", 302, true},
  };
  for (const Case& c : cases) {
    auto answer = client().Get(c.path);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, c.status) << c.path;
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff") << c.path;
    EXPECT_EQ(answer->get_header_value("Referrer-Policy"), "same-origin") << c.path;
    EXPECT_EQ(answer->get_header_value("X-Frame-Options"), "DENY") << c.path;
    EXPECT_EQ(answer->get_header_value("Content-Security-Policy"),
              "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' "
              "'unsafe-inline'; object-src 'none'; form-action 'self'; frame-ancestors 'none'")
        << c.path;
    if (c.page) {
      EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-store") << c.path;
    }
  }
  // An answer of 500 must show neither the exception's text nor what the page had written before
  // it threw.
  auto failed = client().Get("/test/fail.asp");
  EXPECT_EQ(failed->body.find("secret detail"), std::string::npos);
  EXPECT_EQ(failed->body.find("half a page"), std::string::npos);
  EXPECT_EQ(client().Get("/")->get_header_value("Location"), "/default.asp");
}

TEST_F(HostServerTest, RefusesOtherMethodsAndLargeBodies) {
  EXPECT_EQ(client().Put("/default.asp", "x", "text/plain")->status, 405);
  EXPECT_EQ(client().Delete("/default.asp")->status, 405);
  // Methods are limited by route: the sign-in target takes posts only, and a static file takes no
  // post.
  EXPECT_EQ(client().Get("/Login/register.asp")->status, 405);
  EXPECT_EQ(client().Post("/css/stylesheet.css", "", "text/plain")->status, 405);
  // With "a=" in front the body is 2,097,154 bytes, over the host's limit. The refusal still has
  // to carry the security headers, although no page ran.
  std::string big(2 << 20, 'a');
  auto answer = client().Post("/test/echo.asp", "a=" + big, "application/x-www-form-urlencoded");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413);
  EXPECT_EQ(answer->get_header_value("X-Frame-Options"), "DENY");
}

TEST_F(HostServerTest, WapDecksAreWml) {
  Browser browser;
  auto deck = client().Get("/Logout/WapLogout.asp", browser.Headers());
  browser.Take(deck);
  EXPECT_EQ(deck->get_header_value("Content-Type"), "text/vnd.wap.wml; charset=utf-8");
  std::smatch match;
  ASSERT_TRUE(
      std::regex_search(deck->body, match, std::regex("name=\"_csrf\" value=\"([0-9a-f]+)\"")));
  // A wrong password on the phone's page is answered with an error deck in the body itself, not
  // with a redirect to the error page as for browsers.
  auto error = client().Post("/Login/wapregister.asp", browser.Headers(),
                             "Password=wrong&_csrf=" + std::string(match[1]),
                             "application/x-www-form-urlencoded");
  EXPECT_NE(error->body.find("Your ID or Password error!"), std::string::npos);
  EXPECT_EQ(error->get_header_value("Content-Type"), "text/vnd.wap.wml; charset=utf-8");
}

TEST_F(HostServerTest, ExportedLogsDownloadOnlyAsPlainReportFilesOfASignedInSession) {
  // Reports lie in the install's data folder, not under the site folder, so the rules for static
  // files do not cover them and they are checked separately here.
  const std::string reports = folder_.path() + "/Reports/";
  fs::create_directory(reports);
  Browser browser;
  ASSERT_EQ(SignIn(browser, kShipped)->status, 302);
  const std::string token = Token(browser);

  // The page can purge: every post to it, an export's too, needs the token.
  const std::string range =
      "ServiceName=ALL&StartYear=2002&StartMonth=11&StartDay=01&EndYear=2002&EndMonth=11"
      "&EndDay=02";
  for (const char* query : {"?TOP3=YES&Delete=YES", "?TOP3=YES&SAVE=YES"}) {
    auto refused = client().Post(std::string("/Monitor/AlarmLog.asp") + query, browser.Headers(),
                                 range, "application/x-www-form-urlencoded");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403) << query;
  }
  auto page = client().Post("/Monitor/AlarmLog.asp?TOP3=YES&SAVE=YES", browser.Headers(),
                            range + "&_csrf=" + token, "application/x-www-form-urlencoded");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  // The file is named for the service and the range: ALL from 2002-11-01 to 2002-11-02 gives
  // "ALL20021101-20021102AlertLog.csv".
  const std::string name = "ALL20021101-20021102AlertLog.csv";
  ASSERT_NE(page->body.find("<a href='../Reports/" + name + "'"), std::string::npos) << page->body;

  // The name holds a real "%2F" and the two UTF-8 bytes of an accented letter. It is asked for as
  // "%252F", which decoded once gives "%2F" and finds the file; decoded twice it would become a
  // slash and name another path.
  qxtest::WriteFile(reports + "a b%2F\xC3\xA9.csv", "x");
  qxtest::WriteFile(reports + "chart.jpg", "jpeg");
  qxtest::WriteFile(reports + ".hidden.csv", "hidden");
  qxtest::WriteFile(reports + "notes.txt", "text");
  qxtest::WriteFile(folder_.path() + "/outside.csv", "outside");
  // A link and a folder that both end in .csv: the ending alone must not be enough for a download.
  fs::create_symlink(folder_.path() + "/outside.csv", reports + "link.csv");
  fs::create_directory(reports + "folder.csv");
  struct Case {
    std::string target;
    int status;
    std::string body;
    std::string type;
    // Empty where the header has to be absent, as for the chart, which is shown in the page, and
    // for the refused targets.
    std::string disposition;
  };
  const std::vector<Case> cases = {
      {"/Reports/" + name, 200,
       "Alarm Time,Profile,Status,Response Time,Completion Time,Includes Completion Time,"
       "Throughput \r\n",
       "text/csv; charset=utf-8",
       "attachment; filename=\"" + name + "\"; filename*=UTF-8''" + name},
      // (This client decodes "%XX" in the header values it reads: the host sends
      // filename="a b%2F__.csv"; filename*=UTF-8''a%20b%252F%C3%A9.csv.)
      {"/reports/a%20b%252F%C3%A9.csv", 200, "x", "text/csv; charset=utf-8",
       "attachment; filename=\"a b/__.csv\"; filename*=UTF-8''a b%2F\xC3\xA9.csv"},
      {"/Reports/chart.jpg", 200, "jpeg", "image/jpeg", ""},
      {"/Reports/../outside.csv", 404, "", "", ""},
      {"/Reports/%2e%2e/outside.csv", 404, "", "", ""},
      {"/Reports/..%2Foutside.csv", 404, "", "", ""},
      {"/Reports/%2Fetc%2Fpasswd.csv", 404, "", "", ""},
      {"/Reports//etc/hostname.csv", 404, "", "", ""},
      {"/Reports/.hidden.csv", 404, "", "", ""},
      {"/Reports/link.csv", 404, "", "", ""},
      {"/Reports/folder.csv", 404, "", "", ""},
      {"/Reports/notes.txt", 404, "", "", ""},
      {"/Reports/missing.csv", 404, "", "", ""},
      {"/Reports/", 404, "", "", ""},
  };
  for (const Case& c : cases) {
    auto answer = client().Get(c.target, browser.Headers());
    ASSERT_TRUE(answer) << c.target;
    EXPECT_EQ(answer->status, c.status) << c.target;
    EXPECT_EQ(answer->get_header_value("Content-Disposition"), c.disposition) << c.target;
    if (c.status != 200) {
      EXPECT_EQ(answer->body.find("outside"), std::string::npos) << c.target;
      continue;
    }
    EXPECT_EQ(answer->body, c.body) << c.target;
    EXPECT_EQ(answer->get_header_value("Content-Type"), c.type) << c.target;
    EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-store") << c.target;
  }
  EXPECT_EQ(client().Post("/Reports/" + name, browser.Headers(), "", "text/plain")->status, 405);

  // Without a signed-in session: the no-right block, no file.
  Browser stranger;
  Token(stranger);
  // Unlike the pages, which show the no-right block with status 200, a download refuses with 403,
  // so the block is not saved as if it were the report.
  for (const Browser& who : {stranger, Browser()}) {
    auto answer = client().Get("/Reports/" + name, who.Headers());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403);
    EXPECT_NE(answer->body.find("You have no right"), std::string::npos);
    EXPECT_EQ(answer->body.find("Alarm Time"), std::string::npos);
  }
}

// A report file is sent from disk as its client reads it: a client that reads nothing of
// a large download makes the host hold a piece of it, not the file; and a file replaced
// meanwhile (a later export over the same range) is sent as it was when the download
// began.
TEST_F(HostServerTest, AReportDownloadIsSentFromDiskAsItsClientReads) {
  const std::string reports = folder_.path() + "/Reports/";
  fs::create_directory(reports);
  constexpr size_t kSize = 64 << 20;
  std::string bytes;
  // Rows are added until the text reaches 64 MiB, so it ends up to one row longer. The row number
  // makes each row different, so a piece sent twice or left out would show in the comparison.
  for (size_t row = 0; bytes.size() < kSize; ++row) {
    bytes += "2019/06/01 12:00:00,Big," + std::to_string(row) + ",0.034,125.5\r\n";
  }
  qxtest::WriteFile(reports + "PL20180101-20241231_Big.csv", bytes);
  Browser browser;
  ASSERT_EQ(SignIn(browser, kShipped)->status, 302);
  // Measured when `bytes` and the sign-in already hold their memory, so the growth seen later
  // comes from the download. The host runs in this process, so its memory is part of the figure.
  const size_t before = HeapInUse();
  qxwebtest::RawClient not_reading(port_, 2, 4096);
  ASSERT_TRUE(
      not_reading.Send("GET /Reports/PL20180101-20241231_Big.csv HTTP/1.1\r\nHost: a\r\n"
                       "Cookie: QXSESSION=" +
                       browser.cookie + "\r\n\r\n"));
  // Waits for the first bytes, so the download has surely begun and the file is open before the
  // heap is measured and the file replaced.
  const std::string begun = not_reading.ReadSome();
  ASSERT_TRUE(begun.starts_with("HTTP/1.1 200 OK\r\n")) << begun.substr(0, 200);
  // The growth allowed is 8 MiB, an eighth of the file: reading it whole would exceed that by far.
  EXPECT_LT(HeapInUse(), before + (8 << 20));

  qxtest::WriteFile(reports + "next.csv", "a later export\r\n");
  // The new file is written under another name and renamed over the old one. The rename changes
  // only what the name points to, so the host's open file keeps its old bytes; writing into the
  // old file would have changed the download under way.
  fs::rename(reports + "next.csv", reports + "PL20180101-20241231_Big.csv");
  auto answers = qxwebtest::Answers(not_reading.ReadAnswers(1));
  ASSERT_EQ(answers.size(), 1u);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 64 MiB texts on a failure.
  EXPECT_TRUE(answers[0].body == bytes);
  EXPECT_EQ(client().Get("/Reports/PL20180101-20241231_Big.csv", browser.Headers())->body,
            "a later export\r\n");
}

TEST_F(HostServerTest, ListingFormPurgesWithTheTokenAndExportsRoundTrip) {
  fs::create_directory(folder_.path() + "/Reports");
  Browser browser;
  ASSERT_EQ(SignIn(browser, kShipped)->status, 302);
  const std::string token = Token(browser);
  const std::string range =
      "ServiceName=none&StartYear=2002&StartMonth=11&StartDay=01&EndYear=2002&EndMonth=11"
      "&EndDay=02";
  auto purge = client().Post("/Monitor/EditList.asp?TOP3=YES&Delete=YES", browser.Headers(), range,
                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(purge);
  EXPECT_EQ(purge->status, 403);
  purge = client().Post("/Monitor/EditList.asp?TOP3=YES&Delete=YES", browser.Headers(),
                        range + "&_csrf=" + token, "application/x-www-form-urlencoded");
  ASSERT_TRUE(purge);
  EXPECT_EQ(purge->status, 200);
  EXPECT_NE(purge->body.find("<script src=\"../js/reports.js\">"), std::string::npos);

  // The listing form's export comes back to the form, which links the file.
  auto exported = client().Post("/Monitor/SaveListExport.asp?TOP3=YES", browser.Headers(), range,
                                "application/x-www-form-urlencoded");
  ASSERT_TRUE(exported);
  ASSERT_EQ(exported->status, 302) << exported->body;
  const std::string location = exported->get_header_value("Location");
  // `rfind` with position 0 looks only at the start of the text, so this asks whether the location
  // begins with the given words; the rest of the query is left open.
  EXPECT_EQ(
      location.rfind("/Monitor/EditList.asp?TOP3=YES&FileName=PL20021101-20021102_none.csv&", 0),
      0u)
      << location;
  auto form = client().Get(location, browser.Headers());
  ASSERT_TRUE(form);
  EXPECT_NE(form->body.find("<a href='../Reports/PL20021101-20021102_none.csv'"),
            std::string::npos);
  auto file = client().Get("/Reports/PL20021101-20021102_none.csv", browser.Headers());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->body.rfind("Log Date & Time,", 0), 0u) << file->body;

  // The dispatcher is posted to; a summary's export is asked for with a query.
  EXPECT_EQ(client().Get("/Monitor/SaveSummary.asp", browser.Headers())->status, 405);
  // Two redirects follow each other: the dispatcher sends the browser to the export that the
  // form's fields ask for, and the export, once its file is written, sends it back to the summary
  // form with the file's name.
  auto dispatched = client().Post("/Monitor/SaveSummary.asp", browser.Headers(),
                                  range + "&DDate=1&ExportFormat=TEXT&Max=TRUE",
                                  "application/x-www-form-urlencoded");
  ASSERT_TRUE(dispatched);
  ASSERT_EQ(dispatched->status, 302);
  auto summary = client().Get(dispatched->get_header_value("Location"), browser.Headers());
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->status, 302);
  EXPECT_EQ(
      summary->get_header_value("Location")
          .rfind("/Monitor/EditSummary.asp?TOP3=YES&FileName=TA20021101-20021102_none.csv&", 0),
      0u);
}

}  // namespace

namespace {

TEST(HostServerHttps, ServesOverTlsWithASecureCookie) {
  qxdata_test::InstallFolder folder;
  qxtest::TempDir keys;
  qxtest::MakeLoopbackCertificate(keys);
  webhost::HostOptions options;
  options.port = 0;
  options.certificate_file = keys.File("cert.pem");
  options.key_file = keys.File("key.pem");
  webhost::HostServer server(options, webhost::SiteRoutes());
  // Giving both files is what turns HTTPS on; the server knows it from its construction, before it
  // is bound.
  EXPECT_TRUE(server.https());
  int port = server.Bind();
  std::thread serving([&] { server.Serve(); });
  httplib::SSLClient client("127.0.0.1", port);
  client.enable_server_certificate_verification(false);  // our own loopback certificate
  client.set_read_timeout(300, 0);
  auto page = client.Get("/default.asp");
  // Stopped and joined before the first ASSERT: a failed one leaves the test at once, and
  // destroying `serving` while it is joinable would end the whole test program.
  server.Stop();
  serving.join();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
}

// The error has to come from the constructor, before any port is bound, so that a host set up for
// HTTPS never starts listening without its certificate.
TEST(HostServerHttps, AMissingCertificateIsRefusedAtStart) {
  webhost::HostOptions options;
  options.certificate_file = "/nonexistent/cert.pem";
  options.key_file = "/nonexistent/key.pem";
  EXPECT_THROW(webhost::HostServer(options, webhost::SiteRoutes()), std::runtime_error);
}

}  // namespace
