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
// 6. Endless framing: a request whose header line never ends (`X-Long: ` and then bytes),
//    a chunked POST whose chunk extension never ends (`1;a=` and then bytes), one whose
//    trailer field never ends (`0`, `X-T: ` and then bytes) and one whose chunk size is an
//    endless run of zeros, 256 MB each on one connection (less when the host closes it
//    first): the host's peak memory over its idle memory and what the client got. Then 128
//    connections from 127.0.1.2, 127.0.2.2, 127.0.3.2 and 127.0.4.2 sending the four forms
//    in turn, 64 MB each, a connection the host closes opened again, for 10 s: the peak
//    memory, and a browser's latency for the sign-in page meanwhile (from 127.0.0.1).
// 7. Slow bodies: 256 connections from 127.0.0.2-9 (32 each, the limit an address) each
//    sending the head of a sign-in post announcing a 1 MB body, then a byte of it every 5 s,
//    each connection the host closes opened again, for a while (100 s unless said); meanwhile
//    a browser's sign-in (the page, then its form posted) from a fresh address every 5 s:
//    the time of each.
// 8. Unread answers: 6 addresses with 4 signed-in connections each ask for the result page at
//    28,000 profiles (about 40 MB) and read nothing: a fresh address's sign-in as their pages
//    run, and sign-ins once the host is quiet (their pages run or wait for room).
// 9. A paced reader: a browser reading the result page at 8,000 profiles (about 12 MB) at
//    100 KB/s: the bytes it got and whether whole; beside it a reader that stops after
//    256 KB: the time until the host gives its connection up (closes its end).
// 10. The stop with parked pages: 24 connections from 127.0.0.2-7 each pipeline three of
//    those 40 MB result pages and read nothing; once the host is quiet, SIGTERM: the time
//    to the host's end and its memory growth during the stop.
// 11. Trickled reports: 64 signed-in addresses (127.0.2.0-63), one connection each, ask for
//    the result page at 2,000 profiles (about 3 MB) through a 4 KB receive buffer and take
//    4 KB of it every 20 s; once their pages have run, for a while (60 s unless said) a
//    browser's sign-in from a fresh address every 5 s: the time of each, and the host's
//    memory.
// 12. Slow bodies from many addresses: as 7, from 256 addresses (127.0.2.0-255), one
//    connection each, for a while (60 s unless said): the time of each sign-in, the first
//    above all (before any body deadline frees room), and the host's memory.
// 13. Unread downloads: 64 signed-in addresses (127.0.2.0-63) with 4 connections each ask for
//    a 40 MB file under /Reports/ through a small receive buffer and read nothing: the host's
//    peak memory over its idle memory, a browser's whole download beside them, and the
//    memory 10 s after they closed.
// 14. TLS handshakes, the host over HTTPS: 12,800 connections from 400 addresses
//    (127.0.2.0 on, 32 each) send half a ClientHello and wait: the peak memory, and the
//    memory as the host has ended the last and 10 s after; then 8,000 connections from 250
//    addresses finish their handshakes and stay idle: the memory with them, and 10 s after
//    they closed.
// No wait on the host is unbounded: a host still running 30 s after SIGTERM is said to
// have not ended, and killed; a sign-in step not answered within 30 s failed; a host whose
// memory has grown 2 GB is sent no more.
// Run by hand: build/bench/web_host_limits_bench [seconds of mixed load, default 60]
// [cases, e.g. 1,4,10; default all] [seconds of the slow-body attack, default 100]
// [seconds of the attacks of 11 and 12, default 60] [https: the host over HTTPS in cases 6
// (the forms on one connection; the attack from many is HTTP only), 7 and 12, their
// attackers' and the fresh browsers' connections over TLS too]
// (QX_WEB_HOST_PROGRAM names another host program to measure).
#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/web_host_support.h"
#include "bench/web_sign_in.h"
#include "platform/ado/connection.h"
#include "tests/support/peers.h"
#include "tests/web/raw_client.h"
#include "tests/web/scratch_install.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using qxbench::Format;
using qxbench::PortOf;
using qxbench::RssMb;
using qxbench::SignInTime;
using qxwebtest::Answer;
using qxwebtest::HostProcess;
using qxwebtest::ScratchInstall;

constexpr auto kEndBound = 30s;     // from SIGTERM to the host's end, at most
constexpr auto kAnswerBound = 60s;  // any one answer on a busy machine, at most
constexpr auto kSignInBound = 30s;  // each step of a browser's sign-in, at most
constexpr int kProfiles = 1000;
constexpr int kPacedProfiles = 8000;   // the result page at about 12 MB
constexpr int kLargeProfiles = 28000;  // the result page at about 40 MB
constexpr int kReportProfiles = 2000;  // the result page at about 3 MB
// Attacks from many addresses come from 127.0.2.0 on, apart from fresh browsers'.
constexpr int kManySources = 512;
constexpr char kResultPage[] = "/Monitor/Result.asp?TOP2=YES";
// The receive buffer of clients that read little or nothing.
constexpr int kSmallReceive = 4096;
// A host whose memory has grown this much is sent no more: the goals are far behind, and
// the machine is shared.
constexpr double kMemoryGuardMb = 2048;

