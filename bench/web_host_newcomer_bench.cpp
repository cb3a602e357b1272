// web_host_newcomer_bench: whether a newcomer signs in whatever other addresses do. The real
// host program on a scratch install, a fresh one for each run; in each run one load from
// other loopback addresses (127.0.2.0 on) and meanwhile a browser from a fresh address
// (127.0.0.100 on) signing in again and again, at least 20 times, one after another: the
// sign-in page, then its form posted on the same connection, each step given 30 s. Printed:
// the slowest sign-in (the goal: within 2 s every time), the middle one, how many failed,
// the host's processor time and peak memory during the sign-ins, and what the load got.
// The loads:
// 1. Unread downloads: 256 signed-in addresses, 4 connections each, ask for a 40 MB file
//    under /Reports/ through a 4 KB receive buffer and read nothing.
// 2. Wrong passwords: 512 addresses post 5 wrong passwords each (within the sign-in
//    throttle's limit), all at once, each on a connection of its own.
// 3. Trickle readers: 1,024 signed-in addresses ask for the result page at 2,000 profiles
//    (about 3 MB) through a 4 KB receive buffer and take 4 KB of it every 20 s.
// On a long history (web_host_support.h: "Big"'s export takes the host about 10 s), exports
// of it asked again as each is answered, with one session:
// 4. one address keeping four exports running;
// 5. eight addresses each keeping one export running;
// 6. never-seen addresses asking exports eight at a time, each from an address of its own.
//    In these, after each sign-in, the address that signed in first (127.0.0.1) also asks
//    for the profile list, timed the same way (the goal: within 2 s every time).
// Each over HTTP and over HTTPS, with WebThreads 4 and with the default (the processors, at
// least 4). The sign-ins begin once every request of the load has been sent.
// Run by hand: build/bench/web_host_newcomer_bench [loads, e.g. 1,3; default all]
// [protocols: http,https; default both] [WebThreads: e.g. 4,0, 0 the default; default 4,0]
// [sign-ins, default 20]
// (QX_WEB_HOST_PROGRAM names another host program to measure; QX_LONG_HISTORY_DB a file that
// keeps the long history between runs).
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/web_host_support.h"
#include "bench/web_sign_in.h"
#include "tests/support/peers.h"
#include "tests/web/scratch_install.h"
#include "tests/web/wire_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using qxbench::Format;
using qxwebtest::Answer;
using qxwebtest::HostProcess;
using qxwebtest::ScratchInstall;
using qxwebtest::WireClient;

constexpr int kStepPatienceMs = 30'000;  // each step of a sign-in, at most
constexpr int kLoadSources = 512;        // 127.0.2.0: the load's first address
constexpr int kFreshSources = 4096;      // 127.0.16.0: the first never-seen address
constexpr int kExportPatienceMs = 600'000;
constexpr int kSmallReceive = 4096;
constexpr auto kBetweenSignIns = 500ms;
constexpr char kResultPage[] = "/Monitor/Result.asp?TOP2=YES";
constexpr char kDownload[] = "PL20180101-20241231_Big.csv";

void Row(const std::string& figure, const std::string& value, const std::string& goal = "") {
  std::printf("  %-52s %-36s %s\n", figure.c_str(), value.c_str(), goal.c_str());
  std::fflush(stdout);
}

std::string Get(const std::string& path, const std::string& cookie) {
  return "GET " + path + " HTTP/1.1\r\nHost: bench\r\n" +
         (cookie.empty() ? std::string() : "Cookie: " + cookie + "\r\n") + "\r\n";
}

std::string Post(const std::string& path, const std::string& cookie, const std::string& form) {
  return "POST " + path + " HTTP/1.1\r\nHost: bench\r\nCookie: " + cookie +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(form.size()) + "\r\n\r\n" + form;
}

// What the install holds: no profiles, N profiles (qxbench::Fill), or the long history.
constexpr int kLongHistory = -1;

