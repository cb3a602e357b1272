#include "engine/probes/sql_helper_pool.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/probes/sql_helper_channel.h"
#include "platform/log/log.h"

extern char** environ;

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds what the pool keeps of the libraries calls loaded.
constexpr size_t kMostLibraries = 1024;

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

// What the driver manager reads its data sources and drivers from: the environment that
// names its files, and each file's identity, size and change time.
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

namespace {

SqlHelperSystem real_system;
std::atomic<SqlHelperSystem*> system_in_use{&real_system};

SqlHelperSystem& System() { return *system_in_use.load(); }

// Waits up to `wait` for a child that was sent SIGKILL to exit, and reaps it: its wait
// status, or nullopt while it has not exited.
std::optional<int> Reap(pid_t pid, Clock::duration wait) {
  const Clock::time_point until = Clock::now() + wait;
  const int exit_watch =
      wait > Clock::duration(0) ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
  auto millis = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    pid_t reaped;
    do {
      reaped = ::waitpid(pid, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    const Clock::time_point now = Clock::now();
    if (reaped != 0 || now >= until) {
      if (exit_watch >= 0) ::close(exit_watch);
      if (reaped == 0) return std::nullopt;
      return reaped > 0 ? status : 0;  // 0: none to reap (ECHILD), nothing said of its end
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    if (exit_watch >= 0) {
      pollfd p{exit_watch, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {  // no descriptor to spare: looked at again and again
      std::this_thread::sleep_for(std::min<Clock::duration>(millis, left));
      millis = std::min(millis * 2, std::chrono::milliseconds(64));
    }
  }
}

class Pool {
 public:
  static Pool& Get() {
    [[maybe_unused]] static const bool made = [] {
      pool_ = new Pool;
      ::pthread_atfork(nullptr, nullptr, [] { pool_ = new Pool; });
      return true;
    }();
    return *pool_.load();
  }

  Pool() {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      qxlog::Error(std::string("SQL helpers: no pipe to wake their keeper: ") +
                   std::strerror(errno));
    }
  }

  void SetProgram(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    program_ = path;
  }

  std::unique_ptr<SqlHelper> Take(std::string* why) {
    const std::string configuration = DriverManagerConfiguration();
    const Clock::time_point limit = Clock::now() + kSqlHelperStartLimit;
    std::vector<std::unique_ptr<SqlHelper>> ending;
    std::unique_ptr<SqlHelper> helper;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The most recently used first: the others may go idle long enough to end.
      while (!idle_.empty() && !helper) {
        std::unique_ptr<SqlHelper> candidate = std::move(idle_.back());
        idle_.pop_back();
        if (candidate->configuration == configuration && !HasEnded(*candidate)) {
          helper = std::move(candidate);
        } else {
          ending.push_back(std::move(candidate));
        }
      }
      ++in_call_;
      if (!helper) {
        ++taking_;
        // Room for the new one: the draining helpers stay within their bound.
        while (draining_.size() > DrainingBoundLocked()) {
          auto longest = std::min_element(
              draining_.begin(), draining_.end(),
              [](const Draining& a, const Draining& b) { return a.until < b.until; });
          ending.push_back(std::move(longest->helper));
          draining_.erase(longest);
        }
      }
    }
    for (auto& old : ending) EndLater(std::move(old));
    if (helper) return helper;
    helper = Start(configuration, limit, why);
    std::lock_guard<std::mutex> lock(mutex_);
    --taking_;
    if (!helper) --in_call_;
    NotifyLocked();
    return helper;
  }

  void Return(std::unique_ptr<SqlHelper> helper, const SqlAnswer& answer) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --in_call_;
    }
    Keep(std::move(helper), answer);
  }

  void Drain(std::unique_ptr<SqlHelper> helper, SqlChannelReader reader, Clock::time_point until) {
    std::lock_guard<std::mutex> lock(mutex_);
    --in_call_;
    draining_.push_back({std::move(helper), std::move(reader), until});
    NotifyLocked();
  }

  int EndInCall(std::unique_ptr<SqlHelper> helper) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --in_call_;
    }
    // Its exit is waited for only when it has ended its channel itself, to tell why;
    // one killed in its call is reaped by the keeper.
    const Clock::duration wait =
        HasEnded(*helper) ? Clock::duration(kSqlHelperEndWait) : Clock::duration(0);
    return End(std::move(helper), wait);
  }

  bool EndIdle() {
    std::vector<std::unique_ptr<SqlHelper>> ending;
    std::shared_ptr<Model> model, successor;  // let go out of the lock
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending = std::move(idle_);
      idle_.clear();
      for (Draining& draining : draining_) ending.push_back(std::move(draining.helper));
      draining_.clear();
      ++ends_;
      model = std::move(model_);
      successor.swap(successor_);
    }
    for (auto& helper : ending) EndLater(std::move(helper));
    model.reset();
    successor.reset();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kSqlHelperEndWait, [this] {
      return ending_.empty() && (!keeper_running_ || alive_ > 0 || taking_ > 0);
    });
    return ending_.empty() && !keeper_running_;
  }

  int Alive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return alive_;
  }

  int Idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(idle_.size());
  }

  int64_t Started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }

 private:
  // The model helper: it takes no calls, and starts copies of itself. Its requests, one
  // at a time, under its own lock.
  struct Model {
    pid_t pid = -1;
    std::string program;
    std::string configuration;
    Clock::time_point started;
    Clock::time_point asked;    // when a caller last asked for it (under the pool's lock)
    std::timed_mutex requests;  // holds what follows
    int channel = -1;
    SqlChannelReader reader{-1};
    // The hellos ('H') it has yet to send: that of its start, and one for each list of
    // libraries sent. A caller that gives up on one leaves it to the next.
    int hellosOwed = 1;
    size_t loaded = 0;  // of the pool's libraries (under its configuration), sent to it
    std::atomic<bool> broken{false};
  };

  // How a request to the model went.
  enum class Asked {
    kYes,
    kLate,    // it has not got to the request in time: kept for the next one
    kBroken,  // it has ended, or said what it should not: replaced
  };

  // A helper whose call has passed its time-out, until it ends the call or its bound.
  struct Draining {
    std::unique_ptr<SqlHelper> helper;
    SqlChannelReader reader;
    Clock::time_point until;
  };

  // A helper asked of the model for a caller that gave up before it said it started: its
  // channel, read by the keeper until it says its process or ends, or until `until`. One
  // that says its process is kept idle for the next call, or ended and reaped when the
  // pool's helpers were ended (EndIdle) since it was asked for.
  struct LateStart {
    int channel;
    SqlChannelReader reader;
    Clock::time_point until;
    std::string configuration;
    uint64_t endsBefore;  // the pool's ends_ when it was asked for
  };

  // A process that was sent SIGKILL and has not been reaped.
  struct Ending {
    pid_t pid;
    bool helper;  // else a model
    Clock::time_point next;
    Clock::duration pause;
  };

  // How many helpers may drain while `in_call_` are in a call.
  size_t DrainingBoundLocked() const { return 2 + static_cast<size_t>(in_call_) / 8; }

  // A new helper, a copy of the model for `configuration`; null, with `why` said, when
  // none has started by `limit`.
  std::unique_ptr<SqlHelper> Start(const std::string& configuration, Clock::time_point limit,
                                   std::string* why) {
    std::shared_ptr<Model> model = ModelFor(configuration, limit, why);
    if (!model) return nullptr;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      *why = std::string("no channel for an SQL helper: ") + std::strerror(errno);
      return nullptr;
    }
    Descriptor mine(ends[0]), theirs(ends[1]);
    const Asked asked = Ask(*model, theirs.get(), configuration, limit, why);
    if (asked != Asked::kYes) {
      // Only a model that is gone is replaced: one that is slow (a machine far past its
      // cores) would be replaced by one slower still, which has its program and drivers
      // to load.
      if (asked == Asked::kBroken) model->broken = true;
      return nullptr;
    }
    theirs.reset(-1);
    SqlChannelReader reader(mine.get());
    const std::optional<SqlMessage> hello = reader.Next(limit);
    if (!hello) {
      *why = "no SQL helper started within " + std::to_string(kSqlHelperStartLimit.count()) + " s";
      StartLate(mine.release(), std::move(reader), configuration);
      return nullptr;
    }
    if (hello->tag != 'P' || hello->pid <= 0) {
      *why = "the model SQL helper " + std::to_string(model->pid) +
             " could not start a helper (its log says why)";
      return nullptr;
    }
    // The id it gives is that of a child of this process that runs, or it is never killed.
    const pid_t pid = static_cast<pid_t>(hello->pid);
    if (Reap(pid, Clock::duration(0))) {
      *why = "the SQL helper " + std::to_string(pid) +
             " ended as it started, or is no child of this process";
      return nullptr;
    }
    auto helper = std::make_unique<SqlHelper>();
    helper->pid = pid;
    helper->channel = mine.release();
    helper->configuration = configuration;
    std::lock_guard<std::mutex> lock(mutex_);
    ++alive_;
    ++started_;
    return helper;
  }

  // Hands the channel of a helper that has not said it started to the keeper, which keeps
  // it for the next call once it does (its start is not wasted), or ends and reaps it: a
  // child of this process is never left unreaped. Without a keeper, the channel is closed
  // (the helper ends as it starts).
  void StartLate(int channel, SqlChannelReader reader, const std::string& configuration) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string why;
    if (!StartKeeperLocked(&why)) {
      qxlog::Error("an SQL helper that started late may be left unreaped: " + why);
      ::close(channel);
      return;
    }
    late_.push_back(
        {channel, std::move(reader), Clock::now() + kSqlHelperIdleTime, configuration, ends_});
    NotifyLocked();
  }

  // Asks `model` for a copy that serves `channel`, once it has started and loaded what
  // calls under `configuration` have loaded; `why` is said unless it was asked.
  Asked Ask(Model& model, int channel, const std::string& configuration, Clock::time_point limit,
            std::string* why) {
    const std::string which = "the model SQL helper " + std::to_string(model.pid);
    std::unique_lock<std::timed_mutex> asking(model.requests, std::defer_lock);
    if (!asking.try_lock_until(limit)) {
      *why =
          which + " took no request within " + std::to_string(kSqlHelperStartLimit.count()) + " s";
      return Asked::kLate;
    }
    if (model.broken) {
      *why = which + " has ended";
      return Asked::kBroken;
    }
    if (const Asked ready = Ready(model, configuration, limit, why); ready != Asked::kYes) {
      return ready;
    }
    const int error = WriteSqlFork(model.channel, channel);
    if (error == EAGAIN || error == EWOULDBLOCK) {
      *why = which + " has not read the requests it was sent";
      return Asked::kLate;
    }
    if (error != 0) {
      *why = which + " has ended (" + std::strerror(error) + ")";
      return Asked::kBroken;
    }
    return Asked::kYes;
  }

  // Takes `model` toward serving calls under `configuration`, under its request lock:
  // reads the hellos it owes (waiting for them until `until`), and sends it the names of
  // the libraries calls have loaded that it was not sent yet. kYes once it has started
  // and loaded them all; `why` is said otherwise.
  Asked Ready(Model& model, const std::string& configuration, Clock::time_point until,
              std::string* why) {
    const std::string which = "the model SQL helper " + std::to_string(model.pid);
    for (;;) {
      while (model.hellosOwed > 0) {
        const std::optional<SqlMessage> hello = model.reader.Next(until);
        if (!hello) {
          *why = which + (model.loaded == 0 ? " did not start" : " did not load its libraries") +
                 " within " + std::to_string(kSqlHelperStartLimit.count()) + " s";
          return Asked::kLate;
        }
        if (hello->tag != 'H') {
          *why = which + " ended as it started";
          return Asked::kBroken;
        }
        --model.hellosOwed;
      }
      const std::vector<std::string> libraries = Libraries(configuration);
      if (model.loaded >= libraries.size()) return Asked::kYes;
      const std::vector<std::string> more(libraries.begin() + static_cast<ptrdiff_t>(model.loaded),
                                          libraries.end());
      // A list cut short by the channel's send time-out leaves the model reading a message
      // that never ends: it is replaced.
      if (!WriteSqlLibraries(model.channel, more)) {
        *why = which + " has ended, or did not read its libraries' names in time";
        return Asked::kBroken;
      }
      model.loaded = libraries.size();
      ++model.hellosOwed;
    }
  }

  // The model for `configuration`: the one running, or one the keeper starts now (waiting
  // for it up to `limit`); null, with `why` said, when none starts. One that has served
  // kSqlHelperIdleTime serves on while its successor starts and loads the libraries, so
  // that its replacement costs no caller a wait.
  std::shared_ptr<Model> ModelFor(const std::string& configuration, Clock::time_point limit,
                                  std::string* why) {
    std::shared_ptr<Model> retired, dropped;  // let go out of the lock
    std::unique_lock<std::mutex> lock(mutex_);
    if (model_ && (model_->configuration != configuration || model_->broken)) {
      retired = std::move(model_);
    }
    if (successor_ && (successor_->configuration != configuration || successor_->broken ||
                       Clock::now() - successor_->started >= kSqlHelperIdleTime)) {
      dropped = std::move(successor_);  // one that never got ready is started again
    }
    if (model_ && Clock::now() - model_->started >= kSqlHelperIdleTime) {
      if (successor_) {
        std::shared_ptr<Model> successor = successor_;
        lock.unlock();
        const bool ready = Prepare(*successor, configuration);
        lock.lock();
        if (ready && successor_ == successor) {
          retired = std::exchange(model_, std::move(successor_));
        }
      } else if (!model_wanted_ && StartKeeperLocked(why)) {
        model_wanted_ = configuration;
        NotifyLocked();
      }
    }
    if (model_) {
      model_->asked = Clock::now();
      return model_;
    }
    if (!StartKeeperLocked(why)) return nullptr;
    if (!model_wanted_ || *model_wanted_ != configuration) {
      model_wanted_ = configuration;
      NotifyLocked();
    }
    const uint64_t attempt = model_attempts_;
    if (!changed_.wait_until(lock, limit, [&] {
          return (model_ && model_->configuration == configuration) || model_attempts_ != attempt;
        })) {
      *why = "no model SQL helper started within " + std::to_string(kSqlHelperStartLimit.count()) +
             " s";
      return nullptr;
    }
    if (model_ && model_->configuration == configuration) {
      model_->asked = Clock::now();
      return model_;
    }
    // The keeper's start failed, or the model it started was replaced (another
    // configuration) or ended (the engine's stop) before this caller woke.
    *why = model_failure_.empty() ? "the model SQL helper started was ended before its use"
                                  : model_failure_;
    return nullptr;
  }

  // Takes a successor model toward serving without waiting (Ready): whether it is ready.
  // One that has ended is marked broken.
  bool Prepare(Model& model, const std::string& configuration) {
    std::unique_lock<std::timed_mutex> asking(model.requests, std::try_to_lock);
    if (!asking.owns_lock() || model.broken) return false;
    std::string why;
    const Asked ready = Ready(model, configuration, Clock::now(), &why);
    if (ready == Asked::kBroken) model.broken = true;
    return ready == Asked::kYes;
  }

  // Starts the keeper unless it runs; false, with `why` said, when it cannot.
  bool StartKeeperLocked(std::string* why) {
    if (keeper_running_) return true;
    std::string failure;
    if (!System().StartThread([this] { KeepAll(); }, &failure)) {
      *why = "no thread to start SQL helpers: " + failure;
      return false;
    }
    keeper_running_ = true;
    return true;
  }

  // The libraries that calls under `configuration` have loaded, in the order loaded.
  std::vector<std::string> Libraries(const std::string& configuration) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (configuration != libraries_configuration_) return {};
    return libraries_;
  }

  // Adds what a call under `configuration` loaded; what calls under an earlier one
  // loaded is forgotten (its drivers may have changed).
  void Learn(const std::string& configuration, const std::vector<std::string>& loaded) {
    if (loaded.empty() || configuration != DriverManagerConfiguration()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (configuration != libraries_configuration_) {
      libraries_configuration_ = configuration;
      libraries_.clear();
    }
    for (const std::string& name : loaded) {
      if (libraries_.size() >= kMostLibraries) break;
      if (std::find(libraries_.begin(), libraries_.end(), name) == libraries_.end()) {
        libraries_.push_back(name);
      }
    }
  }

  // Keeps a helper that has answered `answer` idle for the next call, or retires it.
  void Keep(std::unique_ptr<SqlHelper> helper, const SqlAnswer& answer) {
    Learn(helper->configuration, answer.loaded);
    ++helper->calls;
    if (helper->calls >= kSqlHelperCalls || answer.residentKb * 1024 > kSqlHelperSoftMemory) {
      EndLater(std::move(helper));
      return;
    }
    helper->idleSince = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(helper));
    NotifyLocked();
  }

  // Ends a helper, waiting up to `wait` for it to exit; its status as End says it.
  int End(std::unique_ptr<SqlHelper> helper, Clock::duration wait) {
    System().Kill(helper->pid);
    ::close(helper->channel);
    const std::optional<int> status = Reap(helper->pid, wait);
    std::lock_guard<std::mutex> lock(mutex_);
    if (status) {
      --alive_;
    } else {
      ending_.push_back({helper->pid, true, Clock::now(), std::chrono::milliseconds(10)});
    }
    NotifyLocked();
    return status.value_or(kSqlHelperNotEnded);
  }

  // Ends a helper, leaving its reaping to the keeper.
  void EndLater(std::unique_ptr<SqlHelper> helper) { End(std::move(helper), Clock::duration(0)); }

  // Ends a model no request holds any more.
  void EndModel(Model* model) {
    if (model->pid > 0) {
      System().Kill(model->pid);
      std::lock_guard<std::mutex> lock(mutex_);
      ending_.push_back({model->pid, false, Clock::now(), std::chrono::milliseconds(10)});
      NotifyLocked();
    }
    if (model->channel >= 0) ::close(model->channel);
    delete model;
  }

  // Whether an idle helper has ended or said something out of turn.
  static bool HasEnded(const SqlHelper& helper) {
    pollfd p{helper.channel, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
  }

  // Wakes the keeper, whether it waits on the condition or on the draining channels.
  void NotifyLocked() {
    changed_.notify_all();
    if (keeper_polling_) {
      char byte = 0;
      [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
    }
  }

  // The keeper: starts the models (each ends with this thread, and so do the helpers they
  // start), waits for the draining helpers to end their calls, ends those past their
  // bound and idle ones at their time, and reaps the ended ones; ends once no process of
  // the pool is left and none is being started. None of its waits is on another thread.
  void KeepAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (model_wanted_) {
        // Still wanted while it starts: a caller that comes meanwhile asks for no other.
        const std::string configuration = *model_wanted_;
        const std::string program = program_.empty() ? ProgramBesideThisModule() : program_;
        lock.unlock();
        std::string why;
        std::shared_ptr<Model> model = SpawnModel(program, configuration, &why);
        lock.lock();
        if (model_wanted_ == configuration) model_wanted_.reset();
        ++model_attempts_;
        if (model) {
          ++models_alive_;
          model_failure_.clear();
          // One that replaces a model still serving starts as its successor.
          if (model_ && model_->configuration == configuration && !model_->broken) {
            std::swap(successor_, model);
          } else {
            std::swap(model_, model);
          }
        } else {
          model_failure_ = why;
        }
        changed_.notify_all();
        lock.unlock();
        model.reset();  // one replaced
        lock.lock();
        continue;
      }
      const Clock::time_point now = Clock::now();
      ReapLocked(now);
      std::vector<std::unique_ptr<SqlHelper>> expired = TakeExpiredLocked(now);
      std::shared_ptr<Model> retired, successor;
      if (model_ && now >= ModelEndLocked()) {
        retired = std::move(model_);
        successor = std::move(successor_);
      }
      if (!expired.empty() || retired) {
        lock.unlock();
        for (auto& helper : expired) EndLater(std::move(helper));
        retired.reset();
        successor.reset();
        lock.lock();
        continue;
      }
      if (alive_ == 0 && models_alive_ == 0 && taking_ == 0 && !model_ && late_.empty()) break;
      const std::optional<Clock::time_point> next = NextTimeLocked();
      if (!draining_.empty() || !late_.empty()) {
        WaitForDrainingLocked(lock, *next);
      } else if (next) {
        changed_.wait_until(lock, *next);
      } else {
        changed_.wait(lock);
      }
    }
    keeper_running_ = false;
    changed_.notify_all();
  }

  // Starts a model helper of `program` under `configuration`; on the keeper's thread.
  std::shared_ptr<Model> SpawnModel(const std::string& program, const std::string& configuration,
                                    std::string* why) {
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
      return nullptr;
    }
    // The lists of libraries are written whole or not at all within a start's bound: a
    // model that stops reading blocks no caller for longer.
    const timeval send_limit{static_cast<time_t>(kSqlHelperStartLimit.count()), 0};
    ::setsockopt(mine.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    std::shared_ptr<Model> model(new Model, [this](Model* m) { EndModel(m); });
    model->pid = pid;
    model->program = program;
    model->configuration = configuration;
    model->started = Clock::now();
    model->channel = mine.release();
    model->reader = SqlChannelReader(model->channel);
    return model;
  }

  // When the keeper ends the model (and its successor): once it has served
  // kSqlHelperIdleTime and no caller has asked for it for as long. One still asked for is
  // replaced by its successor instead (ModelFor).
  Clock::time_point ModelEndLocked() const {
    return std::max(model_->started, model_->asked) + kSqlHelperIdleTime;
  }

  // Reaps the ended processes due to be looked at; those not yet exited are looked at
  // again later and later, up to a second apart.
  void ReapLocked(Clock::time_point now) {
    for (auto it = ending_.begin(); it != ending_.end();) {
      if (it->next > now) {
        ++it;
        continue;
      }
      if (!Reap(it->pid, Clock::duration(0))) {
        it->next = now + it->pause;
        it->pause = std::min<Clock::duration>(it->pause * 2, std::chrono::seconds(1));
        ++it;
        continue;
      }
      --(it->helper ? alive_ : models_alive_);
      it = ending_.erase(it);
      changed_.notify_all();
    }
  }

  // Takes out the idle helpers whose idle time is over and the draining ones past their
  // bound, to be ended.
  std::vector<std::unique_ptr<SqlHelper>> TakeExpiredLocked(Clock::time_point now) {
    std::vector<std::unique_ptr<SqlHelper>> expired;
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (now - (*it)->idleSince >= kSqlHelperIdleTime) {
        expired.push_back(std::move(*it));
        it = idle_.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(late_, [now](const LateStart& late) {
      if (now < late.until) return false;
      qxlog::Error(
          "an SQL helper asked of the model SQL helper never said it started; it "
          "may be left unreaped");
      ::close(late.channel);
      return true;
    });
    for (auto it = draining_.begin(); it != draining_.end();) {
      if (now >= it->until) {
        qxlog::Info("SQL helper " + std::to_string(it->helper->pid) +
                    " had not ended a call past its time-out by its grace; it was ended");
        expired.push_back(std::move(it->helper));
        it = draining_.erase(it);
      } else {
        ++it;
      }
    }
    return expired;
  }

  // When the keeper next has something to do; none without idle, draining or ending
  // processes and a model.
  std::optional<Clock::time_point> NextTimeLocked() const {
    std::optional<Clock::time_point> next;
    auto take = [&next](Clock::time_point when) { next = std::min(next.value_or(when), when); };
    for (const auto& helper : idle_) take(helper->idleSince + kSqlHelperIdleTime);
    for (const Draining& draining : draining_) take(draining.until);
    for (const Ending& ending : ending_) take(ending.next);
    for (const LateStart& late : late_) take(late.until);
    if (model_) take(ModelEndLocked());
    return next;
  }

  // Waits until `until` or a wake for a draining helper to end its call: one that answers
  // is given back (kept or retired), one that ends or breaks its channel is ended. Its
  // messages are read out of the lock.
  void WaitForDrainingLocked(std::unique_lock<std::mutex>& lock, Clock::time_point until) {
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
    std::vector<pid_t> pids;
    for (const Draining& draining : draining_) {
      fds.push_back({draining.helper->channel, POLLIN, 0});
      pids.push_back(draining.helper->pid);
    }
    for (const LateStart& late : late_) fds.push_back({late.channel, POLLIN, 0});
    const int64_t wait = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    keeper_polling_ = true;
    lock.unlock();
    const int ready =
        ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<int64_t>(wait, 0, 60000)));
    lock.lock();
    keeper_polling_ = false;
    if (ready <= 0) return;
    char bytes[64];
    while (::read(wake_[0], bytes, sizeof bytes) > 0) {
    }
    // Those that said something, taken out while read (a new helper may have ended one
    // meanwhile: it is found by its process and channel).
    std::vector<Draining> said;
    std::vector<LateStart> started;
    for (size_t i = 1 + pids.size(); i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      auto it = std::find_if(late_.begin(), late_.end(),
                             [&](const LateStart& late) { return late.channel == fds[i].fd; });
      if (it == late_.end()) continue;
      started.push_back(std::move(*it));
      late_.erase(it);
    }
    for (size_t i = 1; i < 1 + pids.size(); ++i) {
      if (fds[i].revents == 0) continue;
      auto it = std::find_if(draining_.begin(), draining_.end(), [&](const Draining& d) {
        return d.helper->pid == pids[i - 1] && d.helper->channel == fds[i].fd;
      });
      if (it == draining_.end()) continue;
      said.push_back(std::move(*it));
      draining_.erase(it);
    }
    if (said.empty() && started.empty()) return;
    lock.unlock();
    std::vector<LateStart> unsaid;
    for (LateStart& late : started) {
      const std::optional<SqlMessage> hello = late.reader.Next(Clock::now());
      if (!hello) {  // not all of it yet
        unsaid.push_back(std::move(late));
        continue;
      }
      if (hello->tag != 'P' || hello->pid <= 0) {  // it never started
        ::close(late.channel);
        continue;
      }
      // It started after its caller gave up. The id it gives is that of a child of this
      // process that runs, or it is never killed.
      const pid_t pid = static_cast<pid_t>(hello->pid);
      if (Reap(pid, Clock::duration(0))) {
        ::close(late.channel);
        continue;
      }
      auto helper = std::make_unique<SqlHelper>();
      helper->pid = pid;
      helper->channel = late.channel;
      helper->configuration = std::move(late.configuration);
      helper->idleSince = Clock::now();
      std::unique_lock<std::mutex> relock(mutex_);
      ++alive_;
      ++started_;
      if (late.endsBefore == ends_) {
        idle_.push_back(std::move(helper));
        changed_.notify_all();
      } else {  // the pool was ended since it was asked for
        relock.unlock();
        EndLater(std::move(helper));
      }
    }
    std::vector<Draining> waiting;
    for (Draining& draining : said) {
      std::optional<SqlMessage> message;
      do {  // a connect in time, told as the probe gave up, may come first
        message = draining.reader.Next(Clock::now());
      } while (message && message->tag == 'C');
      if (!message) {
        waiting.push_back(std::move(draining));
      } else if (message->tag == 'A') {
        Keep(std::move(draining.helper), message->answer);
      } else {
        const pid_t pid = draining.helper->pid;
        const std::string refused = draining.reader.refused();
        // It ended its channel itself: it has exited, or is about to.
        const int status = End(std::move(draining.helper), std::chrono::milliseconds(100));
        qxlog::Info("SQL helper " + std::to_string(pid) + " ended a call past its time-out: " +
                    (refused.empty() ? DescribeSqlHelperEnd(status) : "it sent " + refused));
      }
    }
    lock.lock();
    for (Draining& draining : waiting) draining_.push_back(std::move(draining));
    for (LateStart& late : unsaid) late_.push_back(std::move(late));
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string program_;                           // set by a test, else beside the module
  std::vector<std::unique_ptr<SqlHelper>> idle_;  // the most recently used last
  int alive_ = 0;                                 // helpers started and not yet reaped
  int in_call_ = 0;                               // helpers taken, or being taken, for a call
  int taking_ = 0;                                // callers starting a helper
  int64_t started_ = 0;                           // helpers started so far
  std::vector<Draining> draining_;
  std::vector<LateStart> late_;
  uint64_t ends_ = 0;  // the times EndIdle has ended the pool's helpers
  std::vector<Ending> ending_;
  std::shared_ptr<Model> model_;             // the one new helpers are copies of
  std::shared_ptr<Model> successor_;         // started to replace it, not yet ready
  std::optional<std::string> model_wanted_;  // for the keeper to start: its configuration
  uint64_t model_attempts_ = 0;              // the keeper's starts of a model so far
  std::string model_failure_;                // why the last one failed
  int models_alive_ = 0;                     // started and not yet reaped
  bool keeper_polling_ = false;              // the keeper waits on wake_ and channels
  int wake_[2] = {-1, -1};                   // wakes the keeper's poll
  std::vector<std::string> libraries_;       // what calls loaded, for new helpers
  std::string libraries_configuration_;      // the configuration they were loaded under
  bool keeper_running_ = false;              // until the keeper has nothing more to do, and ends

  // Never destroyed: helpers may be in use at the exit. A child made by fork starts with
  // a pool of its own: the helpers, model and keeper are its parent's.
  static std::atomic<Pool*> pool_;
};