// One line of the table: what was measured, its value, and the goal where there is one.
void Row(const std::string& figure, const std::string& value, const std::string& goal = "") {
  std::printf("  %-58s %-30s %s\n", figure.c_str(), value.c_str(), goal.c_str());
  std::fflush(stdout);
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

// The bench's TLS clients' context: they take the host's loopback certificate unchecked.
SSL_CTX* TlsClients() {
  static SSL_CTX* const context = SSL_CTX_new(TLS_client_method());
  return context;
}

// A raw connection to the host, driven without blocking: what it still has to send, the
// answers it has had (heads only unless asked) and the bytes of the next one. With `tls`
// its handshake is made first (waiting at most kSignInBound); one that fails ends it.
struct Peer {
  Peer(int port, int source, int receive_buffer = 0, bool tls = false)
      : client(port, source, receive_buffer) {
    if (tls && client.connected()) Handshake();
  }
  ~Peer() {
    if (ssl != nullptr) SSL_free(ssl);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Queues `text` to be sent after what is queued; Exchange sends it.
  void Queue(std::string text) { out.push_back(owned.emplace_back(std::move(text))); }
  // The same for text that outlives the peer.
  void QueueShared(std::string_view text) { out.push_back(text); }
  // Sends what the socket takes now.
  void SendSome() {
    while (!out.empty()) {
      std::string_view& next = out.front();
      const ssize_t n = SendNow(next);
      if (n <= 0) {
        if (n < 0) out.clear();  // the host has closed
        return;
      }
      sent += static_cast<size_t>(n);
      next.remove_prefix(static_cast<size_t>(n));
      if (next.empty()) out.pop_front();
    }
  }
  // Takes what has arrived; marks the end when the host closed or reset.
  void ReceiveSome() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ReceiveNow(buffer, sizeof buffer);
      if (n > 0) {
        in.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0) ended = true;
      break;
    }
    size_t used = 0;
    for (Answer& answer : qxwebtest::Answers(in)) {
      used += answer.head.size() + 4 + answer.body.size();
      if (!keep_bodies) answer.body = std::string();
      got.push_back(std::move(answer));
    }
    in.erase(0, used);
  }
  bool Done() const { return ended || (want > 0 && got.size() >= want); }

  // The handshake on the connected socket, then the socket made non-blocking.
  void Handshake() {
    const timeval patience{static_cast<time_t>(kSignInBound.count()), 0};
    ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ssl = SSL_new(TlsClients());
    SSL_set_fd(ssl, client.fd());
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    ERR_clear_error();
    if (SSL_connect(ssl) != 1) ended = true;
    ::fcntl(client.fd(), F_SETFL, ::fcntl(client.fd(), F_GETFL) | O_NONBLOCK);
  }
  // Sends what the connection takes now of `bytes`: how many it took, 0 for none now,
  // -1 when the host has closed.
  ssize_t SendNow(std::string_view bytes) {
    if (ssl == nullptr) {
      const ssize_t n =
          ::send(client.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      return n > 0 ? n : n < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    }
    ERR_clear_error();
    const int n =
        SSL_write(ssl, bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 1 << 30)));
    if (n > 0) return n;
    const int error = SSL_get_error(ssl, n);
    return error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ ? 0 : -1;
  }
  // Takes into `buffer` what has come, up to `size` bytes: how many, 0 for none yet, -1
  // when the host has closed (or reset: marked).
  ssize_t ReceiveNow(char* buffer, size_t size) {
    if (ssl == nullptr) {
      const ssize_t n = ::recv(client.fd(), buffer, size, MSG_DONTWAIT);
      if (n > 0) return n;
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
      reset = n < 0 && errno == ECONNRESET;
      return -1;
    }
    ERR_clear_error();
    const int n = SSL_read(ssl, buffer, static_cast<int>(size));
    if (n > 0) return n;
    const int error = SSL_get_error(ssl, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
    reset = error == SSL_ERROR_SYSCALL && errno == ECONNRESET;
    return -1;
  }

  qxwebtest::RawClient client;
  SSL* ssl = nullptr;                // over TLS
  std::deque<std::string_view> out;  // still to send
  std::deque<std::string> owned;     // queued text the peer holds
  std::string in;                    // bytes of an answer not yet whole
  std::vector<Answer> got;           // whole answers, without their bodies unless kept
  bool keep_bodies = false;
  size_t want = 0;  // answers to wait for; 0: until the host closes
  size_t sent = 0;  // bytes the socket took
  bool ended = false;
  bool reset = false;  // ended by a reset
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

// What `peer` got: the statuses of its answers (or none) and how its connection ended.
std::string Outcome(const Peer& peer) {
  if (!peer.client.connected()) return "no connection";
  std::string what;
  for (const Answer& answer : peer.got) {
    what += (what.empty() ? "" : " ") + std::to_string(answer.status);
  }
  if (what.empty()) what = "no answer";
  return what + (peer.reset ? ", reset" : peer.ended ? ", closed" : ", open");
}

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
void WarmUp(const HostProcess& host, bool tls) {
  for (int i = 0; i < 32; ++i) {
    Peer peer(PortOf(host), 1, 0, tls);
    peer.Queue(Get("/default.asp", "", true));
    peer.want = 1;
    Exchange(peer, Clock::now() + kAnswerBound);
  }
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

// The size of the result page in bytes, as a signed-in browser gets it; throws
// std::runtime_error when it gets none.
size_t ResultPageBytes(const HostProcess& host, const std::string& cookie) {
  httplib::Client browser(host.base_url());
  browser.set_read_timeout(kAnswerBound);
  const httplib::Result page = browser.Get(kResultPage, {{"Cookie", cookie}});
  if (!page || page->status != 200) throw std::runtime_error("no result page");
  return page->body.size();
}

// A host on a fresh install, with `profiles` profiles when asked; with `tls` serving HTTPS
// only, with a loopback certificate; its workers warmed up unless `cold`.
struct Site {
  explicit Site(int profiles = 0, int per_address = 0, bool tls = false, bool cold = false) {
    if (profiles > 0) qxbench::Fill(install, profiles);
    if (per_address > 0) install.SetNumberSetting("WebConnectionsPerAddress", per_address);
    if (tls) {
      qxtest::MakeLoopbackCertificate(keys);
      install.SetSetting("WebCertificateFile", keys.File("cert.pem"));
      install.SetSetting("WebKeyFile", keys.File("key.pem"));
    }
    host.emplace(install);
    if (!cold) WarmUp(*host, tls);
  }
  qxtest::TempDir keys;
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
  const size_t page_bytes = ResultPageBytes(host, cookie);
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
  Row("    host idle; the result page", Format("%.0f MB; %zu KB", idle, page_bytes >> 10));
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

// ---- What cases 6 to 10 share ----

// Another address each call, 127.0.0.100-249 in turn: a browser no client before it
// came from (within a case).
int FreshAddress() {
  static std::atomic<int> next = 0;
  return 100 + next++ % 150;
}

// A browser's sign-in from 127.0.0.`source` (over HTTPS with `tls`): the sign-in page,
// then its form posted on the same connection (a new one when the host has closed it),
// each step given kSignInBound.
SignInTime TimedSignIn(int port, int source, bool tls = false) {
  const auto start = Clock::now();
  std::unique_ptr<Peer> peer;
  // The answer to `request`; none when it did not come within the bound.
  auto ask = [&](const std::string& request) -> std::optional<Answer> {
    if (!peer || peer->ended) {
      peer = std::make_unique<Peer>(port, source, 0, tls);
      peer->keep_bodies = true;
      if (!peer->client.connected()) return std::nullopt;
    }
    peer->Queue(request);
    peer->want = peer->got.size() + 1;
    Exchange(*peer, Clock::now() + kSignInBound);
    if (peer->got.size() < peer->want) return std::nullopt;
    return peer->got.back();
  };
  auto failed = [&](const std::string& what) {
    return SignInTime{qxbench::Ms(Clock::now() - start), what};
  };
  // Why no answer came to the last request.
  auto unanswered = [&] {
    return !peer->client.connected() ? std::string("no connection")
           : peer->reset             ? std::string("reset unanswered")
           : peer->ended
               ? std::string("closed unanswered")
               : Format("no answer within %lld s", static_cast<long long>(kSignInBound.count()));
  };
  const std::optional<Answer> page = ask(Get("/default.asp", ""));
  if (!page) return failed("the page: " + unanswered());
  const std::optional<qxbench::SignInPage> form =
      qxbench::ReadSignInPage(page->Header("Set-Cookie"), page->body);
  if (!form) return failed(Format("the page: %d without a form", page->status));
  const std::optional<Answer> post = ask(SignInPost(*form).Whole());
  if (!post) return failed("the post: " + unanswered());
  if (!SignedIn(*post)) return failed(Format("the post: answered %d", post->status));
  return {qxbench::Ms(Clock::now() - start), ""};
}

// Rows for sign-ins: the middle and the worst time, how many failed, each time, and what
// went wrong first.
void SignInRows(const std::string& figure, const std::vector<SignInTime>& times) {
  const qxbench::SignInTimes summary = qxbench::Summarize(times);
  const qxbench::Latencies& latencies = summary.latencies;
  Row(figure + ": p50 / max / failed",
      Format("%.0f / %.0f ms / %d of %d", latencies.p50_ms, latencies.max_ms, latencies.failed,
             latencies.requests),
      "each signed in within 2 s");
  std::printf("      (each in ms, ! failed: %s)\n", summary.each.c_str());
  if (latencies.failed > 0) {
    std::printf("      (the first failure: %s)\n", summary.first_failure.c_str());
  }
  std::fflush(stdout);
}

// Fresh addresses' sign-ins, one every 5 s from `start` for `seconds` (at least three),
// while `attack` runs on a thread of its own until the flag it is given turns false: the
// time of each, and the host's peak memory meanwhile.
struct UnderAttack {
  std::vector<SignInTime> sign_ins;
  double peak_mb = 0;
};
UnderAttack SignInsUnderAttack(const HostProcess& host, Clock::time_point start, int seconds,
                               const std::function<void(const std::atomic<bool>&)>& attack,
                               bool tls = false) {
  constexpr auto kSignInEvery = 5s;
  constexpr size_t kLeastSignIns = 3;
  const auto until = start + std::chrono::seconds(seconds);
  UnderAttack under;
  std::atomic<bool> attacking = true;
  std::thread attacker([&] { attack(attacking); });
  under.peak_mb = qxbench::PeakRssWhile(host.pid(), [&] {
    for (auto next = start; under.sign_ins.size() < kLeastSignIns || Clock::now() < until;
         next += kSignInEvery) {
      std::this_thread::sleep_until(next);
      under.sign_ins.push_back(TimedSignIn(PortOf(host), FreshAddress(), tls));
      next = std::max(next, Clock::now() - kSignInEvery);
    }
  });
  attacking = false;
  attacker.join();
  return under;
}

// A row for the host's memory: when idle before an attack and at its peak during it.
void MemoryRow(double idle, double peak) {
  Row("    host memory idle / at its peak during the attack",
      Format("%.0f / %.0f MB (%+.0f MB)", idle, peak, peak - idle));
}

// Sends what `peers` have queued, at most until `deadline`.
void SendQueued(const std::vector<Peer*>& peers, Clock::time_point deadline) {
  auto queued = [&] {
    return std::any_of(peers.begin(), peers.end(), [](const Peer* peer) {
      return !peer->out.empty() && !peer->ended && peer->client.connected();
    });
  };
  while (queued() && Clock::now() < deadline)
    Exchange(peers, std::min(deadline, Clock::now() + 100ms));
}

// A signed-in session (its cookie) for each of `addresses`.
std::vector<std::string> Sessions(const HostProcess& host, int addresses) {
  std::vector<std::string> cookies;
  for (int a = 0; a < addresses; ++a) cookies.push_back(qxbench::SignIn(host.base_url()));
  return cookies;
}

// On `per_address` connections from each address (127.0.0.`first_source` on) of
// `sessions` (every session made first: a sign-in may wait behind pages already asked
// for), `pages` answers of `path` asked for at once, through a small receive buffer that
// nobody reads.
std::vector<std::unique_ptr<qxwebtest::RawClient>> UnreadPages(
    const HostProcess& host, const std::vector<std::string>& sessions, int per_address, int pages,
    int first_source = 2, const std::string& path = kResultPage) {
  const int addresses = static_cast<int>(sessions.size());
  std::vector<std::string> pipelines(addresses);
  for (int a = 0; a < addresses; ++a) {
    for (int i = 0; i < pages; ++i) pipelines[a] += Get(path, sessions[a]);
  }
  std::vector<std::unique_ptr<qxwebtest::RawClient>> clients;
  for (int a = 0; a < addresses; ++a) {
    for (int c = 0; c < per_address; ++c) {
      clients.push_back(
          std::make_unique<qxwebtest::RawClient>(PortOf(host), first_source + a, kSmallReceive));
      if (!clients.back()->connected()) throw std::runtime_error("cannot connect");
      clients.back()->Send(pipelines[a]);
    }
  }
  return clients;
}

// ---- 6. Endless framing ----

// A request that never ends a line: its head (or the head's start), what follows, then one
// byte again and again.
constexpr char kChunkedPost[] =
    "POST /default.asp HTTP/1.1\r\nHost: bench\r\nTransfer-Encoding: chunked\r\n\r\n";
struct EndlessForm {
  const char* name;
  const char* head;
  const char* start;
  char repeated;
};
constexpr EndlessForm kEndlessForms[] = {
    {"an endless header line (X-Long: ...)", "GET /default.asp HTTP/1.1\r\nHost: bench\r\n",
     "X-Long: ", 'a'},
    {"an endless chunk extension (1;a=...)", kChunkedPost, "1;a=", 'a'},
    {"an endless trailer field (0, X-T: ...)", kChunkedPost, "0\r\nX-T: ", 'a'},
    {"an endless run of zeros as a chunk size", kChunkedPost, "", '0'},
};

// The endless bytes of each form, 1 MB of them, sent again and again.
std::vector<std::string> EndlessRuns() {
  std::vector<std::string> runs;
  for (const EndlessForm& form : kEndlessForms) runs.emplace_back(1 << 20, form.repeated);
  return runs;
}

// Queues on `peer` the request of `form` with `bytes` of its endless run (from `run`).
void QueueEndless(Peer& peer, const EndlessForm& form, const std::string& run, size_t bytes) {
  peer.Queue(std::string(form.head) + form.start);
  for (size_t left = bytes; left > 0;) {
    const size_t part = std::min(left, run.size());
    peer.QueueShared(std::string_view(run).substr(0, part));
    left -= part;
  }
}

void EndlessFramingAlone(bool tls) {
  constexpr size_t kEndless = size_t{256} << 20;
  const std::vector<std::string> runs = EndlessRuns();
  for (size_t f = 0; f < std::size(kEndlessForms); ++f) {
    Site site(0, 0, tls);
    HostProcess& host = *site.host;
    std::this_thread::sleep_for(1s);
    const double idle = RssMb(host.pid());
    Peer peer(PortOf(host), 2, 0, tls);
    if (!peer.client.connected()) throw std::runtime_error("cannot connect");
    QueueEndless(peer, kEndlessForms[f], runs[f], kEndless);
    bool guarded = false;
    const double peak = qxbench::PeakRssWhile(host.pid(), [&] {
      const auto until = Clock::now() + kAnswerBound;
      while (!peer.ended && !peer.out.empty() && Clock::now() < until && !guarded) {
        Exchange(peer, Clock::now() + 100ms);
        guarded = RssMb(host.pid()) - idle > kMemoryGuardMb;
      }
      Exchange(peer, Clock::now() + 5s);  // the answer and the close, when they come
    });
    Row(Format("%s, 256 MB%s", kEndlessForms[f].name, tls ? ", HTTPS" : ""), "");
    Row("    host memory growth", Growth(peak - idle) + (guarded ? " (sent no more)" : ""),
        "at most +64 MB");
    Row("    the client got", Format("%s after %zu MB", Outcome(peer).c_str(), peer.sent >> 20),
        "400 or 431, closed");
    Row("    SIGTERM to the host's end", WaitForEnd(host, Term(host)));
  }
}

void EndlessFramingFromMany() {
  constexpr int kConnections = 128;
  constexpr int kAddresses = 4;
  constexpr size_t kEach = size_t{64} << 20;
  constexpr auto kAttack = 10s;
  constexpr int kBrowserRequests = 20;
  Site site;
  HostProcess& host = *site.host;
  const std::vector<std::string> runs = EndlessRuns();
  std::this_thread::sleep_for(1s);
  const double idle = RssMb(host.pid());
  // A place for one attacking connection: the one open now, and what the closed ones sent.
  struct Place {
    std::unique_ptr<Peer> peer;
    size_t sent = 0;
  };
  std::vector<Place> places(kConnections);
  std::map<std::string, int> outcomes;
  int connections = 0;
  size_t sent = 0;
  bool guarded = false;
  std::atomic<bool> attacking = true;
  qxbench::Latencies meanwhile;
  auto end_connection = [&](Place& place) {
    place.sent += place.peer->sent;
    sent += place.peer->sent;
    ++outcomes[Outcome(*place.peer)];
    place.peer.reset();
  };
  const double peak = qxbench::PeakRssWhile(host.pid(), [&] {
    std::thread browser([&] {
      meanwhile = qxbench::BrowserLatency(host.base_url(), "/default.asp", {}, kBrowserRequests,
                                          kSignInBound, [&] { return attacking.load(); });
    });
    const auto until = Clock::now() + kAttack;
    while (Clock::now() < until && !guarded) {
      std::vector<Peer*> open;
      bool all_sent = true;
      for (int i = 0; i < kConnections; ++i) {
        Place& place = places[i];
        if (place.peer && (place.peer->ended || !place.peer->client.connected())) {
          end_connection(place);
        }
        if (!place.peer && place.sent < kEach) {
          const size_t form = static_cast<size_t>(i) % std::size(kEndlessForms);
          place.peer = std::make_unique<Peer>(PortOf(host), 256 * (1 + i % kAddresses) + 2);
          QueueEndless(*place.peer, kEndlessForms[form], runs[form], kEach - place.sent);
          ++connections;
        }
        if (!place.peer) continue;
        open.push_back(place.peer.get());
        if (!place.peer->out.empty()) all_sent = false;
      }
      if (all_sent) break;
      Exchange(open, Clock::now() + 100ms);
      guarded = RssMb(host.pid()) - idle > kMemoryGuardMb;
    }
    attacking = false;
    browser.join();
    for (Place& place : places) {
      if (place.peer) end_connection(place);
    }
  });
  Row("128 connections from 4 addresses, the four forms, 64 MB each, 10 s", "");
  Row("    host memory growth", Growth(peak - idle) + (guarded ? " (sent no more)" : ""),
      "at most +150 MB");
  Row("    connections (the host closed and they opened again) / sent",
      Format("%d / %zu MB", connections, sent >> 20));
  Row("    the sign-in page meanwhile: p50 / max / failed",
      Format("%.0f / %.0f ms / %d of %d", meanwhile.p50_ms, meanwhile.max_ms, meanwhile.failed,
             meanwhile.requests),
      "served");
  std::string got;
  for (const auto& [outcome, count] : outcomes) {
    got += Format("%s%s: %d", got.empty() ? "" : "; ", outcome.c_str(), count);
  }
  std::printf("      (the connections got: %s)\n", got.c_str());
  Row("    SIGTERM to the host's end", WaitForEnd(host, Term(host)));
}

// ---- 7. Slow bodies ----

// `addresses` from 127.0.0.`first_source` on, `per_address` connections each.
void SlowBodies(int seconds, int addresses, int per_address, int first_source, bool tls) {
  constexpr auto kTrickle = 5s;
  const std::string head =
      "POST /Login/register.asp HTTP/1.1\r\nHost: bench\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1048576\r\n\r\n";
  Site site(0, 0, tls);
  HostProcess& host = *site.host;
  std::this_thread::sleep_for(1s);
  const double idle = RssMb(host.pid());
  std::vector<std::unique_ptr<Peer>> attackers(addresses * per_address);
  int opened = 0;
  // Opens again each connection the host has closed (and the first ones).
  auto reopen = [&] {
    for (size_t i = 0; i < attackers.size(); ++i) {
      auto& attacker = attackers[i];
      if (attacker && !attacker->ended && attacker->client.connected()) continue;
      attacker = std::make_unique<Peer>(PortOf(host),
                                        first_source + static_cast<int>(i) / per_address, 0, tls);
      attacker->Queue(head);
      ++opened;
    }
  };
  reopen();
  SendQueued(All(attackers), Clock::now() + 10s);
  const auto start = Clock::now();
  const UnderAttack under = SignInsUnderAttack(
      host, start, seconds,
      [&](const std::atomic<bool>& attacking) {
        for (auto next_byte = start + kTrickle; attacking;) {
          reopen();
          if (Clock::now() >= next_byte) {
            for (auto& attacker : attackers) attacker->Queue("a");
            next_byte += kTrickle;
          }
          Exchange(All(attackers), std::min(next_byte, Clock::now() + 100ms));
        }
      },
      tls);
  Row(Format("%d connections from %d addresses, 1 MB bodies a byte each 5 s, %.0f s%s",
             addresses * per_address, addresses, qxbench::Ms(Clock::now() - start) / 1000,
             tls ? ", HTTPS" : ""),
      "");
  Row("    connections (the host closed and they opened again)", std::to_string(opened));
  SignInRows("    a fresh address's sign-in", under.sign_ins);
  MemoryRow(idle, under.peak_mb);
  Row("    SIGTERM to the host's end, the connections open", WaitForEnd(host, Term(host)),
      "at most 10 s");
}

// ---- 8. Unread answers ----

void UnreadAnswers() {
  constexpr int kAddresses = 6;
  constexpr int kPerAddress = 4;
  constexpr int kSignInsQuiet = 5;
  Site site(kLargeProfiles);
  HostProcess& host = *site.host;
  const size_t page_bytes = ResultPageBytes(host, qxbench::SignIn(host.base_url()));
  auto clients = UnreadPages(host, Sessions(host, kAddresses), kPerAddress, 1);
  const auto start = Clock::now();
  const SignInTime running = TimedSignIn(PortOf(host), FreshAddress());
  const bool quiet = qxbench::WaitUntilQuiet(host.pid(), kAnswerBound);
  const double quiet_after = qxbench::Ms(Clock::now() - start) / 1000;
  std::vector<SignInTime> sign_ins;
  for (int i = 0; i < kSignInsQuiet; ++i) {
    sign_ins.push_back(TimedSignIn(PortOf(host), FreshAddress()));
  }
  Row(Format("6 addresses x 4 connections leave a %zu MB page unread", page_bytes >> 20), "");
  Row("    a fresh address's sign-in as their pages run",
      Format("%.0f ms", running.ms) + (running.failure.empty() ? "" : ", " + running.failure),
      "within 2 s");
  Row("    the host quiet, from their requests on, after",
      quiet ? Format("%.0f s", quiet_after) : Format("not within %.0f s", quiet_after));
  SignInRows("    then a fresh address's sign-in", sign_ins);
  clients.clear();
  Row("    SIGTERM to the host's end, once they closed", WaitForEnd(host, Term(host)));
}

// ---- 9. A paced reader ----

// Whether the host still has its end of the connection of `fd` open: a socket of its own
// in the kernel's table, not one the kernel keeps on for the host after it closed it.
bool HostHolds(int port, int fd) {
  sockaddr_in mine{};
  socklen_t size = sizeof mine;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &size) != 0) return false;
  // The kernel's table names addresses as their bytes in memory and ports as numbers.
  const std::string local = Format("0100007F:%04X", port);
  const std::string remote = Format("%08X:%04X", mine.sin_addr.s_addr, ntohs(mine.sin_port));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, from, to, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid >> timeout >>
        inode;
    if (from == local && to == remote && inode != "0") return true;
  }
  return false;
}

