#include "engine/sql_helper/launcher.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/probes/poll_shortage.h"
#include "platform/log/log.h"

extern char** environ;

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds what the pool keeps of the libraries calls loaded.
constexpr size_t kMostLibraries = 1024;
// Why a start is not made at the stop of the caller that asked for it.
constexpr char kStopping[] = "monitoring stops";
// Why a start asked for before the pool was ended is not made.
constexpr char kEndedMeanwhile[] = "the SQL helpers were ended as it started";

// The helper program beside the module (the engine's server, or a program) that holds
// this code.
std::string ProgramBesideThisModule() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ProgramBesideThisModule), &info) == 0 ||
      info.dli_fname == nullptr) {
    return kSqlHelperName;
  }
  std::string module = info.dli_fname;
  const size_t slash = module.rfind('/');
  return (slash == std::string::npos ? std::string() : module.substr(0, slash + 1)) +
         kSqlHelperName;
}

// Closes a descriptor that is open, at the end of a scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Reaps a child if it has exited: its wait status (0 when it is no child to reap), or
// nullopt while it runs.
std::optional<int> ReapIfEnded(pid_t pid) {
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return std::nullopt;
  return reaped > 0 ? status : 0;
}

// Milliseconds from now to `until` for poll, within [0, 60 s].
int MillisUntil(Clock::time_point until) {
  const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 60000));
}

SqlHelperSystem real_system;
std::atomic<SqlHelperSystem*> system_in_use{&real_system};

SqlHelperSystem& System() { return *system_in_use.load(); }

}  // namespace

bool SqlHelperSystem::StartThread(std::function<void()> body, std::string* why) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error& e) {
    *why = e.what();
    return false;
  }
}

int SqlHelperSystem::Spawn(pid_t* pid, const char* program,
                           const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[],
                           char* const env[]) {
  return ::posix_spawn(pid, program, actions, attributes, argv, env);
}

void SqlHelperSystem::Kill(pid_t pid) {
  if (pid > 0) ::kill(pid, SIGKILL);  // never a group, nor every process
}

Clock::time_point SqlHelperSystem::Now() { return Clock::now(); }

void SetSqlHelperSystem(SqlHelperSystem* system) {
  system_in_use = system != nullptr ? system : &real_system;
}

SqlHelperSystem& CurrentSqlHelperSystem() { return System(); }

std::string DriverManagerConfiguration() {
  auto variable = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string("\x01") : std::string(value);
  };
  const std::string user = variable("ODBCINI");
  const std::string system = variable("ODBCSYSINI");
  const std::string home = variable("HOME");
  std::string text = user + '\0' + system + '\0' + home + '\0';
  const std::string system_folder = system == "\x01" ? "/etc" : system;
  const std::string files[] = {user, home + "/.odbc.ini", system_folder + "/odbc.ini",
                               system_folder + "/odbcinst.ini"};
  for (const std::string& file : files) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
      text += "-\n";
      continue;
    }
    text += std::to_string(info.st_ino) + ' ' + std::to_string(info.st_size) + ' ' +
            std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec) + '\n';
  }
  return text;
}

// A caller's wait for the keeper. Its fields are under the launcher's mutex_ until `done`;
// after that only the caller reads them.
struct SqlHelperLauncher::Answer {
  qx::CondVar told;  // at `done`: each caller is woken by its own answer only
  bool done = false;
  bool gone = false;  // the caller gave up: the keeper keeps what it brings
  SqlHelperTake take;
  int status = kSqlHelperNotEnded;
};

struct SqlHelperLauncher::Request {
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

// A model helper: it takes no calls, and starts copies of itself ('F').
struct SqlHelperLauncher::Model {
  // A message yet to be written to it: the bytes of a list of libraries, of which `sent`
  // are written, or the request for the start numbered `start` (its channel made as it
  // is written).
  struct Outgoing {
    std::string bytes;
    size_t sent = 0;
    uint64_t start = 0;
  };

