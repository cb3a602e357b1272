// SQL profiles in the polling engine: N "SQL Query" profiles (period 1 s, at the ceiling
// of the engine's sleep rule) polled through a Monitor object, first against an SQLite
// data source and then against a PostgreSQL server started on loopback. Prints the polls
// per second, the OK share, and the CPU time per poll of the engine's process and of its
// SQL helpers together (the helpers' time read from /proc while they run, and from the
// reaped children's total). With --tcp N, N TCP-port profiles (period 1 s) poll a loopback
// listener of this program beside the SQL profiles in every measure; only the SQL
// profiles' polls are counted. With --engine <QXMonitor.so> the Monitor object is that build's
// server instead of this build's (an engine that probes in its own process, for a
// comparison in one run).
//
// --postgres measures PostgreSQL alone, side by side: a tenth of the profiles (a load the
// server takes), then all of them (more connects than the server takes), and with
// --busy N all of them again beside N busy loops (processes of this program, ended and
// reaped after each reading). Each measure gives the most and mean helpers alive (read
// every second), per profile. --hung N measures the profiles against SQLite alone and
// then beside N PostgreSQL profiles of a server that takes connections and never
// answers, both beside the busy loops of --busy. With --soak <minutes>, runs the profiles (against
// SQLite, or PostgreSQL with --postgres) for that long, reads the memory of the engine's
// process and of its helpers every 10 s and prints it every minute, and at the end the
// growth per hour over the last half, fitted to every reading. A process's memory here is
// its anonymous memory (heap, stacks, library pages it has written), resident or swapped:
// what a leak grows. Library pages read from their files are left out: whether they count
// as one process's own or as shared moves whenever any other program maps or unmaps the
// same libraries. The pool's size follows how the polls bunch, not time, so the growth of
// the engine and its helpers together is also given at a steady pool: the engine's growth
// plus the mean number of helpers times one helper's. The sum of resident sizes is fitted
// too.
//
// --burst measures the profiles (against SQLite) as they start together, from the
// engine's start: over the first S seconds, the polls not made (counted from the engine's
// log on standard error, which this program reads and passes on), the time from the start
// to each profile's first OK row (the latest of them, and the profiles without one), and
// the helpers alive at most (read every 250 ms, the model among them).
//
// Usage: sql_probe_engine_bench [--seconds S] [--profiles N] [--engine QXMonitor.so]
//                               [--soak minutes] [--postgres] [--busy N] [--hung N]
//                               [--tcp N] [--burst]
//                               (default 60 s, 200)
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/not_made_count.h"
#include "bench/profile_copies.h"
#include "common/codes.h"
#include "common/data/class_service.h"
#include "common/monitor.h"
#include "common/monitor_result_row.h"
#include "platform/com/class_registry.h"
#include "platform/registry/settings.h"
#include "platform/window/window.h"
#include "tests/support/odbc_sources.h"
#include "tests/support/peers.h"
#include "tests/support/sql_servers.h"

namespace {

using qxbench::BusyLoops;
using qxbench::Create;
using qxbench::Fail;
using qxbench::SaveWithCopies;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qxtest::SqlServer;

constexpr int32_t kPeriodMs = 1000;
// The names of the TCP-port profiles beside the SQL ones begin so.
constexpr char kTcpPrefix[] = "tcp";

// TCP-port profiles polled beside the SQL ones in every measure (--tcp): how many, and the
// port of the listener they poll.
struct TcpBeside {
  int count = 0;
  int port = 0;
} g_tcp;

// --- Measurements ---

// A process's CPU seconds (user and system) and resident kB, from /proc/<pid>/stat.
struct ProcessUse {
  double cpu = 0;
  long residentKb = 0;
};

// A process's anonymous memory in kB, resident or swapped (0 once it has ended).
long AnonymousKb(const std::string& pid) {
  std::ifstream rollup("/proc/" + pid + "/smaps_rollup");
  long kb = 0;
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Anonymous:", 0) == 0) kb += std::atol(line.c_str() + 10);
    if (line.rfind("Swap:", 0) == 0) kb += std::atol(line.c_str() + 5);
  }
  return kb;
}

