// web_host_bench: the real page host program on a scratch install with N profiles of
// four latest results each.
// Pages under wrk (N = 1,000 and 5,000): the live result page, the profile list and the
// sign-in page without a session (with the cookie it gave, then without a cookie), beside two
// ceilings from the same host: the style sheet, and a static copy of the result page's
// bytes. For each, with as many connections as the host has worker threads and with 256:
// requests/s, p50 and p99 latency, bytes/s, errors and time-outs (10 s), and the host's
// CPU time per request. (wrk's connections all come from one address: that host allows 512 per
// address.)
// Hostile clients (N = 1,000, the default limits): the latency of a browser's request for
// the sign-in page (a new connection each), and of the style sheet beside it, while 1,000
// slow-header connections from 127.0.0.2-127.0.0.250 are held open, and while 64 idle
// connections of the browser's own address are; the host's memory during those and during
// a 1 GB chunked upload, and 10 s after; 1,000 simultaneous connections with one request
// each. Run by hand: build/bench/web_host_bench [seconds per run] (needs wrk; writes
// site/bench-result.html beside the host program while it runs; QX_WEB_HOST_PROGRAM names
// another host program to measure).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/web_host_support.h"
#include "bench/web_sign_in.h"
#include "tests/web/raw_client.h"
#include "tests/web/scratch_install.h"