  pid_t pid = -1;
  std::string configuration;
  Clock::time_point started;  // by the system's clock, as `asked`
  Clock::time_point asked;    // when a caller last asked for it
  int channel = -1;           // open until it is reaped, for what it said last
  SqlChannelReader reader{-1};
  // The hellos ('H') it has yet to send: that of its start, and one for each list of
  // libraries sent. It is ready at none.
  int hellosOwed = 1;
  size_t loaded = 0;  // of the libraries (under its configuration) sent to it
  // What is yet to be written to it, in order, as its channel has room: the keeper never
  // waits for a model to read.
  std::deque<Outgoing> outbox;
  // The starts sent to it whose helper it has not said yet, in the order sent (which is
  // the order it says them in).
  std::deque<uint64_t> unreported;
};

// A start of a helper, from its request until its helper says it started ('P' on its
// channel), or until its channel has ended and its child, if the model made one, is
// accounted for: the model says each one it makes at once, so that every child is
// reaped, whether it says it started or not and whatever became of its start.
struct SqlHelperLauncher::Starting {
  std::string configuration;
  std::shared_ptr<Answer> answer;  // null once its caller is told
  StopSignal stop;                 // its caller's
  Clock::time_point until;         // by the system's clock; max once given up
  uint64_t ends = 0;  // ends_ when it was asked for: one asked before an EndAll is ended
  int tries = 1;      // models asked for it
  pid_t model = -1;   // the last one asked
  bool sent = false;  // its request written to the model
  int channel = -1;   // this end of its helper's channel, from its sending until it ends
  SqlChannelReader reader{-1};
  pid_t pid = 0;  // its helper's process as the model said it: 0 not yet, -1 none
};

// A helper whose call has passed its time-out, until it ends the call or `until`.
struct SqlHelperLauncher::Draining {
  std::unique_ptr<SqlHelper> helper;
  SqlChannelReader reader;
  Clock::time_point until;
};

// A process that was sent SIGKILL and has not been reaped.
struct SqlHelperLauncher::Ending {
  enum class Kind { kHelper, kModel, kUnserved };  // the last: started, never a helper
  pid_t pid;
  Kind kind;
  Clock::time_point next;
  Clock::duration pause;
  std::shared_ptr<Answer> answer;  // told its status, when one waits
  std::string told;                // said with its end, when not empty
  bool withStatus = false;         // with how it ended
  std::unique_ptr<Model> model;    // of a model: what it said last is read at its reap
};

SqlHelperLauncher::SqlHelperLauncher(SqlHelperIdle& idle, const std::atomic<int>& in_call)
    : idle_(idle), in_call_(in_call) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    qxlog::Error(std::string("SQL helpers: no pipe to wake their keeper: ") + std::strerror(errno));
  }
}

SqlHelperLauncher::~SqlHelperLauncher() = default;

void SqlHelperLauncher::SetProgram(const std::string& path) {
  qx::MutexLock lock(mutex_);
  program_ = path;
}

bool SqlHelperLauncher::Post(Request& request, std::string* why) {
  {
    qx::MutexLock lock(mutex_);
    if (!running_) {
      std::string failure;
      if (!System().StartThread([this] { Keep(); }, &failure)) {
        *why = "no thread to start SQL helpers: " + failure;
        return false;
      }
      running_ = true;
    }
    requests_.push_back(std::move(request));
  }
  Wake();
  return true;
}

void SqlHelperLauncher::Wake() {
  if (wake_[1] < 0) return;
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
}

bool SqlHelperLauncher::Await(const std::shared_ptr<Answer>& answer, Clock::time_point limit) {
  qx::MutexLock lock(mutex_);
  while (!answer->done) {
    if (!answer->told.WaitUntil(mutex_, limit) && !answer->done) {
      answer->gone = true;
      return false;
    }
  }
  return true;
}

bool SqlHelperLauncher::Awaited(const std::shared_ptr<Answer>& answer) {
  if (!answer) return false;
  qx::MutexLock lock(mutex_);
  return !answer->gone;
}

std::unique_ptr<SqlHelper> SqlHelperLauncher::Deliver(const std::shared_ptr<Answer>& answer,
                                                      SqlHelperTake take, int status) {
  if (!answer) return std::move(take.helper);
  qx::MutexLock lock(mutex_);
  if (answer->gone) return std::move(take.helper);
  answer->take = std::move(take);
  answer->status = status;
  answer->done = true;
  answer->told.NotifyAll();
  return nullptr;
}

SqlHelperTake SqlHelperLauncher::Start(const std::string& configuration, Clock::time_point limit,
                                       const StopSignal& stop) {
  SqlHelperTake failed;
  if (IsStopRequested(stop)) {
    failed.why = kStopping;
    return failed;
  }
  auto answer = std::make_shared<Answer>();
  Request request{Request::Kind::kStart, answer, configuration};
  request.stop = stop;
  if (!Post(request, &failed.why)) return failed;
  if (!Await(answer, limit)) {
    failed.why =
        "no SQL helper started within " + std::to_string(kSqlHelperStartLimit.count()) + " s";
    return failed;
  }
  return std::move(answer->take);
}

namespace {

// Ends a helper that no keeper can take (none could start): the pool can reap it no more.
void EndUnkept(const SqlHelper& helper, const std::string& why) {
  System().Kill(helper.pid);
  ::close(helper.channel);
  qxlog::Error("SQL helper " + std::to_string(helper.pid) + " may be left unreaped: " + why);
}

}  // namespace

int SqlHelperLauncher::End(std::unique_ptr<SqlHelper> helper, Clock::duration wait) {
  const SqlHelper& ended = *helper;
  std::shared_ptr<Answer> answer;
  if (wait > Clock::duration(0)) answer = std::make_shared<Answer>();
  Request request{Request::Kind::kEnd, answer};
  request.helper = std::move(helper);
  std::string why;
  if (!Post(request, &why)) {
    EndUnkept(ended, why);
    return kSqlHelperNotEnded;
  }
  if (!answer || !Await(answer, Clock::now() + wait)) return kSqlHelperNotEnded;
  return answer->status;
}