void PacedReaders() {
  constexpr double kRate = 100 << 10;  // bytes a second
  constexpr size_t kStopAfter = 256 << 10;
  constexpr int kReceiveBuffer = 64 << 10;
  constexpr auto kGiveUpBound = 180s;
  Site site(kPacedProfiles);
  HostProcess& host = *site.host;
  const std::string cookie = qxbench::SignIn(host.base_url());
  const size_t page_bytes = ResultPageBytes(host, cookie);
  // The paced reader: what it got, whether the page was whole, in what time.
  std::string text;
  double read_seconds = 0;
  std::thread paced([&] {
    qxwebtest::RawClient client(PortOf(host), 2, kReceiveBuffer);
    client.Send(Get(kResultPage, cookie, true));
    const auto start = Clock::now();
    const auto until =
        start + std::chrono::seconds(static_cast<int>(page_bytes / kRate)) + kAnswerBound;
    std::vector<char> buffer(kReceiveBuffer);
    while (Clock::now() < until) {
      const double allowed = kRate * qxbench::Ms(Clock::now() - start) / 1000;
      if (text.size() >= allowed) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      pollfd wait{client.fd(), POLLIN, 0};
      if (::poll(&wait, 1, 100) <= 0) continue;
      const size_t most = std::min(buffer.size(), static_cast<size_t>(allowed) - text.size() + 1);
      const ssize_t n = ::recv(client.fd(), buffer.data(), most, 0);
      if (n <= 0) break;
      text.append(buffer.data(), static_cast<size_t>(n));
    }
    read_seconds = qxbench::Ms(Clock::now() - start) / 1000;
  });
  // The reader that stops: how long the host kept its connection after it stopped.
  std::string given_up;
  std::thread stopping([&] {
    qxwebtest::RawClient client(PortOf(host), 3, kReceiveBuffer);
    client.Send(Get(kResultPage, cookie, true));
    std::string got;
    while (got.size() < kStopAfter) {
      const std::string more = client.ReadSome();
      if (more.size() == got.size()) break;  // closed, or nothing within the patience
      got = more;
    }
    const auto stopped = Clock::now();
    while (HostHolds(PortOf(host), client.fd()) && Clock::now() < stopped + kGiveUpBound) {
      std::this_thread::sleep_for(250ms);
    }
    const double seconds = qxbench::Ms(Clock::now() - stopped) / 1000;
    given_up = HostHolds(PortOf(host), client.fd())
                   ? Format("kept over %.0f s", seconds)
                   : Format("%.0f s (after %zu KB)", seconds, got.size() >> 10);
  });
  paced.join();
  stopping.join();
  // Whole: the page itself, not a short refusal in its place.
  const std::vector<Answer> answers = qxwebtest::Answers(text);
  const std::string got = answers.empty()            ? "cut off"
                          : answers[0].status != 200 ? Format("answered %d", answers[0].status)
                          : answers[0].body.size() == page_bytes ? "whole"
                                                                 : "not the page";
  Row(Format("a browser reading the %zu MB result page at 100 KB/s", page_bytes >> 20), "");
  Row("    got, in",
      Format("%.1f MB %s, %.0f s", text.size() / 1048576.0, got.c_str(), read_seconds), "whole");
  Row("    a reader that stops after 256 KB given up after", given_up, "within 2 min");
  Row("    SIGTERM to the host's end", WaitForEnd(host, Term(host)));
}

