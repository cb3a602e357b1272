// The SQL probe against the SQLite ODBC driver and a faulty driver of the tests' own,
// with data sources of the test's own (OdbcSources): statements that work and fail,
// missing and tricky data source names, the time-out and the stop, statements that no
// cancel ends, drivers that crash or grow, the helpers' reuse and end, and the Monitor
// object's QuerySQL.
#include "engine/probes/sql_probe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/codes.h"
#include "common/monitor.h"
#include "engine/probes/poll_shortage.h"
#include "engine/sql_helper/channel.h"
#include "engine/sql_helper/pool.h"
#include "platform/com/class_registry.h"
#include "platform/sync/event.h"
#include "tests/support/odbc_sources.h"
#include "tests/support/test_support.h"

#if defined(__SANITIZE_THREAD__)
// EndWithTheProcessThatStartedThem forks this process, threads and all, for a prober that
// starts the pool's keeper before it is killed, as an engine forked by its host would.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif

namespace engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qxtest::WaitUntil;

const std::string kNull(qx::kWordNull);

bool IsDecimal(const std::string& text) { return std::regex_match(text, std::regex(R"(\d+)")); }
bool IsLocalTime(const std::string& text) {
  return std::regex_match(text, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"));
}

// Runs for ever unless cancelled.
constexpr char kEndless[] =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";

// A time-out short enough to keep the cases quick and long enough for a connect of the
// SQLite driver to end within it on a machine whose cores are all busy: the cases mean a
// statement, not a connect, to meet it.
constexpr char kShortTimeOut[] = "2000";

// The tests' faulty driver (faulty_odbc_driver.cpp).
const qxtest::OdbcAttributes kFaulty = {{"Driver", QX_TEST_ODBC_DRIVER}};

// The helper program of the build.
void UseBuildsHelper() { SetSqlHelperProgram(qxtest::BuildDir() + "/bin/qxsqlhelper"); }

// A helper taken as a probe takes it: null, with `why` said, when none is there.
std::unique_ptr<SqlHelper> TakeHelper(std::string* why) {
  SqlHelperTake take = TakeSqlHelper();
  *why = take.why;
  return std::move(take.helper);
}

class SqlProbeTest : public ::testing::Test {
 protected:
  SqlProbeTest() {
    UseBuildsHelper();
    sources_.Add("Inventory", good_db_);
    sources_.Add("Faulty", kFaulty);
    // The process's first connect loads the driver, which on a busy machine may take
    // longer than the short time-outs of the cases: it is made here, with time to spare,
    // so that their connects race nothing but the driver's own work.
    EXPECT_EQ(Probe("Inventory", "select 1", "60000").status, "OK");
  }

  SqlProbeResult Probe(const std::string& source, const std::string& statement,
                       const std::string& timeout = "10000", StopSignal stop = nullptr,
                       const std::string& login = "admin", const std::string& password = "pw") {
    return Run({source, login, password, statement, "5000", "5000", "100", timeout},
               std::move(stop));
  }

  // Runs a probe of `input`, checking what every result has.
  SqlProbeResult Run(const SqlProbeInput& input, StopSignal stop = nullptr) {
    SqlProbeResult result = CSqlProbe(std::move(stop)).Probe(input);
    EXPECT_EQ(result.throughput, kNull);
    EXPECT_TRUE(IsLocalTime(result.lastUpdate)) << result.lastUpdate;
    return result;
  }

  // Makes the build's helper program start only once a file is there (a model slow to
  // start), until UseBuildsHelper: that file's name. One that waits ends with this process.
  std::string UseGatedHelper() {
    const std::string gate = sources_.File("gate");
    const std::string gated = sources_.File("gated-helper");
    std::ofstream(gated) << "#!/bin/sh\nwhile [ ! -e '" << gate << "' ]; do\n"
                         << "  kill -0 $PPID || exit 1\n  sleep 0.05\ndone\n"
                         << "exec '" << qxtest::BuildDir() << "/bin/qxsqlhelper' \"$@\"\n";
    fs::permissions(gated, fs::perms::owner_all);
    SetSqlHelperProgram(gated);
    return gate;
  }

  qxtest::OdbcSources sources_;
  std::string good_db_ = sources_.File("inventory.db");
  std::string other_db_ = sources_.File("other.db");
};

TEST_F(SqlProbeTest, AStatementThatWorksIsJudgedOnBothTimes) {
  SqlProbeResult result = Probe("Inventory", "create table stock (item text)");
  EXPECT_EQ(result.status, "OK");
  ASSERT_TRUE(IsDecimal(result.responseTime)) << result.responseTime;
  ASSERT_TRUE(IsDecimal(result.completionTime)) << result.completionTime;
  // A connect within 10 ms counts at least 10 ms; the exchange at least 10 ms more.
  EXPECT_GE(std::stoi(result.responseTime), 10);
  EXPECT_GE(std::stoi(result.completionTime), std::stoi(result.responseTime) + 10);
  // The statement ran on the data source's database.
  EXPECT_EQ(Probe("Inventory", "select item from stock").status, "OK");
}

TEST_F(SqlProbeTest, FailuresEndInStatusWords) {
  struct Case {
    std::string source, statement, status;
    bool response;
  } cases[] = {
      {"Inventory", "selec 1", "SQL ERROR", true},
      {"Inventory", "select * from no_such_table", "SQL ERROR", true},
      {"Nowhere", "select 1", "SQL ERROR", false},
      {"", "select 1", "SQL ERROR", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + ": " + c.statement);
    SqlProbeResult result = Probe(c.source, c.statement);
    EXPECT_EQ(result.status, c.status);
    if (c.response) {
      EXPECT_TRUE(IsDecimal(result.responseTime)) << result.responseTime;
    } else {
      EXPECT_EQ(result.responseTime, kNull);
    }
    EXPECT_EQ(result.completionTime, kNull);
  }
}

// A data source that keeps failing the same way is said once when the fault begins and
// once when it ends, with the repeats counted, however many polls meet it; the driver's
// own words reach the engine's log, not each helper's.
TEST_F(SqlProbeTest, AFaultThatLastsIsSaidOnceWhenItBeginsAndOnceWhenItEnds) {
  CSqlProbe probe(nullptr);
  auto poll = [&probe] {
    return probe
        .Probe({"Inventory", "admin", "pw", "select * from later", "5000", "5000", "100", "10000"})
        .status;
  };
  auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  testing::internal::CaptureStderr();
  const std::string statuses[] = {poll(), poll(), poll()};
  const std::string created = Probe("Inventory", "create table later (a)").status;
  const std::string again = poll();
  const std::string said = testing::internal::GetCapturedStderr();
  for (const std::string& status : statuses) EXPECT_EQ(status, "SQL ERROR");
  EXPECT_EQ(created, "OK");
  EXPECT_EQ(again, "OK");
  EXPECT_EQ(count(said, "statement failed: ["), 1u) << said;
  EXPECT_EQ(count(said, "no such table: later"), 1u) << said;
  EXPECT_EQ(count(said, "the call is answered again"), 1u) << said;
  EXPECT_EQ(count(said, "came again 2 times"), 1u) << said;
}

TEST_F(SqlProbeTest, ASemicolonInANameOrPasswordAddsNoConnectionAttribute) {
  const std::string attribute = ";Database=" + other_db_;
  EXPECT_EQ(Probe("Inventory" + attribute, "create table t (a)").status, "SQL ERROR");
  EXPECT_EQ(Probe("Inventory", "create table marker (a)", "10000", nullptr, "admin" + attribute,
                  "pw" + attribute + "}")
                .status,
            "OK");
  EXPECT_FALSE(fs::exists(other_db_));
  EXPECT_EQ(Probe("Inventory", "select * from marker").status, "OK");
}

TEST_F(SqlProbeTest, TheTimeOutCutsALongStatementShort) {
  SqlProbeResult result = Probe("Inventory", kEndless, kShortTimeOut);
  EXPECT_EQ(result.status, "NO COMPLETION");
  EXPECT_TRUE(IsDecimal(result.responseTime)) << result.responseTime;
  EXPECT_EQ(result.completionTime, kNull);
}

TEST_F(SqlProbeTest, TheStopCancelsAStatement) {
  auto stop = std::make_shared<qxsync::Event>(true, true);
  SqlProbeResult result = Probe("Inventory", kEndless, "600000", stop);
  EXPECT_EQ(result.status, "NO COMPLETION");
  EXPECT_EQ(result.completionTime, kNull);
}

// A connect still under way at the time-out (the faulty driver's slow login) ends its
// helper there: no response time, and no statement run; the next poll is answered.
TEST_F(SqlProbeTest, AConnectPastTheTimeOutIsNoResponse) {
  const auto start = std::chrono::steady_clock::now();
  SqlProbeResult result = Probe("Faulty", "select 1", "1000", nullptr, "sleep 60000");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "waited for the driver";
  EXPECT_EQ(result.status, "NO RESPONSE");
  EXPECT_EQ(result.responseTime, kNull);
  EXPECT_EQ(result.completionTime, kNull);
  EXPECT_EQ(Probe("Faulty", "select 1").status, "OK");
}

// A connect that its driver ends past the time-out, but within the grace, is answered at
// the time-out, and its helper is kept for the next poll.
TEST_F(SqlProbeTest, AHelperThatEndsACallWithinItsGraceIsKept) {
  // One helper, idle: the poll's time is its call's, not a start's.
  ASSERT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); }));
  ASSERT_EQ(Probe("Faulty", "select 1").status, "OK");
  ASSERT_EQ(SqlHelpersIdle(), 1);
  const int64_t started = SqlHelpersStarted();
  const auto start = std::chrono::steady_clock::now();
  SqlProbeResult late = Probe("Faulty", "select 1", "1000", nullptr, "sleep 2500");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << "waited for the driver";
  EXPECT_EQ(late.status, "NO RESPONSE");
  EXPECT_EQ(late.responseTime, kNull);
  EXPECT_TRUE(WaitUntil([] { return SqlHelpersIdle() == 1; })) << "the helper was not kept";
  EXPECT_EQ(Probe("Faulty", "select 1").status, "OK");
  EXPECT_EQ(SqlHelpersStarted(), started) << "a helper was started for the next poll";
}