// The SQL helpers of this process, by process id.
std::map<int, ProcessUse> Helpers() {
  std::map<int, ProcessUse> helpers;
  const std::string self = std::to_string(::getpid());
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  const long page_kb = ::sysconf(_SC_PAGESIZE) / 1024;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    if (!std::getline(file, stat)) continue;
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || stat.find("(qxsqlhelper)") == std::string::npos) continue;
    std::istringstream rest(stat.substr(name_end + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    // Fields from the state on: ppid 1, utime 11, stime 12, rss 21.
    if (fields.size() < 22 || fields[1] != self) continue;
    helpers[std::atoi(entry.path().filename().c_str())] = {
        (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / tick,
        std::atol(fields[21].c_str()) * page_kb};
  }
  return helpers;
}

// The CPU seconds of the helpers so far: those running and those reaped.
double HelpersCpu() {
  double cpu = qxbench::UsageCpuSeconds(RUSAGE_CHILDREN);
  for (const auto& [pid, use] : Helpers()) cpu += use.cpu;
  return cpu;
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The rows posted to the owner window.
class RowCount : public window::MessageSink {
 public:
  void Post(window::Message message) override {
    const auto* row = message.payload.As<qx::MonitorResultRow>();
    if (row == nullptr || row->statusWord == qx::kWordMonitoring) return;
    std::lock_guard<std::mutex> lock(mutex_);
    seen_[row->profileId] = true;
    if (row->profileName.rfind(kTcpPrefix, 0) == 0) return;  // not an SQL profile
    ++posted_;
    if (row->statusWord == qx::kWordOk) {
      ++ok_;
      first_ok_.emplace(row->profileId, Clock::now());
    }
    if (row->statusWord != qx::kWordOk) last_other_ = row->statusWord;
  }
  intptr_t Send(uint32_t, uintptr_t, intptr_t) override { return 0; }
  struct Counts {
    long posted, ok;
    size_t profiles;
    std::string lastOther;
  };
  // `profiles`: of every kind; the others: the SQL profiles' polls.
  Counts Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {posted_, ok_, seen_.size(), last_other_};
  }
  // When each SQL profile that has read OK first did, by profile.
  std::map<int32_t, Clock::time_point> FirstOk() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_ok_;
  }

 private:
  std::mutex mutex_;
  long posted_ = 0, ok_ = 0;
  std::map<int32_t, bool> seen_;
  std::map<int32_t, Clock::time_point> first_ok_;
  std::string last_other_;
};

// SQL profiles of one data source.
struct Profiles {
  int count;
  std::string source, login, password;
};

// Adds `profiles.count` SQL profiles named `prefix` and a number.
void AddSqlProfiles(const fs::path& folder, const std::string& prefix, const Profiles& profiles) {
  auto service = Create<qx::IClassService>(qx::kProgIdClassService);
  service->put_STRFNBR(qx::kServiceTypeSqlQuery);
  service->put_DSN(profiles.source);
  service->put_User(profiles.login);
  service->put_Pwd(profiles.password);
  service->put_SQL("select 1");
  service->put_ResponseTime(5000);
  service->put_CompletionTime(5000);
  service->put_Throughput(0);
  service->put_TimeOut(5000);
  SaveWithCopies(folder, *service, profiles.count, prefix, kPeriodMs);
}

// Adds `count` TCP-port profiles on 127.0.0.1:`port`, of a service type of their own.
void AddTcpProfiles(const fs::path& folder, int count, int port) {
  qxbench::AddPortType("benchport", port);
  qxbench::AddTargetProfiles(folder, "benchport", count, kTcpPrefix, kPeriodMs, "127.0.0.1");
}

