// The pool's calls: the idle helpers (idle.h) serve a caller at once, and the
// launcher's keeper (launcher.h) does the rest. This file holds only the
// count of helpers in a call, changed by the callers as they take and give back.
#include "engine/sql_helper/pool.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <atomic>
#include <utility>
#include <vector>

#include "engine/sql_helper/idle.h"
#include "engine/sql_helper/launcher.h"
#include "engine/sql_helper/system.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

struct Pool {
  // Never destroyed: helpers may be in use at the exit. A child made by fork starts with
  // a pool of its own: the helpers, models and keeper are its parent's.
  static Pool& Get() {
    [[maybe_unused]] static const bool made = [] {
      pool = new Pool;
      ::pthread_atfork(nullptr, nullptr, [] { pool = new Pool; });
      return true;
    }();
    return *pool.load();
  }

  SqlHelperIdle idle;
  std::atomic<int> inCall{0};  // helpers taken, or being taken, for a call
  SqlHelperLauncher launcher{idle, inCall};

  static std::atomic<Pool*> pool;
};

std::atomic<Pool*> Pool::pool{nullptr};

}  // namespace

std::string DescribeSqlHelperEnd(int status) {
  if (status == kSqlHelperNotEnded) {
    return "it did not exit by itself, and was ended (SIGKILL)";
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::sigabbrev_np(signal);
    return "it was ended by signal " + std::to_string(signal) +
           (name != nullptr ? std::string(" (SIG") + name + ")" : std::string()) +
           (WCOREDUMP(status) ? ", core dumped" : "");
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSqlHelperExitMemory) {
    return "its memory passed its bound of " + std::to_string(kSqlHelperMemoryLimit >> 20) + " MB";
  }
  if (WIFEXITED(status)) return "it exited with status " + std::to_string(WEXITSTATUS(status));
  return "it ended (wait status " + std::to_string(status) + ")";
}

void SetSqlHelperProgram(const std::string& path) { Pool::Get().launcher.SetProgram(path); }

SqlHelperTake TakeSqlHelper(const StopSignal& stop) {
  Pool& pool = Pool::Get();
  const std::string configuration = DriverManagerConfiguration();
  const Clock::time_point limit = Clock::now() + kSqlHelperStartLimit;
  std::vector<std::unique_ptr<SqlHelper>> ending;
  SqlHelperTake take;
  take.helper = pool.idle.Take(configuration, ending);
  for (auto& old : ending) pool.launcher.End(std::move(old), Clock::duration(0));
  ++pool.inCall;
  if (take.helper) return take;
  take = pool.launcher.Start(configuration, limit, stop);
  if (!take.helper) --pool.inCall;
  return take;
}

void ReturnSqlHelper(std::unique_ptr<SqlHelper> helper, const SqlAnswer& answer) {
  Pool& pool = Pool::Get();
  --pool.inCall;
  if (!answer.loaded.empty() && helper->configuration == DriverManagerConfiguration()) {
    pool.launcher.Learn(helper->configuration, answer.loaded);
  }
  bool was_empty = false;
  if (auto retired = pool.idle.PutAfterCall(std::move(helper), answer,
                                            CurrentSqlHelperSystem().Now(), &was_empty)) {
    pool.launcher.End(std::move(retired), Clock::duration(0));
  } else if (was_empty) {
    pool.launcher.Wake();  // the keeper had no idle time to watch: it is told of this one's
  }
}

void DrainSqlHelper(std::unique_ptr<SqlHelper> helper, SqlChannelReader reader,
                    Clock::time_point until) {
  Pool& pool = Pool::Get();
  --pool.inCall;
  pool.launcher.Drain(std::move(helper), std::move(reader), until);
}

int EndSqlHelper(std::unique_ptr<SqlHelper> helper) {
  Pool& pool = Pool::Get();
  --pool.inCall;
  // Its exit is waited for only when it has ended its channel itself, to tell why; one
  // killed in its call is reaped later.
  const Clock::duration wait =
      HasSpoken(*helper) ? Clock::duration(kSqlHelperEndWait) : Clock::duration(0);
  return pool.launcher.End(std::move(helper), wait);
}

bool EndIdleSqlHelpers() { return Pool::Get().launcher.EndAll(kSqlHelperEndWait); }

int SqlHelpersAlive() { return Pool::Get().launcher.Alive(); }

int SqlHelpersIdle() { return Pool::Get().idle.Count(); }

int64_t SqlHelpersStarted() { return Pool::Get().launcher.Started(); }

}  // namespace engine
