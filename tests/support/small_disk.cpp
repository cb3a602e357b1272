/*
 * Both constructors settle path_ and then call Mount, which leaves mounted_ false when it does
 * nothing or fails, and the destructor detaches only what was mounted. Fill and Free work as a
 * pair through one filler file under that path.
 */
#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace qxtest {
namespace {

constexpr char kFiller[] = ".filler";

}  // namespace

SmallDisk::SmallDisk(size_t bytes) : own_(std::in_place), path_(own_->path()) { Mount(bytes); }

SmallDisk::SmallDisk(size_t bytes, std::string folder) : path_(std::move(folder)) {
  namespace fs = std::filesystem;
  // The new mount hides the folder's contents, so they are copied aside first and copied back on
  // top of it. Without a mount the folder is left as it was.
  TempDir held;
  const fs::copy_options options = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
  fs::copy(path_, held.path(), options);
  Mount(bytes);
  if (mounted_) fs::copy(held.path(), path_, options);
}

void SmallDisk::Mount(size_t bytes) {
  if (::geteuid() != 0) return;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  EXPECT_TRUE(mounted_) << "cannot mount a tmpfs on " << path_ << ": " << std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

void SmallDisk::Fill() {
  const int fd = ::open(File(kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  // Whole pages first, then single bytes for the last partly used page.
  const std::vector<char> block(4096, 'x');
  // A short write still counts as progress; each pass ends only when a write returns zero or
  // fails.
  for (size_t size : {block.size(), size_t{1}}) {
    while (::write(fd, block.data(), size) > 0) {
    }
  }
  // Saved before close, which may change errno.
  const int error = errno;
  ::close(fd);
  EXPECT_EQ(error, ENOSPC);
}

void SmallDisk::Free() { EXPECT_EQ(::unlink(File(kFiller).c_str()), 0) << std::strerror(errno); }

}  // namespace qxtest
