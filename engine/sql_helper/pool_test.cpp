// The SQL helper pool under load, through its seams: many callers take helpers (real
// processes of the build's helper program) and give them back, end them or hand them to
// drain, while a clock of the test's ages the models and the idle helpers past their
// time, the driver manager's file changes, and the pool is ended, again and again; and
// hundreds of callers ask for a helper at once. Every call ends within its bound, every
// end of the pool within its own, and once the pool is ended for good no child of this
// process is left, running or unreaped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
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
#include "engine/sql_helper/pool_test_support.h"
#include "platform/sync/event.h"
#include "tests/support/odbc_sources.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using qxtest::WaitUntil;

// Ends the pool for good: every helper and model is reaped by the pool, its keeper ends,
// and no child of this process is left, running or unreaped.
void ExpectPoolEndedAndNoChildLeft() {
  EXPECT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); }))
      << SqlHelpersAlive() << " helpers alive";
  EXPECT_EQ(SqlHelpersAlive(), 0);
  errno = 0;
  const pid_t child = ::waitpid(-1, nullptr, WNOHANG);
  EXPECT_TRUE(child < 0 && errno == ECHILD)
      << (child > 0 ? "a child was left unreaped" : "a child still runs");
}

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
  std::atomic<int> taken_by_all{0};
  std::vector<CallerLog> logs(kCallers);
  std::vector<std::thread> callers;
  for (int caller = 0; caller < kCallers; ++caller) {
    callers.emplace_back([&stop, &taken_by_all, &log = logs[caller], caller] {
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
        ++taken_by_all;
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

  // Each step of a round comes once the callers have taken more helpers, however long
  // that takes the machine.
  const auto callers_take_more = [&taken_by_all] {
    const int before = taken_by_all;
    EXPECT_TRUE(WaitUntil([&] { return taken_by_all >= before + kCallers; }))
        << "the callers took no more helpers";
  };
  Clock::duration longest_end{0};
  for (int round = 0; round < kRounds; ++round) {
    callers_take_more();
    system.Age(kSqlHelperIdleTime / 2 + 1s);  // the models and idle helpers age
    callers_take_more();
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
  const size_t models = system.models().size();
  EXPECT_GT(models, static_cast<size_t>(kRounds / 2 + 1));
  std::cerr << taken << " helpers taken, " << models << " models started\n";
  ExpectPoolEndedAndNoChildLeft();
}

// Several hundred callers ask for a helper at once while the model reads nothing (it is
// stopped, as a model held up on a machine far past its cores is): more requests than its
// channel holds. None is refused: they wait for the model to read them, and once it
// reads again each caller is served, unless it gave up at its limit first, with no more
// helpers alive than were asked for; or the callers' stop comes first and tells each of
// them at once (one whose limit was near when it came may have reached it first).
TEST(SqlHelperPool, ABurstOfStartsBeyondWhatTheModelsChannelHoldsWaitsForTheModelOrTheStop) {
  // A descriptor for each helper's channel, and one for each start under way.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  SetSqlHelperProgram(qxtest::BuildDir() + "/bin/qxsqlhelper");
  const std::string gave_up = "within " + std::to_string(kSqlHelperStartLimit.count()) + " s";
  const std::string stopped = "monitoring stops";
  for (const bool stop_comes : {false, true}) {
    SCOPED_TRACE(stop_comes ? "the stop comes" : "the model reads again");
    AgingSystem system;
    ASSERT_TRUE(WaitUntil([] { return EndIdleSqlHelpers(); })) << "a model of before is left";
    // Held through the burst: the model has started and serves.
    SqlHelperTake held = TakeSqlHelper();
    ASSERT_TRUE(held.helper) << held.why;
    ASSERT_EQ(system.models().size(), 1u);
    const pid_t model = system.models().front();

    constexpr int kBurst = 400;
    struct Caller {
      Clock::time_point asked;
      SqlHelperTake take;
    };
    std::vector<Caller> takes(kBurst);
    auto stop = std::make_shared<qxsync::Event>(/*manual_reset=*/true, false);
    std::atomic<int> asking{0};
    std::vector<std::thread> callers;
    ASSERT_EQ(::kill(model, SIGSTOP), 0);
    for (Caller& caller : takes) {
      callers.emplace_back([&asking, &caller, stop] {
        caller.asked = Clock::now();
        ++asking;
        caller.take = TakeSqlHelper(stop);
      });
    }
    EXPECT_TRUE(WaitUntil([&asking] { return asking == kBurst; }));
    const Clock::time_point came = Clock::now();
    if (stop_comes) {
      stop->Set();
      for (std::thread& caller : callers) caller.join();
      ::kill(model, SIGCONT);
    } else {
      ::kill(model, SIGCONT);
      for (std::thread& caller : callers) caller.join();
    }

    int served = 0;
    std::vector<std::string> refused;
    for (const Caller& caller : takes) {
      const SqlHelperTake& take = caller.take;
      // With room for a machine whose cores are all busy: 5 s.
      const bool could_give_up = caller.asked + kSqlHelperStartLimit - 5s < came;
      if (take.helper) {
        ++served;
      } else if (take.why != stopped &&
                 (take.why.find(gave_up) == std::string::npos || (stop_comes && !could_give_up))) {
        refused.push_back(take.why);
      }
    }
    EXPECT_TRUE(refused.empty()) << refused.size() << " refused, the first: " << refused.front();
    if (stop_comes) {
      EXPECT_EQ(served, 0);
    }
    EXPECT_LE(SqlHelpersAlive(), kBurst + 1);
    std::cerr << served << " of " << kBurst << " callers served, " << SqlHelpersAlive()
              << " helpers alive\n";
    for (Caller& caller : takes) {
      if (caller.take.helper) ReturnSqlHelper(std::move(caller.take.helper), SqlAnswer());
    }
    ReturnSqlHelper(std::move(held.helper), SqlAnswer());
    ExpectPoolEndedAndNoChildLeft();
  }
}

}  // namespace
}  // namespace engine
