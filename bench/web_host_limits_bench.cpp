// web_host_limits_bench: the page host program at its limits, what it answers there and
// what it holds. The real host program on a scratch install, a fresh one for each case,
// default limits unless said:
// 1. A stop with requests in flight. (a) 400 sign-ins from 20 addresses (a form and a
//    connection each), SIGTERM 50 ms after the last was sent; (b) 16 signed-in browsers
//    looping on the live result page at 1,000 profiles, SIGTERM mid-load. Printed: the sign-ins
//    that ran (the system log's "Login successfully" rows, read after the host ended) against the
//    answers received; for the result page, the requests in flight at SIGTERM and how many were
//    answered; the time from SIGTERM to the host's end.
// 2. Making room under a flood: 3 connections an address; for 10 s, 8 clients of one
//    address each posting a sign-in on a new connection at once, every other post on one
//    of its last 3 connections instead: sign-ins that ran against the answers received.
// 3. 600 sign-in posts padded to 1 MB, from 20 addresses at once, queued for the workers:
//    the host's peak memory over its idle memory.
// 4. 200 connections (127.0.0.2-11, 20 each) that pipeline the live result page at
//    1,000 profiles and never read: the host's peak memory, a browser's latency for the
//    same page meanwhile (from 127.0.0.1), and the memory 10 s after they closed.
// 5. A mixed load (keep-alive, pipelined, half-closing, resetting, slow-sending and
//    slow-reading clients, sign-ins, the result page at 1,000 profiles) for a while, then
//    1 s idle: the time from SIGTERM to the host's end; again on a fresh host, SIGTERM
//    right as the load stops.
// No wait on the host is unbounded: a host still running 30 s after SIGTERM is said to
// have not ended, and killed.
// Run by hand: build/bench/web_host_limits_bench [seconds of mixed load, default 60]
// [cases, e.g. 1,4; default all] (QX_WEB_HOST_PROGRAM names another host program to
// measure).
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/web_host_support.h"
#include "bench/web_sign_in.h"
#include "platform/ado/connection.h"
#include "tests/web/raw_client.h"
#include "tests/web/scratch_install.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using qxbench::PortOf;
using qxbench::RssMb;
using qxwebtest::Answer;
using qxwebtest::HostProcess;
using qxwebtest::ScratchInstall;

constexpr auto kEndBound = 30s;     // from SIGTERM to the host's end, at most
constexpr auto kAnswerBound = 60s;  // any one answer on a busy machine, at most
constexpr int kProfiles = 1000;
constexpr char kResultPage[] = "/Monitor/Result.asp?TOP2=YES";

// One line of the table: what was measured, its value, and the goal where there is one.
void Row(const std::string& figure, const std::string& value, const std::string& goal = "") {
  std::printf("  %-58s %-30s %s\n", figure.c_str(), value.c_str(), goal.c_str());
  std::fflush(stdout);
}

std::string Format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

std::string Mb(double mb) { return Format("%.0f MB", mb); }
std::string Growth(double mb) { return Format("%+.0f MB", mb); }

// ---- The host's end ----

Clock::time_point Term(const HostProcess& host) {
  const auto now = Clock::now();
  ::kill(host.pid(), SIGTERM);
  return now;
}

// Waits until the host has ended (leaving it for HostProcess to reap), at most until
// `since` + kEndBound; a host still running then is killed. Answers what happened: the
// time since `since`, or that it did not end, and how it ended when not with status 0.
std::string WaitForEnd(const HostProcess& host, Clock::time_point since) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, host.pid(), 0));
  if (fd < 0) qxbench::Fail("cannot watch the host's end");
  auto ended = [&](Clock::time_point until) {
    for (;;) {
      pollfd wait{fd, POLLIN, 0};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      const int ready = ::poll(&wait, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
      if (ready > 0) return true;
      if (ready == 0 || errno != EINTR) return false;
    }
  };
  std::string what;
  if (ended(since + kEndBound)) {
    what = Format("%.0f ms", qxbench::Ms(Clock::now() - since));
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(host.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == host.pid() && !(info.si_code == CLD_EXITED && info.si_status == 0)) {
      what += info.si_code == CLD_EXITED ? Format(" (exit status %d)", info.si_status)
                                         : Format(" (signal %d)", info.si_status);
    }
  } else {
    what = Format("did not end within %lld s",
                  static_cast<long long>(std::chrono::seconds(kEndBound).count()));
    ::kill(host.pid(), SIGKILL);
    ended(Clock::now() + 10s);
  }
  ::close(fd);
  return what;
}

