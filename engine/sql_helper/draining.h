// The SQL helpers draining: a helper whose call has passed its time-out is watched until
// it ends the call, and is then kept for the next one as a helper given back is (what its
// call loaded is learnt), or until its grace is over, when it is ended. At most 2 + 1/8
// of the helpers in a call drain at once: a new helper makes room by ending the one
// drained longest.
//
// Thread rules: the keeper thread alone calls it; `in_call` is read from it.
#ifndef QX_ENGINE_SQL_HELPER_DRAINING_H_
#define QX_ENGINE_SQL_HELPER_DRAINING_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/sql_helper/channel.h"
#include "engine/sql_helper/idle.h"
#include "engine/sql_helper/models.h"
#include "engine/sql_helper/pool.h"
#include "engine/sql_helper/reaper.h"

namespace engine {

class SqlHelperDraining {
 public:
  using Clock = std::chrono::steady_clock;

  // `in_call` counts the helpers held for calls (the bound); a helper that ends its call
  // is kept in `idle`, and what it loaded is learnt by `models`. All outlive this.
  SqlHelperDraining(const std::atomic<int>& in_call, SqlHelperIdle& idle, SqlHelperModels& models,
                    SqlHelperReaper& reaper);
  SqlHelperDraining(const SqlHelperDraining&) = delete;
  SqlHelperDraining& operator=(const SqlHelperDraining&) = delete;

  // Watches `helper`, whose channel `reader` reads, until `until`.
  void Add(std::unique_ptr<SqlHelper> helper, SqlChannelReader reader, Clock::time_point until);
  // Room for one more helper: ends those drained longest past the bound.
  void MakeRoom();
  // Reads what the helper on `channel` has said.
  void Read(int channel);
  // Ends those whose grace is over at `now`.
  void EndOverdue(Clock::time_point now);
  // Ends every one.
  void EndAll();
  // When the first grace is over; none when none drains.
  std::optional<Clock::time_point> Next() const;
  // Calls `watch` with each helper's channel.
  void Watch(const std::function<void(int fd)>& watch) const;
  bool Empty() const { return draining_.empty(); }

 private:
  // A helper whose call has passed its time-out, until it ends the call or `until`.
  struct Draining {
    std::unique_ptr<SqlHelper> helper;
    SqlChannelReader reader;
    Clock::time_point until;
  };

  // Keeps a helper that ended its call with `answer`, as a helper given back is.
  void KeepReturned(std::unique_ptr<SqlHelper> helper, const SqlAnswer& answer);

  const std::atomic<int>& in_call_;
  SqlHelperIdle& idle_;
  SqlHelperModels& models_;
  SqlHelperReaper& reaper_;
  std::vector<Draining> draining_;
};

}  // namespace engine

#endif  // QX_ENGINE_SQL_HELPER_DRAINING_H_