void SqlHelperLauncher::Drain(std::unique_ptr<SqlHelper> helper, SqlChannelReader reader,
                              Clock::time_point until) {
  Request request{Request::Kind::kDrain};
  request.helper = std::move(helper);
  request.reader = std::move(reader);
  request.until = until;
  std::string why;
  if (!Post(request, &why)) EndUnkept(*request.helper, why);
}

void SqlHelperLauncher::Learn(const std::string& configuration, std::vector<std::string> loaded) {
  Request request{Request::Kind::kLearn, nullptr, configuration};
  request.libraries = std::move(loaded);
  std::string why;
  Post(request, &why);  // without a keeper, the next model loads less ahead
}

bool SqlHelperLauncher::EndAll(Clock::duration wait) {
  auto answer = std::make_shared<Answer>();
  {
    qx::MutexLock lock(mutex_);
    if (!running_) return true;  // no process of the pool lives
    requests_.push_back({Request::Kind::kEndAll, answer});
  }
  Wake();
  const Clock::time_point limit = Clock::now() + wait;
  qx::MutexLock lock(mutex_);
  // Once what it ended is reaped: the keeper ends too, unless helpers in a call or
  // starting keep it.
  while (!answer->done || ending_published_ > 0 ||
         (running_ && alive_.load() == 0 && starting_published_ == 0)) {
    if (!published_.WaitUntil(mutex_, limit)) break;
  }
  answer->gone = !answer->done;
  return answer->done && ending_published_ == 0 && !running_;
}

// The keeper.

void SqlHelperLauncher::Keep() {
  ::pthread_setname_np(::pthread_self(), "qx-sql-keeper");  // for an operator's top -H
  for (;;) {
    std::vector<Request> requests;
    {
      qx::MutexLock lock(mutex_);
      ending_published_ = ending_.size();
      starting_published_ = starting_.size();
      for (const std::shared_ptr<Answer>& answer : ended_all_) answer->done = true;
      ended_all_.clear();
      published_.NotifyAll();
      requests.swap(requests_);
      if (requests.empty() && Finished()) {
        running_ = false;  // told by the notice above, once the lock is let go
        return;
      }
    }
    for (Request& request : requests) Handle(request);
    DoTimedWork();
    Wait(NextTime(), !ended_all_.empty());
  }
}

bool SqlHelperLauncher::Finished() const {
  return alive_.load() == 0 && models_alive_ == 0 && !model_ && !successor_ && retired_.empty() &&
         starting_.empty() && draining_.empty() && ending_.empty();
}

void SqlHelperLauncher::Handle(Request& request) {
  switch (request.kind) {
    case Request::Kind::kStart: {
      if (IsStopRequested(request.stop)) {
        SqlHelperTake stopped;
        stopped.why = kStopping;
        Deliver(request.answer, std::move(stopped), 0);
        break;
      }
      // Room for the new one: the draining helpers stay within their bound.
      const size_t bound = 2 + static_cast<size_t>(std::max(in_call_.load(), 0)) / 8;
      while (draining_.size() > bound) {
        auto longest = std::min_element(
            draining_.begin(), draining_.end(),
            [](const Draining& a, const Draining& b) { return a.until < b.until; });
        std::unique_ptr<SqlHelper> helper = std::move(longest->helper);
        draining_.erase(longest);
        Kill(std::move(helper));
      }
      Ask(std::move(request.answer), std::move(request.stop), request.configuration, 1);
      break;
    }
    case Request::Kind::kEnd:
      Kill(std::move(request.helper), std::move(request.answer), "");
      break;
    case Request::Kind::kDrain:
      draining_.push_back({std::move(request.helper), std::move(request.reader), request.until});
      break;
    case Request::Kind::kLearn:
      // What calls under an earlier configuration loaded is forgotten (its drivers may
      // have changed).
      if (request.configuration != libraries_configuration_) {
        libraries_configuration_ = request.configuration;
        libraries_.clear();
      }
      for (const std::string& name : request.libraries) {
        if (libraries_.size() >= kMostLibraries) break;
        if (std::find(libraries_.begin(), libraries_.end(), name) == libraries_.end()) {
          libraries_.push_back(name);
        }
      }
      // The model loads them now, ahead of the starts still to be written to it.
      if (model_) Prepare(*model_);
      break;
    case Request::Kind::kEndAll:
      EndEverything();
      ended_all_.push_back(std::move(request.answer));
      break;
  }
}