// Makes the install folder's database afresh with `count` SQL profiles of data source
// `source` (the first through the data layer, the others as copies of its rows), and
// those of `more`.
void AddProfiles(const fs::path& folder, int count, const std::string& source,
                 const std::string& login, const std::string& password,
                 const std::vector<Profiles>& more = {}) {
  qxbench::FreshDatabase(folder);
  std::vector<Profiles> groups{{count, source, login, password}};
  groups.insert(groups.end(), more.begin(), more.end());
  for (size_t group = 0; group < groups.size(); ++group) {
    const Profiles& g = groups[group];
    if (g.count > 0) AddSqlProfiles(folder, "g" + std::to_string(group) + "q", g);
  }
  if (g_tcp.count > 0) AddTcpProfiles(folder, g_tcp.count, g_tcp.port);
}

// A running Monitor object with its owner window.
class Running {
 public:
  explicit Running(int count) : sink_(std::make_shared<RowCount>()) {
    owner_ = window::CreateWindowHandle(sink_);
    monitor_ = Create<qx::IMonitor>(qx::kProgIdMonitor);
    int32_t result = 0;
    monitor_->SetOwner(owner_, &result);
    started_ = Clock::now();
    monitor_->StartMonitor(0, &result);
    while (sink_->Get().profiles < static_cast<size_t>(count)) {
      if (Clock::now() - started_ > std::chrono::minutes(5)) Fail("not every profile was polled");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Running() {
    int32_t result = 0;
    monitor_->StopMonitor(&result);
    monitor_ = nullptr;
    window::DestroyWindowHandle(owner_);
  }
  RowCount::Counts Counts() { return sink_->Get(); }
  std::map<int32_t, Clock::time_point> FirstOk() { return sink_->FirstOk(); }
  // When monitoring was started.
  Clock::time_point started() const { return started_; }

 private:
  std::shared_ptr<RowCount> sink_;
  Clock::time_point started_;
  window::HWND owner_;
  com::ComPtr<qx::IMonitor> monitor_;
};

void Measure(const std::string& what, const fs::path& folder, int count, int seconds,
             const std::string& source, const std::string& login, const std::string& password,
             int busy = 0, const Profiles& hung = {}) {
  AddProfiles(folder, count, source, login, password, {hung});
  double self_cpu, helpers_cpu, window_s;
  RowCount::Counts counts{}, before{};
  size_t helpers = 0, most_helpers = 0;
  double helpers_seen = 0;
  int readings = 0;
  long resident = 0, helpers_resident = 0, anonymous = 0, helpers_anonymous = 0;
  {
    Running running(count + hung.count + g_tcp.count);
    BusyLoops loops(busy);
    before = running.Counts();
    const double self_before = qxbench::UsageCpuSeconds(RUSAGE_SELF), helpers_before = HelpersCpu();
    const Clock::time_point from = Clock::now();
    for (int second = 1; second <= seconds; ++second) {
      std::this_thread::sleep_until(from + std::chrono::seconds(second));
      const size_t alive = Helpers().size();
      most_helpers = std::max(most_helpers, alive);
      helpers_seen += static_cast<double>(alive);
      ++readings;
    }
    counts = running.Counts();
    window_s = std::chrono::duration<double>(Clock::now() - from).count();
    self_cpu = qxbench::UsageCpuSeconds(RUSAGE_SELF) - self_before;
    helpers_cpu = HelpersCpu() - helpers_before;
    const auto now = Helpers();
    helpers = now.size();
    for (const auto& [pid, use] : now) {
      helpers_resident += use.residentKb;
      helpers_anonymous += AnonymousKb(std::to_string(pid));
    }
    resident = ResidentKb();
    anonymous = AnonymousKb("self");
    loops.Stop();  // reaped only now: their time is not the helpers'
  }
  const long polls = counts.posted - before.posted;
  const long ok = counts.ok - before.ok;
  const int all = count + hung.count;
  std::printf(
      "\n%s: %d SQL profiles%s, period %d ms, %.0f s measured%s\n", what.c_str(), count,
      hung.count > 0
          ? (" and " + std::to_string(hung.count) + " of a server that never answers").c_str()
          : "",
      kPeriodMs, window_s,
      busy > 0 ? (", beside " + std::to_string(busy) + " busy loops").c_str() : "");
  std::printf(
      "  polls per second      %10.1f  (OK %ld of %ld%s%s; %.2f OK a second per profile not "
      "hung)\n",
      polls / window_s, ok, polls, counts.lastOther.empty() ? "" : "; last other status ",
      counts.lastOther.c_str(), ok / window_s / count);
  std::printf("  CPU per poll          %10.1f us  (engine %.1f, helpers %.1f)\n",
              polls ? (self_cpu + helpers_cpu) / polls * 1e6 : 0.0,
              polls ? self_cpu / polls * 1e6 : 0.0, polls ? helpers_cpu / polls * 1e6 : 0.0);
  const double mean_helpers = readings > 0 ? helpers_seen / readings : 0;
  std::printf(
      "  helpers alive         %10zu at most, %.1f on average  (%.2f and %.2f per profile)\n",
      most_helpers, mean_helpers, static_cast<double>(most_helpers) / all, mean_helpers / all);
  std::printf("  resident memory       %10ld kB engine, %ld kB in %zu helpers\n", resident,
              helpers_resident, helpers);
  std::printf("  anonymous memory      %10ld kB engine, %ld kB in the helpers\n", anonymous,
              helpers_anonymous);
  std::fflush(stdout);
}

// The profiles against SQLite as they start together (--burst).
void Burst(const fs::path& folder, int count, int seconds) {
  AddProfiles(folder, count, "bench SQLite", "", "");
  qxbench::NotMadeCount not_made;
  std::atomic<bool> sampling{true};
  size_t most_helpers = 0;  // the sampler's until it is joined
  Clock::time_point most_helpers_at;
  std::thread sampler([&] {
    while (sampling) {
      const size_t helpers = Helpers().size();
      if (helpers > most_helpers) {
        most_helpers = helpers;
        most_helpers_at = Clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });
  std::map<int32_t, Clock::time_point> first_ok;
  Clock::time_point started;
  RowCount::Counts counts{};
  {
    Running running(count);
    started = running.started();
    std::this_thread::sleep_until(started + std::chrono::seconds(seconds));
    first_ok = running.FirstOk();
    counts = running.Counts();
  }
  sampling = false;
  sampler.join();
  const long polls_not_made = not_made.Stop();  // the stop has said the last ones
  std::vector<double> after;                    // seconds from the start to each first OK row
  for (const auto& [profile, when] : first_ok) {
    after.push_back(std::chrono::duration<double>(when - started).count());
  }
  std::sort(after.begin(), after.end());
  auto share = [&after](double part) {
    return after.empty() ? 0.0 : after[static_cast<size_t>(part * (after.size() - 1))];
  };
  std::printf("\nSQLite, started together: %d SQL profiles, period %d ms, the first %d s\n", count,
              kPeriodMs, seconds);
  std::printf("  polls not made        %10ld\n", polls_not_made);
  std::printf(
      "  first OK row          %10.1f s after the start at the latest, half by %.1f s, 90 %% by "
      "%.1f s  (%zu of %d profiles; %ld polls, %ld OK%s%s)\n",
      share(1), share(0.5), share(0.9), first_ok.size(), count, counts.posted, counts.ok,
      counts.lastOther.empty() ? "" : "; last other status ", counts.lastOther.c_str());
  std::printf(
      "  helpers alive         %10zu at most, the model among them, %.1f s after the start\n",
      most_helpers, std::chrono::duration<double>(most_helpers_at - started).count());
  std::fflush(stdout);
}

// Least-squares slope of y over x.
double Slope(const std::vector<std::pair<double, double>>& points) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : points) {
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  return n > 1 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0;
}

void Soak(const fs::path& folder, int count, int minutes, const std::string& source,
          const std::string& login, const std::string& password) {
  AddProfiles(folder, count, source, login, password);
  std::printf("\nsoak: %d SQL profiles of \"%s\", period %d ms, %d min\n", count, source.c_str(),
              kPeriodMs, minutes);
  std::printf("  anonymous memory, kB\n  %6s %10s %10s %8s %10s %12s %10s\n", "minute", "engine",
              "helpers", "helpers", "together", "RSS total kB", "polls");
  // Readings of the last half, (minute, kB): the engine's, one helper's (the mean of those
  // alive), both together, and the resident sum.
  std::vector<std::pair<double, double>> engine, helper, together, resident;
  double helpers_seen = 0;
  size_t fewest = SIZE_MAX, most = 0;
  Running running(count);
  const Clock::time_point start = Clock::now();
  constexpr int kReadingsAMinute = 6;
  for (int reading = 0; reading <= minutes * kReadingsAMinute; ++reading) {
    std::this_thread::sleep_until(start + std::chrono::seconds(reading * 60 / kReadingsAMinute));
    const auto helpers = Helpers();
    long helpers_kb = 0, helpers_rss_kb = 0;
    for (const auto& [pid, use] : helpers) {
      helpers_kb += AnonymousKb(std::to_string(pid));
      helpers_rss_kb += use.residentKb;
    }
    const long engine_kb = AnonymousKb("self");
    const long resident_kb = ResidentKb() + helpers_rss_kb;
    const double minute = static_cast<double>(reading) / kReadingsAMinute;
    if (reading >= minutes * kReadingsAMinute / 2) {
      engine.push_back({minute, static_cast<double>(engine_kb)});
      together.push_back({minute, static_cast<double>(engine_kb + helpers_kb)});
      resident.push_back({minute, static_cast<double>(resident_kb)});
      if (!helpers.empty()) {
        helper.push_back({minute, static_cast<double>(helpers_kb) / helpers.size()});
        helpers_seen += helpers.size();
      }
      fewest = std::min(fewest, helpers.size());
      most = std::max(most, helpers.size());
    }
    if (reading % kReadingsAMinute != 0) continue;
    std::printf("  %6.0f %10ld %10ld %8zu %10ld %12ld %10ld\n", minute, engine_kb, helpers_kb,
                helpers.size(), engine_kb + helpers_kb, resident_kb, running.Counts().posted);
    std::fflush(stdout);
  }
  const double mean_helpers = helper.empty() ? 0 : helpers_seen / helper.size();
  auto mb_an_hour = [](const std::vector<std::pair<double, double>>& readings) {
    return Slope(readings) * 60 / 1024;
  };
  std::printf("  growth over the last half, MB/h:\n");
  std::printf("    engine                  %7.2f\n", mb_an_hour(engine));
  std::printf("    one helper              %7.3f  (%zu to %zu helpers alive, %.1f on average)\n",
              mb_an_hour(helper), fewest, most, mean_helpers);
  std::printf("    together, steady pool   %7.2f  (engine + %.1f helpers)\n",
              mb_an_hour(engine) + mean_helpers * mb_an_hour(helper), mean_helpers);
  std::printf("    together, as read       %7.2f  (the pool's size moving with the polls)\n",
              mb_an_hour(together));
  std::printf("    resident sum            %7.2f\n", mb_an_hour(resident));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60, count = 200, soak_minutes = 0, busy = 0, hung = 0;
  bool postgres_only = false;  // the soak's data source, or the only one measured
  bool burst = false;
  std::string engine;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&] {
      if (i + 1 >= argc) Fail("usage: see the file's head");
      return std::string(argv[++i]);
    };
    if (arg == "--seconds") {
      seconds = std::atoi(value().c_str());
    } else if (arg == "--profiles") {
      count = std::atoi(value().c_str());
    } else if (arg == "--engine") {
      engine = value();
    } else if (arg == "--soak") {
      soak_minutes = std::atoi(value().c_str());
    } else if (arg == "--postgres") {
      postgres_only = true;
    } else if (arg == "--busy") {
      busy = std::atoi(value().c_str());
    } else if (arg == "--hung") {
      hung = std::atoi(value().c_str());
    } else if (arg == "--tcp") {
      g_tcp.count = std::atoi(value().c_str());
    } else if (arg == "--burst") {
      burst = true;
    } else {
      Fail("unknown argument " + arg);
    }
  }
  if (seconds < 1 || count < 1) Fail("usage: see the file's head");
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);