// ---- 11. Trickled reports ----

void TrickledReports(int seconds) {
  constexpr int kAddresses = 64;
  constexpr auto kTakeEvery = 20s;
  Site site(kReportProfiles);
  HostProcess& host = *site.host;
  const size_t page_bytes = ResultPageBytes(host, qxbench::SignIn(host.base_url()));
  std::this_thread::sleep_for(1s);
  const double idle = RssMb(host.pid());
  auto readers = UnreadPages(host, Sessions(host, kAddresses), 1, 1, kManySources);
  const bool quiet = qxbench::WaitUntilQuiet(host.pid(), kAnswerBound);
  const auto start = Clock::now();
  size_t taken = 0;
  const UnderAttack under =
      SignInsUnderAttack(host, start, seconds, [&](const std::atomic<bool>& reading) {
        for (auto next = start; reading; next += kTakeEvery) {
          for (const auto& reader : readers) {
            char bytes[kSmallReceive];
            const ssize_t n = ::recv(reader->fd(), bytes, sizeof bytes, MSG_DONTWAIT);
            if (n > 0) taken += static_cast<size_t>(n);
          }
          while (reading && Clock::now() < next + kTakeEvery) std::this_thread::sleep_for(100ms);
        }
      });
  Row(Format("64 addresses take 4 KB of a %.1f MB page every 20 s, %.0f s",
             static_cast<double>(page_bytes) / (1 << 20), qxbench::Ms(Clock::now() - start) / 1000),
      quiet ? "" : "(their pages not yet quiet)");
  Row("    bytes they took", Format("%zu KB", taken >> 10));
  SignInRows("    a fresh address's sign-in", under.sign_ins);
  MemoryRow(idle, under.peak_mb);
  readers.clear();
  Row("    SIGTERM to the host's end, once they closed", WaitForEnd(host, Term(host)));
}

