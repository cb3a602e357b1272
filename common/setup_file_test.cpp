/*
 * Tests the setup file from its text form to its replacement on disk. The first tests work on
 * strings alone: composing, refusing unsafe values, splitting, finding keys, reading flags and
 * joining the path. The last three use a temporary folder and also look at what a successful or
 * failed replacement leaves behind there.
 */
#include "common/setup_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/test_support.h"

namespace qx {
namespace {

// Values in SetupKey order; `folder` must bring its own closing separator, as the names are
// appended directly.
SetupValues Values(const std::string& folder) {
  return {"FALSE", folder + "Log", "TRUE", "FALSE", "FALSE", folder + "Data", "TRUE"};
}

// The 137 bytes expected below are 74 for the keys, 7 for "=", 12 for the six CR LF and 44 for the
// values.
TEST(SetupFileTest, ComposesTheSevenLinesInKeyOrder) {
  std::optional<std::string> console =
      ComposeSetupFile(Values("/opt/mon/"), SetupLastLineEnd::kNone);
  ASSERT_TRUE(console);
  EXPECT_EQ(*console,
            "AlarmLog=FALSE\r\nAlarmLogPath=/opt/mon/Log\r\nAlertBySound=TRUE\r\n"
            "AutoMonitor=FALSE\r\nAutoRun=FALSE\r\nDataFilePath=/opt/mon/Data\r\n"
            "ShowTrayIcon=TRUE");
  // The same lines as the install folder C:\Mon\ gives: 137 bytes, no line end at the end.
  EXPECT_EQ(ComposeSetupFile(Values("C:\\Mon\\"), SetupLastLineEnd::kNone)->size(), 137u);
  EXPECT_EQ(*ComposeSetupFile(Values("/opt/mon/"), SetupLastLineEnd::kCrLf), *console + "\r\n");
}

TEST(SetupFileTest, RefusesValuesThatWouldBreakALine) {
  for (std::string bad : {std::string("TRUE\r\nAutoRun=TRUE"), std::string("TRUE\nx"),
                          std::string("a\rb"), std::string("a\0b", 3)}) {
    SetupValues values = Values("/x/");
    // Were the first text accepted, its "AutoRun=TRUE" would stand on a line before the real
    // AutoRun, and FindSetupValue takes the first match.
    values[kSetupAlarmLogPath] = bad;
    EXPECT_FALSE(ComposeSetupFile(values, SetupLastLineEnd::kCrLf)) << bad;
    EXPECT_FALSE(IsSetupValueSafe(bad));
  }
  EXPECT_TRUE(IsSetupValueSafe("/path with blanks/= and ; too"));
}

TEST(SetupFileTest, SplitsLinesEndedByCrLfOrLf) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a=1", {"a=1"}},
      {"a=1\r\n", {"a=1"}},
      {"a=1\r\nb=2", {"a=1", "b=2"}},
      {"a=1\nb=2\n", {"a=1", "b=2"}},
      {"a=1\r\n\r\nb=2", {"a=1", "", "b=2"}},
      {"a=TRUE\r", {"a=TRUE\r"}},  // a CR that ends no line stays
  };
  for (const Case& c : cases) EXPECT_EQ(SplitSetupLines(c.text), c.lines) << c.text;
}

TEST(SetupFileTest, FindsTheFirstLineOfAKey) {
  struct Case {
    std::string text;
    std::string key;
    std::string value;
  } cases[] = {
      {"AutoMonitor=TRUE", "AutoMonitor", "TRUE"},
      {"  autoMonitor  =  true \r\n", "AutoMonitor", "true"},
      {"AutoMonitor=FALSE\r\nAutoMonitor=TRUE\r\n", "AutoMonitor", "FALSE"},
      {"ShowTrayIcon=TRUE\nAutoMonitor=TRUE", "AUTOMONITOR", "TRUE"},
      {"AutoMonitorX=TRUE\r\nAutoMonitor", "AutoMonitor", "<none>"},  // no "=": no value
      {"AlarmLogPath=/a=b/Log", "AlarmLogPath", "/a=b/Log"},          // the first "=" parts
      {"", "AutoRun", "<none>"},
      {"AutoRun=\r\n", "AutoRun", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindSetupValue(c.text, c.key).value_or("<none>"), c.value) << c.text;
}

// " TRUE" reads as off because IsSetupFlagOn does not trim; values from FindSetupValue come
// without outer blanks.
TEST(SetupFileTest, FlagsReadAsOn) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"TRUE", true},   {"true", true}, {"True", true}, {"1", true},
               {"FALSE", false}, {"yes", false}, {"", false},    {" TRUE", false}};
  for (const Case& c : cases) EXPECT_EQ(IsSetupFlagOn(c.value), c.on) << c.value;
}

TEST(SetupFileTest, PathOfTheFileUnderTheInstallFolder) {
  EXPECT_EQ(SetupFilePath("/opt/q/"), "/opt/q/System/QuolvanixSetup");
  EXPECT_EQ(SetupFilePath("/opt/q"), "/opt/q/System/QuolvanixSetup");
  EXPECT_EQ(SetupFilePath(""), "System/QuolvanixSetup");
}

TEST(SetupFileTest, ReplacesTheFileWholeAndLeavesNothingElse) {
  qxtest::TempDir dir;
  std::string path = dir.File("QuolvanixSetup");
  // No file yet gives nullopt, not an empty text.
  EXPECT_FALSE(ReadSetupFile(path));
  ASSERT_TRUE(ReplaceSetupFile(path, "AutoRun=FALSE\r\n"));
  EXPECT_EQ(ReadSetupFile(path), "AutoRun=FALSE\r\n");
  ASSERT_TRUE(ReplaceSetupFile(path, "AutoRun=TRUE"));
  EXPECT_EQ(ReadSetupFile(path), "AutoRun=TRUE");
  // A temporary file left beside the target would make the count 2.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(SetupFileTest, AMissingFolderFailsTheWrite) {
  qxtest::TempDir dir;
  // Cleared first, so that the ENOENT below must come from this call.
  errno = 0;
  EXPECT_FALSE(ReplaceSetupFile(dir.File("System/QuolvanixSetup"), "AutoRun=FALSE"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(std::filesystem::exists(dir.File("System")));
}

TEST(SetupFileTest, AFailedRenameLeavesNoNewFile) {
  qxtest::TempDir dir;
  std::string path = dir.File("QuolvanixSetup");
  // A folder in the file's place cannot be replaced by a file.
  std::filesystem::create_directory(path);
  // The new file is written in full here and only the rename fails, which tests the removal of the
  // temporary file.
  EXPECT_FALSE(ReplaceSetupFile(path, "AutoRun=TRUE"));
  EXPECT_TRUE(std::filesystem::is_directory(path));
  // The one entry expected is the blocking folder itself.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace qx