// The system log's successful sign-ins; read once the host has ended.
int64_t SignInsLogged(const ScratchInstall& install) {
  ado::Connection db;
  db.Open(install.database());
  return db.OpenRecordset("select count(*) as N from SYSLOG where SLEVENT = 'Login successfully'")
      ->Value("N")
      .ToLong();
}

// ---- Raw connections ----

// A raw connection to the host, driven without blocking: what it still has to send, the
// answers it has had (heads only) and the bytes of the next one.
struct Peer {
  Peer(int port, int source, int receive_buffer = 0) : client(port, source, receive_buffer) {}

  // Queues `text` to be sent after what is queued; Exchange sends it.
  void Queue(std::string text) { out.push_back(owned.emplace_back(std::move(text))); }
  // The same for text that outlives the peer.
  void QueueShared(std::string_view text) { out.push_back(text); }
  // Sends what the socket takes now.
  void SendSome() {
    while (!out.empty()) {
      std::string_view& next = out.front();
      const ssize_t n = ::send(client.fd(), next.data(), next.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) {
        if (errno != EAGAIN && errno != EINTR) out.clear();  // the host has closed
        return;
      }
      next.remove_prefix(static_cast<size_t>(n));
      if (next.empty()) out.pop_front();
    }
  }
  // Takes what has arrived; marks the end when the host closed or reset.
  void ReceiveSome() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(client.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        in.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) ended = true;
      break;
    }
    size_t used = 0;
    for (Answer& answer : qxwebtest::Answers(in)) {
      used += answer.head.size() + 4 + answer.body.size();
      answer.body = std::string();
      got.push_back(std::move(answer));
    }
    in.erase(0, used);
  }
  bool Done() const { return ended || (want > 0 && got.size() >= want); }

  qxwebtest::RawClient client;
  std::deque<std::string_view> out;  // still to send
  std::deque<std::string> owned;     // queued text the peer holds
  std::string in;                    // bytes of an answer not yet whole
  std::vector<Answer> got;           // whole answers, without their bodies
  size_t want = 0;                   // answers to wait for; 0: until the host closes
  bool ended = false;
};

