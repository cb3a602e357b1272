// The helper processes that run the SQL probes' ODBC calls (the program kSqlHelperName,
// found beside the module that holds this code unless SetSqlHelperProgram names it), so
// that nothing a driver does or keeps (a hung call, a crash, a leak, a large result)
// stays in the probing process. A helper serves one call at a time; between calls it is
// kept idle for the next one. An idle helper ends after kSqlHelperIdleTime; a helper is
// retired after kSqlHelperCalls calls, or once its resident memory after a call passes
// kSqlHelperSoftMemory, or when the driver manager's configuration (its files and the
// environment that names them) has changed since it started, so that a changed data
// source reaches the next call. A helper is started with the libraries that earlier
// helpers' calls loaded (under the same configuration) already loaded, so that a new
// helper's call is timed as a kept one's is. Helpers are started by, and end with, a keeper thread
// of the pool, which lives while the pool has helpers: none outlives the process, however it ends.
// Safe to use from any thread.
#ifndef QX_ENGINE_PROBES_SQL_HELPER_POOL_H_
#define QX_ENGINE_PROBES_SQL_HELPER_POOL_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/probes/sql_helper_channel.h"

namespace engine {

inline constexpr std::chrono::seconds kSqlHelperIdleTime{60};
inline constexpr int kSqlHelperCalls = 1000;
inline constexpr int64_t kSqlHelperSoftMemory = int64_t{64} << 20;
// How long a helper may take to start.
inline constexpr std::chrono::seconds kSqlHelperStartLimit{10};

// One helper, while a caller holds it for a call.
struct SqlHelper {
  pid_t pid = -1;
  int channel = -1;           // the probe's end of the channel
  int calls = 0;              // served so far
  std::string configuration;  // the driver manager's, when it started
  std::chrono::steady_clock::time_point idleSince;
};

// Names the helper program (tests whose program holds this code themselves).
void SetSqlHelperProgram(const std::string& path);

// A helper for one call: an idle one, or one started now (waiting up to
// kSqlHelperStartLimit); null, with `why` said, when none can start.
std::unique_ptr<SqlHelper> TakeSqlHelper(std::string* why);
// Gives a helper back after a call that it answered with `answer`: kept idle, or retired.
void ReturnSqlHelper(std::unique_ptr<SqlHelper> helper, const SqlAnswer& answer);
// Hands over a helper whose call has passed its time-out, with the reader of its channel
// (which may hold part of a message): the pool keeps it when it ends the call by `until`
// (its answer then only tells how it went, and what it loaded), and ends it at `until`
// otherwise, or at EndIdleSqlHelpers.
void DrainSqlHelper(std::unique_ptr<SqlHelper> helper, SqlChannelReader reader,
                    std::chrono::steady_clock::time_point until);
// Ends a helper (SIGKILL) and reaps it; its exit status as waitpid gives it (that of
// its own end when it had ended).
int EndSqlHelper(std::unique_ptr<SqlHelper> helper);
// Why a helper ended, from its exit status as waitpid gives it.
std::string DescribeSqlHelperEnd(int status);
// Ends every idle and draining helper now (the engine's stop), and the keeper with the
// last one.
void EndIdleSqlHelpers();
// The helpers alive (idle, in a call, or draining).
int SqlHelpersAlive();
// The helpers idle, waiting for a call.
int SqlHelpersIdle();
// The helpers started since the process started.
int64_t SqlHelpersStarted();

}  // namespace engine

#endif  // QX_ENGINE_PROBES_SQL_HELPER_POOL_H_
