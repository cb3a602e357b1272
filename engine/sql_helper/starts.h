// The books of the SQL helpers' starts: each start is kept from its caller's request
// until its helper says it started ('P' on its channel), or until its channel has ended
// and its child, if the model made one, is accounted for: the model says each child it
// makes at once (models.h), so that every child is reaped, whether it says it started or
// not and whatever became of its start (given up at its time, its caller's stop, the
// pool ended, the model dead). Its caller is told as soon as its start is made or not;
// a helper that starts after its caller has gone is kept idle for the next call, and one
// that starts after the pool was ended is ended.
//
// Thread rules: the keeper thread alone calls it; it tells callers through the mailbox.
#ifndef QX_ENGINE_SQL_HELPER_STARTS_H_
#define QX_ENGINE_SQL_HELPER_STARTS_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql_helper/channel.h"
#include "engine/sql_helper/idle.h"
#include "engine/sql_helper/mailbox.h"
#include "engine/sql_helper/models.h"
#include "engine/sql_helper/reaper.h"
#include "engine/stop_signal.h"
#include "platform/sync/event.h"

namespace engine {

// Why a start is not made at the stop of the caller that asked for it.
inline constexpr char kSqlHelperStartStopped[] = "monitoring stops";

class SqlHelperStarts {
 public:
  using Clock = std::chrono::steady_clock;
  using Answer = SqlHelperMailbox::Answer;

  // `idle` keeps the helpers started for callers that have gone. All outlive the books.
  SqlHelperStarts(SqlHelperMailbox& mailbox, SqlHelperModels& models, SqlHelperReaper& reaper,
                  SqlHelperIdle& idle);
  SqlHelperStarts(const SqlHelperStarts&) = delete;
  SqlHelperStarts& operator=(const SqlHelperStarts&) = delete;

  // Asks the model for a helper under `configuration` for `answer`'s caller, whose stop
  // is `stop`.
  void Ask(std::shared_ptr<Answer> answer, StopSignal stop, const std::string& configuration);

  // What the models tell of the starts asked of them.
  //
  // Whether the start `number` is still kept.
  bool Booked(uint64_t number) const;
  // Writes the request for the start `number` to the model's `channel`, with the
  // helper's channel made for it: 0 once written, else WriteSqlFork's error; nullopt
  // when it is not to be made (its caller has gone, or no channel could be made) and has
  // left the books.
  std::optional<int> Write(uint64_t number, int channel);
  // The model has said the helper it made for a start (-1: none).
  void Reported(uint64_t number, int64_t pid);
  // A start whose channel ended without its helper (or that was never sent): its caller
  // is told, or asked for again of a new model when the model ended as it started.
  void NotStarted(uint64_t number);

  // The keeper's turns.
  //
  // Reads what the helper of the start `number` has said on its channel.
  void Read(uint64_t number);
  // Tells the callers whose stop has come that their starts are not made.
  void CutShortByStops();
  // Gives up the starts not done by `now` (the system's clock).
  void GiveUpDue(Clock::time_point now);
  // The pool is ended: the starts asked for until now are not made.
  void Outdate() { ++ends_; }
  // Tells the callers of the starts under way that the pool was ended; a helper the
  // model has said is ended now.
  void EndUnderWay();
  // When the first start is due to be given up, by the system's clock; none when none is.
  std::optional<Clock::time_point> Next() const;
  // Calls `watch` with each start's channel, and its number.
  void Watch(const std::function<void(int fd, uint64_t number)>& watch) const;
  // The stops of the callers that wait for their starts, each once.
  std::vector<const qxsync::Event*> Stops() const;
  size_t Count() const { return starting_.size(); }

 private:
  // A start of a helper, from its request until its helper says it started, or until
  // its channel has ended and its child is accounted for.
  struct Starting {
    std::string configuration;
    std::shared_ptr<Answer> answer;  // null once its caller is told
    StopSignal stop;                 // its caller's
    Clock::time_point until;         // by the system's clock; max once given up
    uint64_t ends = 0;  // ends_ when it was asked for: one asked before an end is ended
    int tries = 1;      // models asked for it
    pid_t model = -1;   // the last one asked
    bool sent = false;  // its request written to the model
    int channel = -1;   // this end of its helper's channel, from its sending until it ends
    SqlChannelReader reader{-1};
    pid_t pid = 0;  // its helper's process as the model said it: 0 not yet, -1 none
  };

  // Asks for it as the `tries`th model asked.
  void Ask(std::shared_ptr<Answer> answer, StopSignal stop, const std::string& configuration,
           int tries);
  // Ends a start whose channel has ended once its child is known: that child, if any, is
  // ended and reaped.
  void Settle(uint64_t number);
  static void CloseChannel(Starting& starting);
  // A start not done by its time: its caller is told; its helper is ended once the model
  // has said it, and otherwise the model, which has not said it by then, is ended.
  void GiveUp(uint64_t number);

  SqlHelperMailbox& mailbox_;
  SqlHelperModels& models_;
  SqlHelperReaper& reaper_;
  SqlHelperIdle& idle_;
  std::map<uint64_t, Starting> starting_;  // by number, in the order asked
  uint64_t starts_ = 0;                    // the number of the last start asked
  uint64_t ends_ = 0;                      // the times the pool was ended (Outdate)
};

}  // namespace engine

#endif  // QX_ENGINE_SQL_HELPER_STARTS_H_
