// The SQL helpers' launcher: one keeper thread that owns every process of the pool (the
// model helpers; each helper's start, kill and reap) and every helper between calls that
// is not idle (starting, draining a call past its time-out, ending), with the libraries
// calls have loaded. Callers post requests (start, end, drain, learn, end all) and wait
// for the answer up to a deadline or their stop; the keeper takes over whatever a caller
// gave up on. Each of the keeper's jobs is a part of its own:
//
//   mailbox.h   the requests and answers between callers and the keeper
//   models.h    the model helpers, and what is written to each as its channel has room
//   starts.h    the books of the starts, kept until every child they made is accounted for
//   draining.h  the helpers past a call's time-out, until they end it or their grace
//   reaper.h    the processes ended, until they are reaped
//
// and the keeper's loop here hands them the requests, their timed work (with the idle
// helpers' expiry, idle.h) and what its poll found on their channels.
//
// Invariant: the parts but the mailbox are touched only by the one keeper thread that
// runs, and it runs while any process of the pool lives (a helper in a call too: helpers
// end with the thread that started their model), so a request about a helper always
// finds it. The mailbox's lock is held only to hand things over (mailbox.h). Safe from
// any thread.
//
// The keeper runs at the priority of the thread whose request started it (a poll's
// worker): every start of a helper waits on it, so a worker at a lower priority than the
// process's would leave it starved beside busy processes (polls not made for want of a
// helper started within its limit).
#ifndef QX_ENGINE_SQL_HELPER_LAUNCHER_H_
#define QX_ENGINE_SQL_HELPER_LAUNCHER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql_helper/channel.h"
#include "engine/sql_helper/draining.h"
#include "engine/sql_helper/idle.h"
#include "engine/sql_helper/mailbox.h"
#include "engine/sql_helper/models.h"
#include "engine/sql_helper/pool.h"
#include "engine/sql_helper/reaper.h"
#include "engine/sql_helper/starts.h"
#include "engine/stop_signal.h"

namespace engine {

class SqlHelperLauncher {
 public:
  using Clock = std::chrono::steady_clock;

  // `idle` is the store whose expired helpers the keeper ends, and where it keeps those
  // started for callers that gave up; `in_call` counts the helpers held for calls (the
  // draining bound). Both outlive the launcher.
  SqlHelperLauncher(SqlHelperIdle& idle, const std::atomic<int>& in_call);
  ~SqlHelperLauncher();
  SqlHelperLauncher(const SqlHelperLauncher&) = delete;
  SqlHelperLauncher& operator=(const SqlHelperLauncher&) = delete;

  void SetProgram(const std::string& path);
  // A new helper under `configuration`, waiting for it until `limit`, or until `stop` is
  // set.
  SqlHelperTake Start(const std::string& configuration, Clock::time_point limit,
                      const StopSignal& stop);
  // Ends `helper` and reaps it: its wait status if it exited within `wait`, else
  // kSqlHelperNotEnded (it is reaped later).
  int End(std::unique_ptr<SqlHelper> helper, Clock::duration wait);
  // Watches a helper past its call's time-out until `until` (DrainSqlHelper).
  void Drain(std::unique_ptr<SqlHelper> helper, SqlChannelReader reader, Clock::time_point until);
  // Adds what a call under `configuration` loaded to what new models load.
  void Learn(const std::string& configuration, std::vector<std::string> loaded);
  // Wakes the keeper to look at the idle helpers' times again.
  void Wake();
  // Ends every idle and draining helper and the models, and waits up to `wait` for them
  // to be reaped and the keeper to end: whether both came about.
  bool EndAll(Clock::duration wait);

  // Helpers started and not yet reaped; helpers started so far.
  int Alive() const { return reaper_.Alive(); }
  int64_t Started() const { return reaper_.Started(); }

 private:
  using Answer = SqlHelperMailbox::Answer;
  using Request = SqlHelperMailbox::Request;

  // The keeper's loop, and what it does; all on the keeper's thread.
  void Keep();
  void Handle(Request& request);
  void EndEverything();
  void DoTimedWork();
  std::optional<Clock::time_point> NextTime();
  bool Finished() const;
  void Wait(std::optional<Clock::time_point> next, bool at_once);

  SqlHelperIdle& idle_;
  SqlHelperMailbox mailbox_;
  // The keeper's.
  SqlHelperReaper reaper_;
  SqlHelperModels models_;
  SqlHelperStarts starts_;
  SqlHelperDraining draining_;
  std::vector<std::shared_ptr<Answer>> ended_all_;  // told once the reaper's count is published
};

}  // namespace engine

#endif  // QX_ENGINE_SQL_HELPER_LAUNCHER_H_