// Sends and receives on `peers` until each is done or `deadline` has passed.
void Exchange(const std::vector<Peer*>& peers, Clock::time_point deadline) {
  for (;;) {
    std::vector<pollfd> waits;
    std::vector<Peer*> which;
    for (Peer* peer : peers) {
      if (peer->Done() || !peer->client.connected()) continue;
      waits.push_back(
          {peer->client.fd(), static_cast<short>(POLLIN | (peer->out.empty() ? 0 : POLLOUT)), 0});
      which.push_back(peer);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (waits.empty() || left.count() <= 0) return;
    const int ready =
        ::poll(waits.data(), waits.size(), static_cast<int>(std::min<int64_t>(left.count(), 100)));
    if (ready <= 0) continue;
    for (size_t i = 0; i < waits.size(); ++i) {
      if ((waits[i].revents & POLLOUT) != 0) which[i]->SendSome();
      if ((waits[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0) which[i]->ReceiveSome();
    }
  }
}

void Exchange(Peer& peer, Clock::time_point deadline) { Exchange({&peer}, deadline); }

std::vector<Peer*> All(const std::vector<std::unique_ptr<Peer>>& peers) {
  std::vector<Peer*> all;
  for (const auto& peer : peers) all.push_back(peer.get());
  return all;
}

bool SignedIn(const Answer& answer) {
  return answer.status == 302 && answer.head.find("profiles.asp") != std::string::npos;
}

// The raw sign-in post of `page`'s form, as the text before and after a field that comes
// first in its body, of `padding` bytes: the post is `before`, a field of `padding` bytes
// ("Pad=xxx...&") and `after`.
struct SignInPost {
  SignInPost(const qxbench::SignInPage& page, size_t padding = 0)
      : before("POST /Login/register.asp HTTP/1.1\r\nHost: bench\r\nCookie: " + page.cookie +
               "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(padding + qxbench::SignInForm(page).size()) + "\r\n\r\n"),
        after(qxbench::SignInForm(page)) {}
  std::string Whole() const { return before + after; }
  std::string before;
  std::string after;
};

// Sign-in forms, each as a new browser gets it (a form is posted once: the host's
// sign-in may make its session anew).
std::vector<qxbench::SignInPage> SignInPages(const HostProcess& host, int count) {
  std::vector<qxbench::SignInPage> pages;
  for (int i = 0; i < count; ++i) pages.push_back(qxbench::OpenSignInPage(host.base_url()));
  return pages;
}

std::string Get(const std::string& path, const std::string& cookie, bool close = false) {
  return "GET " + path + " HTTP/1.1\r\nHost: bench\r\n" +
         (cookie.empty() ? std::string() : "Cookie: " + cookie + "\r\n") +
         (close ? "Connection: close\r\n" : "") + "\r\n";
}

// Each worker's first sign-in page checks the default password with a slow hash.
void WarmUp(const HostProcess& host) {
  for (int i = 0; i < 32; ++i) httplib::Client(host.base_url()).Get("/default.asp");
}

// `count` connections for sign-ins from 20 addresses (127.0.0.2-21) taking turns, so
// that the sign-ins at the workers at any moment come from several addresses (the sign-in
// throttle refuses an address's checks past a few in progress).
std::vector<std::unique_ptr<Peer>> SignInPeers(const HostProcess& host, int count) {
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < count; ++i) {
    peers.push_back(std::make_unique<Peer>(PortOf(host), 2 + i % 20));
    if (!peers.back()->client.connected()) throw std::runtime_error("cannot connect");
  }
  return peers;
}

// A host on a fresh install, with `profiles` profiles when asked.
struct Site {
  explicit Site(int profiles = 0, int per_address = 0) {
    if (profiles > 0) qxbench::Fill(install, profiles);
    if (per_address > 0) install.SetNumberSetting("WebConnectionsPerAddress", per_address);
    host.emplace(install);
    WarmUp(*host);
  }
  ScratchInstall install;
  std::optional<HostProcess> host;
};

// ---- 1. A stop with requests in flight ----

void StopWithSignInsInFlight() {
  constexpr int kPosts = 400;
  Site site;
  HostProcess& host = *site.host;
  const std::vector<qxbench::SignInPage> pages = SignInPages(host, kPosts);
  const std::vector<std::unique_ptr<Peer>> peers = SignInPeers(host, kPosts);
  for (int i = 0; i < kPosts; ++i) peers[i]->client.Send(SignInPost(pages[i]).Whole());
  std::this_thread::sleep_until(Clock::now() + 50ms);
  const auto term = Term(host);
  std::string end;
  std::thread watcher([&] { end = WaitForEnd(host, term); });
  Exchange(All(peers), term + kEndBound + 10s);
  watcher.join();
  int signed_in = 0, other = 0, none = 0, cut = 0;
  for (const auto& peer : peers) {
    for (const Answer& answer : peer->got) ++(SignedIn(answer) ? signed_in : other);
    if (peer->got.empty()) ++(peer->in.empty() ? none : cut);
  }
  host.Stop();
  const int64_t ran = SignInsLogged(site.install);
  Row("(a) 400 sign-ins, SIGTERM 50 ms after the last was sent", "");
  Row("    sign-ins that ran (log rows)", std::to_string(ran));
  Row("    answered signed in", std::to_string(signed_in), "= sign-ins that ran");
  Row("    answered otherwise (throttled) / 0 bytes / cut off",
      Format("%d / %d / %d", other, none, cut));
  Row("    SIGTERM to the host's end", end);
}

void StopWithResultPagesInFlight() {
  constexpr int kBrowsers = 16;
  Site site(kProfiles);
  HostProcess& host = *site.host;
  const std::string request = Get(kResultPage, qxbench::SignIn(host.base_url()));
  struct Browser {
    int served = 0;
    Clock::time_point last_sent;
    bool last_answered = true;
    bool last_cut = false;  // some bytes of its answer came, not all
  };
  std::vector<Browser> browsers(kBrowsers);
  std::atomic<bool> stop = false;
  std::vector<std::thread> threads;
  for (int b = 0; b < kBrowsers; ++b) {
    threads.emplace_back([&, b] {
      Browser& browser = browsers[b];
      Peer peer(PortOf(host), 1);
      while (!stop && !peer.ended) {
        browser.last_sent = Clock::now();
        browser.last_answered = false;
        peer.client.Send(request);
        ++peer.want;
        Exchange(peer, Clock::now() + kEndBound + kAnswerBound);
        if (peer.got.size() < peer.want) {
          browser.last_cut = !peer.in.empty();
          return;
        }
        browser.last_answered = true;
        ++browser.served;
      }
    });
  }
  std::this_thread::sleep_for(3s);
  stop = true;
  const auto term = Term(host);
  const std::string end = WaitForEnd(host, term);
  for (auto& thread : threads) thread.join();
  host.Stop();
  int served = 0, in_flight = 0, answered = 0, none = 0, cut = 0, none_early = 0;
  for (const Browser& browser : browsers) {
    served += browser.served;
    if (browser.last_sent >= term) continue;  // sent after the stop began: not in flight
    ++in_flight;
    if (browser.last_answered) {
      ++answered;
    } else {
      ++(browser.last_cut ? cut : none);
      if (!browser.last_cut && browser.last_sent < term - 10ms) ++none_early;
    }
  }
  Row("(b) 16 browsers looping on the result page, SIGTERM after 3 s", "");
  Row("    pages answered before", std::to_string(served));
  Row("    in flight at SIGTERM / answered", Format("%d / %d", in_flight, answered),
      "all answered");
  Row("    0 bytes (of them sent >= 10 ms before SIGTERM) / cut off",
      Format("%d (%d) / %d", none, none_early, cut));
  Row("    SIGTERM to the host's end", end);
}

// ---- 2. Making room under a flood ----

void MakingRoomUnderAFlood() {
  constexpr int kClients = 8;
  constexpr int kKept = 3;
  // Taken in turn, and again once all are taken (most posts go on refused connections):
  // a host that makes a session anew at sign-in answers a form posted again otherwise.
  constexpr int kForms = 3000;
  Site site(0, 3);
  HostProcess& host = *site.host;
  std::vector<std::string> posts;
  for (const auto& page : SignInPages(host, kForms)) posts.push_back(SignInPost(page).Whole());
  std::atomic<int> next = 0, sent = 0, signed_in = 0, other = 0, none = 0;
  const auto until = Clock::now() + 10s;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      std::vector<std::unique_ptr<Peer>> kept(kKept);
      for (int i = 0; Clock::now() < until; ++i) {
        auto& old = kept[(i / 2) % kKept];
        auto peer = i % 2 == 1 && old ? std::move(old) : std::make_unique<Peer>(PortOf(host), 1);
        if (!peer->client.connected()) continue;
        const size_t before = peer->got.size();
        peer->want = before + 1;
        if (!peer->client.Send(posts[next++ % kForms])) continue;  // closed to make room
        ++sent;
        Exchange(*peer, Clock::now() + kAnswerBound);
        if (peer->got.size() == before) {
          ++none;
          continue;
        }
        ++(SignedIn(peer->got.back()) ? signed_in : other);
        kept[(i / 2) % kKept] = std::move(peer);
      }
    });
  }
  for (auto& client : clients) client.join();
  const std::string end = WaitForEnd(host, Term(host));
  host.Stop();
  const int64_t ran = SignInsLogged(site.install);
  Row("10 s of sign-ins on new and kept connections, 3 an address", "");
  Row("    posts sent", std::to_string(sent));
  Row("    sign-ins that ran (log rows)", std::to_string(ran));
  Row("    answered signed in", std::to_string(signed_in), "= sign-ins that ran");
  Row("    answered otherwise / closed unanswered (refused)",
      Format("%d / %d", other.load(), none.load()));
  Row("    SIGTERM to the host's end", end);
}

