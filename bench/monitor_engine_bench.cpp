// The polling engine under load: N TCP-port profiles (period 1 s, data collected) polled
// through a Monitor object against a loopback listener, for a while. Prints the polls
// per second against the ceiling of the engine's sleep rule, the slip of each cycle
// (the time between two connects of one profile minus the sleep the engine owes it, so
// that any wait of a poll shows, also one before its row is posted), the CPU time per
// poll, the memory and descriptors per profile, the rows written per second, the time
// from the start until every profile was polled once, and the time the stop took. Beside
// it, the same number of checks by the monitoring plugin check_tcp (a process per check)
// for their CPU time per check.
//
// Profile i targets 127.0.x.y (all of 127/8 is this machine), so the listener, a child
// process of its own, tells the profiles apart by the address each connect arrived at.
// Each run has an install folder of its own with a copy of the shipped database.
//
// With "http", N web profiles (period 1 s) poll one loopback page of about 10 kB instead:
// the polls per second against the ceiling, the statuses, and the response times of the
// rows (median, p90, p99, max), each count beside the first in one table at the end, so
// that a page's times at thousands of profiles show against its times at a few hundred.
//
// With "mixed", N profiles at period 0 (the sleep rule's ceiling): a tenth of them hung
// (in the shares 3 : 3 : 1 : 3, TCP connects to a listener whose backlog is full, TCP
// connects and pings into a network that swallows every packet, web requests to a server
// that accepts and never answers), the others healthy TCP-port, ping and web profiles in
// the shares 47 : 3 : 40. The run has a network namespace of its own, where ICMP datagram
// sockets are not allowed (the kernel's default), so the pings are raw; the swallowing
// network is routed to loopback, where the namespace, which forwards nothing, drops its
// packets unanswered. "--hung 0" leaves the hung
// profiles out (the healthy ones stay as many); "--busy N" runs N busy loops beside it.
// Each second it reads the newest poll-log row's age; every 10 s the engine's resident
// memory; at the end the longest time a healthy profile went without a poll shown, the
// healthy polls that did not read OK, the stop's time (and the part of it after the
// workers ended), and the healthy TCP polls (the listener's connects) beside their
// poll-log rows.
//
// Usage: monitor_engine_bench [seconds] [profile counts...]   (default 60; 1000 5000 10000)
//        monitor_engine_bench http [seconds] [profile counts...]   (default 60; 200 4000)
//        monitor_engine_bench mixed [seconds] [profile counts...] [--hung 0] [--busy N]
//            (default 600; 10000)
//        monitor_engine_bench limits [seconds] [hung] [healthy] [soft limit] [hard]
//            (default 60 1500 50 1024: see RunLimits)
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/page_server.h"
#include "bench/profile_copies.h"
#include "common/codes.h"
#include "common/data/class_service.h"
#include "common/data/service_type_classes.h"
#include "common/monitor.h"
#include "common/monitor_result_row.h"
#include "platform/com/class_registry.h"
#include "platform/registry/settings.h"
#include "platform/window/window.h"

extern char** environ;

namespace {

using qxbench::AddTargetProfiles;
using qxbench::Create;
using qxbench::Fail;
using qxbench::FreshDatabase;
using qxbench::SaveWithCopies;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kCheckTcp[] = "/usr/lib/nagios/plugins/check_tcp";
constexpr int32_t kPeriodMs = 1000;
// The checks of check_tcp run one after another after the engine's run; their CPU time
// per check needs no more of them.
constexpr int kMostChecks = 1000;
// The sleep the engine owes a profile after a poll: (period + 500) / 1000 + 1 steps of 1 s.
constexpr milliseconds kOwedSleep{((kPeriodMs + 500) / 1000 + 1) * 1000};

// Profile i's address: 127.0.x.y with x and y from 1 to 250.
std::string AddressOf(int i) {
  return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}
int IndexOf(in_addr address) {
  uint32_t a = ntohl(address.s_addr);
  int x = static_cast<int>((a >> 8) & 0xff), y = static_cast<int>(a & 0xff);
  if ((a >> 16) != 0x7f00 || x < 1 || y < 1 || y > 250) return -1;
  return (x - 1) * 250 + (y - 1);
}

int64_t Nanoseconds(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// --- The listener (child process) ---

struct Arrival {
  int32_t index;
  int64_t ns;  // steady clock, the same in both processes (CLOCK_MONOTONIC)
};

std::atomic<bool> g_stop_listening{false};

// Accepts every connection on a port of all addresses, notes the index of its address
// and when it came, and closes it. Prints "PORT <n>"; on SIGTERM writes the arrivals
// to standard output and ends.
int RunListener() {
  ::signal(SIGTERM, [](int) { g_stop_listening = true; });
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 65535) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    Fail("the listener cannot listen");
  std::printf("PORT %d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  std::vector<Arrival> arrivals;
  arrivals.reserve(1 << 20);
  while (!g_stop_listening) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    for (;;) {
      int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) break;
      int64_t now = Nanoseconds(Clock::now());
      sockaddr_in local{};
      socklen_t length = sizeof local;
      if (::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        arrivals.push_back({IndexOf(local.sin_addr), now});
      ::close(client);
    }
  }
  std::fwrite(arrivals.data(), sizeof(Arrival), arrivals.size(), stdout);
  std::fflush(stdout);
  return 0;
}

// Starts this program (`self`) as `mode` (its one argument), a child process whose
// standard output the answer reads; `what` names it in a failure.
FILE* SpawnSelf(const std::string& self, const char* mode, const char* what, pid_t* pid) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) Fail("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(mode), nullptr};
  if (posix_spawn(pid, self.c_str(), &actions, nullptr, argv, environ) != 0)
    Fail(std::string(what) + " cannot start");
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  return ::fdopen(out[0], "r");
}