// The host on a scratch install: over HTTPS when `tls`, with `threads` workers unless 0.
struct Site {
  Site(bool tls, int threads, int profiles) {
    if (profiles == kLongHistory) qxbench::FillLongHistory(install);
    if (profiles > 0) qxbench::Fill(install, profiles);
    if (threads > 0) install.SetNumberSetting("WebThreads", threads);
    if (tls) {
      qxtest::MakeLoopbackCertificate(keys);
      install.SetSetting("WebCertificateFile", keys.File("cert.pem"));
      install.SetSetting("WebKeyFile", keys.File("key.pem"));
    }
    host.emplace(install);
  }
  int port() const { return qxbench::PortOf(*host); }

  qxtest::TempDir keys;
  ScratchInstall install;
  std::optional<HostProcess> host;
};

// A browser's sign-in from 127.0.0.`source`, and the session's cookie when it signed in.
struct SignIn {
  qxbench::SignInTime time;
  std::string cookie;
};

SignIn TimedSignIn(int port, bool tls, int source) {
  const auto start = Clock::now();
  auto failed = [&](const std::string& what) {
    return SignIn{{qxbench::Ms(Clock::now() - start), what}, ""};
  };
  WireClient client(port, tls, 0, source, kStepPatienceMs);
  if (!client.connected()) return failed(tls ? "no connection or handshake" : "no connection");
  client.Send(Get("/default.asp", ""));
  std::vector<Answer> answers = qxwebtest::Answers(client.ReadAnswers(1));
  if (answers.empty()) return failed("the page: no answer within 30 s");
  const std::optional<qxbench::SignInPage> page =
      qxbench::ReadSignInPage(answers[0].Header("Set-Cookie"), answers[0].body);
  if (!page) return failed(Format("the page: %d without a form", answers[0].status));
  client.Send(Post("/Login/register.asp", page->cookie, qxbench::SignInForm(*page)));
  answers = qxwebtest::Answers(client.ReadAnswers(2));
  if (answers.size() < 2) return failed("the post: no answer within 30 s");
  if (answers[1].status != 302 ||
      answers[1].Header("Location").find("profiles.asp") == std::string::npos) {
    return failed(Format("the post: answered %d", answers[1].status));
  }
  const std::string cookie = answers[1].Header("Set-Cookie");
  return {{qxbench::Ms(Clock::now() - start), ""}, cookie.substr(0, cookie.find(';'))};
}

// A signed-in session's cookie; throws std::runtime_error when the host refuses.
std::string Session(const Site& site, bool tls) {
  const SignIn signed_in = TimedSignIn(site.port(), tls, 1);
  if (!signed_in.time.failure.empty()) {
    throw std::runtime_error("sign-in: " + signed_in.time.failure);
  }
  return signed_in.cookie;
}

// ---- The loads ----

// A load running from construction until it is destroyed; says what it got.
class Load {
 public:
  virtual ~Load() = default;
  virtual std::string Got() = 0;
};

// Connections from the load's addresses, `per_address` each, that each send `request` once
// through a small receive buffer and read nothing, or take 4 KB every `every` when set.
class Unread : public Load {
 public:
  Unread(const Site& site, bool tls, int addresses, int per_address, const std::string& request,
         std::optional<std::chrono::seconds> every = std::nullopt) {
    std::vector<std::thread> openers;
    clients_.resize(static_cast<size_t>(addresses * per_address));
    // Handshakes take a while: several openers at once.
    constexpr int kOpeners = 32;
    for (int o = 0; o < kOpeners; ++o) {
      openers.emplace_back([&, o] {
        for (size_t i = o; i < clients_.size(); i += kOpeners) {
          clients_[i] = std::make_unique<WireClient>(
              site.port(), tls, kSmallReceive, kLoadSources + static_cast<int>(i) / per_address);
          if (clients_[i]->connected()) clients_[i]->Send(request);
        }
      });
    }
    for (std::thread& opener : openers) opener.join();
    if (every) {
      taker_ = std::thread([this, every = *every] {
        for (auto next = Clock::now() + every; !stop_; next += every) {
          while (!stop_ && Clock::now() < next) std::this_thread::sleep_for(100ms);
          for (const auto& client : clients_) {
            char bytes[kSmallReceive];
            const ssize_t n = ::recv(client->fd(), bytes, sizeof bytes, MSG_DONTWAIT);
            if (n > 0) taken_ += static_cast<size_t>(n);
          }
        }
      });
    }
  }
  ~Unread() override {
    stop_ = true;
    if (taker_.joinable()) taker_.join();
  }
  std::string Got() override {
    int open = 0;
    for (const auto& client : clients_) {
      pollfd wait{client->fd(), POLLRDHUP, 0};
      if (client->connected() && ::poll(&wait, 1, 0) == 0) ++open;
    }
    return Format("%d of %zu connections open", open, clients_.size()) +
           (taker_.joinable() ? Format(", %zu KB taken", taken_.load() >> 10) : "");
  }

