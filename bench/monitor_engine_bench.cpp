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
// Usage: monitor_engine_bench [seconds] [profile counts...]   (default 60; 1000 5000 10000)
#include <arpa/inet.h>
#include <fcntl.h>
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
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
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

using qxbench::Fail;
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

class Listener {
 public:
  explicit Listener(const std::string& self) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) Fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--listener"), nullptr};
    if (posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, environ) != 0)
      Fail("the listener cannot start");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = ::fdopen(out[0], "r");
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
  FILE* out_ = nullptr;
  int port_ = 0;
};

// --- Measurements of this process ---

double CpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A field of /proc/self/status in kB (or a count).
long StatusField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
  return 0;
}

// The open descriptors of this process.
long Descriptors() {
  long count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The result rows posted to the owner window: who and when.
class RowClock : public window::MessageSink {
 public:
  struct Poll {
    int32_t profileId;
    int64_t ns;  // when its row was posted
    bool ok;
  };
  void Post(window::Message message) override {
    const auto* row = message.payload.As<qx::MonitorResultRow>();
    if (row == nullptr || row->statusWord == qx::kWordMonitoring) return;
    int64_t now = Nanoseconds(Clock::now());
    std::lock_guard<std::mutex> lock(mutex_);
    posts_.push_back({row->profileId, now, row->statusWord == qx::kWordOk});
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

template <class T>
com::ComPtr<T> Create(const char* prog_id) {
  com::ComPtr<T> object;
  if (com::Failed(com::CreateInstance<T>(prog_id, &object))) Fail(std::string("no ") + prog_id);
  return object;
}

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
  int64_t LastId() { return sqlite3_last_insert_rowid(db_); }

 private:
  sqlite3* db_ = nullptr;
};

// Adds `count` TCP-port profiles on `port` (the first through the data layer, the others
// as copies of its rows); answers the address index of each profile number.
std::map<int32_t, int> AddProfiles(const fs::path& folder, int count, int port) {
  auto types = Create<qx::IClassUserServiceType>(qx::kProgIdClassUserServiceType);
  types->put_STSERV("benchport");
  types->put_STPORT(std::to_string(port));
  types->put_STENABLE(1);
  if (types->Add() != 1) Fail("the service type cannot be added");
  Database db((folder / "Quolvanix.mdb").string());
  const int64_t type = db.Scalar("select STRFNBR from SERVTYPE where STSERV='benchport'");
  auto service = Create<qx::IClassService>(qx::kProgIdClassService);
  service->put_SVRFNBR(-1);
  service->put_STRFNBR(static_cast<int32_t>(type));
  service->put_SVNAME("p0");
  service->put_SVPOLL(kPeriodMs);
  service->put_SVDATA(1);
  service->put_SVENABLE(1);
  service->put_URL(AddressOf(0));
  service->put_ResponseTime(5000);
  service->put_TimeOut(5000);
  if (service->Save() != 1) Fail("the first profile cannot be saved: " + service->GetLastError());
  std::map<int32_t, int> index;
  const int64_t first = db.Scalar("select SVRFNBR from SERVICE where SVNAME='p0'");
  index[static_cast<int32_t>(first)] = 0;
  db.Execute("begin");
  for (int i = 1; i < count; ++i) {
    db.Execute("insert into SERVICE (STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) select STRFNBR,'p" +
               std::to_string(i) +
               "',SVPOLL,SVDATA,SVENABLE from SERVICE where SVRFNBR=" + std::to_string(first));
    const std::string id = std::to_string(db.LastId());
    db.Execute("insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) select " + id + ",PDRFNBR,'" +
               AddressOf(i) + "' from SERVPARA where SVRFNBR=" + std::to_string(first));
    db.Execute("insert into SERVMETR (SVRFNBR,MDRFNBR,SMVAL) select " + id +
               ",MDRFNBR,SMVAL from SERVMETR where SVRFNBR=" + std::to_string(first));
    index[std::stoi(id)] = i;
  }
  db.Execute("commit");
  return index;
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
  double before = CpuSeconds(RUSAGE_CHILDREN);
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
  return (CpuSeconds(RUSAGE_CHILDREN) - before) / count;
}

void Run(const std::string& self, const fs::path& folder, int count, int seconds) {
  fs::remove(folder / "Quolvanix.mdb-wal");
  fs::remove(folder / "Quolvanix.mdb-shm");
  fs::copy_file(QX_SHIPPED_DATABASE, folder / "Quolvanix.mdb",
                fs::copy_options::overwrite_existing);
  Listener listener(self);
  const std::map<int32_t, int> index_of = AddProfiles(folder, count, listener.port());

  auto sink = std::make_shared<RowClock>();
  window::HWND owner = window::CreateWindowHandle(sink);
  const long rss_before = StatusField("VmRSS");
  const long fds_before = Descriptors();
  com::ComPtr<qx::IMonitor> monitor = Create<qx::IMonitor>(qx::kProgIdMonitor);
  int32_t result = 0;
  monitor->SetOwner(owner, &result);
  const Clock::time_point started = Clock::now();
  monitor->StartMonitor(0, &result);
  // Every profile polled once: the load is over and every worker runs.
  while (sink->Profiles() < static_cast<size_t>(count)) {
    if (Clock::now() - started > std::chrono::minutes(5)) Fail("not every profile was polled");
    std::this_thread::sleep_for(milliseconds(50));
  }
  const double warm_up = std::chrono::duration<double>(Clock::now() - started).count();

  Database db((folder / "Quolvanix.mdb").string());
  const long rss = StatusField("VmRSS");
  const long threads = StatusField("Threads");
  const long fds = Descriptors();
  const int64_t logged_before = db.Scalar("select max(PLRFNBR) from POLLLOG");
  const double cpu_before = CpuSeconds(RUSAGE_SELF);
  const Clock::time_point from = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const Clock::time_point to = Clock::now();
  const double cpu = CpuSeconds(RUSAGE_SELF) - cpu_before;
  const int64_t logged = db.Scalar("select max(PLRFNBR) from POLLLOG") - logged_before;

  const Clock::time_point stopping = Clock::now();
  monitor->StopMonitor(&result);
  const double stop_seconds = std::chrono::duration<double>(Clock::now() - stopping).count();
  monitor = nullptr;
  window::DestroyWindowHandle(owner);

  const int checks = std::min(count, kMostChecks);
  const double check_cpu = CheckTcpCpuPerCheck(listener.port(), checks);
  std::vector<Arrival> arrivals = listener.Finish();

  // Polls (connects) within the window, and the slip of each cycle that ends in it.
  const int64_t from_ns = Nanoseconds(from), to_ns = Nanoseconds(to);
  size_t polls = 0, ok = 0, posted = 0;
  for (const RowClock::Poll& post : sink->Posts()) {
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

  const double window_s = std::chrono::duration<double>(to - from).count();
  std::printf(
      "\n%d TCP-port profiles, period %d ms, %.0f s measured (load and first polls %.1f s)\n",
      count, kPeriodMs, window_s, warm_up);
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
  std::printf("  CPU time per poll     %10.1f us\n", polls ? cpu / polls * 1e6 : 0.0);
  std::printf("  memory per profile    %10.1f kB  (%ld kB resident for %ld threads)\n",
              static_cast<double>(rss - rss_before) / count, rss, threads);
  std::printf("  descriptors / profile %10.3f  (%ld open while polling, %ld before the start)\n",
              static_cast<double>(fds - fds_before) / count, fds, fds_before);
  std::printf("  rows written per s    %10.1f  (poll log %.1f, latest results %.1f)\n",
              (static_cast<double>(logged) + static_cast<double>(polls)) / window_s,
              static_cast<double>(logged) / window_s, static_cast<double>(polls) / window_s);
  std::printf("  start to all polled   %10.2f s\n", warm_up);
  std::printf("  StopMonitor took      %10.2f s\n", stop_seconds);
  if (check_cpu >= 0)
    std::printf("  check_tcp CPU / check %10.1f us  (%d checks, a process each)\n", check_cpu * 1e6,
                checks);
  else
    std::printf("  check_tcp not installed (%s)\n", kCheckTcp);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--listener") == 0) return RunListener();
  int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  if (seconds < 1) Fail("usage: monitor_engine_bench [seconds] [profile counts...]");
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1000, 5000, 10000};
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
  std::string temp = (fs::temp_directory_path() / "qx-engine-bench-XXXXXX").string();
  if (!::mkdtemp(temp.data())) Fail("no temporary folder");
  const fs::path folder = temp;
  fs::copy_file(QX_BENCH_BUILD_DIR "/registry", folder / "registry");
  ::setenv("QUOLVANIX_REGISTRY", (folder / "registry").c_str(), 1);
  registry::SetSetting("Path", folder.string());
  std::printf("monitor_engine_bench: %d s per run, %u processors\n", seconds,
              std::thread::hardware_concurrency());
  for (int count : counts) Run(self, folder, count, seconds);
  fs::remove_all(folder);
  return 0;
}
