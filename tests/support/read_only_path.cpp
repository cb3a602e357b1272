/*
 * The constructor either clears write bits, remembering the old mode, or lays a read-only mount
 * over the path, and the destructor undoes whichever was done. The thread's separate mount
 * namespace remains after that.
 */
#include "tests/support/read_only_path.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace qxtest {

ReadOnlyPath::ReadOnlyPath(std::string path) : path_(std::move(path)) {
  if (::geteuid() != 0) {
    struct stat info {};
    EXPECT_EQ(::stat(path_.c_str(), &info), 0) << path_;
    mode_ = info.st_mode & 07777;
    // Only the write bits go: 0644 becomes 0444 and 0755 becomes 0555. The destructor restores the
    // full value kept in mode_.
    EXPECT_EQ(::chmod(path_.c_str(), mode_ & ~0222), 0) << path_;
    return;
  }
  // Root writes through any mode: a read-only bind mount.
  bool ready = ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) == 0;
  EXPECT_TRUE(ready) << "cannot bind " << path_;
  if (!ready) return;
  mounted_ = true;
  EXPECT_EQ(::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
}

ReadOnlyPath::~ReadOnlyPath() {
  if (::geteuid() != 0) {
    ::chmod(path_.c_str(), mode_);
  } else if (mounted_) {
    ::umount2(path_.c_str(), MNT_DETACH);
  }
}

}  // namespace qxtest