// A data source on a database whose writer holds its write lock (until Release): there
// the SQLite driver makes a write wait for the lock up to the data source's own busy
// time-out (a minute), a wait that its cancel does not end, as a driver waits on a
// frozen server.
class WriteLocked {
 public:
  WriteLocked(qxtest::OdbcSources& sources, const std::string& name) {
    const std::string file = sources.File(name + ".db");
    sources.Add(name, {{"Driver", "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"},
                       {"Database", file},
                       {"Timeout", "60000"}});
    EXPECT_EQ(sqlite3_open(file.c_str(), &writer_), SQLITE_OK);
    // A waiting statement takes the database's shared lock for a moment each time it
    // tries for the write lock again: the commit waits for it to be let go.
    EXPECT_EQ(sqlite3_busy_timeout(writer_, 60000), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(writer_, "create table stock (item text); begin immediate", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
  }
  ~WriteLocked() { Release(); }
  WriteLocked(const WriteLocked&) = delete;
  WriteLocked& operator=(const WriteLocked&) = delete;

  void Release() {
    if (writer_ == nullptr) return;
    EXPECT_EQ(sqlite3_exec(writer_, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(writer_);
    writer_ = nullptr;
  }
  // A statement that waits for the lock.
  static constexpr char kWrite[] = "insert into stock values ('bolt')";

 private:
  sqlite3* writer_ = nullptr;
};

// Each poll of a statement that its cancel cannot end answers at its time-out, and its
// helper is ended at its grace: every poll tries again, however many were lost, and the
// first once the lock goes is OK.
TEST_F(SqlProbeTest, EveryPollOfAStatementNoCancelEndsTriesAgain) {
  WriteLocked locked(sources_, "Locked");
  const int alive = SqlHelpersAlive();
  for (int poll = 1; poll <= 6; ++poll) {
    SCOPED_TRACE("poll " + std::to_string(poll));
    // Room for a new helper to load the driver on a busy machine.
    SqlProbeResult result = Probe("Locked", WriteLocked::kWrite, "3000");
    EXPECT_EQ(result.status, "NO COMPLETION");
    EXPECT_TRUE(IsDecimal(result.responseTime)) << result.responseTime;
    EXPECT_EQ(result.completionTime, kNull);
    EXPECT_TRUE(WaitUntil([alive] { return SqlHelpersAlive() <= alive; })) << "a helper was left";
  }
  EXPECT_EQ(Probe("Inventory", "select 1").status, "OK") << "another data source";
  locked.Release();
  EXPECT_EQ(Probe("Locked", WriteLocked::kWrite, "10000").status, "OK");
  EXPECT_EQ(Probe("Locked", "select count(*) from stock").status, "OK");
}

// Sixteen data sources whose statements no cancel ends, each polled again and again at
// once, beside a healthy one: the healthy one is OK at every poll, while the hung ones
// never answer in time.
TEST_F(SqlProbeTest, ManyHungSourcesLeaveAHealthyOneAlone) {
  constexpr int kHung = 16;
  std::vector<std::unique_ptr<WriteLocked>> locked;
  for (int i = 0; i < kHung; ++i) {
    locked.push_back(std::make_unique<WriteLocked>(sources_, "Hung " + std::to_string(i)));
  }
  std::atomic<bool> done{false};
  std::atomic<int> hung_polls{0}, wrong{0};
  std::vector<std::thread> pollers;
  for (int i = 0; i < kHung; ++i) {
    pollers.emplace_back([&, i] {
      while (!done) {
        SqlProbeResult result =
            CSqlProbe(nullptr).Probe({"Hung " + std::to_string(i), "", "", WriteLocked::kWrite,
                                      "5000", "5000", "0", "1000"});
        ++hung_polls;
        // Its connect too may miss the time-out on a busy machine.
        if (result.status != "NO COMPLETION" && result.status != "NO RESPONSE") ++wrong;
      }
    });
  }
  // Until every hung source has lost a few statements.
  for (int poll = 0; poll < 20 || hung_polls < 3 * kHung; ++poll) {
    SCOPED_TRACE("poll " + std::to_string(poll));
    SqlProbeResult result = Probe("Inventory", "select 1");
    EXPECT_EQ(result.status, "OK");
  }
  done = true;
  for (std::thread& poller : pollers) poller.join();
  EXPECT_EQ(wrong, 0) << "of " << hung_polls << " polls of the hung sources";
}

// A driver that crashes, aborts or grows past the helper's memory bound in a call, or
// writes a message past the channel's bound, ends its helper, not this process: that poll
// is an SQL ERROR, and the next one is answered.
TEST_F(SqlProbeTest, ADriverThatCrashesOrGrowsIsAnSqlError) {
  const std::string past_bound = "grow " + std::to_string((kSqlHelperMemoryLimit >> 20) + 64);
  struct Case {
    std::string what, login, statement;
    bool response;
  } cases[] = {
      {"a crash in the connect", "crash", "select 1", false},
      {"an abort in the connect", "abort", "select 1", false},
      {"a crash in the statement", "admin", "crash", true},
      {"an abort in the statement", "admin", "abort", true},
      {"a result past the memory bound", "admin", past_bound, true},
      {"a message past the channel's bound", "babble", "select 1", false},
  };
  // Room for a machine whose cores are all busy to grow the memory.
  const std::string room = "120000";
  const size_t heap = qxtest::HeapInUse();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SqlProbeResult result = Probe("Faulty", c.statement, room, nullptr, c.login);
    EXPECT_EQ(result.status, "SQL ERROR");
    EXPECT_EQ(IsDecimal(result.responseTime), c.response) << result.responseTime;
    EXPECT_EQ(result.completionTime, kNull);
    EXPECT_EQ(Probe("Faulty", "select 1").status, "OK");
  }
#if !defined(__SANITIZE_THREAD__)  // whose shadow memory would take it past the bound
  // Growth below the bound stays in a helper, which is retired past its soft limit. The
  // same room, for its thresholds too: it means the growth kept in a helper, not its speed.
  const std::string below_bound = "grow " + std::to_string((kSqlHelperSoftMemory >> 20) + 16);
  EXPECT_EQ(Run({"Faulty", "admin", "pw", below_bound, room, room, "100", room}).status, "OK");
#endif
  EXPECT_LT(qxtest::HeapInUse(), heap + (size_t{16} << 20)) << "the driver's memory came here";
}

// Polls one after another share one helper, while the driver manager's configuration
// stays; a changed data source reaches the next poll.
TEST_F(SqlProbeTest, HelpersAreReusedAndAChangedSourceReachesTheNextPoll) {
  sources_.Add("Moving", good_db_);
  ASSERT_EQ(Probe("Moving", "create table here (a)").status, "OK");
  const int alive = SqlHelpersAlive();
  for (int poll = 0; poll < 5; ++poll)
    EXPECT_EQ(Probe("Moving", "select * from here").status, "OK");
  EXPECT_EQ(SqlHelpersAlive(), alive);
  sources_.Add("Moving", other_db_);
  EXPECT_EQ(Probe("Moving", "select * from here").status, "SQL ERROR") << "the old database";
  EXPECT_TRUE(fs::exists(other_db_));
  EndIdleSqlHelpers();
  EXPECT_EQ(SqlHelpersAlive(), 0);
  EXPECT_EQ(Probe("Moving", "select 1").status, "OK");
}

// A new helper loads what earlier calls loaded before its call is timed: a driver slow to
// load (3 s) is timed in the connect of the first helper that loads it, never again.
TEST_F(SqlProbeTest, ANewHelperLoadsItsDriverBeforeItsCallIsTimed) {
  constexpr int kLoadMs = 3000;
  ::setenv("QX_FAULTY_DRIVER_LOAD_MS", std::to_string(kLoadMs).c_str(), 1);
  for (int helper = 0; helper < 3; ++helper) {
    EndIdleSqlHelpers();
    ASSERT_EQ(SqlHelpersAlive(), 0);
    const SqlProbeResult result = Probe("Faulty", "select 1", "30000");
    ASSERT_EQ(result.status, "OK") << "helper " << helper;
    if (helper > 0) {
      EXPECT_LT(std::stoi(result.responseTime), kLoadMs) << "helper " << helper;
    }
  }
  ::unsetenv("QX_FAULTY_DRIVER_LOAD_MS");
}

// A helper ends with the process that started it, however that ends: this one ends
// killed, while its helper is idle, or in a statement. The test takes in the orphans.
TEST(SqlHelpers, EndWithTheProcessThatStartedThem) {
  qxtest::OdbcSources sources;
  sources.Add("Faulty", kFaulty);
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const std::string statement : {"select 1", "sleep 600000"}) {
    SCOPED_TRACE(statement);
    const pid_t prober = ::fork();
    ASSERT_GE(prober, 0);
    if (prober == 0) {
      UseBuildsHelper();
      if (statement == "select 1") {
        const bool ok = CSqlProbe(nullptr)
                            .Probe({"Faulty", "", "", statement, "5000", "5000", "0", "10000"})
                            .status == "OK";
        if (!ok) ::_exit(1);
      } else {
        std::thread([statement] {
          CSqlProbe(nullptr).Probe({"Faulty", "", "", statement, "5000", "5000", "0", "600000"});
        }).detach();
        std::this_thread::sleep_for(1s);  // in the statement, or nearly
      }
      ::kill(::getpid(), SIGKILL);
    }
    // The prober ends within a minute, or is ended and the case fails (a probe of a
    // forked process that never answers).
    int status = 0;
    if (!WaitUntil([&] { return ::waitpid(prober, &status, WNOHANG) == prober; })) {
      ::kill(prober, SIGKILL);
      ::waitpid(prober, &status, 0);
      FAIL() << "the prober did not end within a minute: its probe never answered";
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the prober failed";
    // Its helper, an orphan of this process now, ends.
    pid_t helper = -1;
    EXPECT_TRUE(WaitUntil([&helper] {
      helper = ::waitpid(-1, nullptr, WNOHANG);
      return helper > 0 || (helper < 0 && errno == ECHILD);
    }));
    EXPECT_GT(helper, 0) << "no helper ended";
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The pool's system calls, with the faults a test asks for: the next thread or process
// start fails, or kills stop a helper (SIGSTOP) instead of ending it, so that it never
// exits as a helper stuck in the kernel would not. Those are ended at the end.
class FaultySystem : public SqlHelperSystem {
 public:
  FaultySystem() { SetSqlHelperSystem(this); }
  ~FaultySystem() override {
    SetSqlHelperSystem(nullptr);
    for (pid_t pid : Stopped()) ::kill(pid, SIGKILL);
    for (pid_t pid : Spawned()) ::kill(pid, SIGCONT);
    // The keeper may still be calling this one: it is gone once the pool has ended.
    EXPECT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); }));
  }
  FaultySystem(const FaultySystem&) = delete;
  FaultySystem& operator=(const FaultySystem&) = delete;

  void FailNextThread() { fail_thread_ = true; }
  void FailNextSpawn() { fail_spawn_ = true; }
  void StopInsteadOfKilling(bool stop) { stop_ = stop; }
  std::vector<pid_t> Stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }
  // The processes spawned (model helpers), oldest first.
  std::vector<pid_t> Spawned() {
    std::lock_guard<std::mutex> lock(mutex_);
    return spawned_;
  }