void SqlHelperLauncher::Ask(std::shared_ptr<Answer> answer, StopSignal stop,
                            const std::string& configuration, int tries) {
  SqlHelperTake failed;
  Model* model = ModelFor(configuration, &failed.why, &failed.installFault);
  if (model == nullptr) {
    Deliver(answer, std::move(failed), 0);
    return;
  }
  // Its request is written as the model's channel has room (Send): a burst of starts
  // waits for the model to read them, each caller up to its limit.
  const uint64_t number = ++starts_;
  Starting& starting = starting_[number];
  starting.configuration = configuration;
  starting.answer = std::move(answer);
  starting.stop = std::move(stop);
  starting.until = System().Now() + kSqlHelperIdleTime;
  starting.ends = ends_;
  starting.tries = tries;
  starting.model = model->pid;
  Prepare(*model);
  model->outbox.push_back({"", 0, number});
}

SqlHelperLauncher::Model* SqlHelperLauncher::ModelFor(const std::string& configuration,
                                                      std::string* why, bool* fault) {
  const Clock::time_point now = System().Now();
  if (model_ && model_->configuration != configuration) Retire(model_);
  if (successor_ && (successor_->configuration != configuration ||
                     now - successor_->started >= kSqlHelperIdleTime)) {
    EndModel(successor_);  // one that never got ready is started again
  }
  if (!model_ && successor_) model_ = std::move(successor_);
  if (!model_) {
    model_ = SpawnModel(configuration, why, fault);
    if (!model_) return nullptr;
  } else if (now - model_->started >= kSqlHelperIdleTime && !successor_) {
    // It serves on while its successor starts and loads the libraries, so that its
    // replacement costs no caller a wait; one that cannot start is tried again later.
    std::string ignored;
    bool ignored_fault = false;
    successor_ = SpawnModel(configuration, &ignored, &ignored_fault);
  }
  model_->asked = now;
  return model_.get();
}

std::unique_ptr<SqlHelperLauncher::Model> SqlHelperLauncher::SpawnModel(
    const std::string& configuration, std::string* why, bool* fault) {
  std::string program;
  {
    qx::MutexLock lock(mutex_);
    program = program_;
  }
  if (program.empty()) program = ProgramBesideThisModule();
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    *why = std::string("no channel for the model SQL helper: ") + std::strerror(errno);
    return nullptr;
  }
  Descriptor mine(ends[0]), theirs(ends[1]);
  // Its end becomes its descriptor kSqlHelperChannelFd, which must not be it already
  // (a descriptor moved onto itself would keep its close-on-exec).
  if (theirs.get() == kSqlHelperChannelFd) {
    theirs.reset(::fcntl(theirs.get(), F_DUPFD_CLOEXEC, kSqlHelperChannelFd + 1));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), kSqlHelperChannelFd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, kSqlHelperChannelFd + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const std::string parent = std::to_string(::getpid());
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(parent.c_str()), nullptr};
  pid_t pid = -1;
  const int error = System().Spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    *why = "the SQL helper " + program + " cannot start: " + std::strerror(error);
    // A program missing or not executable is the install's fault; a process the system
    // cannot give now is a shortage.
    *fault = !IsShortage(error);
    return nullptr;
  }
  ++models_alive_;
  auto model = std::make_unique<Model>();
  model->pid = pid;
  model->configuration = configuration;
  model->started = System().Now();
  model->asked = model->started;
  model->channel = mine.release();
  model->reader = SqlChannelReader(model->channel);
  Prepare(*model);  // it loads the libraries as it starts
  return model;
}

void SqlHelperLauncher::Prepare(Model& model) {
  if (model.configuration != libraries_configuration_ || model.loaded >= libraries_.size()) {
    return;
  }
  const std::vector<std::string> more(libraries_.begin() + static_cast<ptrdiff_t>(model.loaded),
                                      libraries_.end());
  model.loaded = libraries_.size();
  std::string message = SqlLibrariesMessage(more);
  if (message.empty()) return;  // past the bound: calls load them themselves
  // Ahead of the requests for helpers not yet written (a burst's), so that the helpers
  // those start have the libraries loaded; a request is written whole or not at all.
  const auto first_request =
      std::find_if(model.outbox.begin(), model.outbox.end(),
                   [](const Model::Outgoing& outgoing) { return outgoing.start != 0; });
  model.outbox.insert(first_request, {std::move(message)});
  ++model.hellosOwed;
}

void SqlHelperLauncher::Send(std::unique_ptr<Model>& model) {
  while (model && !model->outbox.empty()) {
    Model::Outgoing& next = model->outbox.front();
    int error = 0;
    if (next.start == 0) {
      error = WriteSqlSome(model->channel, next.bytes, &next.sent);
    } else {
      auto found = starting_.find(next.start);
      // A start whose caller went before its request was written is not made: no helper
      // starts for no one.
      if (found == starting_.end() || !Awaited(found->second.answer)) {
        if (found != starting_.end()) starting_.erase(found);
        model->outbox.pop_front();
        continue;
      }
      Starting& starting = found->second;
      int ends[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        SqlHelperTake failed;
        failed.why = std::string("no channel for an SQL helper: ") + std::strerror(errno);
        Deliver(starting.answer, std::move(failed), 0);
        starting_.erase(found);
        model->outbox.pop_front();
        continue;
      }
      Descriptor mine(ends[0]), theirs(ends[1]);
      error = WriteSqlFork(model->channel, theirs.get());
      if (error == 0) {
        starting.sent = true;
        starting.channel = mine.release();
        starting.reader = SqlChannelReader(starting.channel);
        model->unreported.push_back(next.start);
      }
    }
    if (error == EAGAIN) return;  // the rest once it has read some
    if (error != 0) {
      // It has ended (what it said is read first), or its channel broke: it is replaced,
      // and what it was not sent is told by EndModel.
      ReadModel(model);
      EndModel(model);
      return;
    }
    model->outbox.pop_front();
  }
}

