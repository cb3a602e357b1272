// The model SQL helper's starts of helpers, through the engine's own pool and probe, with
// the tests' faulty driver and its variant whose library starts a thread when loaded
// (tests/support/thread_on_load.cpp): once the model has loaded a library that started
// a thread, no helper is a copy of it, SQL polls go on, and no helper is left unreaped,
// even one that could not run the program, or one held in its start while its start is
// given up, the pool is ended or the model dies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/probes/sql_probe.h"
#include "engine/sql_helper/pool.h"
#include "engine/sql_helper/pool_test_support.h"
#include "tests/support/odbc_sources.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qxtest::WaitUntil;

// What the model says once it starts helpers as new runs of the program.
constexpr char kStartsAnew[] = "new runs of the program";

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The processes whose parent is this one: those that run, and with `ended_too` those
// that ended and are not reaped yet.
std::set<pid_t> Children(bool ended_too) {
  std::set<pid_t> children;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const std::string stat = qxtest::ReadFile(entry.path() / "stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream rest(stat.substr(end + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != ::getpid()) continue;
    if (ended_too || (state != 'Z' && state != 'X')) children.insert(std::stoi(name));
  }
  return children;
}

// The processes that loaded the threaded driver's library themselves.
std::set<pid_t> Loaders(const std::string& file) {
  std::set<pid_t> loaders;
  std::istringstream lines(qxtest::ReadFile(file));
  for (pid_t pid; lines >> pid;) loaders.insert(pid);
  return loaders;
}

// A data source "Driver" of `driver`, whose loads of the threaded driver's library are
// written down, polled through the build's helper program unless another is named.
class DriverSource {
 public:
  explicit DriverSource(const std::string& driver,
                        const std::string& program = qxtest::BuildDir() + "/bin/qxsqlhelper") {
    SetSqlHelperProgram(program);
    sources_.Add("Driver", {{"Driver", driver}});
  }

  std::string Poll(const std::string& statement) {
    return CSqlProbe(nullptr)
        .Probe({"Driver", "", "", statement, "5000", "5000", "0", "30000"})
        .status;
  }
  std::set<pid_t> Loaders() const { return engine::Loaders(loads_); }

 private:
  qxtest::OdbcSources sources_;
  std::string loads_ = sources_.File("loads");
  qxtest::ScopedEnv record_{"QX_DRIVER_LOADS", loads_};
};

struct Case {
  const char* name;
  const char* driver;
  bool startsThread;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SqlHelperModelTest : public ::testing::TestWithParam<Case> {};

// Helper after helper of the same model serves a poll, each one started after the one
// before crashed in its call; the model loaded the driver's library before starting the
// second. Where that library started a thread in the model, every helper alive has
// loaded it itself (a copy of the model would not have), and the model says so once. The
// helpers are children of this process, which reaps them.
TEST_P(SqlHelperModelTest, HelperAfterHelperServesAPoll) {
  const Case& c = GetParam();
  DriverSource source(c.driver);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); }))
      << "a model of an earlier case is left";
  const int64_t started_before = SqlHelpersStarted();
  EXPECT_EQ(source.Poll("select 1"), "OK") << "the first helper";
  for (int helper = 2; helper <= 4; ++helper) {
    SCOPED_TRACE("helper " + std::to_string(helper));
    EXPECT_EQ(source.Poll("crash"), "SQL ERROR") << "the helper before";
    EXPECT_EQ(source.Poll("select 1"), "OK");
    if (c.startsThread) {
      const std::set<pid_t> loaders = source.Loaders();
      for (pid_t child : Children(false)) {
        EXPECT_EQ(loaders.count(child), 1u) << "process " << child << " is a copy";
      }
    }
  }
  const int64_t started = SqlHelpersStarted() - started_before;
  EXPECT_GE(started, 4);
  EXPECT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); })) << SqlHelpersAlive() << " alive";
  EXPECT_TRUE(WaitUntil([] { return Children(true).empty(); })) << "a helper was left";
  const std::string said = testing::internal::GetCapturedStderr();
  if (c.startsThread) {
    // Each helper and the model (a model replaced at its age, its successor too).
    EXPECT_GE(source.Loaders().size(), static_cast<size_t>(started) + 1) << said;
    EXPECT_EQ(Count(said, kStartsAnew), 1u) << said;
  } else {
    EXPECT_EQ(Count(said, kStartsAnew), 0u) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, SqlHelperModelTest,
    ::testing::Values(Case{"OneThread", QX_TEST_ODBC_DRIVER, false},
                      Case{"ThreadOnLoad", QX_TEST_THREADED_ODBC_DRIVER, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Once the model has a thread of a driver's, a helper program that can no longer be run
// (made non-executable after the model started) fails the poll at once, rather than
// making it wait; the helper that could not run it is reaped, and once the program can
// run again, the next poll is answered.
TEST(SqlHelperModelRerunTest, AProgramThatCannotRunAgainLeavesNoProcessBehind) {
  qxtest::TempDir dir;
  const std::string program = dir.File("qxsqlhelper");
  fs::copy_file(qxtest::BuildDir() + "/bin/qxsqlhelper", program);
  DriverSource source(QX_TEST_THREADED_ODBC_DRIVER, program);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); }))
      << "a model of an earlier case is left";
  EXPECT_EQ(source.Poll("select 1"), "OK") << "the first helper";
  EXPECT_EQ(source.Poll("crash"), "SQL ERROR") << "the first helper";
  const fs::perms run = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(program, run, fs::perm_options::remove);
  std::string status;
  try {
    status = source.Poll("select 1");
  } catch (const std::runtime_error& not_made) {
    status = not_made.what();
  }
  EXPECT_NE(status, "OK");
  EXPECT_TRUE(WaitUntil([] { return Children(true).size() == 1; }))
      << "beside the model, a helper that could not run the program was left unreaped";
  fs::permissions(program, run, fs::perm_options::add);
  EXPECT_EQ(source.Poll("select 1"), "OK");
  EXPECT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); })) << SqlHelpersAlive() << " alive";
  EXPECT_TRUE(WaitUntil([] { return Children(true).empty(); })) << "a helper was left";
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(said, "could not run again: Permission denied"), 1u) << said;
}