class Listener {
 public:
  explicit Listener(const std::string& self)
      : out_(SpawnSelf(self, "--listener", "the listener", &pid_)) {
    if (std::fscanf(out_, "PORT %d%*c", &port_) != 1) Fail("the listener did not start");
  }
  int port() const { return port_; }

  // Ends the listener; its arrivals, oldest first.
  std::vector<Arrival> Finish() {
    ::kill(pid_, SIGTERM);
    std::vector<Arrival> arrivals;
    Arrival a;
    while (std::fread(&a, sizeof a, 1, out_) == 1) arrivals.push_back(a);
    std::fclose(out_);
    ::waitpid(pid_, nullptr, 0);
    return arrivals;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_;
  int port_ = 0;
};

// --- Measurements of this process ---

// A field of /proc/self/status in kB (or a count).
long StatusField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
  return 0;
}

// The open descriptors of this process; 0 when none is left to read them with.
long Descriptors() {
  long count = 0;
  std::error_code error;
  for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error))
    ++count;
  return count;
}

// The result rows posted to the owner window: who and when.
class RowClock : public window::MessageSink {
 public:
  struct Poll {
    int32_t profileId;
    int64_t ns;  // when its row was posted
    bool ok;
    std::string status;
    int64_t responseMs;  // -1 when "NULL"
  };
  void Post(window::Message message) override {
    const auto* row = message.payload.As<qx::MonitorResultRow>();
    if (row == nullptr || row->statusWord == qx::kWordMonitoring) return;
    int64_t now = Nanoseconds(Clock::now());
    const int64_t response =
        row->responseTime == qx::kWordNull ? -1 : std::atoll(row->responseTime.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    posts_.push_back(
        {row->profileId, now, row->statusWord == qx::kWordOk, row->statusWord, response});
    seen_[row->profileId] = true;
  }
  intptr_t Send(uint32_t, uintptr_t, intptr_t) override { return 0; }

  size_t Profiles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
  }
  std::vector<Poll> Posts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Poll> posts_;
  std::map<int32_t, bool> seen_;
};

// --- The database ---