  bool StartThread(std::function<void()> body, std::string* why) override {
    if (fail_thread_.exchange(false)) {
      *why = std::strerror(EAGAIN);
      return false;
    }
    return SqlHelperSystem::StartThread(std::move(body), why);
  }
  int Spawn(pid_t* pid, const char* program, const posix_spawn_file_actions_t* actions,
            const posix_spawnattr_t* attributes, char* const argv[], char* const env[]) override {
    if (fail_spawn_.exchange(false)) return EAGAIN;
    const int error = SqlHelperSystem::Spawn(pid, program, actions, attributes, argv, env);
    std::lock_guard<std::mutex> lock(mutex_);
    if (error == 0) spawned_.push_back(*pid);
    return error;
  }
  void Kill(pid_t pid) override {
    if (!stop_) return SqlHelperSystem::Kill(pid);
    ::kill(pid, SIGSTOP);
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_.push_back(pid);
  }

 private:
  std::atomic<bool> fail_thread_{false}, fail_spawn_{false}, stop_{false};
  std::mutex mutex_;
  std::vector<pid_t> stopped_;
  std::vector<pid_t> spawned_;
};

// The children of this process that have ended and wait to be reaped.
std::set<pid_t> UnreapedChildren() {
  std::set<pid_t> zombies;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent && state == 'Z' && parent == ::getpid())
      zombies.insert(static_cast<pid_t>(std::stol(line)));
  }
  return zombies;
}

