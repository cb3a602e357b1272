/*
 * Gives the helper pool its threads, processes and clock through one replaceable object, and adds
 * the free functions that reap a child and describe the ODBC configuration as text. Callers fetch
 * the object in place through an atomic pointer at each use, so a replacement takes effect from
 * the next call.
 */
#include "engine/sql_helper/system.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

SqlHelperSystem real_system;
std::atomic<SqlHelperSystem*> system_in_use{&real_system};

}  // namespace

bool SqlHelperSystem::StartThread(std::function<void()> body, std::string* why) {
  try {
    // The thread is detached, so nothing can join it: whatever the body uses must live as long as
    // it runs. A thread that cannot be created throws, which becomes false with the reason in
    // `why`.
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
  // posix_spawn returns its error number directly, 0 on success; errno is not the place to look.
  return ::posix_spawn(pid, program, actions, attributes, argv, env);
}

void SqlHelperSystem::Kill(pid_t pid) {
  if (pid > 0) ::kill(pid, SIGKILL);  // never a group, nor every process
}

Clock::time_point SqlHelperSystem::Now() { return Clock::now(); }

void SetSqlHelperSystem(SqlHelperSystem* system) {
  // Null puts the real system back. The pointer is not owned, so a replacement must outlive every
  // use of it.
  system_in_use = system != nullptr ? system : &real_system;
}

SqlHelperSystem& CurrentSqlHelperSystem() { return *system_in_use.load(); }

std::string DriverManagerConfiguration() {
  auto variable = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    // An unset variable becomes the byte 1, which keeps it apart from one that is set but empty.
    return value == nullptr ? std::string("\x01") : std::string(value);
  };
  const std::string user = variable("ODBCINI");
  const std::string system = variable("ODBCSYSINI");
  const std::string home = variable("HOME");
  // The NUL after each value keeps the boundaries: "ab", "c" and "a", "bc" would otherwise give
  // the same text.
  std::string text = user + '\0' + system + '\0' + home + '\0';
  const std::string system_folder = system == "\x01" ? "/etc" : system;
  const std::string files[] = {user, home + "/.odbc.ini", system_folder + "/odbc.ini",
                               system_folder + "/odbcinst.ini"};
  for (const std::string& file : files) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
      // A missing file still takes a line, so its later appearance changes the text.
      text += "-\n";
      continue;
    }
    // The inode shows a file replaced by another of the same size and time.
    text += std::to_string(info.st_ino) + ' ' + std::to_string(info.st_size) + ' ' +
            std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec) + '\n';
  }
  return text;
}

std::optional<int> ReapIfEnded(pid_t pid) {
  int status = 0;
  pid_t reaped;
  do {
    // WNOHANG makes this return at once: 0 while the child runs, its pid once reaped. A failure
    // other than EINTR, such as no such child, is reported as status 0, the same value as a normal
    // exit with code 0.
    reaped = ::waitpid(pid, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return std::nullopt;
  return reaped > 0 ? status : 0;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// The caller must now close it; the -1 left behind keeps the destructor from doing so.
int Descriptor::release() { return std::exchange(fd_, -1); }

void Descriptor::reset(int fd) {
  // The old descriptor is closed first, so passing the one already held would leave a closed
  // number here.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace engine
