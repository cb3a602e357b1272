/*
 * Objects here change something outside themselves in their constructors (a folder on disk, an
 * environment variable, the descriptor limit) and undo it in their destructors. ScopedRegistry
 * combines two of them: it copies the build's registry into a TempDir and points the variable at
 * the copy through a ScopedEnv. Overrides of one variable must end in reverse order, since each
 * puts back the value it found. The free functions keep no state between calls.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace qxtest {
namespace fs = std::filesystem;

std::string SourceDir() { return QX_TEST_SOURCE_DIR; }
std::string BuildDir() { return QX_TEST_BUILD_DIR; }

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qxtest.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied, because the setenv below may invalidate the pointer; a variable that was unset leaves
  // old_ empty and is unset again at the end.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

namespace {
std::string CopyBuildRegistry(const TempDir& dir) {
  std::string target = dir.File("registry");
  std::error_code ec;
  fs::copy_file(BuildDir() + "/registry", target, ec);  // none yet: start empty
  return target;
}
}  // namespace

// Members are built in declaration order, so the folder exists before the copy; destruction runs
// backwards, restoring the variable before the folder goes.
ScopedRegistry::ScopedRegistry()
    : path_(CopyBuildRegistry(dir_)), env_("QUOLVANIX_REGISTRY", path_) {}

FullDescriptorTable::FullDescriptorTable() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  saved_soft_ = limit.rlim_cur;
  const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (spare < 0) return;
  taken_.push_back(spare);
  rlimit low = limit;
  // open gives the lowest free number, so all below spare are in use. With spare 5 the limit
  // becomes 21, and the loop takes at most 6 to 20 before EMFILE.
  low.rlim_cur = static_cast<rlim_t>(spare) + 16;
  if (low.rlim_cur > limit.rlim_cur || ::setrlimit(RLIMIT_NOFILE, &low) != 0) return;
  for (;;) {
    const int fd = ::fcntl(spare, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      full_ = errno == EMFILE;
      break;
    }
    taken_.push_back(fd);
  }
}

FullDescriptorTable::~FullDescriptorTable() {
  for (int fd : taken_) ::close(fd);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(saved_soft_);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

bool WaitUntil(const std::function<bool()>& condition) {
  return WaitUntil(condition, std::chrono::minutes(1), std::chrono::milliseconds(20));
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound,
               std::chrono::milliseconds pause) {
  // The condition is asked before the clock, so even a zero bound tests it once.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

size_t HeapInUse() {
  const struct mallinfo2 heap = ::mallinfo2();
  // uordblks leaves out blocks mapped on their own; hblkhd adds them.
  return heap.uordblks + heap.hblkhd;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

}  // namespace qxtest