 private:
  std::vector<std::unique_ptr<WireClient>> clients_;
  std::atomic<bool> stop_ = false;
  std::atomic<size_t> taken_ = 0;
  std::thread taker_;
};

// The load's addresses, each posting `each` wrong passwords at once, a connection each,
// then reading the answers.
class WrongPasswords : public Load {
 public:
  WrongPasswords(const Site& site, bool tls, int addresses, int each) {
    const qxbench::SignInPage page = PageOf(site, tls);
    const std::string post = Post("/Login/register.asp", page.cookie,
                                  "User=Administrator&Passwd=wrong&_csrf=" + page.token);
    clients_.resize(static_cast<size_t>(addresses * each));
    for (int a = 0; a < addresses; ++a) {
      threads_.emplace_back([this, a, each, tls, post, port = site.port()] {
        for (int i = 0; i < each; ++i) {
          auto& client = clients_[static_cast<size_t>(a * each + i)];
          client = std::make_unique<WireClient>(port, tls, 0, kLoadSources + a);
          if (client->connected() && client->Send(post)) ++sent_;
        }
        ++ready_;
        for (int i = 0; i < each; ++i) {
          const auto& client = clients_[static_cast<size_t>(a * each + i)];
          if (!qxwebtest::Answers(client->ReadAnswers(1)).empty()) ++answered_;
        }
      });
    }
    while (ready_ < addresses) std::this_thread::sleep_for(10ms);
  }
  ~WrongPasswords() override {
    for (const auto& client : clients_) ::shutdown(client->fd(), SHUT_RDWR);  // no more waits
    for (std::thread& thread : threads_) thread.join();
  }
  std::string Got() override {
    return Format("%d of %d posts answered", answered_.load(), sent_.load());
  }

 private:
  static qxbench::SignInPage PageOf(const Site& site, bool tls) {
    WireClient client(site.port(), tls, 0, 1, kStepPatienceMs);
    client.Send(Get("/default.asp", ""));
    const std::vector<Answer> answers = qxwebtest::Answers(client.ReadAnswers(1));
    std::optional<qxbench::SignInPage> page;
    if (!answers.empty()) {
      page = qxbench::ReadSignInPage(answers[0].Header("Set-Cookie"), answers[0].body);
    }
    if (!page) throw std::runtime_error("no sign-in page");
    return *page;
  }

  std::vector<std::unique_ptr<WireClient>> clients_;
  std::vector<std::thread> threads_;
  std::atomic<int> ready_ = 0;
  std::atomic<int> sent_ = 0;
  std::atomic<int> answered_ = 0;
};