// Runs `act` on a thread of its own; false when it has not returned within `bound`
// (the thread is then left to end by itself).
bool ReturnsWithin(std::chrono::milliseconds bound, std::function<void()> act) {
  auto done = std::async(std::launch::async, std::move(act));
  const bool returned = done.wait_for(bound) == std::future_status::ready;
  if (!returned) std::thread([done = std::move(done)]() mutable { done.wait(); }).detach();
  return returned;
}

// A helper that never exits once killed (stopped instead: a helper stuck in the kernel
// looks the same to the pool) costs only its own poll: other polls go on, a stopped poll
// and the engine's stop end within their bounds, and the keeper reaps it once it exits.
TEST_F(SqlProbeTest, AHelperThatOutlivesItsKillCostsOnlyItsPoll) {
  FaultySystem system;
  system.StopInsteadOfKilling(true);
  // Its connect never ends: at its grace, the pool's kill only stops it.
  EXPECT_EQ(Probe("Faulty", "select 1", "1000", nullptr, "sleep 600000").status, "NO RESPONSE");
  ASSERT_TRUE(WaitUntil([&system] { return !system.Stopped().empty(); })) << "never killed";
  for (int poll = 0; poll < 3; ++poll) {
    SCOPED_TRACE("poll " + std::to_string(poll));
    EXPECT_EQ(Probe("Inventory", "select 1").status, "OK");
    EXPECT_EQ(Probe("Faulty", "select 1").status, "OK");
  }
  // A poll stopped in a connect whose helper outlives its kill: the time the stop allows,
  // with room for a machine whose cores are all busy.
  auto stop = std::make_shared<qxsync::Event>(true, false);
  auto status = std::make_shared<std::string>();
  EXPECT_TRUE(ReturnsWithin(30s, [stop, status] {
    std::thread stopper([stop] {
      std::this_thread::sleep_for(500ms);
      stop->Set();
    });
    *status = CSqlProbe(stop)
                  .Probe({"Faulty", "sleep 600000", "", "select 1", "5000", "5000", "0", "600000"})
                  .status;
    stopper.join();
  })) << "the stopped poll waited for its helper to exit";
  EXPECT_EQ(*status, "NO RESPONSE");
  // The keeper kills the stopped poll's helper, after the poll has returned.
  EXPECT_TRUE(WaitUntil([&system] { return system.Stopped().size() >= 2; }))
      << "the stopped poll's helper was never killed";
  // The engine's stop waits for those helpers only as long as it allows.
  auto all_ended = std::make_shared<bool>(true);
  EXPECT_TRUE(ReturnsWithin(kSqlHelperEndWait + 20s, [all_ended] {
    *all_ended = EndIdleSqlHelpers();
  })) << "the stop waited for the helpers to exit";
  EXPECT_FALSE(*all_ended) << "stopped helpers were reaped";
  // Once they are ended for real, the keeper reaps them.
  system.StopInsteadOfKilling(false);
  for (pid_t pid : system.Stopped()) ::kill(pid, SIGKILL);
  EXPECT_TRUE(WaitUntil([] { return SqlHelpersAlive() == 0; })) << SqlHelpersAlive() << " left";
  EXPECT_EQ(Probe("Faulty", "select 1").status, "OK");
}