// ---- 10. The stop with parked pages ----

void StopWithParkedPages() {
  constexpr int kAddresses = 6;
  constexpr int kPerAddress = 4;
  constexpr int kPages = 3;
  Site site(kLargeProfiles);
  HostProcess& host = *site.host;
  const size_t page_bytes = ResultPageBytes(host, qxbench::SignIn(host.base_url()));
  std::this_thread::sleep_for(1s);
  const double idle = RssMb(host.pid());
  auto clients = UnreadPages(host, Sessions(host, kAddresses), kPerAddress, kPages);
  const bool quiet = qxbench::WaitUntilQuiet(host.pid(), 2 * kAnswerBound);
  const double held = RssMb(host.pid());
  const auto term = Term(host);
  std::string end;
  const double peak = qxbench::PeakRssWhile(host.pid(), [&] { end = WaitForEnd(host, term); });
  clients.clear();
  Row(Format("24 connections from 6 addresses leave three %zu MB pages unread", page_bytes >> 20),
      "");
  Row("    host memory at SIGTERM",
      Format("%.0f MB (%+.0f MB)%s", held, held - idle, quiet ? "" : ", not yet quiet"));
  Row("    growth during the stop", Growth(std::max(peak, held) - held), "at most +300 MB");
  Row("    SIGTERM to the host's end", end, "at most 10 s");
}