// ---- 3. Memory under queued 1 MB posts ----

void QueuedLargePosts() {
  constexpr int kPosts = 600;
  Site site;
  HostProcess& host = *site.host;
  // Each body at 1 MB, the most the host takes, with the form after the padding.
  const std::string padding = "Pad=" + std::string((1 << 20) - 256 - 5, 'x') + "&";
  const std::vector<qxbench::SignInPage> pages = SignInPages(host, kPosts);
  std::this_thread::sleep_for(1s);
  const double idle = RssMb(host.pid());
  const std::vector<std::unique_ptr<Peer>> peers = SignInPeers(host, kPosts);
  for (int i = 0; i < kPosts; ++i) {
    const SignInPost post(pages[i], padding.size());
    peers[i]->Queue(post.before);
    peers[i]->QueueShared(padding);
    peers[i]->Queue(post.after);
    peers[i]->want = 1;
  }
  const auto start = Clock::now();
  const double peak =
      qxbench::PeakRssWhile(host.pid(), [&] { Exchange(All(peers), start + 300s); });
  const double seconds = qxbench::Ms(Clock::now() - start) / 1000;
  int signed_in = 0, answered = 0;
  for (const auto& peer : peers) {
    if (peer->got.empty()) continue;
    ++answered;
    if (SignedIn(peer->got[0])) ++signed_in;
  }
  Row("600 sign-in posts of 1 MB from 20 addresses at once", "");
  Row("    host idle", Mb(idle));
  Row("    peak growth", Growth(peak - idle), "at most +300 MB");
  Row("    answered (signed in) / time", Format("%d (%d) / %.1f s", answered, signed_in, seconds),
      "all 600");
  Row("    SIGTERM to the host's end", WaitForEnd(host, Term(host)));
}

