/*
 * Lays out a temporary install folder and starts the page host or the engine on it as child
 * processes. Spawn points each child to the install's registry copy through the environment and
 * hands back the parent's pipe ends. HostProcess and EngineProcess take the child's first line as
 * the sign that it is ready, and their Stop ends the child and reaps it; RunHostToEnd instead
 * reads until the program ends by itself.
 */
#include "tests/web/scratch_install.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/settings.h"

extern char** environ;

namespace qxwebtest {
namespace fs = std::filesystem;

std::string HostProgram() {
  // An empty variable counts as unset.
  const char* other = std::getenv("QX_WEB_HOST_PROGRAM");
  return other != nullptr && *other != '\0' ? other : qxtest::BuildDir() + "/bin/quolvanix-web";
}

ScratchInstall::ScratchInstall() : registry_(dir_.File("registry")) {
  fs::copy_file(qxtest::BuildDir() + "/Quolvanix.mdb", database());
  fs::permissions(database(), fs::perms::owner_read | fs::perms::owner_write);
  for (const char* sub : {"Reports", "Tmp", "System"}) fs::create_directory(dir_.File(sub));
  fs::copy_file(qxtest::BuildDir() + "/registry", registry_);
  // The registry copy has to exist by now, since the settings go into it and not into the build's
  // own registry.
  SetSetting("Path", folder());
  // With port 0 the system picks a free port, so hosts of several tests can run side by side;
  // HostProcess learns the number from the printed address.
  SetNumberSetting("WebPort", 0);
}

void ScratchInstall::SetSetting(std::string_view name, std::string_view value) const {
  registry::Store(registry_).SetString(registry::kSettingsKey, name, value);
}

void ScratchInstall::SetNumberSetting(std::string_view name, int64_t value) const {
  registry::Store(registry_).SetNumber(registry::kSettingsKey, name, value);
}

namespace {

// Starts `command` (a program and its arguments) with the install's registry; its
// standard output (and, with `with_errors`, its standard error) goes to a new pipe, whose
// read end `out` gets, and, when `in` is given, its standard input comes from a new pipe
// whose write end `in` gets. Throws std::runtime_error when it cannot start.
pid_t Spawn(std::vector<std::string> command, const ScratchInstall& install, int* out, int* in,
            bool with_errors = false) {
  const std::string program = command.front();
  int out_pipe[2], in_pipe[2] = {-1, -1};
  // O_CLOEXEC keeps these descriptors out of children; only the duplicates made by adddup2 survive
  // the exec. A child that held the write end of an input pipe would keep that input from ever
  // ending.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (in != nullptr && ::pipe2(in_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited setting is left out, so that the install's own value, added below, is the only
    // one.
    if (std::strncmp(*e, "QUOLVANIX_REGISTRY=", 19) != 0) env_text.emplace_back(*e);
  }
  env_text.push_back("QUOLVANIX_REGISTRY=" + install.registry());
  // The pointers go into the strings of env_text, so they are taken only once that vector has
  // stopped growing.
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  if (with_errors) posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDERR_FILENO);
  if (in != nullptr) posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The child has its own copies by now. The parent must close its copy of the write end, or
  // reading `out` would not end when the child does.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  if (in != nullptr) ::close(in_pipe[0]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    if (in != nullptr) ::close(in_pipe[1]);
    throw std::runtime_error("cannot start " + program);
  }
  *out = out_pipe[0];
  if (in != nullptr) *in = in_pipe[1];
  return pid;
}

// One line of the program's output, without its end.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

HostProcess::HostProcess(const ScratchInstall& install, int descriptor_limit) {
  int out = -1;
  std::vector<std::string> command = {HostProgram()};
  if (descriptor_limit > 0) {
    const std::string limit = std::to_string(descriptor_limit);
    // prlimit sets the limit on itself and then becomes the host by exec, so pid_ is still the
    // host's and signals reach it.
    command.insert(command.begin(), {"/usr/bin/prlimit", "--nofile=" + limit + ":" + limit});
  }
  pid_ = Spawn(std::move(command), install, &out, nullptr);
  // The first line names the address; reading ends with it or with the program's end.
  std::string line = ReadLine(out);
  ::close(out);
  const std::string prefix = "Quolvanix web console: ";
  const std::string suffix = "/default.asp";
  if (!line.starts_with(prefix) || !line.ends_with(suffix)) {
    // A constructor that throws gets no destructor call, so the child is ended and reaped here.
    Stop();
    throw std::runtime_error("the page host printed no address: \"" + line + "\"");
  }
  base_url_ = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
}

HostProcess::~HostProcess() { Stop(); }

int HostProcess::Stop(int signal) {
  // A second call, such as the destructor's after an explicit Stop, answers 0. The check also
  // keeps -1 from kill, which would signal every process it may.
  if (pid_ <= 0) return 0;
  ::kill(pid_, signal);
  int status = Wait(pid_);
  pid_ = -1;
  return status;
}

HostEnd RunHostToEnd(const ScratchInstall& install) {
  int out = -1;
  pid_t pid = Spawn({HostProgram()}, install, &out, nullptr, true);
  HostEnd end;
  char buffer[4096];
  ssize_t n;
  // Reading comes before waiting: a program with more output than the pipe holds would block on
  // writing and never end.
  while ((n = ::read(out, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) end.output.append(buffer, static_cast<size_t>(n));
  }
  ::close(out);
  end.status = Wait(pid);
  return end;
}

std::string EngineProgram() { return qxtest::BuildDir() + "/tests/web/web_engine"; }

EngineProcess::EngineProcess(const ScratchInstall& install) {
  int out = -1;
  pid_ = Spawn({EngineProgram()}, install, &out, &input_);
  std::string line = ReadLine(out);
  ::close(out);
  if (line != "monitoring") {
    Stop();
    throw std::runtime_error("the engine did not start monitoring");
  }
}

EngineProcess::~EngineProcess() { Stop(); }

int EngineProcess::Stop() {
  if (pid_ <= 0) return 0;
  ::close(input_);
  // The close above ends the engine's standard input, which is its signal to finish; no kill is
  // sent, so the wait lasts until it exits by itself.
  input_ = -1;
  int status = Wait(pid_);
  pid_ = -1;
  return status;
}

}  // namespace qxwebtest