std::atomic<Pool*> Pool::pool_{nullptr};

}  // namespace

std::string DescribeSqlHelperEnd(int status) {
  if (status == kSqlHelperNotEnded) {
    return "it did not exit by itself, and was ended (SIGKILL)";
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::sigabbrev_np(signal);
    return "it was ended by signal " + std::to_string(signal) +
           (name != nullptr ? std::string(" (SIG") + name + ")" : std::string()) +
           (WCOREDUMP(status) ? ", core dumped" : "");
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSqlHelperExitMemory) {
    return "its memory passed its bound of " + std::to_string(kSqlHelperMemoryLimit >> 20) + " MB";
  }
  if (WIFEXITED(status)) return "it exited with status " + std::to_string(WEXITSTATUS(status));
  return "it ended (wait status " + std::to_string(status) + ")";
}

void SetSqlHelperProgram(const std::string& path) { Pool::Get().SetProgram(path); }

std::unique_ptr<SqlHelper> TakeSqlHelper(std::string* why) { return Pool::Get().Take(why); }

void ReturnSqlHelper(std::unique_ptr<SqlHelper> helper, const SqlAnswer& answer) {
  Pool::Get().Return(std::move(helper), answer);
}

void DrainSqlHelper(std::unique_ptr<SqlHelper> helper, SqlChannelReader reader,
                    Clock::time_point until) {
  Pool::Get().Drain(std::move(helper), std::move(reader), until);
}

int EndSqlHelper(std::unique_ptr<SqlHelper> helper) {
  return Pool::Get().EndInCall(std::move(helper));
}

void SetSqlHelperSystem(SqlHelperSystem* system) {
  system_in_use = system != nullptr ? system : &real_system;
}

bool EndIdleSqlHelpers() { return Pool::Get().EndIdle(); }

int SqlHelpersAlive() { return Pool::Get().Alive(); }

int SqlHelpersIdle() { return Pool::Get().Idle(); }

int64_t SqlHelpersStarted() { return Pool::Get().Started(); }

}  // namespace engine
