/*
 * Starts a program without a shell and without making the caller wait for its end. StartProgram
 * finds the file, prepares descriptors and signals for the child and spawns it; a detached thread
 * then feeds its input and collects its exit status. Failures up to the spawn go back to the
 * caller, while whatever happens to the running program reaches only the log.
 */
#include "platform/shell/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/log/log.h"

extern char** environ;

namespace shell {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // The type is checked as well because folders usually carry the execute permission too.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string ErrnoText(int error) {
  char buffer[256];
  // The GNU strerror_r returns the text, which need not be in `buffer`, so the result is used and
  // not the buffer.
  return ::strerror_r(error, buffer, sizeof buffer);
}

// What is left to do for a started program: feed its standard input, then wait for its
// end so that it leaves no zombie.
struct Child {
  pid_t pid;
  std::string program;
  int input_fd;  // our end of the program's standard input, or -1
  std::string input;
};

void FeedAndReap(const Child& child) {
  if (child.input_fd >= 0) {
    // A socket rather than a pipe: a program that ends without reading its input makes
    // the send fail with EPIPE instead of raising SIGPIPE in this process.
    std::string_view left = child.input;
    while (!left.empty()) {
      ssize_t n = ::send(child.input_fd, left.data(), left.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      // Gives up on the input only; the program still has to be waited for below.
      if (n <= 0) {
        qxlog::Warning(child.program + " did not read all of its input: " + ErrnoText(errno));
        break;
      }
      left.remove_prefix(static_cast<size_t>(n));
    }
    ::close(child.input_fd);
  }
  // The input is closed by now. A program that reads until the end of its input would otherwise
  // never finish, and neither would this wait.
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(child.pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0) {
    qxlog::Error("waiting for " + child.program + " failed: " + ErrnoText(errno));
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    qxlog::Warning(child.program + " ended with exit status " +
                   std::to_string(WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    qxlog::Warning(child.program + " ended by signal " + std::to_string(WTERMSIG(status)));
  }
}

// Frees the spawn attributes and file actions on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

std::optional<std::string> FindProgram(const std::string& program) {
  if (program.empty()) return std::nullopt;
  // A name with a slash is a path already and is never looked for in PATH.
  if (program.find('/') != std::string::npos) {
    if (IsExecutableFile(program)) return program;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  // The default applies only when PATH is unset; a PATH that is set but empty finds nothing.
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!folders.empty()) {
    size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    // Empty entries, as in "/bin::/usr/bin", are skipped and do not stand for the current folder.
    if (folder.empty()) continue;
    std::string candidate = std::string(folder) + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                  const StartOptions& options, std::string* error) {
  std::optional<std::string> path = FindProgram(program);
  if (!path) {
    *error = "no program \"" + program + "\" found";
    return false;
  }

  SpawnSetup setup;
  int input[2] = {-1, -1};
  // Collects the first failure of the steps below. Each later step runs only while it is 0, so one
  // place further down cleans up for all of them.
  int rc;
  if (options.standard_input) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
      *error = "cannot make the input of " + program + ": " + ErrnoText(errno);
      return false;
    }
    // The copy made by dup2 lacks the close-on-exec flag that both socket ends carry, so it alone
    // survives into the program.
    rc = ::posix_spawn_file_actions_adddup2(setup.actions(), input[1], STDIN_FILENO);
  } else {
    rc =
        ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // File actions run in the order they were added, so this comes after standard input is in place.
  // It closes everything from descriptor 3 up in the child, including descriptors opened elsewhere
  // in this process without close-on-exec.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(setup.actions(), STDERR_FILENO + 1);

  sigset_t no_signals;
  sigset_t all_signals;
  ::sigemptyset(&no_signals);
  ::sigfillset(&all_signals);
  ::sigdelset(&all_signals, SIGKILL);
  ::sigdelset(&all_signals, SIGSTOP);
  if (rc == 0) {
    // A session of its own separates the program from this process's terminal. Blocked and ignored
    // signals would be inherited, so the mask is emptied and the handling set back to the
    // defaults.
    rc = ::posix_spawnattr_setflags(
        setup.attr(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(setup.attr(), &no_signals);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(setup.attr(), &all_signals);

  std::vector<char*> argv;
  // Two more than the arguments: the program name in front and the null pointer that ends the
  // list.
  argv.reserve(args.size() + 2);
  // The program sees the name as the caller wrote it, while the file that runs is the one
  // FindProgram found.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (rc == 0)
    rc = ::posix_spawn(&pid, path->c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  // The child has its own copy. If ours stayed open, a send to a program that has ended would
  // block on a full buffer instead of failing.
  if (input[1] >= 0) ::close(input[1]);
  if (rc != 0) {
    if (input[0] >= 0) ::close(input[0]);
    *error = "cannot start " + *path + ": " + ErrnoText(rc);
    return false;
  }

  Child child{pid, *path, input[0], options.standard_input.value_or("")};
  try {
    // Captured by copy, because the thread outlives this call and its locals.
    std::thread([child] { FeedAndReap(child); }).detach();
  } catch (const std::system_error& e) {
    // Without a thread of its own the program is fed and waited for here.
    qxlog::Error(std::string("no thread to wait for ") + *path + " (" + e.what() +
                 "); waiting in the caller");
    // The program is already running, so this is still a success, but the caller is held until it
    // ends.
    FeedAndReap(child);
  }
  return true;
}

}  // namespace shell
