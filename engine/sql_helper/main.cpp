// The SQL probes' helper (kSqlHelperName): runs the ODBC calls of SQL probes, one call at
// a time, for the process that started it, which talks to it on descriptor
// kSqlHelperChannelFd (see channel.h). Started as
//   qxsqlhelper <pid of the starting process>
// it ends when that process ends (its parent-death signal, and the channel's end), when
// its channel breaks, or when its memory passes its bounds. Its diagnostics go to the
// standard error it was given. Until it runs a call it may serve as the pool's model: at
// 'F' it starts a helper that serves the socket passed with it, with every library the
// model has loaded, as a child of the model's starter that ends with the starter's thread
// as the model does; the model tells the starter that child's id at once, so that the
// starter reaps it whatever becomes of it. While the model has one thread, that helper is a
// copy of it. Once it has more (a driver's library started one when loaded), a copy
// could wait for ever on a lock that another thread held at the copy (the allocator's,
// stdio's, the loader's), so the copy runs nothing but system calls and then this program
// anew, as
//   qxsqlhelper <pid of the starting process> serve <library>...
// which loads those libraries and serves its channel at once.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/sql_helper/call.h"
#include "engine/sql_helper/channel.h"
#include "platform/log/log.h"

namespace {

// The argument after the starter's id of a helper that serves its channel at once.
constexpr char kServeNow[] = "serve";

// Ends with the thread that started it, whose process keeps that thread while it keeps
// helpers; false when that process is already gone (its id is not the parent's).
bool FollowStarter(const char* starter) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  return std::to_string(::getppid()) == starter;
}

// Starts a copy of this process as a sibling: 0 in the copy, its id here, -1 when none
// starts. The copy is made by the system call itself: glibc's fork cannot make a sibling.
// Of glibc's state, only the thread id that the main thread's descriptor caches is then
// this process's, which glibc's own calls on the copy's main thread do not rely on; the
// locks that other threads held stay held in the copy.
pid_t StartSibling() {
  return static_cast<pid_t>(
      ::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

// Whether the process has one thread (none of its libraries started one); false when
// that cannot be read.
bool HasOneThread() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  int threads = 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++threads;
  }
  ::closedir(tasks);
  return threads == 1;
}

// What the copy that runs the program anew needs, made before the copy: it allocates
// nothing and takes no lock.
struct Rerun {
  int socket;         // becomes its kSqlHelperChannelFd
  char* const* argv;  // null-terminated
  int report;         // where it writes errno when the program does not run
};

// The copy's part: system calls only, with every signal blocked (a handler of the
// model's could wait on a lock that another thread held at the copy).
[[noreturn]] __attribute__((no_sanitize("address", "thread", "undefined"))) void RunAnew(
    const Rerun& rerun) {
  if (::syscall(SYS_dup3, rerun.socket, engine::kSqlHelperChannelFd, 0) >= 0) {
    // What the model's libraries opened is not the new helper's.
    ::syscall(SYS_close_range, engine::kSqlHelperChannelFd + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    ::syscall(SYS_execve, "/proc/self/exe", rerun.argv, environ);
  }
  const int error = errno;
  ::syscall(SYS_write, rerun.report, &error, sizeof error);
  ::syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

// The errno of the last start whose program could not run, while no later one ran: a
// program that stays so (its file no longer executable) is said once while it lasts.
int rerun_error_said = 0;

// Starts a sibling that runs this program anew to serve `socket` once it has loaded
// `libraries`: sound however many threads this process has. Answers its id (-1, with why
// said, when none started) and sets `*ran` to the descriptor of its report (SayIfNotRun).
// Main thread only.
pid_t StartAnew(int socket, char* program, char* starter, const std::vector<std::string>& libraries,
                int* ran) {
  std::vector<char*> argv = {program, starter, const_cast<char*>(kServeNow)};
  for (const std::string& name : libraries) argv.push_back(const_cast<char*>(name.c_str()));
  argv.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    qxlog::Error(std::string("SQL helper: no helper could be started: ") + std::strerror(errno));
    return -1;
  }
  const Rerun rerun{socket, argv.data(), report[1]};
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = StartSibling();
  if (pid == 0) RunAnew(rerun);
  const int start_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    qxlog::Error(std::string("SQL helper: no helper could be started: ") +
                 std::strerror(start_error));
    return -1;
  }
  *ran = report[0];
  return pid;
}

