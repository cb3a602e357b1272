// The SQL helpers' launcher: one keeper thread that owns every process of the pool (the
// model helpers; each helper's start, kill and reap) and every helper between calls that
// is not idle (starting, draining a call past its time-out, ending), with the libraries
// calls have loaded. Callers post requests (start, end, drain, learn, end all) and wait
// for the answer up to a deadline or their stop; the keeper takes over whatever a caller
// gave up on.
//
// The keeper never waits for a model to read: what it writes to one waits in the model's
// outbox for room in its channel, so a burst of starts waits for the model to read them
// (each caller up to its limit or its stop), and a model that reads nothing holds no one
// but the callers that asked it. Every child the pool starts is reaped: the model says each
// helper it makes as it makes it, and a start is kept until its helper has said it
// started or, when it never does (its start given up, the pool ended, the model dead),
// until the helper the model said is ended.
//
// Invariant: the keeper's own fields (below "The keeper's") are touched only by the one
// keeper thread that runs, and it runs while any process of the pool lives (a helper in
// a call too: helpers end with the thread that started their model), so a request about
// a helper always finds it. The mailbox (requests, answers, what the keeper publishes) is
// under mutex_, held only to hand things over: no process is started, killed or reaped,
// no channel read or written, and no idle store's lock taken while it is held, and no
// destructor takes it. Safe from any thread.
//
// The keeper runs at the priority of the thread whose request started it (a poll's
// worker): every start of a helper waits on it, so a worker at a lower priority than the
// process's would leave it starved beside busy processes (polls not made for want of a
// helper started within its limit).
#ifndef QX_ENGINE_SQL_HELPER_LAUNCHER_H_
#define QX_ENGINE_SQL_HELPER_LAUNCHER_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/mutex.h"
#include "engine/sql_helper/channel.h"
#include "engine/sql_helper/idle.h"
#include "engine/sql_helper/pool.h"
#include "engine/stop_signal.h"

namespace engine {

// The system calls in use (SetSqlHelperSystem).
SqlHelperSystem& CurrentSqlHelperSystem();

// What the driver manager reads its data sources and drivers from: the environment that
// names its files, and each file's identity, size and change time.
std::string DriverManagerConfiguration();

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

  void SetProgram(const std::string& path) QX_EXCLUDES(mutex_);
  // A new helper under `configuration`, waiting for it until `limit`, or until `stop` is
  // set.
  SqlHelperTake Start(const std::string& configuration, Clock::time_point limit,
                      const StopSignal& stop) QX_EXCLUDES(mutex_);
  // Ends `helper` and reaps it: its wait status if it exited within `wait`, else
  // kSqlHelperNotEnded (it is reaped later).
  int End(std::unique_ptr<SqlHelper> helper, Clock::duration wait) QX_EXCLUDES(mutex_);
  // Watches a helper past its call's time-out until `until` (DrainSqlHelper).
  void Drain(std::unique_ptr<SqlHelper> helper, SqlChannelReader reader, Clock::time_point until)
      QX_EXCLUDES(mutex_);
  // Adds what a call under `configuration` loaded to what new models load.
  void Learn(const std::string& configuration, std::vector<std::string> loaded) QX_EXCLUDES(mutex_);
  // Wakes the keeper to look at the idle helpers' times again.
  void Wake();
  // Ends every idle and draining helper and the models, and waits up to `wait` for them
  // to be reaped and the keeper to end: whether both came about.
  bool EndAll(Clock::duration wait) QX_EXCLUDES(mutex_);

  // Helpers started and not yet reaped; helpers started so far.
  int Alive() const { return alive_.load(); }
  int64_t Started() const { return started_.load(); }

 private:
  struct Answer;
  struct Request;
  struct Model;
  struct Starting;
  struct Draining;
  struct Ending;

  // Hands `request` to the keeper, starting it if it does not run: false, with `why`
  // said, when no thread starts.
  bool Post(Request& request, std::string* why) QX_EXCLUDES(mutex_);
  // Gives a caller its answer; a start's helper comes back when its caller has gone.
  std::unique_ptr<SqlHelper> Deliver(const std::shared_ptr<Answer>& answer, SqlHelperTake take,
                                     int status) QX_EXCLUDES(mutex_);
  // Waits for `answer` until `limit`; whether it came (else the keeper keeps what it
  // brings).
  bool Await(const std::shared_ptr<Answer>& answer, Clock::time_point limit) QX_EXCLUDES(mutex_);
  // Whether a caller still waits for `answer`.
  bool Awaited(const std::shared_ptr<Answer>& answer) QX_EXCLUDES(mutex_);