void SqlHelperLauncher::ReadModel(std::unique_ptr<Model>& model) {
  if (!model || Hear(*model)) return;
  if (model->hellosOwed > 0) {
    // It ended as it started or loaded the libraries calls loaded: a driver's library may
    // crash as it loads, so they are forgotten (a call loads its driver itself then, and
    // its crash is that call's).
    ++models_ended_at_start_;
    if (model->loaded > 0 && model->configuration == libraries_configuration_) {
      qxlog::Error(
          "SQL helpers: the model SQL helper ended before it had loaded the libraries calls had "
          "loaded; they are no longer loaded ahead");
      libraries_.clear();
    }
  }
  EndModel(model);
}

bool SqlHelperLauncher::Hear(Model& model) {
  for (;;) {
    const std::optional<SqlMessage> message = model.reader.Next(Clock::now());
    if (!message) return true;
    if (message->tag == 'H' && model.hellosOwed > 0) {
      if (--model.hellosOwed == 0) models_ended_at_start_ = 0;
    } else if (message->tag == 'P' && !model.unreported.empty()) {
      const uint64_t number = model.unreported.front();
      model.unreported.pop_front();
      Reported(number, message->pid);
    } else {
      return false;  // it ended, or said what a model does not say
    }
  }
}

void SqlHelperLauncher::ReadStarting(uint64_t number) {
  const auto found = starting_.find(number);
  if (found == starting_.end() || found->second.channel < 0) return;
  Starting& starting = found->second;
  const std::optional<SqlMessage> hello = starting.reader.Next(Clock::now());
  if (!hello) return;  // not all of it yet
  if (hello->tag != 'P' || hello->pid <= 0) {
    CloseChannel(starting);
    NotStarted(number);
    return;
  }
  Starting entry = std::move(starting);
  starting_.erase(found);
  SqlHelperTake failed;
  // The id it gives is that of a child of this process that runs, or it is never killed.
  const pid_t pid = static_cast<pid_t>(hello->pid);
  if (ReapIfEnded(pid)) {
    ::close(entry.channel);
    failed.why = "an SQL helper ended as it started, or is no child of this process";
    Deliver(entry.answer, std::move(failed), 0);
    return;
  }
  auto helper = std::make_unique<SqlHelper>();
  helper->pid = pid;
  helper->channel = entry.channel;
  helper->configuration = std::move(entry.configuration);
  ++alive_;
  ++started_;
  if (entry.ends != ends_) {  // the pool was ended since it was asked for
    Kill(std::move(helper));
    failed.why = kEndedMeanwhile;
    Deliver(entry.answer, std::move(failed), 0);
    return;
  }
  helper = Deliver(entry.answer, {std::move(helper)}, 0);
  // It started after its caller gave up, or its start was given up: kept for the next call.
  if (helper) idle_.Put(std::move(helper), System().Now());
}

void SqlHelperLauncher::NotStarted(uint64_t number) {
  Starting& starting = starting_.at(number);
  std::shared_ptr<Answer> answer = std::exchange(starting.answer, nullptr);
  const StopSignal stop = starting.stop;
  const std::string configuration = starting.configuration;
  const int tries = starting.tries;
  const bool ended_since = starting.ends != ends_;
  Settle(number);
  if (!answer) return;
  SqlHelperTake failed;
  if (ended_since) {
    failed.why = kEndedMeanwhile;
    Deliver(answer, std::move(failed), 0);
    return;
  }
  // The model may have ended as it started: that is read first.
  ReadModel(model_);
  ReadModel(successor_);
  if (models_ended_at_start_ == 1 && tries < 2) {
    Ask(std::move(answer), stop, configuration, tries + 1);
    return;
  }
  if (models_ended_at_start_ >= 2) {
    failed.installFault = true;
    failed.why =
        "model SQL helpers ended as they started, twice running (their standard "
        "error says why)";
  } else {
    failed.why = "the model SQL helper could not start a helper (its standard error says why)";
  }
  Deliver(answer, std::move(failed), 0);
}

void SqlHelperLauncher::Reported(uint64_t number, int64_t pid) {
  const auto found = starting_.find(number);
  if (found == starting_.end()) return;  // its helper said it started first
  // Only a child of this process that has not been reaped is ever killed.
  const bool running = pid > 0 && !ReapIfEnded(static_cast<pid_t>(pid));
  found->second.pid = running ? static_cast<pid_t>(pid) : -1;
  Settle(number);
}

