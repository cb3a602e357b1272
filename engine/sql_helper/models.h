// The SQL helpers' model helpers: the one new helpers are copies of ('F'), its successor
// while one starts to replace it, those replaced that still owe a start asked of them,
// and those ended and not yet reaped; with the libraries calls loaded (under one
// configuration of the driver manager), which each model loads ahead ('L').
//
// What the keeper writes to a model (a list of libraries, the request for a start) waits
// in the model's outbox, in order, and is written as its channel has room: the keeper
// never waits for a model to read, so a burst of starts waits for the model to read them
// (each caller up to its limit or its stop), and a model that reads nothing holds no one
// but the callers that asked it. A model says each helper it makes as it makes it, and
// the starts' books (starts.h) hear of it; the starts it was never sent are not made.
// A model is replaced at a change of the configuration and after kSqlHelperIdleTime (its
// successor starts and loads the libraries while it serves on), ends once no caller has
// asked for it for as long, and is ended by the pool's end or when it has not made a
// helper by its start's time; one that ended as it loaded the libraries makes them
// forgotten. What an ended model said last is read at its reap.
//
// Thread rules: the keeper thread alone calls it.
#ifndef QX_ENGINE_SQL_HELPER_MODELS_H_
#define QX_ENGINE_SQL_HELPER_MODELS_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql_helper/mailbox.h"
#include "engine/sql_helper/reaper.h"

namespace engine {

class SqlHelperStarts;

class SqlHelperModels {
 public:
  using Clock = std::chrono::steady_clock;

  // The program to run is asked of `mailbox`; `reaper` ends and reaps the models;
  // `starts` hears what they say of the starts asked of them. Each is a part of the same
  // launcher.
  SqlHelperModels(SqlHelperMailbox& mailbox, SqlHelperReaper& reaper, SqlHelperStarts& starts);
  ~SqlHelperModels();
  SqlHelperModels(const SqlHelperModels&) = delete;
  SqlHelperModels& operator=(const SqlHelperModels&) = delete;

  // The model that makes a helper under `configuration` (replaced, or started, as need
  // be), now asked for: its id, or -1 with `why` said and `fault` set when the install is
  // at fault.
  pid_t For(const std::string& configuration, std::string* why, bool* fault);
  // Queues the request for the start `number` to the model For gave last.
  void Queue(uint64_t number);
  // Adds what a call under `configuration` loaded to what new models load, and to what
  // the current one is sent.
  void Learn(const std::string& configuration, const std::vector<std::string>& loaded);
  // Reads what the current model and its successor have said (either may have ended as
  // it started): how many models in a row ended as they started.
  int ReadCurrent();
  // Whether the model `pid` is kept (current, successor or retired).
  bool Keeps(pid_t pid);
  // Ends the model `pid`, when it is kept.
  void End(pid_t pid);
  // Ends the retired models.
  void EndRetired();
  // Ends the current model and its successor.
  void EndCurrent();
  // Reads what the model `pid`, just reaped, said last; a start it never said has no
  // helper of its.
  void Reaped(pid_t pid);
  // Retires the current model, and ends its successor, once it has served
  // kSqlHelperIdleTime and no caller has asked for it for as long at `now` (the system's
  // clock); ends the retired ones that owe no start.
  void EndAged(Clock::time_point now);
  // When the current model is due to end, by the system's clock; none without one.
  std::optional<Clock::time_point> Next() const;
  // Calls `watch` with each model's channel, and the events awaited on it (what it says,
  // and room for what is yet to be written to it).
  void Watch(const std::function<void(int fd, short events, pid_t pid)>& watch) const;
  // Reads what the model `pid` said and writes what its channel has room for.
  void Serve(pid_t pid);
  // A successor that has started and loaded the libraries takes over.
  void TakeOver();
  // Whether no model lives.
  bool None() const;

 private:
  struct Model;

  std::unique_ptr<Model> Spawn(const std::string& configuration, std::string* why, bool* fault);
  // Adds the libraries calls loaded since it was last prepared to what a model is sent.
  void Prepare(Model& model);
  // Writes what the model's channel has room for of its outbox.
  void Send(std::unique_ptr<Model>& model);
  // Reads what a model has said (Hear), and ends one that ended or said what a model does
  // not say.
  void Read(std::unique_ptr<Model>& model);
  // Takes in what a model has said so far: false once it has ended, or said what a model
  // does not say.
  bool Hear(Model& model);
  // Ends a model and reaps it later, reading then what it said last; the starts it was
  // not sent are not made.
  void EndModel(std::unique_ptr<Model>& model);
  // Ends a model replaced, once no start asked of it is still to be said.
  void Retire(std::unique_ptr<Model>& model);
  bool Owes(const Model& model) const;
  // Where the model `pid` is kept (current, successor or retired); null when it is none.
  std::unique_ptr<Model>* SlotOf(pid_t pid);

  SqlHelperMailbox& mailbox_;
  SqlHelperReaper& reaper_;
  SqlHelperStarts& starts_;
  std::unique_ptr<Model> model_;      // the one new helpers are copies of
  std::unique_ptr<Model> successor_;  // started to replace it, not yet ready
  // Replaced, with starts asked of them still to be said; where a model is kept stays put
  // while models are ended and started.
  std::list<std::unique_ptr<Model>> retired_;
  std::map<pid_t, std::unique_ptr<Model>> ended_;  // sent SIGKILL, not yet reaped
  std::vector<std::string> libraries_;             // what calls loaded, for new models
  std::string libraries_configuration_;            // the configuration they were loaded under
  int alive_ = 0;                                  // started and not yet reaped
  int ended_at_start_ = 0;                         // in a row, of themselves
};

}  // namespace engine

#endif  // QX_ENGINE_SQL_HELPER_MODELS_H_
