// The SQL probes' helper (kSqlHelperName): runs the ODBC calls of SQL probes, one call at
// a time, for the process that started it, which talks to it on descriptor
// kSqlHelperChannelFd (see sql_helper_channel.h). Started as
//   qxsqlhelper <pid of the starting process>
// it ends when that process ends (its parent-death signal, and the channel's end), when
// its channel breaks, or when its memory passes its bounds. Its diagnostics go to the
// standard error it was given. Until it runs a call it has one thread, and may serve as
// the pool's model: at 'F' it starts a copy of itself, with every library it has loaded,
// which serves the socket passed with it. The copy is a child of this one's starter (which
// reaps it), and ends with the starter's thread as this one does.
#include <errno.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <new>
#include <string>

#include "engine/probes/sql_helper_call.h"
#include "engine/probes/sql_helper_channel.h"
#include "platform/log/log.h"

namespace {

// Ends with the thread that started it, whose process keeps that thread while it keeps
// helpers; false when that process is already gone (its id is not the parent's).
bool FollowStarter(const char* starter) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  return std::to_string(::getppid()) == starter;
}

// Starts a copy of this process as a sibling: 0 in the copy, its id here, -1 when none
// starts. The copy is made by the system call itself: glibc's fork cannot make a sibling.
// Of glibc's state, only the thread id that the main thread's descriptor caches is then
// this process's, which glibc's own calls on the copy's main thread do not rely on.
pid_t StartSibling() {
  return static_cast<pid_t>(
      ::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace engine;
  if (argc != 2) {
    qxlog::Error("SQL helper: started without its starter's process id");
    return 2;
  }
  if (!FollowStarter(argv[1])) return kSqlHelperExitOrphan;
  ::signal(SIGPIPE, SIG_IGN);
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
  if (!WriteSqlTag(channel, 'H')) return kSqlHelperExitOrphan;
  SqlChannelReader reader(channel);
  bool served = false;  // a call has run: the helper has more than one thread now
  for (;;) {
    std::optional<SqlMessage> message = reader.Next();
    if (!message || message->tag == 0) {
      if (!reader.refused().empty()) qxlog::Error("SQL helper: it was sent " + reader.refused());
      return 0;  // the starter has let it go
    }
    if (message->tag == 'L') {
      LoadLibraries(message->libraries);
      if (!WriteSqlTag(channel, 'H')) return kSqlHelperExitOrphan;
      continue;
    }
    if (message->tag == 'F') {
      const int theirs = reader.TakeDescriptor();
      if (theirs < 0 || served) {  // the socket's closing tells the pool
        if (theirs >= 0) ::close(theirs);
        continue;
      }
      const pid_t copy = StartSibling();
      if (copy != 0) {
        if (copy < 0) {
          qxlog::Error(std::string("SQL helper: no helper could be started: ") +
                       std::strerror(errno));
        }
        ::close(theirs);
        continue;
      }
      // The copy: it serves the passed socket, and none of the others passed.
      if (::dup2(theirs, channel) < 0) ::_exit(kSqlHelperExitOrphan);
      ::close(theirs);
      reader = SqlChannelReader(channel);
      if (!FollowStarter(argv[1])) return kSqlHelperExitOrphan;
      if (!WriteSqlPid(channel, ::getpid())) return kSqlHelperExitOrphan;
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