void SqlHelperLauncher::Settle(uint64_t number) {
  const auto found = starting_.find(number);
  if (found == starting_.end()) return;
  const Starting& starting = found->second;
  // Until its channel ends its helper may say it started; until the model says which
  // helper it made, that helper is not known.
  if (starting.channel >= 0 || (starting.sent && starting.pid == 0)) return;
  if (starting.pid > 0) EndChild(starting.pid);
  starting_.erase(found);
}

void SqlHelperLauncher::CloseChannel(Starting& starting) {
  ::close(starting.channel);
  starting.channel = -1;
  starting.reader = SqlChannelReader(-1);
}

void SqlHelperLauncher::GiveUp(uint64_t number) {
  Starting& starting = starting_.at(number);
  starting.until = Clock::time_point::max();
  if (starting.answer) {
    SqlHelperTake failed;
    failed.why = "no SQL helper started";
    Deliver(std::exchange(starting.answer, nullptr), std::move(failed), 0);
  }
  if (!starting.sent) {
    starting_.erase(number);
    return;
  }
  const std::string time = std::to_string(kSqlHelperIdleTime.count()) + " s";
  if (starting.pid > 0) {
    qxlog::Error("SQL helper " + std::to_string(starting.pid) + " had not said it started " + time +
                 " after it was asked for; it was ended");
    if (starting.channel >= 0) CloseChannel(starting);
    Settle(number);
    return;
  }
  // A model that has not said the helper it made by then is ended; that helper, if it
  // made one, is told by its channel.
  std::unique_ptr<Model>* model = starting.pid == 0 ? SlotOf(starting.model) : nullptr;
  if (model == nullptr) return;
  qxlog::Error("the model SQL helper had not started a helper " + time +
               " after it was asked for one; it was ended");
  EndModel(*model);
}

void SqlHelperLauncher::CutShortByStops() {
  for (auto it = starting_.begin(); it != starting_.end();) {
    Starting& starting = it->second;
    if (!starting.answer || !IsStopRequested(starting.stop)) {
      ++it;
      continue;
    }
    SqlHelperTake stopped;
    stopped.why = kStopping;
    Deliver(std::exchange(starting.answer, nullptr), std::move(stopped), 0);
    // One not sent yet is not made; one sent is kept for the next call once it starts.
    it = starting.sent ? std::next(it) : starting_.erase(it);
  }
}

void SqlHelperLauncher::ReadDraining(size_t index) {
  Draining& draining = draining_[index];
  std::optional<SqlMessage> message;
  do {  // a connect in time, told as the probe gave up, may come first
    message = draining.reader.Next(Clock::now());
  } while (message && message->tag == 'C');
  if (!message) return;
  Draining entry = std::move(draining);
  draining_.erase(draining_.begin() + static_cast<ptrdiff_t>(index));
  if (message->tag == 'A') {
    KeepReturned(std::move(entry.helper), message->answer);
    return;
  }
  // It ended its channel itself: it has exited, or is about to.
  const std::string refused = entry.reader.refused();
  const std::string told =
      "SQL helper " + std::to_string(entry.helper->pid) + " ended a call past its time-out: ";
  if (refused.empty()) {
    Kill(std::move(entry.helper), nullptr, told, true);
  } else {
    Kill(std::move(entry.helper), nullptr, told + "it sent " + refused);
  }
}

void SqlHelperLauncher::KeepReturned(std::unique_ptr<SqlHelper> helper, const SqlAnswer& answer) {
  if (!answer.loaded.empty() && helper->configuration == DriverManagerConfiguration()) {
    Request learn{Request::Kind::kLearn, nullptr, helper->configuration};
    learn.libraries = answer.loaded;
    Handle(learn);
  }
  if (auto retired = idle_.PutAfterCall(std::move(helper), answer, System().Now())) {
    Kill(std::move(retired));
  }
}

void SqlHelperLauncher::Kill(std::unique_ptr<SqlHelper> helper, std::shared_ptr<Answer> answer,
                             std::string told, bool with_status) {
  System().Kill(helper->pid);
  ::close(helper->channel);
  ending_.push_back({helper->pid, Ending::Kind::kHelper, Clock::now(), std::chrono::milliseconds(1),
                     std::move(answer), std::move(told), with_status});
}

void SqlHelperLauncher::EndChild(pid_t pid) {
  System().Kill(pid);
  ending_.push_back(
      {pid, Ending::Kind::kUnserved, Clock::now(), std::chrono::milliseconds(1), nullptr, ""});
}

