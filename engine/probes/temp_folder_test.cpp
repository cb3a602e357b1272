// The web probe's temporary folders: one per profile and use, emptying that never leaves the
// folder, and folder sizes.
#include "engine/probes/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

TEST(ProfileTempFolder, TestsAndPollsOfOneProfileUseDifferentFolders) {
  std::string poll = ProfileTempFolder(WebProbeUse::kPoll, "Shop");
  std::string test = ProfileTempFolder(WebProbeUse::kTest, "Shop");
  EXPECT_NE(poll, test);
  EXPECT_EQ(poll, TempFolder() + "Shop/");
  EXPECT_EQ(test, TempFolder() + ".test/Shop/");
  // No profile's poll folder is the folder of the tests.
  EXPECT_EQ(ProfileTempFolder(WebProbeUse::kPoll, ".test"), TempFolder() + "%2Etest/");
}

class Folders : public ::testing::Test {
 protected:
  qxtest::TempDir dir_;
  std::string profile_ = dir_.File("profile");
  std::string outside_ = dir_.File("outside");

  void SetUp() override {
    fs::create_directories(profile_ + "/sub/deeper");
    fs::create_directories(outside_);
    qxtest::WriteFile(profile_ + "/page.html", "12345");
    qxtest::WriteFile(profile_ + "/sub/a.gif", "123");
    qxtest::WriteFile(profile_ + "/sub/deeper/b.gif", "1");
    qxtest::WriteFile(outside_ + "/keep.txt", "precious");
    fs::create_directory_symlink(outside_, profile_ + "/link-to-folder");
    fs::create_symlink(outside_ + "/keep.txt", profile_ + "/sub/link-to-file");
  }
};

TEST_F(Folders, PurgeRemovesTheFolderAndOnlyTheLinksItHolds) {
  EXPECT_TRUE(PurgeTempFolder(profile_ + "/"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(profile_)));
  EXPECT_EQ(qxtest::ReadFile(outside_ + "/keep.txt"), "precious");
}

TEST_F(Folders, PurgeOfALinkRemovesTheLinkAndKeepsItsTarget) {
  std::string link = dir_.File("linked-profile");
  fs::create_directory_symlink(outside_, link);
  EXPECT_TRUE(PurgeTempFolder(link));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(qxtest::ReadFile(outside_ + "/keep.txt"), "precious");
}

TEST_F(Folders, PurgeOfAMissingFolderSucceeds) {
  EXPECT_TRUE(PurgeTempFolder(dir_.File("never-made")));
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
  EXPECT_FALSE(fs::exists(fs::symlink_status(profile_ + "/link-to-folder")));
}

TEST_F(Folders, EmptyFolderDoesNotOpenALink) {
  std::string link = dir_.File("linked-tmp");
  fs::create_directory_symlink(outside_, link);
  EXPECT_FALSE(EmptyFolder(link));
  EXPECT_EQ(qxtest::ReadFile(outside_ + "/keep.txt"), "precious");
}

TEST_F(Folders, SizeCountsFilesInSubfoldersAndNotWhatLinksPointTo) {
  EXPECT_EQ(FolderSize(profile_), 5 + 3 + 1);
  EXPECT_EQ(FolderSize(dir_.File("never-made")), 0);
}

}  // namespace
}  // namespace engine