// ---- 13. Unread downloads ----

void UnreadDownloads() {
  constexpr int kAddresses = 64;
  constexpr int kPerAddress = 4;
  constexpr size_t kFileBytes = size_t{40} << 20;
  const std::string name = "PL20180101-20241231_Big.csv";
  Site site;
  HostProcess& host = *site.host;
  {
    std::ofstream file(site.install.folder() + "Reports/" + name, std::ios::binary);
    const std::string row = "2019/06/01 12:00:00,Big,0.012,0.034,125.5\r\n";
    for (size_t written = 0; written < kFileBytes; written += row.size()) file << row;
  }
  const size_t file_bytes = std::filesystem::file_size(site.install.folder() + "Reports/" + name);
  const std::vector<std::string> sessions = Sessions(host, kAddresses);
  std::this_thread::sleep_for(1s);
  const double idle = RssMb(host.pid());
  double held = 0;
  bool quiet = false;
  size_t whole = 0;
  Clock::time_point closed;
  const double peak = qxbench::PeakRssWhile(host.pid(), [&] {
    auto clients = UnreadPages(host, sessions, kPerAddress, 1, kManySources, "/Reports/" + name);
    quiet = qxbench::WaitUntilQuiet(host.pid(), kAnswerBound);
    held = RssMb(host.pid());
    // A browser that reads its download, beside them.
    httplib::Client browser(host.base_url());
    browser.set_read_timeout(kAnswerBound);
    const httplib::Result got = browser.Get("/Reports/" + name, {{"Cookie", sessions[0]}});
    if (got && got->status == 200) whole = got->body.size();
    clients.clear();
    closed = Clock::now();
  });
  std::this_thread::sleep_until(closed + 10s);
  const double after = RssMb(host.pid());
  Row(Format("64 addresses x 4 connections leave a %zu MB download unread", file_bytes >> 20), "");
  Row("    host memory idle", Mb(idle));
  Row("    peak growth (growth once quiet)",
      Format("%+.0f MB (%+.0f MB%s)", peak - idle, held - idle, quiet ? "" : ", not yet quiet"),
      "at most +300 MB");
  Row("    a browser's download beside them", Format("%zu of %zu bytes", whole, file_bytes),
      "whole");
  Row("    growth 10 s after they closed", Growth(after - idle), "within 64 MB of idle");
  Row("    SIGTERM to the host's end", WaitForEnd(host, Term(host)));
}

