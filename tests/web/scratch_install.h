// Test fixtures of the web console: a scratch install folder (the shipped database, the
// Reports, Tmp and System folders, a registry copy naming the folder as Path and the
// web port 0), and the real page host program started on it. Used from one thread.
#ifndef QX_TESTS_WEB_SCRATCH_INSTALL_H_
#define QX_TESTS_WEB_SCRATCH_INSTALL_H_

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "tests/support/test_support.h"

namespace qxwebtest {

class ScratchInstall {
 public:
  // Throws std::runtime_error when the folder cannot be made.
  ScratchInstall();

  // The folder, ending in "/".
  std::string folder() const { return dir_.path() + "/"; }
  const std::string& registry() const { return registry_; }
  std::string database() const { return dir_.File("Quolvanix.mdb"); }
  void SetSetting(std::string_view name, std::string_view value) const;
  void SetNumberSetting(std::string_view name, int64_t value) const;

 private:
  qxtest::TempDir dir_;
  std::string registry_;
};

// The page host program on a scratch install, on loopback at a free port. Stopped
// (SIGTERM, then waited for) at destruction.
class HostProcess {
 public:
  // Throws std::runtime_error when the program cannot start or prints no address. With a
  // `descriptor_limit`, the program runs with that many descriptors at most (soft and hard).
  explicit HostProcess(const ScratchInstall& install, int descriptor_limit = 0);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // "http://127.0.0.1:PORT" (no trailing "/").
  const std::string& base_url() const { return base_url_; }
  pid_t pid() const { return pid_; }
  // Stops the program with `signal`; answers its exit status (as waitpid gives it).
  int Stop(int signal = SIGTERM);

 private:
  pid_t pid_ = -1;
  std::string base_url_;
};

// Runs the page host program on `install` until it ends by itself (as it does when it
// cannot start); answers its exit status (as waitpid gives it) and what it printed on its
// standard output and error.
struct HostEnd {
  int status = 0;
  std::string output;
};
HostEnd RunHostToEnd(const ScratchInstall& install);

// The monitoring engine in a process of its own on a scratch install (tests/web/
// engine_process.cpp), monitoring from construction until Stop or destruction, which
// end its standard input and wait for it.
class EngineProcess {
 public:
  // Throws std::runtime_error when the program cannot start monitoring.
  explicit EngineProcess(const ScratchInstall& install);
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Answers the program's exit status (as waitpid gives it).
  int Stop();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

// Paths of the page host and engine programs of this build (the host: another one when
// QX_WEB_HOST_PROGRAM names it, for benchmarks that compare builds).
std::string HostProgram();
std::string EngineProgram();

}  // namespace qxwebtest

#endif  // QX_TESTS_WEB_SCRATCH_INSTALL_H_