// A helper that starts only after its caller gave up (the model was held up, as on a
// machine far past its cores) is kept for the next call rather than ended: its start is
// not wasted, no other is started for that call, and no child of the engine is left
// unreaped.
TEST_F(SqlProbeTest, AHelperThatStartsAfterItsCallerGaveUpIsKeptForTheNextCall) {
  FaultySystem system;
  // The next take starts a model.
  ASSERT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); })) << SqlHelpersAlive() << " alive";
  std::string why;
  std::unique_ptr<SqlHelper> held = TakeHelper(&why);
  ASSERT_NE(held, nullptr) << why;
  ASSERT_EQ(system.Spawned().size(), 1u);
  const pid_t model = system.Spawned().front();
  const std::set<pid_t> unreaped = UnreapedChildren();

  ASSERT_EQ(::kill(model, SIGSTOP), 0);
  EXPECT_EQ(TakeHelper(&why), nullptr) << "a helper started from a stopped model";
  EXPECT_NE(why.find("no SQL helper started within"), std::string::npos) << why;
  ASSERT_EQ(::kill(model, SIGCONT), 0);
  ASSERT_TRUE(WaitUntil([] { return SqlHelpersIdle() == 1; })) << "the late helper was not kept";
  const int64_t started = SqlHelpersStarted();
  std::unique_ptr<SqlHelper> late = TakeHelper(&why);
  ASSERT_NE(late, nullptr) << why;
  EXPECT_EQ(SqlHelpersStarted(), started) << "a helper was started beside the late one";
  EXPECT_TRUE(WaitUntil([&] { return UnreapedChildren() == unreaped && SqlHelpersAlive() == 2; }))
      << UnreapedChildren().size() - unreaped.size() << " child(ren) left unreaped, "
      << SqlHelpersAlive() << " helpers counted";
  ReturnSqlHelper(std::move(held), SqlAnswer());
  ReturnSqlHelper(std::move(late), SqlAnswer());
  // The most recently returned, the late one, serves the next poll.
  EXPECT_EQ(Probe("Inventory", "select 1").status, "OK");
  EXPECT_EQ(SqlHelpersStarted(), started);
}