// `streams` clients each asking for "Big"'s export and asking again as soon as it is
// answered: stream s from load address s % `addresses`, or, when `addresses` is 0, each
// request from a never-seen address.
class Exports : public Load {
 public:
  Exports(const Site& site, bool tls, int streams, int addresses) : fds_(streams) {
    const std::string request = Get(qxbench::kBigExport, Session(site, tls));
    for (int s = 0; s < streams; ++s) {
      fds_[s] = -1;
      threads_.emplace_back([this, s, tls, addresses, request, port = site.port()] {
        while (!stop_) {
          const int source =
              addresses > 0 ? kLoadSources + s % addresses : kFreshSources + fresh_++;
          WireClient client(port, tls, 0, source, kExportPatienceMs);
          fds_[s] = client.fd();
          if (stop_) break;
          const bool sent = client.connected() && client.Send(request);
          if (sent) ++sent_;
          const std::vector<Answer> answers = qxwebtest::Answers(client.ReadAnswers(1));
          fds_[s] = -1;
          if (stop_) break;
          ++(!answers.empty() && answers[0].status < 400 ? answered_ : failed_);
          if (!sent) std::this_thread::sleep_for(100ms);
        }
      });
    }
    while (sent_ < streams) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(1s);  // at the workers, or waiting for them
  }
  ~Exports() override {
    stop_ = true;
    for (const auto& fd : fds_) {
      if (const int open = fd.load(); open >= 0) ::shutdown(open, SHUT_RDWR);  // no more waits
    }
    for (std::thread& thread : threads_) thread.join();
  }
  std::string Got() override {
    return Format("%d exports answered, %d failed, %d asked", answered_.load(), failed_.load(),
                  sent_.load()) +
           (fresh_ > 0 ? Format(", from %d addresses", fresh_.load()) : "");
  }

 private:
  std::vector<std::atomic<int>> fds_;  // each stream's connection, while it waits
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> fresh_ = 0;
  std::atomic<int> sent_ = 0;
  std::atomic<int> answered_ = 0;
  std::atomic<int> failed_ = 0;
};

struct LoadKind {
  int number;
  const char* title;
  int profiles;       // the install's (kLongHistory: the long history)
  bool profile_list;  // whether a signed-in user's profile list is timed too
  std::function<std::unique_ptr<Load>(Site& site, bool tls)> start;
};

const LoadKind kLoads[] = {
    {1, "256 addresses x 4 unread 40 MB downloads", 0, false,
     [](Site& site, bool tls) -> std::unique_ptr<Load> {
       {
         std::ofstream file(site.install.folder() + "Reports/" + kDownload, std::ios::binary);
         const std::string row = "2019/06/01 12:00:00,Big,0.012,0.034,125.5\r\n";
         for (size_t written = 0; written < (size_t{40} << 20); written += row.size()) file << row;
       }
       return std::make_unique<Unread>(
           site, tls, 256, 4, Get(std::string("/Reports/") + kDownload, Session(site, tls)));
     }},
    {2, "512 addresses x 5 wrong passwords", 0, false,
     [](Site& site, bool tls) -> std::unique_ptr<Load> {
       return std::make_unique<WrongPasswords>(site, tls, 512, 5);
     }},
    {3, "1,024 signed-in trickle readers of the result page", 2000, false,
     [](Site& site, bool tls) -> std::unique_ptr<Load> {
       return std::make_unique<Unread>(site, tls, 1024, 1, Get(kResultPage, Session(site, tls)),
                                       20s);
     }},
    {4, "one address keeping 4 exports of the long history running", kLongHistory, true,
     [](Site& site, bool tls) -> std::unique_ptr<Load> {
       return std::make_unique<Exports>(site, tls, 4, 1);
     }},
    {5, "8 addresses each keeping an export of the long history running", kLongHistory, true,
     [](Site& site, bool tls) -> std::unique_ptr<Load> {
       return std::make_unique<Exports>(site, tls, 8, 8);
     }},
    {6, "never-seen addresses asking exports of the long history 8 at a time", kLongHistory, true,
     [](Site& site, bool tls) -> std::unique_ptr<Load> {
       return std::make_unique<Exports>(site, tls, 8, 0);
     }},
};

