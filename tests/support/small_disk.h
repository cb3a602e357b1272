// SmallDisk: a file system of the test's own, a tmpfs with a size limit, for the faults
// of a full disk: Fill takes every free byte, Free gives them back. It is mounted on a
// new folder, or over a folder the test has, holding a copy of what the folder held.
// Mounting needs root (CI runs as root); without it mounted() is false and the test
// skips. The mount is visible to every thread of the process (the writers under test
// run on threads of their own) and is removed when the object goes. Main thread.
#ifndef QX_TESTS_SUPPORT_SMALL_DISK_H_
#define QX_TESTS_SUPPORT_SMALL_DISK_H_

#include <cstddef>
#include <optional>
#include <string>

#include "tests/support/test_support.h"

namespace qxtest {

class SmallDisk {
 public:
  // On a new folder.
  explicit SmallDisk(size_t bytes);
  // Over `folder`, with a copy of its files and folders (symbolic links as links).
  SmallDisk(size_t bytes, std::string folder);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  // Writes a filler file until the file system has no byte left.
  void Fill();
  // Removes the filler file.
  void Free();

 private:
  void Mount(size_t bytes);

  std::optional<TempDir> own_;
  std::string path_;
  bool mounted_ = false;
};

}  // namespace qxtest

#endif  // QX_TESTS_SUPPORT_SMALL_DISK_H_