// Says why a helper started anew could not run the program, once its report (`ran`,
// which it closes) tells: it is empty once the program runs (the descriptor closes with
// the exec). Such a helper has ended; its starter reaps it.
void SayIfNotRun(int ran) {
  int error = 0;
  ssize_t got;
  do {
    got = ::read(ran, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(ran);
  if (got != sizeof error) {
    rerun_error_said = 0;
    return;
  }
  if (error != rerun_error_said) {
    qxlog::Error(std::string("SQL helper: the helper program could not run again: ") +
                 std::strerror(error));
    rerun_error_said = error;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace engine;
  if (argc < 2) {
    qxlog::Error("SQL helper: started without its starter's process id");
    return 2;
  }
  const bool serve_now = argc >= 3 && std::strcmp(argv[2], kServeNow) == 0;
  if (!FollowStarter(argv[1])) return kSqlHelperExitOrphan;
  ::signal(SIGPIPE, SIG_IGN);
  if (serve_now) {  // its starter blocked them all for the start
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
  }
  // One arena for the call's thread and one for the watch: the address space stays small.
  ::mallopt(M_ARENA_MAX, 2);
  // What a call frees is kept for the next one rather than given back and faulted in
  // again (the soft memory limit retires a helper that keeps much).
  ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
  // (A sanitizer's shadow memory takes far more address space: there the watch of the
  // resident memory alone bounds it.)
  const rlimit space{static_cast<rlim_t>(kSqlHelperAddressSpace),
                     static_cast<rlim_t>(kSqlHelperAddressSpace)};
  ::setrlimit(RLIMIT_AS, &space);
#endif
  // A driver that crashes at every poll writes no core file each time.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  std::set_new_handler([] {
    qxlog::Error("SQL helper: out of memory within its bound; it ends");
    ::_exit(kSqlHelperExitMemory);
  });

  // What is loaded now is the helper's own; what a call loads beyond it is reported.
  PinLoadedLibraries();
  const int channel = kSqlHelperChannelFd;
  // The libraries loaded at 'L', which a helper run anew loads too.
  std::vector<std::string> libraries;
  if (serve_now) {
    libraries.assign(argv + 3, argv + argc);
    LoadLibraries(libraries);
    if (!WriteSqlPid(channel, ::getpid())) return kSqlHelperExitOrphan;
  } else if (!WriteSqlTag(channel, 'H')) {
    return kSqlHelperExitOrphan;
  }
  SqlChannelReader reader(channel);
  bool served = false;  // a call has run: the helper has more than one thread now
  bool said_anew = false;
  for (;;) {
    std::optional<SqlMessage> message = reader.Next();
    if (!message || message->tag == 0) {
      if (!reader.refused().empty()) qxlog::Error("SQL helper: it was sent " + reader.refused());
      return 0;  // the starter has let it go
    }
    if (message->tag == 'L') {
      LoadLibraries(message->libraries);
      libraries.insert(libraries.end(), message->libraries.begin(), message->libraries.end());
      if (!WriteSqlTag(channel, 'H')) return kSqlHelperExitOrphan;
      continue;
    }
    if (message->tag == 'F') {
      const int theirs = reader.TakeDescriptor();
      pid_t started = -1;  // none: the socket's closing tells the pool
      int ran = -1;
      if (theirs >= 0 && !served && !HasOneThread()) {
        if (!said_anew) {
          qxlog::Warning(
              "SQL helper: a library it loaded started a thread, so the model's helpers now "
              "start as new runs of the program that load its libraries again");
          said_anew = true;
        }
        started = StartAnew(theirs, argv[0], argv[1], libraries, &ran);
      } else if (theirs >= 0 && !served) {
        started = StartSibling();
        if (started == 0) {
          // The copy: it serves the passed socket, and none of the others passed.
          if (::dup2(theirs, channel) < 0) ::_exit(kSqlHelperExitOrphan);
          ::close(theirs);
          reader = SqlChannelReader(channel);
          if (!FollowStarter(argv[1])) return kSqlHelperExitOrphan;
          if (!WriteSqlPid(channel, ::getpid())) return kSqlHelperExitOrphan;
          continue;
        }
        if (started < 0) {
          qxlog::Error(std::string("SQL helper: no helper could be started: ") +
                       std::strerror(errno));
        }
      }
      if (theirs >= 0) ::close(theirs);
      // Said at once, before anything that may wait: the pool reaps that process whatever
      // becomes of this one.
      if (!WriteSqlPid(channel, started)) return kSqlHelperExitOrphan;
      if (ran >= 0) SayIfNotRun(ran);
      continue;
    }
    if (message->tag != 'Q') continue;  // a cancel that came late
    served = true;
    const bool cancel_asked = reader.TakeCancels();
    SqlAnswer answer = RunSqlCall(message->call, channel, cancel_asked);
    answer.residentKb = ResidentBytes() / 1024;
    if (!WriteSqlAnswer(channel, answer)) return kSqlHelperExitOrphan;
  }
}