  std::string temp = (fs::temp_directory_path() / "qx-sql-bench-XXXXXX").string();
  if (!::mkdtemp(temp.data())) Fail("no temporary folder");
  const fs::path folder = temp;
  {
    std::ifstream in(QX_BENCH_BUILD_DIR "/registry");
    std::stringstream text;
    text << in.rdbuf();
    std::string registry = text.str();
    if (!engine.empty()) {
      const std::string ours = QX_BENCH_BUILD_DIR "/bin/QXMonitor.so";
      for (size_t at = registry.find(ours); at != std::string::npos;
           at = registry.find(ours, at + engine.size())) {
        registry.replace(at, ours.size(), engine);
      }
    }
    std::ofstream(folder / "registry") << registry;
  }
  ::setenv("QUOLVANIX_REGISTRY", (folder / "registry").c_str(), 1);
  registry::SetSetting("Path", folder.string());
  const std::string which = engine.empty() ? "this build's engine (SQL helpers)" : engine;
  std::printf("sql_probe_engine_bench: %s, %u processors\n", which.c_str(),
              std::thread::hardware_concurrency());

  std::unique_ptr<qxbench::TcpAnswerer> answerer;
  if (g_tcp.count > 0) {
    answerer = std::make_unique<qxbench::TcpAnswerer>();
    g_tcp.port = answerer->port();
    std::printf("beside the SQL profiles: %d TCP-port profiles on a loopback listener\n",
                g_tcp.count);
  }
  qxtest::OdbcSources sources;
  sources.Add("bench SQLite", sources.File("bench.db"));
  std::unique_ptr<SqlServer> server;
  if ((soak_minutes == 0 && hung == 0 && !burst) || postgres_only) {
    server = std::make_unique<SqlServer>(SqlServer::Kind::kPostgres);
    if (!server->running()) Fail("PostgreSQL did not start");
    sources.Add("bench PostgreSQL", server->Source("postgres"));
  }
  if (burst) {
    Burst(folder, count, seconds);
  } else if (soak_minutes > 0) {
    if (postgres_only) {
      Soak(folder, count, soak_minutes, "bench PostgreSQL", SqlServer::kDba,
           SqlServer::kDbaPassword);
    } else {
      Soak(folder, count, soak_minutes, "bench SQLite", "", "");
    }
  } else if (hung > 0) {
    qxtest::SilentServer silent;
    sources.Add("bench hung PostgreSQL",
                SqlServer::Source(SqlServer::Kind::kPostgres, "postgres", silent.port()));
    Measure("SQLite alone", folder, count, seconds, "bench SQLite", "", "", busy);
    Measure("SQLite", folder, count, seconds, "bench SQLite", "", "", busy,
            {hung, "bench hung PostgreSQL", SqlServer::kDba, SqlServer::kDbaPassword});
  } else {
    if (!postgres_only) Measure("SQLite", folder, count, seconds, "bench SQLite", "", "");
    if (postgres_only) {
      Measure("PostgreSQL, a load it takes", folder, std::max(1, count / 10), seconds,
              "bench PostgreSQL", SqlServer::kDba, SqlServer::kDbaPassword);
    }
    Measure("PostgreSQL", folder, count, seconds, "bench PostgreSQL", SqlServer::kDba,
            SqlServer::kDbaPassword);
    if (postgres_only && busy > 0) {
      Measure("PostgreSQL", folder, count, seconds, "bench PostgreSQL", SqlServer::kDba,
              SqlServer::kDbaPassword, busy);
    }
  }
  fs::remove_all(folder);
  return 0;
}
