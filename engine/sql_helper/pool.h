// The helper processes that run the SQL probes' ODBC calls (the program kSqlHelperName,
// found beside the module that holds this code unless SetSqlHelperProgram names it), so
// that nothing a driver does or keeps (a hung call, a crash, a leak, a large result)
// stays in the probing process. A helper serves one call at a time; between calls it is
// kept idle for the next one. An idle helper ends after kSqlHelperIdleTime; a helper is
// retired after kSqlHelperCalls calls, or once its resident memory after a call passes
// kSqlHelperSoftMemory, or when the driver manager's configuration (its files and the
// environment that names them) has changed since it started, so that a changed data
// source reaches the next call.
//
// New helpers are copies of a model helper, which takes no calls and has loaded the
// libraries that earlier helpers' calls loaded (under the same configuration): a start
// costs a fork, not a program's start and its drivers' loading, and a new helper's call
// is timed as a kept one's is. The model is replaced at a change of the configuration
// and after kSqlHelperIdleTime, so that a driver's library replaced in place reaches the
// helpers started after that, and when it has ended; one merely slow (a machine far past
// its cores) is kept, and a helper that starts after its caller gave up on it is kept
// idle for the next call. A model that ends while it loads those libraries makes the pool
// forget them. Starts asked for together (profiles that start together) wait for the
// model to take them in turn, each caller up to its limit or its stop, rather than being
// refused. The model and the helpers are started by, and end with, a keeper thread of the
// pool (launcher.h), which lives while the pool has processes: none outlives the process,
// however it ends, and each is reaped, a helper whose start was given up, ended with the
// pool, or whose model died included. The keeper also ends the idle helpers (idle.h) at
// their time and the draining ones at their bound, and reaps the ended ones; no caller
// waits for it, nor for a helper to exit, past a bound. While helpers drain, at most 2 +
// 1/8 of those in a call do: a new helper makes room by ending the one drained longest.
// Safe to use from any thread.
#ifndef QX_ENGINE_SQL_HELPER_POOL_H_
#define QX_ENGINE_SQL_HELPER_POOL_H_

#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/sql_helper/channel.h"
#include "engine/stop_signal.h"

namespace engine {

inline constexpr std::chrono::seconds kSqlHelperIdleTime{60};
inline constexpr int kSqlHelperCalls = 1000;
inline constexpr int64_t kSqlHelperSoftMemory = int64_t{64} << 20;
// How long a helper may take to start.
inline constexpr std::chrono::seconds kSqlHelperStartLimit{10};
// How long EndSqlHelper waits for the helper it kills to exit, and EndIdleSqlHelpers for
// those it kills; the keeper reaps those later.
inline constexpr std::chrono::seconds kSqlHelperEndWait{1};
// EndSqlHelper's answer for a helper that had not exited within kSqlHelperEndWait.
inline constexpr int kSqlHelperNotEnded = -1;

// One helper, while a caller holds it for a call. Plain data: whoever holds it ends it
// through the pool.
struct SqlHelper {
  pid_t pid = -1;
  int channel = -1;           // the probe's end of the channel
  int calls = 0;              // served so far
  std::string configuration;  // the driver manager's, when it started
  std::chrono::steady_clock::time_point idleSince;
};

// Names the helper program (tests whose program holds this code themselves).
void SetSqlHelperProgram(const std::string& path);

// The system's calls through which the pool starts its keeper and model and ends
// processes; tests put their own in place to make a start fail or a helper outlive its
// kill. Called from any thread.
class SqlHelperSystem {
 public:
  virtual ~SqlHelperSystem() = default;
  // Runs `body` on a new thread, left to end by itself; false, with `why` said, when no
  // thread starts.
  virtual bool StartThread(std::function<void()> body, std::string* why);
  // posix_spawn's.
  virtual int Spawn(pid_t* pid, const char* program, const posix_spawn_file_actions_t* actions,
                    const posix_spawnattr_t* attributes, char* const argv[], char* const env[]);
  // Sends SIGKILL to a process of the pool's.
  virtual void Kill(pid_t pid);
  // The time by which helpers' and models' ages are told (the steady clock's); the waits
  // of callers and of the keeper are on the steady clock itself.
  virtual std::chrono::steady_clock::time_point Now();
};
// Puts `system` in place (null: the system's own calls again). The pool's keeper may call
// the one replaced until it ends: a system outlives the first EndIdleSqlHelpers that
// answers true after it was replaced.
void SetSqlHelperSystem(SqlHelperSystem* system);

// What TakeSqlHelper gives: a helper, or why none is there and whose fault that is.
struct SqlHelperTake {
  std::unique_ptr<SqlHelper> helper;
  // Without a helper: true when the install is at fault (the helper program is missing
  // or cannot be executed, or models end as they start twice running), which the poll
  // reports as its failure; false for a shortage of the engine's (a thread, process or
  // descriptor the system cannot give, a start not done in time), which costs only the
  // poll.
  bool installFault = false;
  std::string why;  // without process ids: a cause said once while it lasts
};

// A helper for one call: an idle one, or one started now, waiting for it up to
// kSqlHelperStartLimit, or until `stop` (the caller's) is set.
SqlHelperTake TakeSqlHelper(const StopSignal& stop = nullptr);
// Gives a helper back after a call that it answered with `answer`: kept idle, or retired.
void ReturnSqlHelper(std::unique_ptr<SqlHelper> helper, const SqlAnswer& answer);
// Hands over a helper whose call has passed its time-out, with the reader of its channel
// (which may hold part of a message): the pool keeps it when it ends the call by `until`
// (its answer then only tells how it went, and what it loaded), and ends it at `until`
// otherwise, or at EndIdleSqlHelpers.
void DrainSqlHelper(std::unique_ptr<SqlHelper> helper, SqlChannelReader reader,
                    std::chrono::steady_clock::time_point until);
// Ends a helper in a call (SIGKILL) and reaps it: its exit status as waitpid gives it
// (that of its own end when it had ended its channel, waited for up to
// kSqlHelperEndWait), or kSqlHelperNotEnded when it had not exited by then (the keeper
// reaps it later).
int EndSqlHelper(std::unique_ptr<SqlHelper> helper);
// Why a helper ended, from EndSqlHelper's answer.
std::string DescribeSqlHelperEnd(int status);
// Ends every idle and draining helper and the model now (the engine's stop), and waits
// up to kSqlHelperEndWait for them to exit and, when no helper is left, for the keeper
// to end: whether all of that came about by then.
bool EndIdleSqlHelpers();
// The helpers alive (idle, in a call, draining, or ended and not yet reaped).
int SqlHelpersAlive();
// The helpers idle, waiting for a call.
int SqlHelpersIdle();
// The helpers started since the process started.
int64_t SqlHelpersStarted();

}  // namespace engine

#endif  // QX_ENGINE_SQL_HELPER_POOL_H_
