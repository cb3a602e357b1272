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
        changed_.notify_all();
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
      hello = WriteSqlLibraries(start->helper->channel, libraries) ? reader.Next(limit)
                                                                   : SqlMessage{};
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
    changed_.notify_all();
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
    changed_.notify_all();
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
    // Without helpers, the keeper ends.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.notify_all();
    changed_.wait(lock, [this] { return !keeper_running_ || alive_ > 0 || !starts_.empty(); });
  }

  int Alive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return alive_;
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

  // The keeper: starts the helpers (a helper ends with the thread that started it) and
  // ends idle ones at their time; ends once no helper is left.
  void Keep() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (!starts_.empty()) {
        std::shared_ptr<Start> start = std::move(starts_.front());
        starts_.pop_front();
        lock.unlock();
        Spawn(*start);
        lock.lock();
        if (!start->helper) --alive_;
        start->done = true;
        changed_.notify_all();
        continue;
      }
      const Clock::time_point now = Clock::now();
      std::vector<std::unique_ptr<SqlHelper>> expired;
      for (auto it = idle_.begin(); it != idle_.end();) {
        if (now - (*it)->idleSince >= kSqlHelperIdleTime) {
          expired.push_back(std::move(*it));
          it = idle_.erase(it);
        } else {
          ++it;
        }
      }
      if (!expired.empty()) {
        lock.unlock();
        for (auto& helper : expired) End(std::move(helper));
        lock.lock();
        continue;
      }
      if (alive_ == 0) break;
      if (idle_.empty()) {
        changed_.wait(lock);
      } else {
        Clock::time_point first = idle_.front()->idleSince;
        for (const auto& helper : idle_) first = std::min(first, helper->idleSince);
        changed_.wait_until(lock, first + kSqlHelperIdleTime);
      }
    }
    keeper_running_ = false;
    changed_.notify_all();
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

int EndSqlHelper(std::unique_ptr<SqlHelper> helper) { return Pool::Get().End(std::move(helper)); }

void EndIdleSqlHelpers() { Pool::Get().EndIdle(); }

int SqlHelpersAlive() { return Pool::Get().Alive(); }

}  // namespace engine
