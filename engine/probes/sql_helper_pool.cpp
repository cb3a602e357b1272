#include "engine/probes/sql_helper_pool.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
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

class Pool {
 public:
  static Pool& Get() {
    static Pool* pool = new Pool;  // never destroyed: helpers may be in use at the exit
    return *pool;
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
    std::vector<std::unique_ptr<SqlHelper>> ending;
    std::unique_ptr<SqlHelper> helper;
    std::shared_ptr<Start> start;
    {
      std::unique_lock<std::mutex> lock(mutex_);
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
      if (!helper) {
        start = std::make_shared<Start>();
        start->program = program_.empty() ? ProgramBesideThisModule() : program_;
        start->configuration = configuration;
        starts_.push_back(start);
        ++alive_;
        StartKeeperLocked();
        NotifyLocked();
        changed_.wait(lock, [&start] { return start->done; });
      }
    }
    for (auto& old : ending) End(std::move(old));
    if (helper) return helper;
    if (!start->helper) {
      *why = start->why;
      return nullptr;
    }
    // Ready once it says so, and once more after loading what earlier calls loaded.
    const Clock::time_point limit = Clock::now() + kSqlHelperStartLimit;
    SqlChannelReader reader(start->helper->channel);
    std::optional<SqlMessage> hello = reader.Next(limit);
    const std::vector<std::string> libraries = Libraries(configuration);
    if (hello && hello->tag == 'H' && !libraries.empty()) {
      hello =
          WriteSqlLibraries(start->helper->channel, libraries) ? reader.Next(limit) : SqlMessage{};
    }
    if (hello && hello->tag == 'H') return std::move(start->helper);
    const bool ended = hello.has_value();
    const int status = End(std::move(start->helper));
    *why = ended ? "the SQL helper " + start->program +
                       " ended as it started: " + DescribeSqlHelperEnd(status)
                 : "the SQL helper " + start->program + " did not start within " +
                       std::to_string(kSqlHelperStartLimit.count()) + " s";
    return nullptr;
  }