// ---- 14. TLS handshakes ----

// The first half of a TLS client's first flight (its ClientHello), as a client that stops
// in the middle of it sends it.
std::string HalfClientHello() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  SSL_connect(ssl);  // stops for the server's answer
  char* flight = nullptr;
  const long size = BIO_get_mem_data(SSL_get_wbio(ssl), &flight);
  std::string half(flight, static_cast<size_t>(size) / 2);
  SSL_free(ssl);
  SSL_CTX_free(context);
  return half;
}

// Whether the host has closed the connection of `fd` (it reads its end).
bool ClosedByHost(int fd) {
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

void HalfHandshakes() {
  constexpr int kAddresses = 400;
  constexpr int kPerAddress = 32;
  Site site(0, 0, true, true);
  HostProcess& host = *site.host;
  const std::string half = HalfClientHello();
  std::this_thread::sleep_for(1s);
  const double idle = RssMb(host.pid());
  std::vector<std::unique_ptr<qxwebtest::RawClient>> clients;
  int refused = 0;
  Clock::time_point all_closed;
  double closed_after = 0;
  const double peak = qxbench::PeakRssWhile(host.pid(), [&] {
    const auto start = Clock::now();
    for (int a = 0; a < kAddresses; ++a) {
      for (int c = 0; c < kPerAddress; ++c) {
        auto client = std::make_unique<qxwebtest::RawClient>(PortOf(host), kManySources + a);
        if (!client->connected() || !client->Send(half)) {
          ++refused;
          continue;
        }
        clients.push_back(std::move(client));
      }
    }
    // The host ends each at its head deadline; a bound far beyond that.
    for (auto& client : clients) {
      while (!ClosedByHost(client->fd()) && Clock::now() < start + kAnswerBound) {
        pollfd wait{client->fd(), POLLIN, 0};
        ::poll(&wait, 1, 100);
      }
    }
    closed_after = qxbench::Ms(Clock::now() - start) / 1000;
    clients.clear();
    all_closed = Clock::now();
  });
  const double closed = RssMb(host.pid());
  std::this_thread::sleep_until(all_closed + 10s);
  const double after = RssMb(host.pid());
  Row("12,800 connections from 400 addresses send half a ClientHello", "");
  Row("    host memory idle", Mb(idle));
  Row("    peak growth", Growth(peak - idle), "at most +300 MB");
  Row("    connections refused / all ended after", Format("%d / %.0f s", refused, closed_after));
  Row("    growth as the last ended / 10 s after",
      Format("%+.0f MB / %+.0f MB", closed - idle, after - idle), "within 64 MB of idle");
  Row("    SIGTERM to the host's end", WaitForEnd(host, Term(host)));
}

void IdleHandshakes() {
  constexpr int kAddresses = 250;
  constexpr int kPerAddress = 32;
  constexpr int kThreads = 8;
  Site site(0, 0, true, true);
  HostProcess& host = *site.host;
  std::this_thread::sleep_for(1s);
  const double idle = RssMb(host.pid());
  // One client connection with its TLS state, handshake done.
  struct Client {
    explicit Client(int port, int source) : raw(port, source) {}
    ~Client() {
      if (ssl != nullptr) SSL_free(ssl);
    }
    qxwebtest::RawClient raw;
    SSL* ssl = nullptr;
  };
  std::vector<std::unique_ptr<Client>> clients(kAddresses * kPerAddress);
  std::atomic<int> next = 0, failed = 0;
  double held = 0;
  double seconds = 0;
  Clock::time_point closed;
  const double peak = qxbench::PeakRssWhile(host.pid(), [&] {
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = next++; i < static_cast<int>(clients.size()); i = next++) {
          auto client = std::make_unique<Client>(PortOf(host), kManySources + i / kPerAddress);
          client->ssl = SSL_new(TlsClients());
          SSL_set_fd(client->ssl, client->raw.fd());
          if (!client->raw.connected() || SSL_connect(client->ssl) != 1) ++failed;
          clients[i] = std::move(client);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    seconds = qxbench::Ms(Clock::now() - start) / 1000;
    std::this_thread::sleep_for(1s);
    held = RssMb(host.pid());
    clients.clear();
    closed = Clock::now();
  });
  std::this_thread::sleep_until(closed + 10s);
  const double after = RssMb(host.pid());
  Row("8,000 connections from 250 addresses finish their handshakes and stay idle", "");
  Row("    host memory idle", Mb(idle));
  Row("    growth with them idle (peak)", Format("%+.0f MB (%+.0f MB)", held - idle, peak - idle));
  Row("    handshakes failed / time", Format("%d / %.1f s", failed.load(), seconds));
  Row("    growth 10 s after they closed", Growth(after - idle), "within 64 MB of idle");
  Row("    SIGTERM to the host's end", WaitForEnd(host, Term(host)));
}

}  // namespace

