// The model SQL helper's starts of helpers, through the engine's own pool and probe, with
// the tests' faulty driver and its variant whose library starts a thread when loaded
// (tests/support/thread_on_load.cpp): once the model has loaded a library that started
// a thread, no helper is a copy of it, SQL polls go on, and no helper is left unreaped,
// even one that could not run the program.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/probes/sql_probe.h"
#include "engine/sql_helper/pool.h"
#include "tests/support/odbc_sources.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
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

}  // namespace
}  // namespace engine
