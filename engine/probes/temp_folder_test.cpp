// The web probe's temporary folders: one per profile and use, emptied in place or made
// where missing, emptying that never leaves the folder, and folder sizes.
#include "engine/probes/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// The last check covers a profile that is itself named ".test": its dot is escaped, so its polls
// cannot land among the tests' folders.
TEST(ProfileTempFolder, TestsAndPollsOfOneProfileUseDifferentFolders) {
  std::string poll = ProfileTempFolder(WebProbeUse::kPoll, "Shop");
  std::string test = ProfileTempFolder(WebProbeUse::kTest, "Shop");
  EXPECT_NE(poll, test);
  EXPECT_EQ(poll, TempFolder() + "Shop/");
  EXPECT_EQ(test, TempFolder() + ".test/Shop/");
  // No profile's poll folder is the folder of the tests.
  EXPECT_EQ(ProfileTempFolder(WebProbeUse::kPoll, ".test"), TempFolder() + "%2Etest/");
}

// A small tree with files at three depths, a link to a folder at the top and a link to a file one
// level down. Both links lead to `outside_`, whose keep.txt shows whether an operation went
// through one of them.
class Folders : public ::testing::Test {
 protected:
  // Must be declared before the two paths, which are initialized from it in order of declaration.
  qxtest::TempDir dir_;
  std::string profile_ = dir_.File("profile");
  std::string outside_ = dir_.File("outside");

  void SetUp() override {
    fs::create_directories(profile_ + "/sub/deeper");
    fs::create_directories(outside_);
    // The lengths 5, 3 and 1 are the terms of the sum that the size test expects.
    qxtest::WriteFile(profile_ + "/page.html", "12345");
    qxtest::WriteFile(profile_ + "/sub/a.gif", "123");
    qxtest::WriteFile(profile_ + "/sub/deeper/b.gif", "1");
    qxtest::WriteFile(outside_ + "/keep.txt", "precious");
    fs::create_directory_symlink(outside_, profile_ + "/link-to-folder");
    fs::create_symlink(outside_ + "/keep.txt", profile_ + "/sub/link-to-file");
  }
};

// The folder's device and number (of a link itself, not of its target).
std::pair<dev_t, ino_t> Identity(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {0, 0};
  return {info.st_dev, info.st_ino};
}

TEST_F(Folders, OpenEmptiedFolderEmptiesTheFolderInPlaceAndOnlyTheLinksItHolds) {
  const std::pair<dev_t, ino_t> before = Identity(profile_);
  int fd = OpenEmptiedFolder(profile_ + "/");
  ASSERT_GE(fd, 0);
  struct stat opened {};
  ASSERT_EQ(::fstat(fd, &opened), 0);
  ::close(fd);
  // The same device and inode before, in the descriptor and after prove that the folder was not
  // removed and made again.
  EXPECT_EQ(std::make_pair(opened.st_dev, opened.st_ino), before);
  EXPECT_EQ(Identity(profile_), before);
  EXPECT_TRUE(fs::is_empty(profile_));
  EXPECT_EQ(qxtest::ReadFile(outside_ + "/keep.txt"), "precious");
}

TEST_F(Folders, OpenEmptiedFolderMakesAFolderWhereThereIsNoneOrSomethingElse) {
  struct Case {
    std::string what, path;
  } cases[] = {
      {"missing, and the folders above it", dir_.File("Tmp/.test/new")},
      {"a link to a folder", dir_.File("linked-folder")},
      {"a link to a file", dir_.File("linked-file")},
      {"a file", dir_.File("file")},
  };
  fs::create_directory_symlink(outside_, cases[1].path);
  fs::create_symlink(outside_ + "/keep.txt", cases[2].path);
  qxtest::WriteFile(cases[3].path, "not a folder");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = OpenEmptiedFolder(c.path + "/");
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    // symlink_status() does not follow, so a link to a folder left in place would fail here.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(c.path)));
    EXPECT_TRUE(fs::is_empty(c.path));
  }
  EXPECT_EQ(qxtest::ReadFile(outside_ + "/keep.txt"), "precious");
}

TEST_F(Folders, OpenEmptiedFolderFailsWhereNoFolderCanBe) {
  // The parent is a file, so the open fails and lstat() on the path does too. The branch that
  // removes things is therefore not taken, and page.html must survive.
  EXPECT_EQ(OpenEmptiedFolder(profile_ + "/page.html/sub/"), -1);
  EXPECT_EQ(qxtest::ReadFile(profile_ + "/page.html"), "12345");
}

TEST_F(Folders, EmptyFolderKeepsTheFolder) {
  EXPECT_TRUE(EmptyFolder(profile_));
  EXPECT_TRUE(fs::is_directory(profile_));
  EXPECT_TRUE(fs::is_empty(profile_));
  EXPECT_EQ(qxtest::ReadFile(outside_ + "/keep.txt"), "precious");
}

TEST_F(Folders, EmptyFolderLeavesTheEntryItKeeps) {
  EXPECT_TRUE(EmptyFolder(profile_, "sub"));
  EXPECT_TRUE(fs::exists(profile_ + "/sub/deeper/b.gif"));
  EXPECT_FALSE(fs::exists(profile_ + "/page.html"));
  // Asks about the link itself; a plain exists() would also report a dangling link as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(profile_ + "/link-to-folder")));
}

TEST_F(Folders, EmptyFolderDoesNotOpenALink) {
  std::string link = dir_.File("linked-tmp");
  fs::create_directory_symlink(outside_, link);
  // The refused open is not ENOENT, so it counts as a failure, unlike a missing folder.
  EXPECT_FALSE(EmptyFolder(link));
  EXPECT_EQ(qxtest::ReadFile(outside_ + "/keep.txt"), "precious");
}

TEST_F(Folders, SizeCountsFilesInSubfoldersAndNotWhatLinksPointTo) {
  // Following the two links would add the 8 bytes of keep.txt through each, giving 25 instead of
  // 9.
  EXPECT_EQ(FolderSize(profile_), 5 + 3 + 1);
  EXPECT_EQ(FolderSize(dir_.File("never-made")), 0);
}

}  // namespace
}  // namespace engine