int main(int argc, char** argv) {
  struct Durations {
    int mixed_load = 60;
    int slow_bodies = 100;
    int many_addresses = 60;
    bool tls = false;  // cases 6 (its first part), 7 and 12 over HTTPS
  } durations;
  if (argc > 1) durations.mixed_load = std::atoi(argv[1]);
  if (argc > 3) durations.slow_bodies = std::atoi(argv[3]);
  if (argc > 4) durations.many_addresses = std::atoi(argv[4]);
  if (argc > 5) durations.tls = std::string_view(argv[5]) == "https";
  ::signal(SIGPIPE, SIG_IGN);  // a TLS client's write to a closed connection
  std::set<int> cases = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  if (argc > 2) {
    cases.clear();
    std::istringstream list(argv[2]);
    for (std::string number; std::getline(list, number, ',');)
      cases.insert(std::atoi(number.c_str()));
  }
  std::printf("host program %s\n", qxwebtest::HostProgram().c_str());
  std::printf("  %-58s %-30s %s\n", "figure", "value", "goal");
  struct Case {
    int number;
    const char* title;
    void (*run)(const Durations& durations);
  };
  const Case all[] = {
      {1, "a stop with requests in flight",
       [](const Durations&) {
         StopWithSignInsInFlight();
         StopWithResultPagesInFlight();
       }},
      {2, "making room under a flood", [](const Durations&) { MakingRoomUnderAFlood(); }},
      {3, "memory under queued 1 MB posts", [](const Durations&) { QueuedLargePosts(); }},
      {4, "memory under readers that do not read", [](const Durations&) { SlowReaders(); }},
      {5, "the end after a mixed load",
       [](const Durations& durations) { EndAfterMixedLoad(durations.mixed_load); }},
      {6, "endless framing",
       [](const Durations& durations) {
         EndlessFramingAlone(durations.tls);
         if (!durations.tls) EndlessFramingFromMany();
       }},
      {7, "slow bodies from several addresses",
       [](const Durations& durations) {
         SlowBodies(durations.slow_bodies, 8, 32, 2, durations.tls);
       }},
      {8, "unread answers from several addresses", [](const Durations&) { UnreadAnswers(); }},
      {9, "a paced reader", [](const Durations&) { PacedReaders(); }},
      {10, "the stop with parked pages", [](const Durations&) { StopWithParkedPages(); }},
      {11, "trickled reports from many addresses",
       [](const Durations& durations) { TrickledReports(durations.many_addresses); }},
      {12, "slow bodies from many addresses",
       [](const Durations& durations) {
         SlowBodies(durations.many_addresses, 256, 1, kManySources, durations.tls);
       }},
      {13, "unread downloads", [](const Durations&) { UnreadDownloads(); }},
      {14, "TLS handshakes",
       [](const Durations&) {
         HalfHandshakes();
         IdleHandshakes();
       }},
  };
  for (const Case& c : all) {
    if (!cases.contains(c.number)) continue;
    std::printf("%d. %s\n", c.number, c.title);
    try {
      c.run(durations);
    } catch (const std::exception& e) {
      Row("failed", e.what());
    }
  }
  return 0;
}
