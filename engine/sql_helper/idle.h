// The SQL helpers kept idle between calls, the most recently used last, for the pool's
// callers to take and give back without waiting for its keeper (launcher.h),
// which ends those whose idle time is over.
//
// Invariant: a helper is in the store, or held by exactly one caller or the keeper; the
// store only keeps and hands out, it never starts, kills nor reaps a process and never
// calls out while its lock is held. Safe from any thread.
#ifndef QX_ENGINE_SQL_HELPER_IDLE_H_
#define QX_ENGINE_SQL_HELPER_IDLE_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/mutex.h"
#include "engine/sql_helper/pool.h"

namespace engine {

// Whether a helper's channel has ended or said something out of turn.
bool HasSpoken(const SqlHelper& helper);

class SqlHelperIdle {
 public:
  using Clock = std::chrono::steady_clock;

  // Keeps `helper` idle from `now`; whether the store was empty before, so that the
  // keeper, which had no idle time to watch, is woken.
  bool Put(std::unique_ptr<SqlHelper> helper, Clock::time_point now) QX_EXCLUDES(mutex_);
  // Takes back `helper` after a call that it answered with `answer`, the call counted:
  // kept as Put keeps it (`was_empty` receives Put's answer), or handed back to be ended
  // when it is retired: it has served kSqlHelperCalls calls, or its memory passed
  // kSqlHelperSoftMemory.
  std::unique_ptr<SqlHelper> PutAfterCall(std::unique_ptr<SqlHelper> helper,
                                          const SqlAnswer& answer, Clock::time_point now,
                                          bool* was_empty = nullptr) QX_EXCLUDES(mutex_);
  // The most recently used helper started under `configuration` whose channel is quiet;
  // null when none is. Those met on the way (another configuration, or a channel that
  // ended or said something out of turn) are moved to `ending`.
  std::unique_ptr<SqlHelper> Take(const std::string& configuration,
                                  std::vector<std::unique_ptr<SqlHelper>>& ending)
      QX_EXCLUDES(mutex_);
  // Takes out those idle since kSqlHelperIdleTime before `now`.
  std::vector<std::unique_ptr<SqlHelper>> TakeExpired(Clock::time_point now) QX_EXCLUDES(mutex_);
  // Takes out every helper.
  std::vector<std::unique_ptr<SqlHelper>> TakeAll() QX_EXCLUDES(mutex_);
  // When the first idle time is over; none when the store is empty.
  std::optional<Clock::time_point> NextExpiry() QX_EXCLUDES(mutex_);
  int Count() QX_EXCLUDES(mutex_);

 private:
  qx::Mutex mutex_;
  std::vector<std::unique_ptr<SqlHelper>> helpers_ QX_GUARDED_BY(mutex_);
};

}  // namespace engine

#endif  // QX_ENGINE_SQL_HELPER_IDLE_H_