// What befalls a start while its helper is held in its load.
enum class Meanwhile { kGivenUp, kPoolEnded, kModelKilled };

// A helper asked of the model that has not said it started (run anew, it is held in
// loading the driver's library, as a slow library or a machine far past its cores holds
// one): whether its start is given up at its time, the pool is ended, or the model dies
// meanwhile, the pool reaps it, served or not, and no child of this process is left,
// running or unreaped. A caller whose start was given up or ended is told so at once.
TEST(SqlHelperModelRerunTest, AHelperHeldInItsStartIsReapedWhateverBefallsItsStart) {
  const struct {
    const char* what;
    Meanwhile meanwhile;
  } cases[] = {
      {"its start given up at its time", Meanwhile::kGivenUp},
      {"the pool ended", Meanwhile::kPoolEnded},
      {"the model killed", Meanwhile::kModelKilled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DriverSource source(QX_TEST_THREADED_ODBC_DRIVER);
    qxtest::TempDir dir;
    const std::string gate = dir.File("gate");
    qxtest::ScopedEnv gated("QX_DRIVER_LOAD_GATE", gate);
    std::ofstream{gate};
    AgingSystem system;
    ASSERT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); }))
        << "a model of an earlier case is left";
    // Once a call has loaded the driver's library, the model loads it too (and its
    // thread): its helpers start anew, and load it themselves.
    EXPECT_EQ(source.Poll("select 1"), "OK");
    EXPECT_EQ(source.Poll("crash"), "SQL ERROR");
    EXPECT_EQ(source.Poll("select 1"), "OK") << "a helper started anew";
    // Held, so that the next take starts a helper.
    SqlHelperTake held = TakeSqlHelper();
    ASSERT_TRUE(held.helper) << held.why;

    std::filesystem::remove(gate);
    const std::set<pid_t> loaded_before = source.Loaders();
    auto asked = std::async(std::launch::async, [] { return TakeSqlHelper(); });
    pid_t loading = 0;
    ASSERT_TRUE(WaitUntil([&] {
      for (pid_t pid : source.Loaders()) loading = loaded_before.count(pid) ? loading : pid;
      return loading != 0;
    })) << "no helper started to load the library";
    switch (c.meanwhile) {
      case Meanwhile::kGivenUp:
        system.Age(kSqlHelperIdleTime + 1s);
        // Given back to an empty idle store, it wakes the keeper to look at the times.
        ReturnSqlHelper(std::move(held.helper), SqlAnswer());
        break;
      case Meanwhile::kPoolEnded:
        EndIdleSqlHelpers();
        break;
      case Meanwhile::kModelKilled:
        ASSERT_EQ(::kill(system.models().back(), SIGKILL), 0);
        break;
    }
    if (c.meanwhile != Meanwhile::kModelKilled) {
      ASSERT_EQ(asked.wait_for(60s), std::future_status::ready) << "its caller still waits";
    }
    std::ofstream{gate};
    SqlHelperTake late = asked.get();
    if (c.meanwhile != Meanwhile::kModelKilled) {
      EXPECT_FALSE(late.helper) << "it was served";
    }
    if (late.helper) ReturnSqlHelper(std::move(late.helper), SqlAnswer());
    if (held.helper) ReturnSqlHelper(std::move(held.helper), SqlAnswer());
    EXPECT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); })) << SqlHelpersAlive() << " alive";
    EXPECT_TRUE(WaitUntil([] { return Children(true).empty(); }))
        << "helper " << loading << " or another child was left";
  }
}

}  // namespace
}  // namespace engine