// A model helper slow to start (its program and drivers loading on a machine far past its
// cores) is waited for again by the next caller after those that gave up on it, not
// replaced: a new one would have all of that to do again.
TEST_F(SqlProbeTest, AModelThatIsSlowToStartIsKeptForTheNextCaller) {
  FaultySystem system;
  // The next take starts a model.
  ASSERT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); })) << SqlHelpersAlive() << " alive";
  const std::string gate = UseGatedHelper();

  // Two callers give up on it: one waiting for it to say it started, one for its turn.
  std::string why[2];
  auto first = std::async(std::launch::async, [&why] { return TakeHelper(&why[0]); });
  auto second = std::async(std::launch::async, [&why] { return TakeHelper(&why[1]); });
  EXPECT_EQ(first.get(), nullptr);
  EXPECT_EQ(second.get(), nullptr);
  for (const std::string& reason : why) {
    EXPECT_NE(reason.find(std::to_string(kSqlHelperStartLimit.count()) + " s"), std::string::npos)
        << reason;
  }
  ASSERT_EQ(system.Spawned().size(), 1u);

  std::ofstream{gate};
  std::string reason;
  std::unique_ptr<SqlHelper> helper = TakeHelper(&reason);
  EXPECT_NE(helper, nullptr) << reason;
  EXPECT_EQ(system.Spawned().size(), 1u) << "the slow model was replaced";
  if (helper) ReturnSqlHelper(std::move(helper), SqlAnswer());
  UseBuildsHelper();
  EXPECT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); }));
}