class Database {
 public:
  explicit Database(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail("cannot open " + path);
    sqlite3_busy_timeout(db_, 30000);
  }
  ~Database() { sqlite3_close(db_); }
  void Execute(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
      Fail(sql + ": " + (error ? error : "?"));
  }
  int64_t Scalar(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      Fail(sql + ": " + sqlite3_errmsg(db_));
    int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The SQL text of profile i's address.
std::string QuotedAddressOf(int i) { return "'" + AddressOf(i) + "'"; }

// Adds `count` TCP-port profiles of a new service type `type` on `port`, named `prefix`
// and a number, profile i targeting `address(i)` (SQL text); answers the address index of
// each profile number.
std::map<int32_t, int> AddProfiles(
    const fs::path& folder, int count, int port, const std::string& type = "benchport",
    const std::string& prefix = "p", int32_t periodMs = kPeriodMs,
    const std::function<std::string(int)>& address = QuotedAddressOf) {
  qxbench::AddPortType(type, port);
  return AddTargetProfiles(folder, type, count, prefix, periodMs, AddressOf(0), address);
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// Runs `count` checks of check_tcp one after the other; answers their CPU seconds per
// check (user + system of the children), or -1 when the plugin is missing.
double CheckTcpCpuPerCheck(int port, int count) {
  if (::access(kCheckTcp, X_OK) != 0) return -1;
  std::string port_text = std::to_string(port);
  char* argv[] = {
      const_cast<char*>(kCheckTcp), const_cast<char*>("-H"), const_cast<char*>("127.0.0.1"),
      const_cast<char*>("-p"),      port_text.data(),        nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  double before = qxbench::UsageCpuSeconds(RUSAGE_CHILDREN);
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    pid_t pid;
    if (posix_spawn(&pid, kCheckTcp, &quiet, nullptr, argv, environ) != 0) Fail("no check_tcp");
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  posix_spawn_file_actions_destroy(&quiet);
  if (failed > 0) std::printf("  check_tcp: %d of %d checks failed\n", failed, count);
  return (qxbench::UsageCpuSeconds(RUSAGE_CHILDREN) - before) / count;
}

// What the engine did in a run, and when.
struct Polling {
  std::shared_ptr<RowClock> sink = std::make_shared<RowClock>();
  double warmUp = 0;       // seconds from the start until every profile was polled once
  Clock::time_point from;  // the window measured
  Clock::time_point to;
  double cpu = 0;                      // CPU seconds of this process in the window
  int64_t logged = 0;                  // poll-log rows written in the window
  long rssBefore = 0, fdsBefore = 0;   // before the Monitor object was made
  long rss = 0, threads = 0, fds = 0;  // while polling
  double stopSeconds = 0;
};

// Monitors the `count` profiles of the install folder `folder` until each was polled
// once, then for `seconds` more, and stops.
Polling Poll(const fs::path& folder, int count, int seconds) {
  Polling run;
  window::HWND owner = window::CreateWindowHandle(run.sink);
  run.rssBefore = StatusField("VmRSS");
  run.fdsBefore = Descriptors();
  com::ComPtr<qx::IMonitor> monitor = Create<qx::IMonitor>(qx::kProgIdMonitor);
  int32_t result = 0;
  monitor->SetOwner(owner, &result);
  const Clock::time_point started = Clock::now();
  monitor->StartMonitor(0, &result);
  // Every profile polled once: the load is over and every worker runs.
  while (run.sink->Profiles() < static_cast<size_t>(count)) {
    if (Clock::now() - started > std::chrono::minutes(5)) Fail("not every profile was polled");
    std::this_thread::sleep_for(milliseconds(50));
  }
  run.warmUp = std::chrono::duration<double>(Clock::now() - started).count();

  Database db((folder / "Quolvanix.mdb").string());
  run.rss = StatusField("VmRSS");
  run.threads = StatusField("Threads");
  run.fds = Descriptors();
  const int64_t logged_before = db.Scalar("select max(PLRFNBR) from POLLLOG");
  const double cpu_before = qxbench::UsageCpuSeconds(RUSAGE_SELF);
  run.from = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  run.to = Clock::now();
  run.cpu = qxbench::UsageCpuSeconds(RUSAGE_SELF) - cpu_before;
  run.logged = db.Scalar("select max(PLRFNBR) from POLLLOG") - logged_before;

  const Clock::time_point stopping = Clock::now();
  monitor->StopMonitor(&result);
  run.stopSeconds = std::chrono::duration<double>(Clock::now() - stopping).count();
  monitor = nullptr;
  window::DestroyWindowHandle(owner);
  return run;
}

void Run(const std::string& self, const fs::path& folder, int count, int seconds) {
  FreshDatabase(folder);
  Listener listener(self);
  const std::map<int32_t, int> index_of = AddProfiles(folder, count, listener.port());
  const Polling run = Poll(folder, count, seconds);

  const int checks = std::min(count, kMostChecks);
  const double check_cpu = CheckTcpCpuPerCheck(listener.port(), checks);
  std::vector<Arrival> arrivals = listener.Finish();

  // Polls (connects) within the window, and the slip of each cycle that ends in it.
  const int64_t from_ns = Nanoseconds(run.from), to_ns = Nanoseconds(run.to);
  size_t polls = 0, ok = 0, posted = 0;
  for (const RowClock::Poll& post : run.sink->Posts()) {
    if (!index_of.count(post.profileId) || post.ns < from_ns || post.ns >= to_ns) continue;
    ++posted;
    if (post.ok) ++ok;
  }
  std::vector<int64_t> previous(static_cast<size_t>(count), -1);
  std::vector<double> slip_ms;
  for (const Arrival& a : arrivals) {
    if (a.index < 0 || a.index >= count) continue;
    int64_t& last = previous[static_cast<size_t>(a.index)];
    if (a.ns >= from_ns && a.ns < to_ns) {
      ++polls;
      if (last >= 0)
        slip_ms.push_back(
            static_cast<double>(a.ns - last - std::chrono::nanoseconds(kOwedSleep).count()) / 1e6);
    }
    last = a.ns;
  }

  const double window_s = std::chrono::duration<double>(run.to - run.from).count();
  std::printf(
      "\n%d TCP-port profiles, period %d ms, %.0f s measured (load and first polls %.1f s)\n",
      count, kPeriodMs, window_s, run.warmUp);
  std::printf(
      "  polls per second      %10.1f  (ideal %d by the period; %.1f by the engine's "
      "sleep of %lld s after each poll)\n",
      static_cast<double>(polls) / window_s, count,
      count * 1000.0 / static_cast<double>(kOwedSleep.count()),
      static_cast<long long>(kOwedSleep.count() / 1000));
  std::printf("  rows posted, OK       %10zu of %zu\n", ok, posted);
  std::printf("  slip p50 / p99 / max  %10.2f / %.2f / %.2f ms  (%zu cycles)\n",
              Percentile(slip_ms, 0.50), Percentile(slip_ms, 0.99), Percentile(slip_ms, 1.0),
              slip_ms.size());
  std::printf("  CPU time per poll     %10.1f us\n", polls ? run.cpu / polls * 1e6 : 0.0);
  std::printf("  memory per profile    %10.1f kB  (%ld kB resident for %ld threads)\n",
              static_cast<double>(run.rss - run.rssBefore) / count, run.rss, run.threads);
  std::printf("  descriptors / profile %10.3f  (%ld open while polling, %ld before the start)\n",
              static_cast<double>(run.fds - run.fdsBefore) / count, run.fds, run.fdsBefore);
  std::printf("  rows written per s    %10.1f  (poll log %.1f, latest results %.1f)\n",
              (static_cast<double>(run.logged) + static_cast<double>(polls)) / window_s,
              static_cast<double>(run.logged) / window_s, static_cast<double>(polls) / window_s);
  std::printf("  start to all polled   %10.2f s\n", run.warmUp);
  std::printf("  StopMonitor took      %10.2f s\n", run.stopSeconds);
  if (check_cpu >= 0)
    std::printf("  check_tcp CPU / check %10.1f us  (%d checks, a process each)\n", check_cpu * 1e6,
                checks);
  else
    std::printf("  check_tcp not installed (%s)\n", kCheckTcp);
  std::fflush(stdout);
}

// --- Web profiles ---

// The number of page-server processes: enough that the page never waits for one.
constexpr int kPageServers = 4;

// Adds `count` web profiles of the page `page` (an address without its scheme), named
// `prefix` and a number; answers the index of each profile number.
std::map<int32_t, int> AddWebProfiles(const fs::path& folder, int count, const std::string& page,
                                      const std::string& prefix = "w",
                                      int32_t periodMs = kPeriodMs) {
  auto service = Create<qx::IClassService>(qx::kProgIdClassService);
  service->put_STRFNBR(qx::kServiceTypeHttp);
  service->put_URL(page);
  service->put_ResponseTime(5000);
  service->put_CompletionTime(5000);
  service->put_Throughput(0);
  service->put_TimeOut(10000);
  return SaveWithCopies(folder, *service, count, prefix, periodMs,
                        [](int) { return std::string("SPVALUE"); });
}

// What the rows of one run of web profiles showed.
struct WebFigures {
  int count = 0;
  double pollsPerSecond = 0;
  size_t polls = 0;
  std::map<std::string, size_t> statuses;
  std::vector<double> responseMs;  // of the polls that measured one
};

WebFigures RunWeb(const fs::path& folder, int count, int seconds, const std::string& page) {
  FreshDatabase(folder);
  const std::map<int32_t, int> index_of = AddWebProfiles(folder, count, page);
  const Polling run = Poll(folder, count, seconds);

  WebFigures figures;
  figures.count = count;
  const int64_t from_ns = Nanoseconds(run.from), to_ns = Nanoseconds(run.to);
  for (const RowClock::Poll& post : run.sink->Posts()) {
    if (!index_of.count(post.profileId) || post.ns < from_ns || post.ns >= to_ns) continue;
    ++figures.polls;
    ++figures.statuses[post.status];
    if (post.responseMs >= 0) figures.responseMs.push_back(static_cast<double>(post.responseMs));
  }
  const double window_s = std::chrono::duration<double>(run.to - run.from).count();
  figures.pollsPerSecond = static_cast<double>(figures.polls) / window_s;

  std::printf(
      "\n%d web profiles of http://%s, period %d ms, %.0f s measured (load and first "
      "polls %.1f s)\n",
      count, page.c_str(), kPeriodMs, window_s, run.warmUp);
  std::printf(
      "  polls per second      %10.1f  (%.1f by the engine's sleep of %lld s after each "
      "poll)\n",
      figures.pollsPerSecond, count * 1000.0 / static_cast<double>(kOwedSleep.count()),
      static_cast<long long>(kOwedSleep.count() / 1000));
  std::printf("  statuses             ");
  for (const auto& [status, polls] : figures.statuses)
    std::printf(" %s %zu (%.2f %%);", status.c_str(), polls,
                100.0 * static_cast<double>(polls) / static_cast<double>(figures.polls));
  std::printf("\n");
  const std::vector<double>& times = figures.responseMs;
  std::printf("  response p50/p90/p99/max %7.0f / %.0f / %.0f / %.0f ms  (%zu polls with a time)\n",
              Percentile(times, 0.50), Percentile(times, 0.90), Percentile(times, 0.99),
              Percentile(times, 1.0), times.size());
  std::printf("  CPU time per poll     %10.1f us\n",
              figures.polls ? run.cpu / static_cast<double>(figures.polls) * 1e6 : 0.0);
  std::printf("  memory, threads       %10ld kB resident, %ld threads while polling\n", run.rss,
              run.threads);
  std::printf("  StopMonitor took      %10.2f s\n", run.stopSeconds);
  std::fflush(stdout);
  return figures;
}

// Each count's page times beside the first count's, with what the engine is held to at
// thousands of profiles: the median within 3 times and p99 within 20 ms of the first's.
void PrintWebTable(const std::vector<WebFigures>& runs) {
  if (runs.empty()) return;
  const WebFigures& first = runs.front();
  const double first_median = Percentile(first.responseMs, 0.50);
  const double first_p99 = Percentile(first.responseMs, 0.99);
  std::printf(
      "\nResponse times of one page, side by side (ms; the targets against %d profiles: "
      "median within 3x, p99 within +20 ms)\n",
      first.count);
  std::printf("%9s %9s %9s %7s %7s %7s %7s %9s %13s %12s\n", "profiles", "polls/s", "ceiling",
              "median", "p90", "p99", "max", "not OK %", "median ratio", "p99 - first");
  for (const WebFigures& run : runs) {
    const double median = Percentile(run.responseMs, 0.50);
    const double p99 = Percentile(run.responseMs, 0.99);
    const auto ok_polls = run.statuses.find(std::string(qx::kWordOk));
    const size_t ok = ok_polls == run.statuses.end() ? 0 : ok_polls->second;
    // Times are whole milliseconds: a median under 1 ms counts as 1 ms.
    const double ratio = std::max(median, 1.0) / std::max(first_median, 1.0);
    std::printf(
        "%9d %9.1f %9.1f %7.0f %7.0f %7.0f %7.0f %9.2f %8.2fx %-4s %+7.0f %-4s\n", run.count,
        run.pollsPerSecond, run.count * 1000.0 / static_cast<double>(kOwedSleep.count()), median,
        Percentile(run.responseMs, 0.90), p99, Percentile(run.responseMs, 1.0),
        run.polls ? 100.0 * static_cast<double>(run.polls - ok) / static_cast<double>(run.polls)
                  : 0.0,
        ratio, ratio <= 3 ? "ok" : "OVER", p99 - first_p99, p99 - first_p99 <= 20 ? "ok" : "OVER");
  }
  std::fflush(stdout);
}

// --- Many profiles beside hung targets ---

// Two listeners on 127.0.0.1 that never answer (a child process of its own): one never
// accepts and has a backlog of one, so that connects beyond it wait for their time-out;
// the other accepts and holds each connection, reading and discarding, until its client
// closes it. Prints "PORTS <full> <silent>" and ends on SIGTERM.
int RunHungServers() {
  ::signal(SIGTERM, [](int) { g_stop_listening = true; });
  auto listen_on = [](int backlog) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      Fail("a hung server cannot listen");
    return std::pair(fd, static_cast<int>(ntohs(address.sin_port)));
  };
  const auto [full, full_port] = listen_on(1);
  const auto [silent, silent_port] = listen_on(4096);
  std::printf("PORTS %d %d\n", full_port, silent_port);
  std::fflush(stdout);
  std::vector<pollfd> fds{{silent, POLLIN, 0}};
  char sink[4096];
  while (!g_stop_listening) {
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (size_t i = fds.size(); i-- > 1;) {
      if (fds[i].revents == 0) continue;
      if (::read(fds[i].fd, sink, sizeof sink) <= 0) {
        ::close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (fds[0].revents != 0)
      for (int client; (client = ::accept4(silent, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        fds.push_back({client, POLLIN, 0});
  }
  ::close(full);
  return 0;
}

class HungServers {
 public:
  explicit HungServers(const std::string& self) {
    FILE* in = SpawnSelf(self, "--hung", "the hung servers", &pid_);
    if (std::fscanf(in, "PORTS %d %d", &full_port_, &silent_port_) != 2)
      Fail("the hung servers did not start");
    std::fclose(in);
  }
  ~HungServers() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  int fullPort() const { return full_port_; }
  int silentPort() const { return silent_port_; }

 private:
  pid_t pid_ = -1;
  int full_port_ = 0, silent_port_ = 0;
};

// The polls shown to the owner window, counted: per second of the run, and per profile
// the longest time between two of its polls shown. Keeps no row, so that its memory
// does not count as the engine's.
class PollCounter : public window::MessageSink {
 public:
  // `healthy[id]` tells whether profile `id` is a healthy one.
  explicit PollCounter(std::vector<bool> healthy)
      : healthy_(std::move(healthy)), last_(healthy_.size(), -1), longest_(healthy_.size(), 0) {}

  void Post(window::Message message) override {
    const auto* row = message.payload.As<qx::MonitorResultRow>();
    if (row == nullptr || row->statusWord == qx::kWordMonitoring) return;
    const auto id = static_cast<size_t>(row->profileId);
    const int64_t now = Nanoseconds(Clock::now());
    std::lock_guard<std::mutex> lock(mutex_);
    if (row->statusWord == qx::kWordNull) {
      // The stop's rows: the workers have ended.
      if (firstReset_ == 0) firstReset_ = now;
      return;
    }
    // A poll that measured nothing has no poll-log row.
    if (row->responseTime != qx::kWordNull) ++shown_;
    if (id >= healthy_.size() || !healthy_[id]) return;
    if (row->statusWord != qx::kWordOk) ++healthyNotOk_;
    if (!measuring_) return;
    ++healthyShown_;
    if (last_[id] >= 0) longest_[id] = std::max(longest_[id], now - last_[id]);
    last_[id] = now;
  }
  intptr_t Send(uint32_t, uintptr_t, intptr_t) override { return 0; }

  // From now on gaps count (the load and first polls are over).
  void Measure() {
    std::lock_guard<std::mutex> lock(mutex_);
    measuring_ = true;
    healthyNotOk_ = 0;
  }
  // When the stop showed its first row (the workers had ended), on the steady clock in
  // ns; 0 before.
  int64_t FirstReset() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstReset_;
  }
  // The polls shown that measured a time.
  int64_t Shown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }
  int64_t HealthyShown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return healthyShown_;
  }
  int64_t HealthyNotOk() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return healthyNotOk_;
  }
  // The longest gaps of the healthy profiles, in seconds, and how many exceed `over`.
  std::pair<double, size_t> LongestGap(double over) const {
    std::lock_guard<std::mutex> lock(mutex_);
    double longest = 0;
    size_t count = 0;
    for (size_t id = 0; id < healthy_.size(); ++id) {
      if (!healthy_[id]) continue;
      const double gap = static_cast<double>(longest_[id]) / 1e9;
      longest = std::max(longest, gap);
      if (gap > over) ++count;
    }
    return {longest, count};
  }

 private:
  const std::vector<bool> healthy_;
  mutable std::mutex mutex_;
  bool measuring_ = false;
  int64_t shown_ = 0, healthyShown_ = 0, healthyNotOk_ = 0, firstReset_ = 0;
  std::vector<int64_t> last_, longest_;
};

// The newest poll-log row's age in seconds (the rows carry the local time of their poll).
int64_t NewestPollAge(Database& db) {
  return db.Scalar(
      "select cast(strftime('%s','now','localtime') as integer) - "
      "cast(strftime('%s',max(PLTIME)) as integer) from POLLLOG");
}

// Points the TCP profiles `ids` at 127.0.0.1, the only address the listener whose backlog
// is full takes: elsewhere on 127/8 its port would be refused at once instead of hanging.
void OnFullListener(const fs::path& folder, const std::map<int32_t, int>& ids) {
  std::string list;
  for (const auto& [id, index] : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  Database db((folder / "Quolvanix.mdb").string());
  db.Execute(
      "update SERVPARA set SPVALUE='127.0.0.1' where SPVALUE like '127.0.%' and SVRFNBR in (" +
      list + ")");
}

// The network that swallows every packet sent to it, inside the run's namespace.
constexpr char kSwallowingNetwork[] = "203.0.113.0/24";
// The SQL text of the address of a target in it (i from 0).
std::string SwallowedAddressOf(int i) { return "'203.0.113." + std::to_string(2 + i % 250) + "'"; }

struct MixedOptions {
  bool hung = true;  // a tenth of the profiles hung
  int busy = 0;      // busy loops beside the run
};

void RunMixed(const std::string& self, const fs::path& folder, int count, int seconds,
              const std::string& page, const MixedOptions& options) {
  FreshDatabase(folder);
  Listener listener(self);
  HungServers hung(self);
  const int healthy = count - count / 10, hung_count = options.hung ? count / 10 : 0;
  const int hung_tcp = hung_count * 3 / 10, hung_syn = hung_count * 3 / 10;
  const int hung_ping = hung_count / 10, hung_web = hung_count - hung_tcp - hung_syn - hung_ping;
  const int tcp = healthy * 47 / 90, ping = healthy * 3 / 90, web = healthy - tcp - ping;
  std::map<int32_t, bool> kinds;  // profile number: healthy
  auto note = [&kinds](const std::map<int32_t, int>& ids, bool good) {
    for (const auto& [id, index] : ids) kinds[id] = good;
  };
  if (tcp > 0) note(AddProfiles(folder, tcp, listener.port(), "benchport", "t", 0), true);
  if (hung_tcp > 0) {
    const std::map<int32_t, int> ids =
        AddProfiles(folder, hung_tcp, hung.fullPort(), "benchfull", "f", 0);
    OnFullListener(folder, ids);
    note(ids, false);
  }
  if (hung_syn > 0) {
    note(AddProfiles(folder, hung_syn, listener.port(), "benchsyn", "n", 0, SwallowedAddressOf),
         false);
  }
  if (web > 0) note(AddWebProfiles(folder, web, page, "w", 0), true);
  if (hung_web > 0) {
    note(AddWebProfiles(folder, hung_web,
                        "127.0.0.1:" + std::to_string(hung.silentPort()) + "/never.html", "s", 0),
         false);
  }
  auto addPings = [&](int n, const std::string& prefix,
                      const std::function<std::string(int)>& address) {
    return AddTargetProfiles(folder, "ping", n, prefix, 0, AddressOf(0), address);
  };
  if (ping > 0) note(addPings(ping, "i", QuotedAddressOf), true);
  if (hung_ping > 0) note(addPings(hung_ping, "u", SwallowedAddressOf), false);
  std::vector<bool> healthy_ids(static_cast<size_t>(kinds.rbegin()->first) + 1, false);
  for (const auto& [id, good] : kinds) healthy_ids[static_cast<size_t>(id)] = good;
  std::printf(
      "\n%d profiles at period 0: %d TCP, %d ping, %d web healthy; hung: %d TCP on a full "
      "backlog, %d TCP and %d pings swallowed, %d web never answered; %d busy loops\n",
      healthy + hung_count, tcp, ping, web, hung_tcp, hung_syn, hung_ping, hung_web, options.busy);
  std::fflush(stdout);
  qxbench::BusyLoops busy(options.busy);

  const Clock::time_point started = Clock::now();
  auto counter = std::make_shared<PollCounter>(healthy_ids);
  window::HWND owner = window::CreateWindowHandle(counter);
  const long rss_before = StatusField("VmRSS");
  com::ComPtr<qx::IMonitor> monitor = Create<qx::IMonitor>(qx::kProgIdMonitor);
  int32_t result = 0;
  monitor->SetOwner(owner, &result);
  monitor->StartMonitor(0, &result);
  Database db((folder / "Quolvanix.mdb").string());
  // The first minute is the load and warm-up; the figures are of the rest.
  const Clock::time_point measured = started + std::chrono::seconds(std::min(60, seconds / 5));
  const Clock::time_point end = started + std::chrono::seconds(seconds);
  int64_t worst_age = 0, worst_age_at = 0;
  long rss_at_measure = 0, rss_peak = 0;
  int64_t shown_before = 0;
  bool measuring = false;
  // The heap's bytes in use and free (kept by the allocator, not given back) tell a rise
  // of resident memory that is held from one that is only kept.
  std::printf("  %6s %10s %9s %9s %9s %9s\n", "s", "row age s", "RSS MB", "heap use", "heap free",
              "shown/s");
  for (int second = 1; Clock::now() < end; ++second) {
    std::this_thread::sleep_until(started + std::chrono::seconds(second));
    if (!measuring && Clock::now() >= measured) {
      measuring = true;
      counter->Measure();
      rss_at_measure = StatusField("VmRSS");
    }
    const int64_t age = NewestPollAge(db);
    if (measuring && age > worst_age) {
      worst_age = age;
      worst_age_at = second;
    }
    if (second % 10 == 0) {
      const long rss = StatusField("VmRSS");
      if (measuring) rss_peak = std::max(rss_peak, rss);
      const int64_t shown = counter->Shown();
      const struct mallinfo2 heap = ::mallinfo2();
      std::printf("  %6d %10lld %9.0f %9.0f %9.0f %9.0f\n", second, static_cast<long long>(age),
                  rss / 1024.0, static_cast<double>(heap.uordblks + heap.hblkhd) / 1e6,
                  static_cast<double>(heap.fordblks) / 1e6,
                  static_cast<double>(shown - shown_before) / 10);
      std::fflush(stdout);
      shown_before = shown;
    }
  }
  const double window_s = std::chrono::duration<double>(Clock::now() - measured).count();
  const int64_t healthy_shown = counter->HealthyShown();
  const auto [longest_gap, gaps_over] = counter->LongestGap(5);
  const long rss_end = StatusField("VmRSS");

  const Clock::time_point stopping = Clock::now();
  monitor->StopMonitor(&result);
  const Clock::time_point stopped = Clock::now();
  const double stop_s = std::chrono::duration<double>(stopped - stopping).count();
  const double writer_s =
      counter->FirstReset() > 0
          ? static_cast<double>(Nanoseconds(stopped) - counter->FirstReset()) / 1e9
          : 0.0;
  monitor = nullptr;
  window::DestroyWindowHandle(owner);
  // Each connect to the listener is a healthy TCP poll; each of those that the stop did
  // not end before it was handed to the writer logs one response-time row.
  const size_t connects = listener.Finish().size();
  const int64_t logged = db.Scalar(
      "select count(*) from POLLLOG, SERVICE where POLLLOG.SVRFNBR=SERVICE.SVRFNBR "
      "and SERVICE.SVNAME like 't%' and POLLLOG.MTRFNBR=" +
      std::to_string(qx::kMetricResponseTime));
  std::printf(
      "  healthy polls per s   %10.1f  (%.1f by the engine's sleep of 1 s after each poll)\n",
      static_cast<double>(healthy_shown) / window_s, static_cast<double>(healthy));
  std::printf("  healthy polls not OK  %10lld\n", static_cast<long long>(counter->HealthyNotOk()));
  std::printf("  newest row's age, max %10lld s  (at %lld s; target 5 s)\n",
              static_cast<long long>(worst_age), static_cast<long long>(worst_age_at));
  std::printf("  longest healthy gap   %10.1f s  (%zu healthy profiles over 5 s)\n", longest_gap,
              gaps_over);
  std::printf(
      "  resident memory       %10.0f MB before, %.0f at the measure's start, peak %.0f, %.0f at "
      "the end\n",
      rss_before / 1024.0, rss_at_measure / 1024.0, rss_peak / 1024.0, rss_end / 1024.0);
  std::printf(
      "  StopMonitor took      %10.2f s  (target 5 s; %.2f s from the rows of the stop on, "
      "the stop's rows and the writer's close)\n",
      stop_s, writer_s);
  std::printf(
      "  TCP connects / logged %10zu / %lld  (%lld not logged: polls within the stop, or "
      "lost)\n",
      connects, static_cast<long long>(logged), static_cast<long long>(connects) - logged);
  std::fflush(stdout);
}

// --- Hung targets at a low descriptor limit ---

// `hung` TCP profiles on the listener whose backlog is full (each connect waits for its
// 5 s time-out) beside `healthy` ones on the loopback listener, period 1 s, in this
// process at the descriptor limit main set: the engine raises its soft limit at the start
// (or cannot, when the hard limit is as low). Prints the limit the engine polled at, the
// healthy polls shown and how many did not read OK, the longest gap of a healthy
// profile, the descriptors open at most, and whether every poll shown has its poll-log
// row.
void RunLimits(const std::string& self, const fs::path& folder, int hung_count, int healthy,
               int seconds) {
  FreshDatabase(folder);
  Listener listener(self);
  HungServers hung(self);
  std::map<int32_t, bool> kinds;  // profile number: healthy
  for (const auto& [id, index] : AddProfiles(folder, healthy, listener.port(), "benchport", "t"))
    kinds[id] = true;
  const std::map<int32_t, int> hung_ids =
      AddProfiles(folder, hung_count, hung.fullPort(), "benchfull", "f");
  for (const auto& [id, index] : hung_ids) kinds[id] = false;
  OnFullListener(folder, hung_ids);
  std::vector<bool> healthy_ids(static_cast<size_t>(kinds.rbegin()->first) + 1, false);
  for (const auto& [id, good] : kinds) healthy_ids[static_cast<size_t>(id)] = good;

  auto counter = std::make_shared<PollCounter>(healthy_ids);
  window::HWND owner = window::CreateWindowHandle(counter);
  com::ComPtr<qx::IMonitor> monitor = Create<qx::IMonitor>(qx::kProgIdMonitor);
  int32_t result = 0;
  monitor->SetOwner(owner, &result);
  counter->Measure();
  const Clock::time_point started = Clock::now();
  monitor->StartMonitor(0, &result);
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  long most_fds = 0;
  for (int second = 1; second <= seconds; ++second) {
    std::this_thread::sleep_until(started + std::chrono::seconds(second));
    most_fds = std::max(most_fds, Descriptors());
  }
  const double window_s = std::chrono::duration<double>(Clock::now() - started).count();
  const auto [longest_gap, gaps_over] = counter->LongestGap(3);
  const Clock::time_point stopping = Clock::now();
  monitor->StopMonitor(&result);
  const double stop_s = std::chrono::duration<double>(Clock::now() - stopping).count();
  monitor = nullptr;
  window::DestroyWindowHandle(owner);
  listener.Finish();

  const int64_t shown = counter->Shown();
  Database db((folder / "Quolvanix.mdb").string());
  const int64_t logged = db.Scalar("select count(*) from POLLLOG where MTRFNBR=" +
                                   std::to_string(qx::kMetricResponseTime));
  std::printf("\n%d hung and %d healthy TCP profiles, period %d ms, %.0f s\n", hung_count, healthy,
              kPeriodMs, window_s);
  std::printf("  descriptor limit      %10llu soft, %llu hard while polling\n",
              static_cast<unsigned long long>(files.rlim_cur),
              static_cast<unsigned long long>(files.rlim_max));
  std::printf("  healthy polls shown   %10lld  (%.1f per s; %.1f by the engine's sleep of 2 s)\n",
              static_cast<long long>(counter->HealthyShown()),
              static_cast<double>(counter->HealthyShown()) / window_s, healthy / 2.0);
  std::printf("  healthy polls not OK  %10lld\n", static_cast<long long>(counter->HealthyNotOk()));
  std::printf("  longest healthy gap   %10.1f s  (%zu healthy profiles over 3 s)\n", longest_gap,
              gaps_over);
  std::printf("  descriptors, most     %10ld\n", most_fds);
  std::printf("  StopMonitor took      %10.2f s\n", stop_s);
  std::printf("  polls shown / logged  %10lld / %lld  (%s)\n", static_cast<long long>(shown),
              static_cast<long long>(logged), shown == logged ? "every poll stored" : "MISSING");
  std::fflush(stdout);
}

// The bench's install folder, with its registry, for `run`.
void InInstallFolder(const std::function<void(const fs::path&)>& run) {
  std::string temp = (fs::temp_directory_path() / "qx-engine-bench-XXXXXX").string();
  if (!::mkdtemp(temp.data())) Fail("no temporary folder");
  const fs::path folder = temp;
  fs::copy_file(QX_BENCH_BUILD_DIR "/registry", folder / "registry");
  ::setenv("QUOLVANIX_REGISTRY", (folder / "registry").c_str(), 1);
  registry::SetSetting("Path", folder.string());
  run(folder);
  fs::remove_all(folder);
}

// limits [seconds] [hung] [healthy] [soft limit] [hard]: RunLimits at that soft limit
// (default 60 s, 1500, 50, 1024); "hard" lowers the hard limit to it too, so that the
// engine cannot raise it.
int RunLimitsMode(int argc, char** argv) {
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  const int hung = argc > 3 ? std::atoi(argv[3]) : 1500;
  const int healthy = argc > 4 ? std::atoi(argv[4]) : 50;
  const long soft = argc > 5 ? std::atol(argv[5]) : 1024;
  const bool hard = argc > 6 && std::strcmp(argv[6], "hard") == 0;
  if (seconds < 1 || hung < 1 || healthy < 1 || hung + healthy > 250 * 250 || soft < 64)
    Fail("usage: monitor_engine_bench limits [seconds] [hung] [healthy] [soft limit] [hard]");
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = static_cast<rlim_t>(soft);
  if (hard) files.rlim_max = files.rlim_cur;
  if (::setrlimit(RLIMIT_NOFILE, &files) != 0) Fail("the descriptor limit cannot be set");
  std::printf("monitor_engine_bench: started at a descriptor limit of %ld soft, %llu hard\n", soft,
              static_cast<unsigned long long>(files.rlim_max));
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  InInstallFolder([&](const fs::path& folder) { RunLimits(self, folder, hung, healthy, seconds); });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--listener") == 0) return RunListener();
  if (argc > 1 && std::strcmp(argv[1], "--hung") == 0) return RunHungServers();
  const bool web = argc > 1 && std::strcmp(argv[1], "http") == 0;
  const bool mixed = argc > 1 && std::strcmp(argv[1], "mixed") == 0;
  if (argc > 1 && std::strcmp(argv[1], "limits") == 0) return RunLimitsMode(argc, argv);
  const int first_arg = web || mixed ? 2 : 1;
  int seconds = argc > first_arg ? std::atoi(argv[first_arg]) : mixed ? 600 : 60;
  if (seconds < 1) Fail("usage: monitor_engine_bench [http|mixed] [seconds] [profile counts...]");
  std::vector<int> counts;
  MixedOptions mixed_options;
  for (int i = first_arg + 1; i < argc; ++i) {
    if (mixed && i + 1 < argc && std::strcmp(argv[i], "--hung") == 0) {
      mixed_options.hung = std::atoi(argv[++i]) != 0;
    } else if (mixed && i + 1 < argc && std::strcmp(argv[i], "--busy") == 0) {
      mixed_options.busy = std::atoi(argv[++i]);
    } else {
      counts.push_back(std::atoi(argv[i]));
    }
  }
  if (mixed) qxbench::EnterOwnNetwork(kSwallowingNetwork);
  if (counts.empty())
    counts = web     ? std::vector<int>{200, 4000}
             : mixed ? std::vector<int>{10000}
                     : std::vector<int>{1000, 5000, 10000};
  for (int count : counts)
    if (count < 1 || count > 250 * 250) Fail("a profile count is from 1 to 62500");

  // Every worker holds a socket while it probes; when all of them start at once, more
  // than the usual soft limit of 1,024 can be open together.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  const rlim_t soft = files.rlim_cur;
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  std::printf("monitor_engine_bench: descriptor limit raised from %llu to %llu\n",
              static_cast<unsigned long long>(soft),
              static_cast<unsigned long long>(files.rlim_cur));

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::printf("monitor_engine_bench: %d s per run, %u processors\n", seconds,
              std::thread::hardware_concurrency());
  InInstallFolder([&](const fs::path& folder) {
    if (mixed) {
      qxbench::PageServer server(kPageServers);
      const std::string page = "127.0.0.1:" + std::to_string(server.port()) + "/shop.html";
      for (int count : counts) RunMixed(self, folder, count, seconds, page, mixed_options);
    } else if (web) {
      qxbench::PageServer server(kPageServers);
      const std::string page = "127.0.0.1:" + std::to_string(server.port()) + "/shop.html";
      std::vector<WebFigures> runs;
      for (int count : counts) runs.push_back(RunWeb(folder, count, seconds, page));
      PrintWebTable(runs);
    } else {
      for (int count : counts) Run(self, folder, count, seconds);
    }
  });
  return 0;
}
