#include "tests/support/private_hosts.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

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

[[noreturn]] void RunChild(int out, const std::string& hosts_file, const std::string& nss_file,
                           const std::string& host_name,
                           const std::function<std::string()>& probe) {
  auto fail = [out](const char* step) {
    WriteAll(out, std::string(1, kNoNamespace) + step + ": " + strerror(errno));
    ::_exit(1);
  };
  if (::unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0) fail("unshare");
  // Private first, so that the bind mounts below never reach the host.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("private mounts");
  if (::mount(hosts_file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) fail("hosts");
  if (::mount(nss_file.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0) {
    fail("nsswitch.conf");
  }
  if (::sethostname(host_name.data(), host_name.size()) != 0) fail("sethostname");
  std::string result;
  try {
    result = probe();
  } catch (const std::exception& e) {
    result = std::string("probe threw: ") + e.what();
  }
  WriteAll(out, std::string(1, kRan) + result);
  ::_exit(0);
}

}  // namespace

std::optional<std::string> RunWithHosts(const std::string& hosts, const std::string& host_name,
                                        const std::function<std::string()>& probe,
                                        std::string* why_not) {
  if (::geteuid() != 0) {
    *why_not = "needs root for a private mount namespace";
    return std::nullopt;
  }
  TempDir dir;
  WriteFile(dir.File("hosts"), hosts);
  WriteFile(dir.File("nsswitch.conf"), "hosts: files\n");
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
    RunChild(fds[1], dir.File("hosts"), dir.File("nsswitch.conf"), host_name, probe);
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

}  // namespace qxtest