// A model helper that has served its time is replaced while it is asked for, but serves
// on until its successor has started: the successor's start (slow here until a gate
// opens) costs no caller a wait, and the old model ends once the successor serves.
TEST_F(SqlProbeTest, AModelServesOnUntilItsSuccessorHasStarted) {
  FaultySystem system;
  // The next take starts a model.
  ASSERT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); })) << SqlHelpersAlive() << " alive";
  // Each take asks the model for a new helper: the one taken before is ended.
  auto take_new = [] {
    std::string why;
    std::unique_ptr<SqlHelper> helper = TakeHelper(&why);
    if (helper) EndSqlHelper(std::move(helper));
    return why;
  };
  ASSERT_EQ(take_new(), "");
  ASSERT_EQ(system.Spawned().size(), 1u);
  const pid_t first = system.Spawned().front();

  const std::string gate = UseGatedHelper();
  // Asked for now and then, it comes to its time, and a successor starts.
  const auto successor_started = [&system, &take_new] {
    EXPECT_EQ(take_new(), "");
    return system.Spawned().size() == 2;
  };
  ASSERT_TRUE(WaitUntil(successor_started, kSqlHelperIdleTime + 30s, 500ms));
  for (int take = 0; take < 5; ++take) EXPECT_EQ(take_new(), "") << "take " << take;
  EXPECT_EQ(::kill(first, 0), 0) << "the first model ended before its successor started";

  std::ofstream{gate};
  const auto first_ended = [first, &take_new] {
    EXPECT_EQ(take_new(), "");
    return ::kill(first, 0) != 0;
  };
  EXPECT_TRUE(WaitUntil(first_ended, 30s, 100ms)) << "the successor never took over";
  EXPECT_EQ(system.Spawned().size(), 2u);
  UseBuildsHelper();
  EXPECT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); }));
}

// A thread or process the pool cannot start is a shortage of the engine's: the poll that
// asked for it is not made (the profile keeps its status), with its reason, and the next
// one is.
TEST_F(SqlProbeTest, AThreadOrProcessThatCannotStartCostsOnlyItsPoll) {
  FaultySystem system;
  struct Case {
    std::string what;
    std::function<void()> fail;
    std::string why;
  } cases[] = {
      {"the keeper's thread", [&system] { system.FailNextThread(); }, "no thread"},
      {"the model helper", [&system] { system.FailNextSpawn(); }, "cannot start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No keeper nor model left: the next poll starts them.
    ASSERT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); }));
    c.fail();
    std::string why;
    try {
      const std::string status =
          CSqlProbe(nullptr)
              .Probe({"Inventory", "admin", "pw", "select 1", "5000", "5000", "100", "10000"})
              .status;
      ADD_FAILURE() << "the poll was made: " << status;
    } catch (const PollNotMade& e) {
      why = e.what();
    }
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_NE(why.find(std::strerror(EAGAIN)), std::string::npos) << why;
    EXPECT_EQ(Probe("Inventory", "select 1").status, "OK") << "the next poll";
  }
}

// A helper program that cannot start for a fault of the install fails the polls with
// their cause, said once while it lasts, and the first poll once it is mended reads the
// data source again: the program not executable, missing, or one that ends as it starts
// (as a driver's library that crashes as it loads would make it).
TEST_F(SqlProbeTest, AHelperProgramThatCannotStartIsThePollsFailure) {
  const std::string program = sources_.File("helper/qxsqlhelper");
  fs::create_directories(fs::path(program).parent_path());
  const fs::path built = qxtest::BuildDir() + "/bin/qxsqlhelper";
  auto install = [&] {
    fs::remove(program);  // a new file: the old one may still run
    fs::copy_file(built, program);
    fs::permissions(program, fs::perms::owner_all);
  };
  struct Case {
    std::string what;
    std::function<void()> brk;
    std::string cause;
  } cases[] = {
      {"not executable",
       [&] { fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write); },
       std::strerror(EACCES)},
      {"missing", [&] { fs::remove(program); }, std::strerror(ENOENT)},
      {"ends as it starts",
       [&] {
         fs::remove(program);
         std::ofstream(program) << "#!/bin/sh\nexit 1\n";
         fs::permissions(program, fs::perms::owner_all);
       },
       "ended as they started"},
  };
  auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install();
    SetSqlHelperProgram(program);
    // No model left: the next poll starts one of the program as it is then.
    ASSERT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); }));
    c.brk();
    testing::internal::CaptureStderr();
    std::string statuses[3];
    for (std::string& status : statuses) {
      try {
        status = Probe("Inventory", "select 1").status;
      } catch (const PollNotMade& e) {
        status = std::string("not made: ") + e.what();
      }
    }
    install();
    const std::string mended = Probe("Inventory", "select 1").status;
    const std::string said = testing::internal::GetCapturedStderr();
    for (const std::string& status : statuses) EXPECT_EQ(status, "SQL ERROR");
    EXPECT_EQ(count(said, c.cause), 1u) << said;
    EXPECT_EQ(count(said, "SQL helpers start again"), 1u) << said;
    EXPECT_EQ(mended, "OK");
  }
  UseBuildsHelper();
}