// ---- 4. Memory under readers that do not read ----

void SlowReaders() {
  constexpr int kReaders = 200;
  constexpr int kPipelined = 8;
  constexpr int kBrowserRequests = 20;
  Site site(kProfiles);
  HostProcess& host = *site.host;
  const std::string cookie = qxbench::SignIn(host.base_url());
  const httplib::Headers headers = {{"Cookie", cookie}};
  httplib::Client browser(host.base_url());
  browser.set_read_timeout(kAnswerBound);
  const httplib::Result page = browser.Get(kResultPage, headers);
  if (!page || page->status != 200) throw std::runtime_error("no result page");
  const qxbench::Latencies alone = qxbench::BrowserLatency(host.base_url(), kResultPage, headers,
                                                           kBrowserRequests, kAnswerBound);
  std::this_thread::sleep_for(1s);
  const double idle = RssMb(host.pid());
  std::string pipeline;
  for (int i = 0; i < kPipelined; ++i) pipeline += Get(kResultPage, cookie);
  qxbench::Latencies meanwhile;
  double held = 0;
  Clock::time_point closed;
  const double peak = qxbench::PeakRssWhile(host.pid(), [&] {
    std::vector<std::unique_ptr<Peer>> readers;
    for (int i = 0; i < kReaders; ++i) {
      readers.push_back(std::make_unique<Peer>(PortOf(host), 2 + i / 20, 4096));
      readers.back()->client.Send(pipeline);
    }
    // Asked once the readers' pages have run or wait for room.
    const auto start = Clock::now();
    std::this_thread::sleep_for(3s);
    meanwhile = qxbench::BrowserLatency(host.base_url(), kResultPage, headers, kBrowserRequests,
                                        kAnswerBound);
    std::this_thread::sleep_until(start + 10s);
    held = RssMb(host.pid());
    readers.clear();
    closed = Clock::now();
  });
  std::this_thread::sleep_until(closed + 10s);
  const double after = RssMb(host.pid());
  Row("200 connections pipelining the result page, never reading", "");
  Row("    host idle; the result page", Format("%.0f MB; %zu KB", idle, page->body.size() >> 10));
  Row("    peak growth (growth when they closed)",
      Format("%+.0f MB (%+.0f MB)", peak - idle, held - idle), "at most +300 MB");
  Row("    a browser's result page alone: p50 / max",
      Format("%.0f / %.0f ms", alone.p50_ms, alone.max_ms));
  Row("    the same meanwhile: p50 / max / failed",
      Format("%.0f / %.0f ms / %d of %d", meanwhile.p50_ms, meanwhile.max_ms, meanwhile.failed,
             meanwhile.requests),
      "served");
  Row("    growth 10 s after they closed", Growth(after - idle), "at most +100 MB");
  Row("    SIGTERM to the host's end", WaitForEnd(host, Term(host)));
}

// ---- 5. The end after a mixed load ----

// The answers in `answers` from `from` on that are 200.
int Ok(const std::vector<Answer>& answers, size_t from = 0) {
  return static_cast<int>(std::count_if(answers.begin() + static_cast<ptrdiff_t>(from),
                                        answers.end(),
                                        [](const Answer& answer) { return answer.status == 200; }));
}

// Requests of one kind of client: sent, and answered whole with 200 (302 for sign-ins).
struct Tally {
  std::atomic<int> sent = 0;
  std::atomic<int> answered = 0;
  std::string Text() const { return Format("%d/%d", answered.load(), sent.load()); }
};

