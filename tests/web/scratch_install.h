// Test fixtures of the web console: a scratch install folder (the shipped database, the
// Reports, Tmp and System folders, a registry copy naming the folder as Path and the
// web port 0), and the real page host program started on it. Used from one thread.
#ifndef QX_TESTS_WEB_SCRATCH_INSTALL_H_
#define QX_TESTS_WEB_SCRATCH_INSTALL_H_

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
  // Throws std::runtime_error when the program cannot start or prints no address.
  explicit HostProcess(const ScratchInstall& install);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // "http://127.0.0.1:PORT" (no trailing "/").
  const std::string& base_url() const { return base_url_; }
  // Stops the program; answers its exit status (as waitpid gives it).
  int Stop();

 private:
  pid_t pid_ = -1;
  std::string base_url_;
};

// Path of the page host program of this build.
std::string HostProgram();

}  // namespace qxwebtest

#endif  // QX_TESTS_WEB_SCRATCH_INSTALL_H_