  void Return(std::unique_ptr<SqlHelper> helper, const SqlAnswer& answer) {
    Learn(helper->configuration, answer.loaded);
    ++helper->calls;
    if (helper->calls >= kSqlHelperCalls || answer.residentKb * 1024 > kSqlHelperSoftMemory) {
      End(std::move(helper));
      return;
    }
    helper->idleSince = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(helper));
    NotifyLocked();
  }

  void Drain(std::unique_ptr<SqlHelper> helper, SqlChannelReader reader, Clock::time_point until) {
    std::lock_guard<std::mutex> lock(mutex_);
    draining_.push_back({std::move(helper), std::move(reader), until});
    NotifyLocked();
  }

  int End(std::unique_ptr<SqlHelper> helper) {
    ::kill(helper->pid, SIGKILL);
    return Reap(std::move(helper));
  }

  int Reap(std::unique_ptr<SqlHelper> helper) {
    ::close(helper->channel);
    int status = 0;
    while (::waitpid(helper->pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --alive_;
    NotifyLocked();
    return status;
  }

  void EndIdle() {
    std::vector<std::unique_ptr<SqlHelper>> ending;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending = std::move(idle_);
      idle_.clear();
    }
    for (auto& helper : ending) End(std::move(helper));
    // The keeper ends the draining ones, and itself without helpers.
    std::unique_lock<std::mutex> lock(mutex_);
    end_draining_ = true;
    NotifyLocked();
    changed_.wait(lock, [this] {
      return draining_.empty() && (!keeper_running_ || alive_ > 0 || !starts_.empty());
    });
    end_draining_ = false;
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
  // A helper the keeper is asked to start.
  struct Start {
    std::string program;
    std::string configuration;
    bool done = false;
    std::unique_ptr<SqlHelper> helper;  // null when it could not start
    std::string why;
  };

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

  // Whether an idle helper has ended or said something out of turn.
  static bool HasEnded(const SqlHelper& helper) {
    pollfd p{helper.channel, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
  }

  // Starts the keeper unless it runs.
  void StartKeeperLocked() {
    if (keeper_running_) return;
    keeper_running_ = true;
    std::thread([this] { Keep(); }).detach();
  }

  // A helper whose call has passed its time-out, until it ends the call or its bound.
  struct Draining {
    std::unique_ptr<SqlHelper> helper;
    SqlChannelReader reader;
    Clock::time_point until;
  };

  // Wakes the keeper, whether it waits on the condition or on the draining channels.
  void NotifyLocked() {
    changed_.notify_all();
    if (keeper_polling_) {
      char byte = 0;
      [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
    }
  }

  // The keeper: starts the helpers (a helper ends with the thread that started it), waits
  // for the draining ones to end their calls, ends those past their bound and idle ones
  // at their time; ends once no helper is left.
  void Keep() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!starts_.empty()) {
        std::shared_ptr<Start> start = std::move(starts_.front());
        starts_.pop_front();
        lock.unlock();
        Spawn(*start);
        lock.lock();
        if (start->helper) {
          ++started_;
        } else {
          --alive_;
        }
        start->done = true;
        changed_.notify_all();
        continue;
      }
      std::vector<std::unique_ptr<SqlHelper>> expired = TakeExpiredLocked(Clock::now());
      if (!expired.empty()) {
        lock.unlock();
        for (auto& helper : expired) End(std::move(helper));
        lock.lock();
        continue;
      }
      if (alive_ == 0) break;
      const std::optional<Clock::time_point> next = NextTimeLocked();
      if (!draining_.empty()) {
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

  // Takes out the idle helpers whose idle time is over and the draining ones past their
  // bound (all of them when the engine stops), to be ended.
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
    for (auto it = draining_.begin(); it != draining_.end();) {
      if (end_draining_ || now >= it->until) {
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

  // When the keeper next has an idle or a draining helper to end; none without either.
  std::optional<Clock::time_point> NextTimeLocked() const {
    std::optional<Clock::time_point> next;
    auto take = [&next](Clock::time_point when) { next = std::min(next.value_or(when), when); };
    for (const auto& helper : idle_) take(helper->idleSince + kSqlHelperIdleTime);
    for (const Draining& draining : draining_) take(draining.until);
    return next;
  }

  // Waits until `until` or a wake for a draining helper to end its call: one that answers
  // is given back (kept or retired), one that ends or breaks its channel is reaped.
  void WaitForDrainingLocked(std::unique_lock<std::mutex>& lock, Clock::time_point until) {
    // Only the keeper takes draining helpers out (others add to the end): the channels
    // polled stay open, and are the first fds.size() - 1 draining ones.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
    for (const Draining& draining : draining_) fds.push_back({draining.helper->channel, POLLIN, 0});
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
    std::vector<std::pair<std::unique_ptr<SqlHelper>, std::optional<SqlAnswer>>> done;
    for (size_t i = fds.size() - 1; i-- > 0;) {  // from the back, as they are erased
      if (fds[i + 1].revents == 0) continue;
      std::optional<SqlMessage> message;
      do {  // a connect in time, told as the probe gave up, may come first
        message = draining_[i].reader.Next(Clock::now() + std::chrono::milliseconds(1));
      } while (message && message->tag == 'C');
      if (!message) continue;
      std::optional<SqlAnswer> answer;
      if (message->tag == 'A') answer = std::move(message->answer);
      done.emplace_back(std::move(draining_[i].helper), std::move(answer));
      draining_.erase(draining_.begin() + static_cast<ptrdiff_t>(i));
    }
    if (done.empty()) return;
    lock.unlock();
    for (auto& [helper, answer] : done) {
      if (answer) {
        Return(std::move(helper), *answer);
        continue;
      }
      const pid_t pid = helper->pid;
      const int status = End(std::move(helper));
      qxlog::Info("SQL helper " + std::to_string(pid) +
                  " ended a call past its time-out: " + DescribeSqlHelperEnd(status));
    }
    lock.lock();
  }

  // Starts a helper for `start`; on the keeper's thread.
  static void Spawn(Start& start) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      start.why = std::string("no channel for the SQL helper: ") + std::strerror(errno);
      return;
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
    char* argv[] = {const_cast<char*>(start.program.c_str()), const_cast<char*>(parent.c_str()),
                    nullptr};
    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, start.program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
      start.why = "the SQL helper " + start.program + " cannot start: " + std::strerror(error);
      return;
    }
    auto helper = std::make_unique<SqlHelper>();
    helper->pid = pid;
    helper->channel = mine.release();
    helper->configuration = start.configuration;
    start.helper = std::move(helper);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string program_;                           // set by a test, else beside the module
  std::vector<std::unique_ptr<SqlHelper>> idle_;  // the most recently used last
  std::deque<std::shared_ptr<Start>> starts_;     // for the keeper
  int alive_ = 0;                                 // started or asked to start, and not yet reaped
  int64_t started_ = 0;                           // helpers started so far
  std::vector<Draining> draining_;                // the most recently handed over last
  bool end_draining_ = false;                     // the engine stops: end them now
  bool keeper_polling_ = false;                   // the keeper waits on wake_ and channels
  int wake_[2] = {-1, -1};                        // wakes the keeper's poll
  std::vector<std::string> libraries_;            // what calls loaded, for new helpers
  std::string libraries_configuration_;           // the configuration they were loaded under
  bool keeper_running_ = false;  // until the keeper has nothing more to do, and ends
};

}  // namespace

std::string DescribeSqlHelperEnd(int status) {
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

int EndSqlHelper(std::unique_ptr<SqlHelper> helper) { return Pool::Get().End(std::move(helper)); }

void EndIdleSqlHelpers() { Pool::Get().EndIdle(); }

int SqlHelpersAlive() { return Pool::Get().Alive(); }

int SqlHelpersIdle() { return Pool::Get().Idle(); }

int64_t SqlHelpersStarted() { return Pool::Get().Started(); }

}  // namespace engine
