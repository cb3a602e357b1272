// The SQL helpers' mailbox, between the callers of the launcher (launcher.h) and its
// keeper thread: the requests callers post (start, end, drain, learn, end all), the
// answers the keeper gives them, what the keeper publishes for the wait of EndAll (the
// processes it has ended and not reaped, the starts it keeps, whether it runs), the
// helper program a test named, and the pipe that wakes the keeper's poll. A request that
// finds no keeper running starts one.
//
// Thread rules: callers post and wait from any thread; the keeper thread alone takes the
// requests (Collect), tells the callers (Deliver) and reads the pipe. Everything but the
// pipe is under mutex_, held only to hand things over: no process is started, killed or
// reaped, no channel read or written, and no other lock taken while it is held (a
// keeper's thread may be started under it), and no destructor takes it. An answer's
// fields are under mutex_ until it is done; after that only its caller reads them.
#ifndef QX_ENGINE_SQL_HELPER_MAILBOX_H_
#define QX_ENGINE_SQL_HELPER_MAILBOX_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/mutex.h"
#include "engine/sql_helper/channel.h"
#include "engine/sql_helper/pool.h"
#include "engine/stop_signal.h"

namespace engine {

class SqlHelperMailbox {
 public:
  using Clock = std::chrono::steady_clock;

  // A caller's wait for the keeper.
  struct Answer {
    qx::CondVar told;  // at `done`: each caller is woken by its own answer only
    bool done = false;
    bool gone = false;  // the caller gave up: the keeper keeps what it brings
    SqlHelperTake take;
    int status = kSqlHelperNotEnded;
  };

  struct Request {
    enum class Kind { kStart, kEnd, kDrain, kLearn, kEndAll };
    Kind kind;
    std::shared_ptr<Answer> answer;      // null: none waits
    std::string configuration;           // of kStart, kLearn
    std::unique_ptr<SqlHelper> helper;   // of kEnd, kDrain
    SqlChannelReader reader{-1};         // of kDrain
    Clock::time_point until;             // of kDrain
    std::vector<std::string> libraries;  // of kLearn
    StopSignal stop;                     // of kStart: its caller's
  };

  // `keep` is the keeper thread's body, run on a new thread by the request that finds
  // none running; it returns once Collect has said that it ends.
  explicit SqlHelperMailbox(std::function<void()> keep);
  SqlHelperMailbox(const SqlHelperMailbox&) = delete;
  SqlHelperMailbox& operator=(const SqlHelperMailbox&) = delete;

  void SetProgram(const std::string& path) QX_EXCLUDES(mutex_);
  // The helper program a test named; empty: the one beside the module.
  std::string Program() QX_EXCLUDES(mutex_);

  // The callers'.
  //
  // Hands `request` to the keeper, starting it if it does not run: false, with `why`
  // said, when no thread starts.
  bool Post(Request& request, std::string* why) QX_EXCLUDES(mutex_);
  // Hands `request` to the keeper only when one runs: whether one did.
  bool PostToRunning(Request request) QX_EXCLUDES(mutex_);
  // Waits for `answer` until `limit`; whether it came (else the keeper keeps what it
  // brings).
  bool Await(const std::shared_ptr<Answer>& answer, Clock::time_point limit) QX_EXCLUDES(mutex_);
  // Waits until the keeper has told `answer` (of a kEndAll), what it ended is reaped and
  // it has ended too, unless helpers in a call (`alive`) or starting keep it; or until
  // `limit`: whether all of that came about.
  bool AwaitEnd(const std::shared_ptr<Answer>& answer, Clock::time_point limit,
                const std::atomic<int>& alive) QX_EXCLUDES(mutex_);
  // Wakes the keeper's poll.
  void Wake();

  // The keeper's.
  //
  // Publishes the processes ended and not yet reaped (`ending`) and the starts kept
  // (`starting`), tells `ended_all` that all was ended, and takes the requests posted
  // since; with none posted and the keeper `finished` (it holds no process nor start),
  // nullopt: the keeper ends, and the next request starts another.
  std::optional<std::vector<Request>> Collect(size_t ending, size_t starting,
                                              std::vector<std::shared_ptr<Answer>> ended_all,
                                              bool finished) QX_EXCLUDES(mutex_);
  // Whether a caller still waits for `answer`.
  bool Awaited(const std::shared_ptr<Answer>& answer) QX_EXCLUDES(mutex_);
  // Gives a caller its answer; a start's helper comes back when its caller has gone.
  std::unique_ptr<SqlHelper> Deliver(const std::shared_ptr<Answer>& answer, SqlHelperTake take,
                                     int status) QX_EXCLUDES(mutex_);
  // The end of the pipe the keeper polls (-1: none, the keeper looks now and then), and
  // what came on it, taken.
  int WakeDescriptor() const { return wake_[0]; }
  void TakeWakes();

 private:
  const std::function<void()> keep_;
  int wake_[2] = {-1, -1};  // set at construction

  qx::Mutex mutex_;
  qx::CondVar published_;  // what the keeper publishes has changed, or it ended
  std::vector<Request> requests_ QX_GUARDED_BY(mutex_);
  bool running_ QX_GUARDED_BY(mutex_) = false;  // a keeper thread runs
  std::string program_ QX_GUARDED_BY(mutex_);   // set by a test, else beside the module
  size_t ending_published_ QX_GUARDED_BY(mutex_) = 0;
  size_t starting_published_ QX_GUARDED_BY(mutex_) = 0;
};

}  // namespace engine

#endif  // QX_ENGINE_SQL_HELPER_MAILBOX_H_