// Messages on the channel: one past the bound, or whose fields do not fit it, is refused
// before any of it is kept, and says why; one that comes in pieces is read once whole.
TEST(SqlHelperChannel, RefusesBadMessagesAndReadsOnesThatComeInPieces) {
  auto header = [](char tag, int64_t length) {
    std::string bytes(1, tag);
    bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
    return bytes;
  };
  struct Case {
    std::string what, bytes, refused;
  } cases[] = {
      {"past the bound", header('A', kSqlMessageLimit + 1), "past the bound"},
      {"a negative length", header('Q', -8), "past the bound"},
      {"an unknown tag", "Z", "unknown kind"},
      {"fields longer than the message", header('C', 4) + "1234", "do not fit"},
      {"fields shorter than the message", header('C', 9) + "123456789", "do not fit"},
  };
  const auto soon = [] { return std::chrono::steady_clock::now() + 10s; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ASSERT_EQ(::write(ends[0], c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
    SqlChannelReader reader(ends[1]);
    const std::optional<SqlMessage> message = reader.Next(soon());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->tag, 0);
    EXPECT_NE(reader.refused().find(c.refused), std::string::npos) << reader.refused();
    ::close(ends[0]);
    ::close(ends[1]);
  }

  int sent[2], relayed[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sent), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, relayed), 0);
  // A list of texts as long as the bound allows no more.
  EXPECT_EQ(SqlLibrariesMessage({std::string(kSqlMessageLimit, 'x')}), "");
  const SqlAnswer answer{"NO COMPLETION", 12, -1, 640, {"/lib/a.so", "/lib/b.so"}};
  ASSERT_TRUE(WriteSqlAnswer(sent[0], answer));
  char bytes[256];
  const ssize_t length = ::read(sent[1], bytes, sizeof bytes);
  ASSERT_GT(length, 0);
  SqlChannelReader reader(relayed[1]);
  for (ssize_t i = 0; i < length; ++i) {
    ASSERT_EQ(::write(relayed[0], bytes + i, 1), 1);
    const std::optional<SqlMessage> message = reader.Next(std::chrono::steady_clock::now());
    if (i + 1 < length) {
      ASSERT_FALSE(message) << "a message of " << i + 1 << " bytes of " << length;
      continue;
    }
    ASSERT_TRUE(message);
    ASSERT_EQ(message->tag, 'A');
    EXPECT_EQ(message->answer.status, answer.status);
    EXPECT_EQ(message->answer.responseMs, 12);
    EXPECT_EQ(message->answer.completionMs, -1);
    EXPECT_EQ(message->answer.residentKb, 640);
    EXPECT_EQ(message->answer.loaded, answer.loaded);
  }
  for (int fd : {sent[0], sent[1], relayed[0], relayed[1]}) ::close(fd);
}

TEST_F(SqlProbeTest, NoTimeOutLeavesNoTimeToProbe) {
  SqlProbeResult result = Probe("Inventory", "create table never (a)", "0");
  EXPECT_EQ(result.status, "NO RESPONSE");
  EXPECT_EQ(result.responseTime, kNull);
  EXPECT_EQ(Probe("Inventory", "select * from never").status, "SQL ERROR");
}

TEST_F(SqlProbeTest, QuerySQLAnswersThroughTheMonitorObject) {
  com::ComPtr<qx::IMonitor> monitor;
  ASSERT_EQ(com::CreateInstance(qx::kProgIdMonitor, &monitor), com::S_OK);
  std::string status, rt, ct, throughput, update;
  int32_t result = -5;
  ASSERT_EQ(monitor->QuerySQL("Inventory", "admin", "pw", "select 1", "5000", "5000", "100",
                              "10000", &status, &rt, &ct, &throughput, &update, &result),
            com::S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(status, "OK");
  EXPECT_TRUE(IsDecimal(rt) && IsDecimal(ct)) << rt << " " << ct;
  EXPECT_EQ(throughput, kNull);
  EXPECT_TRUE(IsLocalTime(update)) << update;

  ASSERT_EQ(monitor->QuerySQL("Inventory", "admin", "pw", "selec 1", "5000", "5000", "100", "10000",
                              &status, &rt, &ct, &throughput, &update, &result),
            com::S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(status, "SQL ERROR");
  EXPECT_EQ(ct, kNull);
}

TEST(AdjustSqlTimes, AddsToConnectsAndExchangesWithinTenMilliseconds) {
  struct Case {
    int64_t t1, t2, response, completion;
  } cases[] = {
      {0, 0, 10, 20},    // all within one tick
      {16, 21, 16, 41},  // a quick execution after a slow connect
      {11, 22, 11, 22},  // neither is quick
      {5, 30, 15, 30},   // a quick connect moves the execution's start
      {10, 20, 20, 40},  // 10 ms counts as quick
  };
  for (const Case& c : cases) {
    SqlTimes times = AdjustSqlTimes(1000, 1000 + c.t1, 1000 + c.t2);
    EXPECT_EQ(times.response, c.response) << c.t1 << " " << c.t2;
    EXPECT_EQ(times.completion, c.completion) << c.t1 << " " << c.t2;
  }
}

}  // namespace
}  // namespace engine
