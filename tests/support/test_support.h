// Helpers shared by the tests: temporary folders, environment overrides, a private copy
// of the build's registry, paths of the source and build trees, a wait for a condition,
// and what the process's heap has given out. Used from the test's main thread.
#ifndef QX_TESTS_SUPPORT_TEST_SUPPORT_H_
#define QX_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qxtest {

// The source and build trees of the tests.
std::string SourceDir();
std::string BuildDir();

// A fresh folder under $TMPDIR, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Sets (or with nullopt unsets) an environment variable until destruction.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Points QUOLVANIX_REGISTRY at a private copy of the build's registry (so the servers
// the build registered are found) for the life of the object; settings a test writes
// stay in the copy.
class ScopedRegistry {
 public:
  ScopedRegistry();
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
  ScopedEnv env_;
};

// This process's descriptor table with none free while the object lives: the soft limit
// lowered to a little above the descriptors open, and every free slot below it taken; the
// slots and the limit are given back at its end. Only for a test program that runs one
// case at a time.
class FullDescriptorTable {
 public:
  FullDescriptorTable();
  ~FullDescriptorTable();
  FullDescriptorTable(const FullDescriptorTable&) = delete;
  FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;
  // Whether every slot was taken.
  bool full() const { return full_; }

 private:
  unsigned long long saved_soft_ = 0;
  std::vector<int> taken_;
  bool full_ = false;
};

// Waits until `condition` holds, asking it every 20 ms; false when a minute passed first.
bool WaitUntil(const std::function<bool()>& condition);
// The same, asking it every `pause`; false when `bound` passed first.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound,
               std::chrono::milliseconds pause);

// The bytes the process has taken from its heap, mapped on their own or not.
size_t HeapInUse();

// Whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

}  // namespace qxtest

#endif  // QX_TESTS_SUPPORT_TEST_SUPPORT_H_
