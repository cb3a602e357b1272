// The web probe's temporary folders: safe folder names, emptying that never leaves the
// folder, and folder sizes.
#include "engine/probes/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

TEST(SafeFolderName, KeepsPlainNamesAndEscapesWhatCouldLeaveTheFolder) {
  struct Case {
    std::string name, safe;
  } cases[] = {
      {"Web site 1", "Web site 1"},
      {"Grüße", "Grüße"},
      {"a/b", "a%2Fb"},
      {"../../etc", "%2E.%2F..%2Fetc"},
      {"..", "%2E."},
      {".", "%2E"},
      {".test", "%2Etest"},
      {"", "%"},
      {"100%", "100%25"},
      {"a%2Fb", "a%252Fb"},  // never the same as "a/b"
      {"tab\there", "tab%09here"},
      {"a\\b:c", "a\\b:c"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeFolderName(c.name), c.safe) << c.name;
}

TEST(SafeFolderName, CutsLongNamesWithinOneFileNameAndBetweenCharacters) {
  EXPECT_EQ(SafeFolderName(std::string(300, 'x')), std::string(200, 'x'));
  // 199 bytes, then a two-byte character that does not fit whole.
  std::string name = std::string(199, 'x') + "ü";
  EXPECT_EQ(SafeFolderName(name), std::string(199, 'x'));
  // An escape is never cut in two.
  EXPECT_EQ(SafeFolderName(std::string(198, 'x') + "/"), std::string(198, 'x'));
}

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
