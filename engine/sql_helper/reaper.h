// The SQL helpers' reaper: every process of the pool that the keeper (launcher.h) has
// sent SIGKILL (a helper, a model, a child a model made that never became a helper) is
// kept here until it is reaped, looked at again later and later, up to a second apart,
// while it has not exited; a caller that waits for a helper's end is told its status
// then. It also counts the helpers alive (started and not yet reaped) and started.
//
// Thread rules: the keeper thread alone calls it, but for the counts, which any thread
// reads.
#ifndef QX_ENGINE_SQL_HELPER_REAPER_H_
#define QX_ENGINE_SQL_HELPER_REAPER_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql_helper/mailbox.h"
#include "engine/sql_helper/pool.h"

namespace engine {

class SqlHelperReaper {
 public:
  using Clock = std::chrono::steady_clock;
  using Answer = SqlHelperMailbox::Answer;

  // Tells callers their helpers' ends through `mailbox`, which outlives the reaper.
  explicit SqlHelperReaper(SqlHelperMailbox& mailbox);
  SqlHelperReaper(const SqlHelperReaper&) = delete;
  SqlHelperReaper& operator=(const SqlHelperReaper&) = delete;

  // A helper has started: it counts as alive until it is reaped.
  void HelperStarted();
  // Ends `helper` and reaps it later: `answer` is told its status then, and `told` said
  // (with its end described when `with_status`).
  void Kill(std::unique_ptr<SqlHelper> helper, std::shared_ptr<Answer> answer = nullptr,
            std::string told = "", bool with_status = false);
  // Ends a child the model made that never became a helper, and reaps it later.
  void EndChild(pid_t pid);
  // Ends the model `pid` and reaps it later.
  void EndModel(pid_t pid);
  // Reaps those due at `now` that have exited; `model_reaped` is called with each model
  // reaped.
  void Reap(Clock::time_point now, const std::function<void(pid_t)>& model_reaped);
  // When the next one is due to be looked at (steady clock); none when none is ended.
  std::optional<Clock::time_point> Next() const;
  // Processes ended and not yet reaped.
  size_t Count() const { return ending_.size(); }

  int Alive() const { return alive_.load(); }
  const std::atomic<int>& alive() const { return alive_; }
  int64_t Started() const { return started_.load(); }

 private:
  // A process that was sent SIGKILL and has not been reaped.
  struct Ending {
    enum class Kind { kHelper, kModel, kUnserved };  // the last: started, never a helper
    pid_t pid;
    Kind kind;
    Clock::time_point next;
    Clock::duration pause;
    std::shared_ptr<Answer> answer;  // told its status, when one waits
    std::string told;                // said with its end, when not empty
    bool withStatus = false;         // with how it ended
  };

  SqlHelperMailbox& mailbox_;
  std::vector<Ending> ending_;
  std::atomic<int> alive_{0};
  std::atomic<int64_t> started_{0};
};

}  // namespace engine

#endif  // QX_ENGINE_SQL_HELPER_REAPER_H_