// The profile list as the session `cookie` of 127.0.0.1 asks for it: how long it took, and
// what went wrong when it did not come.
qxbench::SignInTime TimedProfileList(int port, bool tls, const std::string& cookie) {
  const auto start = Clock::now();
  WireClient client(port, tls, 0, 1, kStepPatienceMs);
  std::string failure;
  if (!client.connected()) {
    failure = "no connection";
  } else {
    client.Send(Get("/Profile/profiles.asp?TOP1=YES", cookie));
    const std::vector<Answer> answers = qxwebtest::Answers(client.ReadAnswers(1));
    if (answers.empty()) {
      failure = "no answer within 30 s";
    } else if (answers[0].status != 200 ||
               answers[0].body.find("profile 2000") == std::string::npos) {
      failure = Format("answered %d without the profiles", answers[0].status);
    }
  }
  return {qxbench::Ms(Clock::now() - start), failure};
}

void PrintTimes(const std::string& what, const std::vector<qxbench::SignInTime>& times) {
  const qxbench::SignInTimes summary = qxbench::Summarize(times);
  const qxbench::Latencies& latencies = summary.latencies;
  Row(what + ": slowest / p50 / failed",
      Format("%.0f / %.0f ms / %d of %d", latencies.max_ms, latencies.p50_ms, latencies.failed,
             latencies.requests),
      latencies.max_ms <= 2000 && latencies.failed == 0 ? "within 2 s: yes" : "within 2 s: NO");
  std::printf("    (each in ms, ! failed: %s)\n", summary.each.c_str());
  if (latencies.failed > 0)
    std::printf("    (the first failure: %s)\n", summary.first_failure.c_str());
}

void Run(const LoadKind& load, bool tls, int threads, int sign_ins) {
  Site site(tls, threads, load.profiles);
  HostProcess& host = *site.host;
  // Each worker's first sign-in page checks the default password with a slow hash.
  for (int i = 0; i < 32; ++i) TimedSignIn(site.port(), tls, 1);
  std::printf("%d. %s, %s, WebThreads %s\n", load.number, load.title, tls ? "HTTPS" : "HTTP",
              threads > 0 ? std::to_string(threads).c_str() : "default");
  const std::string user = load.profile_list ? Session(site, tls) : "";
  std::unique_ptr<Load> running = load.start(site, tls);
  const double cpu = qxbench::CpuSeconds(host.pid());
  const auto start = Clock::now();
  std::vector<qxbench::SignInTime> times, lists;
  const double peak = qxbench::PeakRssWhile(host.pid(), [&] {
    for (int i = 0; i < sign_ins; ++i) {
      times.push_back(TimedSignIn(site.port(), tls, 100 + i % 150).time);
      if (load.profile_list) lists.push_back(TimedProfileList(site.port(), tls, user));
      std::this_thread::sleep_for(kBetweenSignIns);
    }
  });
  const double seconds = qxbench::Ms(Clock::now() - start) / 1000;
  PrintTimes("a fresh address's sign-in", times);
  if (load.profile_list) PrintTimes("a signed-in user's profile list", lists);
  Row("host processor time / peak memory meanwhile",
      Format("%.1f s over %.0f s / %.0f MB", qxbench::CpuSeconds(host.pid()) - cpu, seconds, peak));
  Row("the load", running->Got());
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) items.push_back(item);
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  // A connection the host closes fails its next write instead of ending the benchmark (a
  // TLS write is no send that can be told so).
  ::signal(SIGPIPE, SIG_IGN);
  // Thousands of connections at once.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  std::set<int> loads = {1, 2, 3, 4, 5, 6};
  if (argc > 1) {
    loads.clear();
    for (const std::string& n : Split(argv[1])) loads.insert(std::stoi(n));
  }
  const std::vector<std::string> protocols = Split(argc > 2 ? argv[2] : "http,https");
  const std::vector<std::string> threads = Split(argc > 3 ? argv[3] : "4,0");
  const int sign_ins = argc > 4 ? std::atoi(argv[4]) : 20;
  std::printf("host program %s\n", qxwebtest::HostProgram().c_str());
  for (const LoadKind& load : kLoads) {
    if (!loads.contains(load.number)) continue;
    for (const std::string& protocol : protocols) {
      for (const std::string& workers : threads) {
        try {
          Run(load, protocol == "https", std::stoi(workers), sign_ins);
        } catch (const std::exception& e) {
          Row("failed", e.what());
        }
      }
    }
  }
  return 0;
}
