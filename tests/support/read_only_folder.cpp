/*
 * Write access is taken away in the constructor and given back in the destructor, by mode bits or
 * by a mount depending on the effective user id, which both check and which must not change in
 * between.
 */
#include "tests/support/read_only_folder.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace qxtest {

ReadOnlyFolder::ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {
  if (::geteuid() != 0) {
    EXPECT_EQ(::chmod(folder_.c_str(), 0555), 0);
    return;
  }
  // Root writes through any mode: a read-only bind mount.
  bool ready = ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
  EXPECT_TRUE(ready) << "cannot bind " << folder_;
  if (!ready) return;
  mounted_ = true;
  // A plain bind ignores the read-only flag, so a second call sets it. Because mounted_ is already
  // true, the destructor detaches the bind even if this fails.
  EXPECT_EQ(::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            0);
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (::geteuid() != 0) {
    ::chmod(folder_.c_str(), 0755);
  } else if (mounted_) {
    ::umount2(folder_.c_str(), MNT_DETACH);
  }
}

}  // namespace qxtest