  // The keeper's loop, and what it does; all on the keeper's thread.
  void Keep() QX_EXCLUDES(mutex_);
  void Handle(Request& request) QX_EXCLUDES(mutex_);
  // Asks the model for a helper for `answer`'s caller (the `tries`th model asked).
  void Ask(std::shared_ptr<Answer> answer, StopSignal stop, const std::string& configuration,
           int tries) QX_EXCLUDES(mutex_);
  Model* ModelFor(const std::string& configuration, std::string* why, bool* fault);
  std::unique_ptr<Model> SpawnModel(const std::string& configuration, std::string* why, bool* fault)
      QX_EXCLUDES(mutex_);
  // Adds the libraries calls loaded since it was last prepared to what a model is sent.
  void Prepare(Model& model);
  // Writes what the model's channel has room for of its outbox.
  void Send(std::unique_ptr<Model>& model) QX_EXCLUDES(mutex_);
  // Reads what a model has said (Hear), and ends one that ended or said what a model
  // does not say.
  void ReadModel(std::unique_ptr<Model>& model) QX_EXCLUDES(mutex_);
  // Takes in what a model has said so far: false once it has ended, or said what a model
  // does not say.
  bool Hear(Model& model) QX_EXCLUDES(mutex_);
  void ReadStarting(uint64_t number) QX_EXCLUDES(mutex_);
  // A start whose channel ended without its helper (or that was never sent): its caller
  // is told, or asked for again of a new model when the model ended as it started.
  void NotStarted(uint64_t number) QX_EXCLUDES(mutex_);
  // The model has said the helper it made for a start (-1: none).
  void Reported(uint64_t number, int64_t pid);
  // Ends a start whose channel has ended once its child is known: that child, if any, is
  // ended and reaped.
  void Settle(uint64_t number);
  void CloseChannel(Starting& starting);
  // A start not done by its time: its caller is told; its helper is ended once the model
  // has said it, and otherwise the model, which has not said it by then, is ended.
  void GiveUp(uint64_t number) QX_EXCLUDES(mutex_);
  // Tells the callers whose stop has come that their starts are not made.
  void CutShortByStops() QX_EXCLUDES(mutex_);
  void ReadDraining(size_t index) QX_EXCLUDES(mutex_);
  void KeepReturned(std::unique_ptr<SqlHelper> helper, const SqlAnswer& answer);
  // Ends `helper` and reaps it later: `answer` is told its status then, and `told` said
  // (with its end described when `with_status`).
  void Kill(std::unique_ptr<SqlHelper> helper, std::shared_ptr<Answer> answer = nullptr,
            std::string told = "", bool with_status = false);
  // Ends a child the model made that never became a helper, and reaps it later.
  void EndChild(pid_t pid);
  // Ends a model and reaps it later, reading then what it said last; the starts it was
  // not sent are not made (NotStarted).
  void EndModel(std::unique_ptr<Model>& model) QX_EXCLUDES(mutex_);
  // Ends a model replaced, once no start asked of it is still to be said.
  void Retire(std::unique_ptr<Model>& model) QX_EXCLUDES(mutex_);
  bool Owes(const Model& model) const;
  // Where the model `pid` is kept (current, successor or retired); null when it is none.
  std::unique_ptr<Model>* SlotOf(pid_t pid);
  void EndEverything() QX_EXCLUDES(mutex_);
  void Reaped(Ending& ended, int status) QX_EXCLUDES(mutex_);
  void DoTimedWork() QX_EXCLUDES(mutex_);
  std::optional<Clock::time_point> NextTime();
  bool Finished() const;
  void Wait(std::optional<Clock::time_point> next, bool at_once) QX_EXCLUDES(mutex_);

  SqlHelperIdle& idle_;
  const std::atomic<int>& in_call_;
  int wake_[2] = {-1, -1};  // wakes the keeper's poll
  std::atomic<int> alive_{0};
  std::atomic<int64_t> started_{0};

  qx::Mutex mutex_;
  qx::CondVar published_;  // what the keeper publishes has changed, or it ended
  std::vector<Request> requests_ QX_GUARDED_BY(mutex_);
  bool running_ QX_GUARDED_BY(mutex_) = false;  // a keeper thread runs
  std::string program_ QX_GUARDED_BY(mutex_);   // set by a test, else beside the module
  size_t ending_published_ QX_GUARDED_BY(mutex_) = 0;
  size_t starting_published_ QX_GUARDED_BY(mutex_) = 0;

  // The keeper's.
  std::unique_ptr<Model> model_;      // the one new helpers are copies of
  std::unique_ptr<Model> successor_;  // started to replace it, not yet ready
  // Replaced, with starts asked of them still to be said; where a model is kept stays put
  // while models are ended and started.
  std::list<std::unique_ptr<Model>> retired_;
  std::map<uint64_t, Starting> starting_;  // by number, in the order asked
  uint64_t starts_ = 0;                    // the number of the last start asked
  std::vector<Draining> draining_;
  std::vector<Ending> ending_;
  std::vector<std::shared_ptr<Answer>> ended_all_;  // told once ending_ is published
  std::vector<std::string> libraries_;              // what calls loaded, for new models
  std::string libraries_configuration_;             // the configuration they were loaded under
  int models_alive_ = 0;                            // started and not yet reaped
  int models_ended_at_start_ = 0;                   // in a row, of themselves
  uint64_t ends_ = 0;                               // the times EndAll has ended them all
};

}  // namespace engine

#endif  // QX_ENGINE_SQL_HELPER_LAUNCHER_H_
