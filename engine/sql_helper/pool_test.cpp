// The SQL helper pool under load, through its seams: many callers take helpers (real
// processes of the build's helper program) and give them back, end them or hand them to
// drain, while a clock of the test's ages the models and the idle helpers past their
// time, the driver manager's file changes, and the pool is ended, again and again. Every
// call ends within its bound, every end of the pool within its own, and once the pool is
// ended for good no child of this process is left, running or unreaped.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/sql_helper/channel.h"
#include "engine/sql_helper/pool.h"
#include "tests/support/odbc_sources.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The system's own calls, with a clock the test moves ahead.
class AgingSystem : public SqlHelperSystem {
 public:
  AgingSystem() { SetSqlHelperSystem(this); }
  ~AgingSystem() override {
    SetSqlHelperSystem(nullptr);
    // The keeper may still be calling this one: it is gone once the pool has ended.
    EXPECT_TRUE(qxtest::WaitUntil([] { return EndIdleSqlHelpers(); }));
  }
  AgingSystem(const AgingSystem&) = delete;
  AgingSystem& operator=(const AgingSystem&) = delete;

  Clock::time_point Now() override { return Clock::now() + ahead_.load(); }
  void Age(Clock::duration by) { ahead_ = ahead_.load() + by; }
  int Spawn(pid_t* pid, const char* program, const posix_spawn_file_actions_t* actions,
            const posix_spawnattr_t* attributes, char* const argv[], char* const env[]) override {
    ++models_;
    return SqlHelperSystem::Spawn(pid, program, actions, attributes, argv, env);
  }
  // The models started so far.
  int models() const { return models_.load(); }

 private:
  std::atomic<Clock::duration> ahead_{Clock::duration(0)};
  std::atomic<int> models_{0};
};

// What a caller met: its calls' longest times and what went wrong.
struct CallerLog {
  Clock::duration longestTake{0}, longestGiveBack{0}, longestEnd{0};
  int taken = 0;
  std::vector<std::string> faults;  // takes that blamed the install
};

TEST(SqlHelperPool, CallersAgingModelsChangedFilesAndEndsLeaveNoCallWaitingNorChildBehind) {
  qxtest::OdbcSources sources;
  sources.Add("First", sources.File("first.db"));
  SetSqlHelperProgram(qxtest::BuildDir() + "/bin/qxsqlhelper");
  AgingSystem system;

  constexpr int kCallers = 8;
  constexpr int kRounds = 12;
  std::atomic<bool> stop{false};
  std::vector<CallerLog> logs(kCallers);
  std::vector<std::thread> callers;
  for (int caller = 0; caller < kCallers; ++caller) {
    callers.emplace_back([&stop, &log = logs[caller], caller] {
      // The libraries a call loaded, which the models then load: one this process has.
      SqlAnswer answer;
      answer.loaded = {"libc.so.6"};
      for (int turn = caller; !stop; ++turn) {
        Clock::time_point began = Clock::now();
        SqlHelperTake take = TakeSqlHelper();
        log.longestTake = std::max(log.longestTake, Clock::now() - began);
        if (!take.helper) {
          if (take.installFault) log.faults.push_back(take.why);
          continue;
        }
        ++log.taken;
        began = Clock::now();
        switch (turn % 4) {
          case 0:
          case 1:
            ReturnSqlHelper(std::move(take.helper), answer);
            break;
          case 2: {  // a call past its time-out: the helper never answers, and is ended
            const int channel = take.helper->channel;
            DrainSqlHelper(std::move(take.helper), SqlChannelReader(channel), Clock::now() + 20ms);
            break;
          }
          case 3:
            EndSqlHelper(std::move(take.helper));
            log.longestEnd = std::max(log.longestEnd, Clock::now() - began);
            continue;
        }
        log.longestGiveBack = std::max(log.longestGiveBack, Clock::now() - began);
      }
    });
  }

  Clock::duration longest_end{0};
  for (int round = 0; round < kRounds; ++round) {
    std::this_thread::sleep_for(150ms);
    system.Age(kSqlHelperIdleTime / 2 + 1s);  // the models and idle helpers age
    std::this_thread::sleep_for(150ms);
    if (round % 3 == 1) sources.Add("Added" + std::to_string(round), sources.File("added.db"));
    if (round % 2 == 1) {
      const Clock::time_point began = Clock::now();
      EndIdleSqlHelpers();
      longest_end = std::max(longest_end, Clock::now() - began);
    }
  }
  stop = true;
  for (std::thread& caller : callers) caller.join();

  // A take waits up to its start limit; giving back waits for nothing; an end waits up
  // to its end's (all with room for a machine whose cores are all busy).
  const Clock::duration room = 5s;
  int taken = 0;
  for (const CallerLog& log : logs) {
    EXPECT_LE(log.longestTake, kSqlHelperStartLimit + room);
    EXPECT_LE(log.longestGiveBack, room);
    EXPECT_LE(log.longestEnd, kSqlHelperEndWait + room);
    EXPECT_TRUE(log.faults.empty()) << "a take blamed the install: " << log.faults.front();
    taken += log.taken;
  }
  EXPECT_GT(taken, kCallers) << "the callers took hardly any helper";
  EXPECT_LE(longest_end, kSqlHelperEndWait + room);
  // Models were replaced as they aged or the file changed, not only at the pool's ends.
  EXPECT_GT(system.models(), kRounds / 2 + 1);
  std::cerr << taken << " helpers taken, " << system.models() << " models started\n";

  // Ended for good: every helper and model is reaped by the pool, and its keeper ends.
  EXPECT_TRUE(qxtest::WaitUntil([] { return EndIdleSqlHelpers(); }))
      << SqlHelpersAlive() << " helpers alive";
  EXPECT_EQ(SqlHelpersAlive(), 0);
  errno = 0;
  const pid_t child = ::waitpid(-1, nullptr, WNOHANG);
  EXPECT_TRUE(child < 0 && errno == ECHILD)
      << (child > 0 ? "a child was left unreaped" : "a child still runs");
}

}  // namespace
}  // namespace engine