void SqlHelperLauncher::EndModel(std::unique_ptr<Model>& slot) {
  if (!slot) return;
  std::unique_ptr<Model> model = std::move(slot);
  System().Kill(model->pid);
  // The starts it was not sent were asked of no process.
  std::vector<uint64_t> unsent;
  for (const Model::Outgoing& outgoing : model->outbox) {
    if (outgoing.start != 0) unsent.push_back(outgoing.start);
  }
  model->outbox.clear();
  const pid_t pid = model->pid;
  ending_.push_back({pid, Ending::Kind::kModel, Clock::now(), std::chrono::milliseconds(10),
                     nullptr, "", false, std::move(model)});
  for (uint64_t number : unsent) {
    if (starting_.count(number) != 0) NotStarted(number);
  }
}

void SqlHelperLauncher::Retire(std::unique_ptr<Model>& model) {
  if (!model) return;
  if (Owes(*model)) {
    retired_.push_back(std::move(model));
  } else {
    EndModel(model);
  }
}

bool SqlHelperLauncher::Owes(const Model& model) const {
  return !model.unreported.empty() ||
         std::any_of(model.outbox.begin(), model.outbox.end(), [this](const Model::Outgoing& o) {
           return o.start != 0 && starting_.count(o.start) != 0;
         });
}

std::unique_ptr<SqlHelperLauncher::Model>* SqlHelperLauncher::SlotOf(pid_t pid) {
  if (model_ && model_->pid == pid) return &model_;
  if (successor_ && successor_->pid == pid) return &successor_;
  for (std::unique_ptr<Model>& retired : retired_) {
    if (retired && retired->pid == pid) return &retired;
  }
  return nullptr;
}

void SqlHelperLauncher::EndEverything() {
  ++ends_;
  for (std::unique_ptr<Model>& model : retired_) EndModel(model);
  retired_.clear();
  for (auto& helper : idle_.TakeAll()) Kill(std::move(helper));
  std::vector<Draining> draining = std::exchange(draining_, {});
  for (Draining& entry : draining) Kill(std::move(entry.helper));
  EndModel(model_);
  EndModel(successor_);
  // The starts under way are told now; a helper the model has said is ended now, the
  // others end with their model, or as they say they started.
  std::vector<uint64_t> numbers;
  for (const auto& [number, starting] : starting_) numbers.push_back(number);
  for (uint64_t number : numbers) {
    const auto found = starting_.find(number);
    if (found == starting_.end()) continue;
    Starting& starting = found->second;
    if (starting.answer) {
      SqlHelperTake failed;
      failed.why = kEndedMeanwhile;
      Deliver(std::exchange(starting.answer, nullptr), std::move(failed), 0);
    }
    if (starting.pid > 0 && starting.channel >= 0) {
      CloseChannel(starting);
      Settle(number);
    }
  }
}

void SqlHelperLauncher::Reaped(Ending& ended, int status) {
  switch (ended.kind) {
    case Ending::Kind::kHelper:
      --alive_;
      break;
    case Ending::Kind::kModel: {
      --models_alive_;
      // All it said is read now; a start it never said has no helper of its.
      Model& model = *ended.model;
      Hear(model);
      for (uint64_t number : std::exchange(model.unreported, {})) Reported(number, -1);
      ::close(model.channel);
      break;
    }
    case Ending::Kind::kUnserved:
      break;
  }
  if (!ended.told.empty()) {
    qxlog::Info(ended.withStatus ? ended.told + DescribeSqlHelperEnd(status) : ended.told);
  }
  Deliver(ended.answer, {}, status);
}

void SqlHelperLauncher::DoTimedWork() {
  const Clock::time_point real_now = Clock::now();
  const Clock::time_point now = System().Now();
  // The ended processes due to be looked at; those not yet exited are looked at again
  // later and later, up to a second apart.
  std::vector<std::pair<Ending, int>> reaped;
  for (auto it = ending_.begin(); it != ending_.end();) {
    if (it->next > real_now) {
      ++it;
      continue;
    }
    const std::optional<int> status = ReapIfEnded(it->pid);
    if (!status) {
      it->next = real_now + it->pause;
      it->pause = std::min<Clock::duration>(it->pause * 2, std::chrono::seconds(1));
      ++it;
      continue;
    }
    reaped.emplace_back(std::move(*it), *status);
    it = ending_.erase(it);
  }
  for (auto& [ended, status] : reaped) Reaped(ended, status);
  for (auto& helper : idle_.TakeExpired(now)) Kill(std::move(helper));
  for (auto it = draining_.begin(); it != draining_.end();) {
    if (real_now < it->until) {
      ++it;
      continue;
    }
    qxlog::Info("SQL helper " + std::to_string(it->helper->pid) +
                " had not ended a call past its time-out by its grace; it was ended");
    std::unique_ptr<SqlHelper> helper = std::move(it->helper);
    it = draining_.erase(it);
    Kill(std::move(helper));
  }
  std::vector<uint64_t> due;
  for (const auto& [number, starting] : starting_) {
    if (now >= starting.until) due.push_back(number);
  }
  for (uint64_t number : due) {
    if (starting_.count(number) != 0) GiveUp(number);
  }
  // The model (and its successor) end once it has served kSqlHelperIdleTime and no caller
  // has asked for it for as long; one still asked for is replaced by its successor.
  if (model_ && now >= std::max(model_->started, model_->asked) + kSqlHelperIdleTime) {
    Retire(model_);
    EndModel(successor_);
  }
  // A retired model ends once it has said every helper asked of it.
  for (std::unique_ptr<Model>& retired : retired_) {
    if (retired && !Owes(*retired)) EndModel(retired);
  }
  retired_.remove(nullptr);
}