// Clients of every kind against the host from their own threads until Stop: keep-alive
// browsers, sign-ins, pipelining, half-closing, resetting, slow-sending and slow-reading
// clients.
class MixedLoad {
 public:
  MixedLoad(const HostProcess& host, std::string cookie)
      : base_(host.base_url()), port_(PortOf(host)), cookie_(std::move(cookie)) {
    for (int i = 0; i < 4; ++i) Start([this] { KeepAlive(); });
    Start([this] { SignIns(); });
    int block = 0;
    for (int i = 0; i < 2; ++i) {
      Start([this, b = block++] { Pipelining(b); });
      Start([this, b = block++] { HalfClosing(b); });
      Start([this, b = block++] { Resetting(b); });
      Start([this, b = block++] { SlowReading(b); });
    }
    for (int i = 0; i < 4; ++i) Start([this, b = block++] { SlowSending(b); });
  }
  ~MixedLoad() {
    Stop();
    Join();
  }
  void Stop() { stop_ = true; }
  void Join() {
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  // Answered of sent for each kind.
  std::string Summary() const {
    return "keep-alive " + keep_alive_.Text() + ", sign-in " + sign_in_.Text() + ", pipelined " +
           pipelined_.Text() + ", half-closed " + half_closed_.Text() + ", slow-sending " +
           slow_sending_.Text() + ", slow-reading " + slow_reading_.Text() + "; reset " +
           std::to_string(reset_.sent) + "; connections the client could not make " +
           std::to_string(unconnected_);
  }
  int Unanswered() const {
    int unanswered = 0;
    for (const Tally* tally :
         {&keep_alive_, &sign_in_, &pipelined_, &half_closed_, &slow_sending_, &slow_reading_}) {
      unanswered += tally->sent - tally->answered;
    }
    return unanswered;
  }

 private:
  template <class Work>
  void Start(Work work) {
    threads_.emplace_back(work);
  }

  // A new connection from the `block`th ten addresses (127.0.0.20 on), each in turn, so
  // that no address runs out of ports for its closed connections; none when it could not
  // be made.
  std::unique_ptr<Peer> Connect(int block, int& turn, int receive_buffer = 0) {
    auto peer = std::make_unique<Peer>(port_, 20 + 10 * block + turn++ % 10, receive_buffer);
    if (peer->client.connected()) return peer;
    ++unconnected_;
    return nullptr;
  }

  void KeepAlive() {
    httplib::Client client(base_);
    client.set_keep_alive(true);
    client.set_read_timeout(kAnswerBound);
    const httplib::Headers headers = {{"Cookie", cookie_}};
    const char* paths[] = {kResultPage, "/Profile/profiles.asp?TOP1=YES", "/css/stylesheet.css",
                           "/default.asp"};
    for (int i = 0; !stop_; ++i) {
      ++keep_alive_.sent;
      auto answer = client.Get(paths[i % 4], headers);
      if (answer && answer->status == 200) ++keep_alive_.answered;
    }
  }

  void SignIns() {
    while (!stop_) {
      ++sign_in_.sent;
      try {
        auto answer = qxbench::PostSignIn(base_, qxbench::OpenSignInPage(base_));
        if (answer && answer->status == 302) ++sign_in_.answered;
      } catch (const std::exception&) {
        // No sign-in page: not answered.
      }
    }
  }

  // Three requests at once on a kept connection, a new one when the host closes it.
  void Pipelining(int block) {
    const std::string three =
        Get("/css/stylesheet.css", "") + Get("/default.asp", "") + Get(kResultPage, cookie_);
    std::unique_ptr<Peer> peer;
    for (int turn = 0; !stop_;) {
      if (!peer || peer->ended) peer = Connect(block, turn);
      if (!peer) continue;
      const size_t before = peer->got.size();
      peer->want = before + 3;
      pipelined_.sent += 3;
      peer->client.Send(three);
      Exchange(*peer, Clock::now() + kAnswerBound);
      pipelined_.answered += Ok(peer->got, before);
    }
  }

  // Two requests, then the client closes its sending side and reads.
  void HalfClosing(int block) {
    for (int turn = 0; !stop_;) {
      auto peer = Connect(block, turn);
      if (!peer) continue;
      half_closed_.sent += 2;
      peer->client.Send(Get("/default.asp", "") + Get("/css/stylesheet.css", ""));
      peer->client.HalfClose();
      Exchange(*peer, Clock::now() + kAnswerBound);
      half_closed_.answered += Ok(peer->got);
    }
  }

  // A result page asked for, or a head begun, then the connection reset after up to 20 ms.
  void Resetting(int block) {
    std::minstd_rand random(static_cast<unsigned>(block));
    for (int turn = 0; !stop_;) {
      auto peer = Connect(block, turn);
      if (!peer) continue;
      ++reset_.sent;
      peer->client.Send(turn % 2 == 0 ? Get(kResultPage, cookie_)
                                      : "GET /default.asp HTTP/1.1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 21));
      peer->client.Reset();
    }
  }

  // The head a line every 50 ms.
  void SlowSending(int block) {
    for (int turn = 0; !stop_;) {
      auto peer = Connect(block, turn);
      if (!peer) continue;
      ++slow_sending_.sent;
      peer->client.Send("GET /default.asp HTTP/1.1\r\n");
      for (int line = 0; line < 5; ++line) {
        std::this_thread::sleep_for(50ms);
        peer->client.Send(line == 0 ? "Host: bench\r\n"
                                    : "X-Slow-" + std::to_string(line) + ": 1\r\n");
      }
      peer->client.Send("\r\n");
      peer->want = 1;
      Exchange(*peer, Clock::now() + kAnswerBound);
      slow_sending_.answered += Ok(peer->got);
    }
  }

  // The result page read 4 KB at a time, 2 ms apart, through a small receive buffer.
  void SlowReading(int block) {
    for (int turn = 0; !stop_;) {
      auto peer = Connect(block, turn, 4096);
      if (!peer) continue;
      ++slow_reading_.sent;
      peer->client.Send(Get(kResultPage, cookie_, true));
      const auto deadline = Clock::now() + kAnswerBound;
      std::string text;
      char buffer[4096];
      while (Clock::now() < deadline) {
        pollfd wait{peer->client.fd(), POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(peer->client.fd(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        std::this_thread::sleep_for(2ms);
      }
      slow_reading_.answered += Ok(qxwebtest::Answers(text));
    }
  }

  const std::string base_;
  const int port_;
  const std::string cookie_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> unconnected_ = 0;
  Tally keep_alive_, sign_in_, pipelined_, half_closed_, reset_, slow_sending_, slow_reading_;
  std::vector<std::thread> threads_;
};

void EndAfterMixedLoad(int seconds) {
  for (bool idle : {true, false}) {
    Site site(kProfiles);
    HostProcess& host = *site.host;
    MixedLoad load(host, qxbench::SignIn(host.base_url()));
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    load.Stop();
    if (idle) {
      load.Join();
      std::this_thread::sleep_for(1s);
    }
    const std::string end = WaitForEnd(host, Term(host));
    load.Join();
    host.Stop();
    Row(Format("%d s of mixed load, %s", seconds, idle ? "then 1 s idle" : "SIGTERM as it stops"),
        "");
    // As the load stops, some requests have not been read whole: those end unanswered.
    Row("    requests without a whole 200 answer", std::to_string(load.Unanswered()),
        idle ? "none" : "");
    std::printf("      (answered/sent: %s)\n", load.Summary().c_str());
    Row("    SIGTERM to the host's end", end, "under 2 s");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  std::set<int> cases = {1, 2, 3, 4, 5};
  if (argc > 2) {
    cases.clear();
    for (const char* c = argv[2]; *c != '\0'; ++c) {
      if (*c >= '1' && *c <= '5') cases.insert(*c - '0');
    }
  }
  std::printf("host program %s\n", qxwebtest::HostProgram().c_str());
  std::printf("  %-58s %-30s %s\n", "figure", "value", "goal");
  struct Case {
    int number;
    const char* title;
    void (*run)(int seconds);
  };
  const Case all[] = {
      {1, "a stop with requests in flight",
       [](int) {
         StopWithSignInsInFlight();
         StopWithResultPagesInFlight();
       }},
      {2, "making room under a flood", [](int) { MakingRoomUnderAFlood(); }},
      {3, "memory under queued 1 MB posts", [](int) { QueuedLargePosts(); }},
      {4, "memory under readers that do not read", [](int) { SlowReaders(); }},
      {5, "the end after a mixed load", EndAfterMixedLoad},
  };
  for (const Case& c : all) {
    if (!cases.contains(c.number)) continue;
    std::printf("%d. %s\n", c.number, c.title);
    try {
      c.run(seconds);
    } catch (const std::exception& e) {
      Row("failed", e.what());
    }
  }
  return 0;
}
