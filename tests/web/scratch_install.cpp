#include "tests/web/scratch_install.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/settings.h"

extern char** environ;

namespace qxwebtest {
namespace fs = std::filesystem;

std::string HostProgram() { return qxtest::BuildDir() + "/bin/quolvanix-web"; }

ScratchInstall::ScratchInstall() : registry_(dir_.File("registry")) {
  fs::copy_file(qxtest::BuildDir() + "/Quolvanix.mdb", database());
  fs::permissions(database(), fs::perms::owner_read | fs::perms::owner_write);
  for (const char* sub : {"Reports", "Tmp", "System"}) fs::create_directory(dir_.File(sub));
  fs::copy_file(qxtest::BuildDir() + "/registry", registry_);
  SetSetting("Path", folder());
  SetNumberSetting("WebPort", 0);
}

void ScratchInstall::SetSetting(std::string_view name, std::string_view value) const {
  registry::Store(registry_).SetString(registry::kSettingsKey, name, value);
}

void ScratchInstall::SetNumberSetting(std::string_view name, int64_t value) const {
  registry::Store(registry_).SetNumber(registry::kSettingsKey, name, value);
}

HostProcess::HostProcess(const ScratchInstall& install) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "QUOLVANIX_REGISTRY=", 19) != 0) env_text.emplace_back(*e);
  }
  env_text.push_back("QUOLVANIX_REGISTRY=" + install.registry());
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = HostProgram();
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + program);
  }
  // The first line names the address; reading ends with it or with the program's end.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  const std::string prefix = "Quolvanix web console: ";
  const std::string suffix = "/default.asp";
  if (!line.starts_with(prefix) || !line.ends_with(suffix)) {
    Stop();
    throw std::runtime_error("the page host printed no address: \"" + line + "\"");
  }
  base_url_ = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
}

HostProcess::~HostProcess() { Stop(); }

int HostProcess::Stop() {
  if (pid_ <= 0) return 0;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

}  // namespace qxwebtest