std::optional<Clock::time_point> SqlHelperLauncher::NextTime() {
  const Clock::time_point real_now = Clock::now();
  const Clock::time_point now = System().Now();
  std::optional<Clock::time_point> next;
  auto take = [&next](Clock::time_point when) { next = std::min(next.value_or(when), when); };
  // Times by the system's clock, as a wait on the steady one.
  auto take_aged = [&](Clock::time_point when) { take(real_now + (when - now)); };
  if (const auto expiry = idle_.NextExpiry()) take_aged(*expiry);
  for (const Draining& draining : draining_) take(draining.until);
  for (const Ending& ending : ending_) take(ending.next);
  for (const auto& [number, starting] : starting_) {
    if (starting.until != Clock::time_point::max()) take_aged(starting.until);
  }
  if (model_) take_aged(std::max(model_->started, model_->asked) + kSqlHelperIdleTime);
  return next;
}

void SqlHelperLauncher::Wait(std::optional<Clock::time_point> next, bool at_once) {
  // Each descriptor polled, and what it serves, found again after the poll by its name (a
  // model's id, a start's number, a draining helper's channel): reading one may have
  // ended others (a retried start, the room for a new helper).
  enum class Serves { kWake, kModel, kStarting, kDraining, kStop };
  std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
  std::vector<std::pair<Serves, int64_t>> serves{{Serves::kWake, 0}};
  auto watch = [&fds, &serves](int fd, short events, Serves what, int64_t name) {
    fds.push_back({fd, events, 0});
    serves.emplace_back(what, name);
  };
  // The models: what they say, and room for what is yet to be written to them.
  auto watch_model = [&watch](const std::unique_ptr<Model>& model) {
    if (!model) return;
    const short room = model->outbox.empty() ? 0 : POLLOUT;
    watch(model->channel, static_cast<short>(POLLIN | room), Serves::kModel, model->pid);
  };
  watch_model(model_);
  watch_model(successor_);
  for (const std::unique_ptr<Model>& retired : retired_) watch_model(retired);
  // The starts' channels, and the stops of the callers that wait for them.
  std::vector<const qxsync::Event*> stops;
  for (const auto& [number, starting] : starting_) {
    if (starting.channel >= 0) watch(starting.channel, POLLIN, Serves::kStarting, number);
    if (starting.answer && starting.stop &&
        std::find(stops.begin(), stops.end(), starting.stop.get()) == stops.end()) {
      stops.push_back(starting.stop.get());
    }
  }
  for (const qxsync::Event* stop : stops) {
    const int fd = stop->Descriptor();  // none: its callers wait up to their limit
    if (fd >= 0) watch(fd, POLLIN, Serves::kStop, 0);
  }
  for (const Draining& draining : draining_) {
    watch(draining.helper->channel, POLLIN, Serves::kDraining, draining.helper->channel);
  }
  int wait = at_once ? 0 : next ? MillisUntil(*next) : -1;
  // Without a pipe to wake it, the keeper looks at its mailbox now and then.
  if (wake_[0] < 0 && (wait < 0 || wait > 10)) wait = 10;
  const int ready = ::poll(fds.data(), fds.size(), wait);
  if (ready <= 0) return;
  char bytes[64];
  while (wake_[0] >= 0 && ::read(wake_[0], bytes, sizeof bytes) > 0) {
  }
  for (size_t i = 1; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    const int64_t name = serves[i].second;
    switch (serves[i].first) {
      case Serves::kModel:
        if (std::unique_ptr<Model>* model = SlotOf(static_cast<pid_t>(name))) {
          ReadModel(*model);
          Send(*model);
        }
        break;
      case Serves::kStarting:
        ReadStarting(static_cast<uint64_t>(name));
        break;
      case Serves::kStop:
        CutShortByStops();
        break;
      case Serves::kDraining: {
        auto it = std::find_if(draining_.begin(), draining_.end(),
                               [name](const Draining& d) { return d.helper->channel == name; });
        if (it != draining_.end()) ReadDraining(static_cast<size_t>(it - draining_.begin()));
        break;
      }
      case Serves::kWake:
        break;
    }
  }
  // A successor that has started and loaded the libraries takes over.
  if (successor_ && successor_->hellosOwed == 0) {
    Prepare(*successor_);
    if (successor_->hellosOwed == 0) {
      Retire(model_);
      model_ = std::move(successor_);
    }
  }
  retired_.remove(nullptr);
}

}  // namespace engine
