#include "tests/support/private_hosts.h"

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "tests/support/test_support.h"

namespace qxtest {
namespace {

// The child's report: a first byte telling whether the probe ran, then its text.
constexpr char kRan = 'R';
constexpr char kNoNamespace = 'N';

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// A file of the test's that the child sees in place of a file of the system.
struct Bind {
  std::string source;
  const char* target;
};

// Unshares the mount namespace and `namespaces`, binds the files, runs `prepare` (which
// names the step that failed, or answers null) and then the probe.
[[noreturn]] void RunChild(int out, int namespaces, const std::vector<Bind>& binds,
                           const std::function<const char*()>& prepare,
                           const std::function<std::string()>& probe) {
  auto fail = [out](const char* step) {
    WriteAll(out, std::string(1, kNoNamespace) + step + ": " + strerror(errno));
    ::_exit(1);
  };
  if (::unshare(CLONE_NEWNS | namespaces) != 0) fail("unshare");
  // Private first, so that the bind mounts below never reach the host.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("private mounts");
  for (const Bind& bind : binds) {
    if (::mount(bind.source.c_str(), bind.target, nullptr, MS_BIND, nullptr) != 0) {
      fail(bind.target);
    }
  }
  if (const char* step = prepare()) fail(step);
  std::string result;
  try {
    result = probe();
  } catch (const std::exception& e) {
    result = std::string("probe threw: ") + e.what();
  }
  WriteAll(out, std::string(1, kRan) + result);
  ::_exit(0);
}

// Runs `probe` in a child process as RunChild sets it up; see RunWithHosts.
std::optional<std::string> RunIsolated(int namespaces, const std::vector<Bind>& binds,
                                       const std::function<const char*()>& prepare,
                                       const std::function<std::string()>& probe,
                                       std::string* why_not) {
  if (::geteuid() != 0) {
    *why_not = "needs root for a private mount namespace";
    return std::nullopt;
  }
  int fds[2];
  if (::pipe(fds) != 0) {
    *why_not = std::string("pipe: ") + strerror(errno);
    return std::nullopt;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    *why_not = std::string("fork: ") + strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(fds[1], namespaces, binds, prepare, probe);
  }
  ::close(fds[1]);
  std::string report;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    report.append(chunk, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!report.empty() && report[0] == kRan) return report.substr(1);
  if (!report.empty() && report[0] == kNoNamespace) {
    *why_not = report.substr(1);
    return std::nullopt;
  }
  ADD_FAILURE() << "the probe's process ended without a report (status " << status << ")";
  *why_not = "no report";
  return std::nullopt;
}

// Brings the loopback of the process's network up and keeps a UDP socket on the name
// server port of 127.0.0.1 that reads nothing; the failing step, or null.
const char* ListenSilentlyOnPort53() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "socket";
  ifreq loopback{};
  std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(fd, SIOCGIFFLAGS, &loopback) != 0) return "loopback flags";
  loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
  if (::ioctl(fd, SIOCSIFFLAGS, &loopback) != 0) return "loopback up";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "bind";
  return nullptr;  // the socket stays open until the process ends
}

}  // namespace

std::optional<std::string> RunWithHosts(const std::string& hosts, const std::string& host_name,
                                        const std::function<std::string()>& probe,
                                        std::string* why_not) {
  TempDir dir;
  WriteFile(dir.File("hosts"), hosts);
  WriteFile(dir.File("nsswitch.conf"), "hosts: files\n");
  auto name = [&host_name]() -> const char* {
    return ::sethostname(host_name.data(), host_name.size()) == 0 ? nullptr : "sethostname";
  };
  return RunIsolated(
      CLONE_NEWUTS,
      {{dir.File("hosts"), "/etc/hosts"}, {dir.File("nsswitch.conf"), "/etc/nsswitch.conf"}}, name,
      probe, why_not);
}

std::optional<std::string> RunWithSilentNameServer(int resolver_seconds,
                                                   const std::function<std::string()>& probe,
                                                   std::string* why_not) {
  TempDir dir;
  WriteFile(dir.File("resolv.conf"), "nameserver 127.0.0.1\noptions timeout:" +
                                         std::to_string(resolver_seconds) + " attempts:1\n");
  WriteFile(dir.File("nsswitch.conf"), "hosts: dns\n");
  return RunIsolated(CLONE_NEWNET,
                     {{dir.File("resolv.conf"), "/etc/resolv.conf"},
                      {dir.File("nsswitch.conf"), "/etc/nsswitch.conf"}},
                     ListenSilentlyOnPort53, probe, why_not);
}

std::optional<std::string> RunWithEmptyFolders(const std::vector<std::string>& folders,
                                               const std::function<std::string()>& probe,
                                               std::string* why_not) {
  TempDir empty;
  std::vector<Bind> binds;
  for (const std::string& folder : folders)
    if (::access(folder.c_str(), F_OK) == 0) binds.push_back({empty.path(), folder.c_str()});
  return RunIsolated(
      0, binds, [] { return static_cast<const char*>(nullptr); }, probe, why_not);
}

}  // namespace qxtest