namespace {

constexpr int kThreads = 8;
constexpr int kWrkConnections = 256;
constexpr int kHostileConnections = 1000;
constexpr int kIdleConnections = 64;
constexpr int kBrowserRequests = 200;

using Clock = std::chrono::steady_clock;
using qxbench::CpuSeconds;
using qxbench::PeakRssWhile;
using qxbench::PortOf;
using qxbench::RssMb;
using qxwebtest::ConnectFrom;
using qxwebtest::SendAll;

// Whether the host has closed `fd` (or sent something on it).
bool Closed(int fd) {
  pollfd wait{fd, POLLIN, 0};
  return ::poll(&wait, 1, 0) > 0;
}

// Connections held open against the host until the end of the object, each reopened
// when the host closes it: slow-header ones (a head begun, one more header line a second)
// from 127.0.0.2-127.0.0.250, or idle ones from 127.0.0.1.
class HeldConnections {
 public:
  HeldConnections(int port, int count, bool slow) : port_(port), slow_(slow), fds_(count, -1) {
    for (size_t i = 0; i < fds_.size(); ++i) Open(i);
    keeper_ = std::thread([this] {
      for (int tick = 0; !done_; ++tick) {
        for (size_t i = 0; i < fds_.size(); ++i) {
          if (fds_[i] < 0 || Closed(fds_[i]) ||
              (slow_ && tick % 10 == 0 &&
               !SendAll(fds_[i], "X-Slow-" + std::to_string(tick) + ": 1\r\n"))) {
            ::close(fds_[i]);
            fds_[i] = -1;
            ++reopened_;
            Open(i);
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~HeldConnections() {
    done_ = true;
    keeper_.join();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  int reopened() const { return reopened_; }

 private:
  void Open(size_t i) {
    fds_[i] = ConnectFrom(port_, slow_ ? 2 + static_cast<int>(i % 249) : 1);
    if (fds_[i] >= 0 && slow_) SendAll(fds_[i], "GET /default.asp HTTP/1.1\r\nHost: bench\r\n");
  }
  const int port_;
  const bool slow_;
  std::vector<int> fds_;
  std::atomic<bool> done_ = false;
  std::atomic<int> reopened_ = 0;
  std::thread keeper_;
};

// A browser's requests for `path`, one new connection each: p50, p99 and the worst in
// ms, and how many failed or timed out (5 s).
void BrowserLatency(const qxwebtest::HostProcess& host, const std::string& label,
                    const std::string& path) {
  const qxbench::Latencies ms =
      qxbench::BrowserLatency(host.base_url(), path, {}, kBrowserRequests, std::chrono::seconds(5));
  std::printf("  %-44s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  failed %d of %d\n", label.c_str(),
              ms.p50_ms, ms.p99_ms, ms.max_ms, ms.failed, ms.requests);
  std::fflush(stdout);
}

// One chunked POST of up to 1 GB; answers the bytes sent before the host answered or
// closed.
size_t ChunkedUpload(int port) {
  int fd = ConnectFrom(port, 1);
  if (fd < 0) qxbench::Fail("cannot connect for the upload");
  SendAll(fd,
          "POST /default.asp HTTP/1.1\r\nHost: bench\r\nTransfer-Encoding: chunked\r\n"
          "Content-Type: application/x-www-form-urlencoded\r\n\r\n");
  const std::string chunk = "100000\r\n" + std::string(1 << 20, 'a') + "\r\n";
  size_t sent = 0;
  while (sent < (size_t{1} << 30) && !Closed(fd) && SendAll(fd, chunk)) sent += 1 << 20;
  ::close(fd);
  return sent;
}

// 1,000 connections from 127.0.0.2-127.0.0.250 opened together, each then sending one
// request for the sign-in page; answers how many got an answer (30 s at most).
int SimultaneousRequests(int port) {
  std::vector<int> fds;
  for (int i = 0; i < kHostileConnections; ++i) fds.push_back(ConnectFrom(port, 2 + i % 249));
  const std::string request =
      "GET /default.asp HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
  for (int fd : fds) {
    if (fd >= 0) SendAll(fd, request);
  }
  std::vector<std::string> got(fds.size());
  std::vector<bool> open(fds.size());
  for (size_t i = 0; i < fds.size(); ++i) open[i] = fds[i] >= 0;
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline && std::count(open.begin(), open.end(), true) > 0) {
    std::vector<pollfd> waits;
    std::vector<size_t> which;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (open[i]) {
        waits.push_back({fds[i], POLLIN, 0});
        which.push_back(i);
      }
    }
    if (::poll(waits.data(), waits.size(), 1000) <= 0) continue;
    for (size_t k = 0; k < waits.size(); ++k) {
      if (!waits[k].revents) continue;
      char buffer[65536];
      ssize_t n = ::recv(fds[which[k]], buffer, sizeof buffer, 0);
      if (n <= 0) {
        open[which[k]] = false;
      } else {
        got[which[k]].append(buffer, static_cast<size_t>(n));
      }
    }
  }
  int answered = 0;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (got[i].starts_with("HTTP/1.1 200")) ++answered;
    if (fds[i] >= 0) ::close(fds[i]);
  }
  return answered;
}

void Hostile(const qxwebtest::HostProcess& host) {
  const int port = PortOf(host);
  const double idle_rss = RssMb(host.pid());
  std::printf("hostile clients, default limits; host idle at %.0f MB\n", idle_rss);
  // Each worker's first sign-in page checks the default password with a slow hash.
  for (int i = 0; i < 4 * kThreads; ++i) httplib::Client(host.base_url()).Get("/default.asp");
  BrowserLatency(host, "sign-in page, nothing else", "/default.asp");
  BrowserLatency(host, "style sheet, nothing else", "/css/stylesheet.css");
  int reopened = 0;
  double peak = PeakRssWhile(host.pid(), [&] {
    HeldConnections slow(port, kHostileConnections, true);
    BrowserLatency(host, "sign-in page, 1,000 slow-header connections", "/default.asp");
    BrowserLatency(host, "style sheet, 1,000 slow-header connections", "/css/stylesheet.css");
    reopened = slow.reopened();
  });
  std::printf("  (slow-header connections reopened after the host closed them: %d)\n", reopened);
  std::printf("  host RSS during 1,000 slow-header connections: peak %.0f MB (+%.0f)\n", peak,
              peak - idle_rss);
  {
    HeldConnections idle(port, kIdleConnections, false);
    BrowserLatency(host, "sign-in page, 64 idle connections, same address", "/default.asp");
    BrowserLatency(host, "style sheet, 64 idle connections, same address", "/css/stylesheet.css");
    std::printf("  (idle connections reopened after the host closed them: %d)\n", idle.reopened());
  }
  size_t sent = 0;
  peak = PeakRssWhile(host.pid(), [&] { sent = ChunkedUpload(port); });
  std::printf("  1 GB chunked upload: refused after %zu MB sent; host RSS peak %.0f MB (+%.0f)\n",
              sent >> 20, peak, peak - idle_rss);
  std::this_thread::sleep_for(std::chrono::seconds(10));
  std::printf("  host RSS 10 s later: %.0f MB (+%.0f)\n", RssMb(host.pid()),
              RssMb(host.pid()) - idle_rss);
  std::printf("  1,000 simultaneous connections, one GET each: %d answered\n",
              SimultaneousRequests(port));
  std::fflush(stdout);
}

std::string Run(const std::string& command) {
  std::unique_ptr<FILE, decltype(&pclose)> pipe(::popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

// The cookie of a browser that has only seen the sign-in page.
std::string AnonymousCookie(const qxwebtest::HostProcess& host) {
  return qxbench::OpenSignInPage(host.base_url()).cookie;
}

std::string Field(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "?";
}

void Measure(const qxwebtest::HostProcess& host, const std::string& label, const std::string& path,
             const std::string& cookie, int seconds) {
  for (int connections : {kThreads, kWrkConnections}) {
    const double cpu_before = CpuSeconds(host.pid());
    const std::string out = Run("wrk --latency --timeout 10s -t2 -c" + std::to_string(connections) +
                                " -d" + std::to_string(seconds) + "s " +
                                (cookie.empty() ? std::string() : "-H 'Cookie: " + cookie + "' ") +
                                host.base_url() + path + " 2>&1");
    const double cpu = CpuSeconds(host.pid()) - cpu_before;
    const double requests = std::atof(Field(out, R"((\d+) requests in)").c_str());
    const std::string errors = Field(out, R"(Socket errors: ([^\n]+))");
    std::printf("%-22s c=%-3d %10s req/s  p50 %8s  p99 %8s  %10s/s  cpu/req %7.1f us%s%s\n",
                label.c_str(), connections, Field(out, R"(Requests/sec:\s+([\d.]+))").c_str(),
                Field(out, R"(50%\s+([\d.]+\w+))").c_str(),
                Field(out, R"(99%\s+([\d.]+\w+))").c_str(),
                Field(out, R"(Transfer/sec:\s+([\d.]+\w+))").c_str(),
                requests > 0 ? cpu / requests * 1e6 : 0.0,
                out.find("Non-2xx") != std::string::npos ? "  (non-2xx answers!)" : "",
                errors == "?" ? "" : ("  (socket errors: " + errors + ")").c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string static_copy = qxtest::BuildDir() + "/bin/site/bench-result.html";
  try {
    for (int profiles : {1000, 5000}) {
      qxwebtest::ScratchInstall install;
      install.SetNumberSetting("WebThreads", kThreads);
      qxbench::Fill(install, profiles);
      std::string page;
      size_t list_size = 0;
      {
        qxwebtest::HostProcess host(install);
        httplib::Client client(host.base_url());
        client.set_read_timeout(120, 0);
        const std::string cookie = qxbench::SignIn(host.base_url());
        httplib::Result answer = client.Get("/Monitor/Result.asp?TOP2=YES", {{"Cookie", cookie}});
        if (!answer || answer->status != 200) throw std::runtime_error("no result page");
        page = answer->body;
        httplib::Result list = client.Get("/Profile/profiles.asp?TOP1=YES", {{"Cookie", cookie}});
        if (!list || list->status != 200) throw std::runtime_error("no profile list");
        list_size = list->body.size();
      }
      std::ofstream(static_copy, std::ios::binary) << page;
      std::printf(
          "%d profiles, result page of %zu bytes, profile list of %zu bytes, %d worker "
          "threads\n",
          profiles, page.size(), list_size, kThreads);
      if (profiles == 1000) {
        qxwebtest::HostProcess host(install);
        Hostile(host);
      }
      install.SetNumberSetting("WebConnectionsPerAddress", 2 * kWrkConnections);
      qxwebtest::HostProcess host(install);
      const std::string cookie = qxbench::SignIn(host.base_url());
      Measure(host, "Result.asp", "/Monitor/Result.asp?TOP2=YES", cookie, seconds);
      Measure(host, "profiles.asp", "/Profile/profiles.asp?TOP1=YES", cookie, seconds);
      Measure(host, "sign-in, own cookie", "/default.asp", AnonymousCookie(host), seconds);
      Measure(host, "sign-in, no cookie", "/default.asp", "", seconds);
      Measure(host, "style sheet", "/css/stylesheet.css", cookie, seconds);
      Measure(host, "static page copy", "/bench-result.html", cookie, seconds);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "web_host_bench: %s\n", e.what());
    std::filesystem::remove(static_copy);
    return 1;
  }
  std::filesystem::remove(static_copy);
  return 0;
}
