// sign_in_flood_bench: whether a flood of anonymous views can end a visitor's sign-in,
// and what the session store holds meanwhile.
// Over HTTP, the real page host program on a scratch install (default limits, a store of
// 10,000 sessions): a browser opens the sign-in page; then 20,000 views of that page
// without a cookie arrive, from one address (8 keep-alive connections) or from 200
// addresses (one connection each); then the browser posts its sign-in. Printed: the time
// of the views, how many failed, and whether the sign-in stood.
// In this process, a session store as the host makes it: its memory at its bound (every
// session signed in) and after a million tokens given to browsers without a session,
// with the time a token takes.
// Run by hand: build/bench/sign_in_flood_bench [views] (QX_WEB_HOST_PROGRAM names
// another host program to measure).
#include <malloc.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/web_sign_in.h"
#include "tests/web/scratch_install.h"
#include "web/host/host_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOneAddressConnections = 8;
constexpr int kAddresses = 200;
constexpr int kTokens = 1000000;

// Whether the sign-in posted from `page` signed the browser in.
bool SignedIn(const std::string& base, const qxbench::SignInPage& page) {
  httplib::Result answer = qxbench::PostSignIn(base, page);
  return answer && answer->status == 302 &&
         answer->get_header_value("Location") == "/Profile/profiles.asp?TOP1=YES";
}

// `views` requests for the sign-in page without a cookie over `connections` keep-alive
// connections from `addresses` addresses (127.0.1.1 on); answers the ones not answered
// with 200.
int AnonymousViews(const std::string& base, int views, int addresses, int connections) {
  std::atomic<int> failed = 0;
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client(base);
      client.set_interface("127.0.1." + std::to_string(1 + c % addresses));
      client.set_keep_alive(true);
      client.set_read_timeout(60, 0);
      for (int i = c; i < views; i += connections) {
        httplib::Result page = client.Get("/default.asp");
        if (!page || page->status != 200) ++failed;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return failed;
}

void Flood(const std::string& base, int views, int addresses, int connections) {
  const qxbench::SignInPage page = qxbench::OpenSignInPage(base);
  const auto start = Clock::now();
  const int failed = AnonymousViews(base, views, addresses, connections);
  const double seconds = qxbench::Ms(Clock::now() - start) / 1000;
  const bool signed_in = SignedIn(base, page);
  std::printf(
      "  from %3d address%s (%3d connections): %6.2f s, %6.0f views/s, %d failed; "
      "the sign-in after them: %s\n",
      addresses, addresses == 1 ? "  " : "es", connections, seconds, views / seconds, failed,
      signed_in ? "signed in" : "NOT signed in");
  std::fflush(stdout);
}

size_t HeapBytes() { return mallinfo2().uordblks; }

void Store() {
  const webhost::HostOptions defaults;
  const size_t before = HeapBytes();
  std::optional<webhost::SessionStore> store;
  store.emplace(std::chrono::minutes(defaults.session_minutes), defaults.max_sessions,
                [] { return Clock::now(); });
  for (size_t i = 0; i < defaults.max_sessions; ++i) {
    webhost::HostSession session(*store, std::nullopt);
    session.SetValue("User", "Administrator");
    session.SetValue("LoginOK", true);
  }
  const size_t full = HeapBytes() - before;
  std::printf("session store at its bound: %zu signed-in sessions, %.1f MB (%zu bytes each)\n",
              store->size(), full / 1e6, full / store->size());
  store.emplace(std::chrono::minutes(defaults.session_minutes), defaults.max_sessions,
                [] { return Clock::now(); });
  webhost::HostSession(*store, std::nullopt).CsrfToken();  // the hash's first use allocates
  const size_t empty = HeapBytes();
  const auto start = Clock::now();
  for (int i = 0; i < kTokens; ++i) {
    webhost::HostSession session(*store, std::nullopt);
    session.CsrfToken();
  }
  const double us = qxbench::Ms(Clock::now() - start) * 1000 / kTokens;
  std::printf(
      "%d sign-in tokens without a session: the store holds %zu sessions, heap %+zd "
      "bytes; %.2f us a token\n",
      kTokens, store->size(), static_cast<ssize_t>(HeapBytes()) - static_cast<ssize_t>(empty), us);
}

}  // namespace

int main(int argc, char** argv) {
  const int views = argc > 1 ? std::atoi(argv[1]) : 20000;
  try {
    qxwebtest::ScratchInstall install;
    qxwebtest::HostProcess host(install);
    // Each worker's first sign-in page checks the default password with a slow hash.
    for (int i = 0; i < 32; ++i) httplib::Client(host.base_url()).Get("/default.asp");
    std::printf(
        "%d anonymous views of the sign-in page between a browser's opening of it "
        "and its sign-in:\n",
        views);
    Flood(host.base_url(), views, 1, kOneAddressConnections);
    Flood(host.base_url(), views, kAddresses, kAddresses);
  } catch (const std::exception& e) {
    qxbench::Fail(e.what());
  }
  Store();
  return 0;
}
