// The setup file: its exact bytes, reading by line position, and a write that replaces
// the file whole.
#include "console/core/setup_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace console {
namespace {

class SetupFileTest : public ::testing::Test {
 protected:
  // The trailing slash is needed because the setup code appends the folder name directly to
  // g_InstallFolder.
  SetupFileTest() { state_.g_InstallFolder = folder_.path() + "/"; }

  // create_directory accepts a folder that already exists, so a test can call this repeatedly.
  void WriteRaw(const std::string& text) {
    std::filesystem::create_directory(folder_.File("System"));
    qxtest::WriteFile(SetupFilePath(state_.g_InstallFolder), text);
  }
  std::string Read() const { return qxtest::ReadFile(SetupFilePath(state_.g_InstallFolder)); }

  qxtest::TempDir folder_;
  ConsoleState state_;
};

TEST_F(SetupFileTest, WritesTheSevenLinesByteForByte) {
  // SetupFileText only composes text, so this folder need not exist; it supplies the "/Mon/Log"
  // and "/Mon/Data" paths.
  state_.g_InstallFolder = "/Mon/";
  state_.AlertBySound = 1;
  state_.AutoMonitor = 0;
  state_.ShowTrayIcon = 1;
  const std::string text = SetupFileText(state_);
  EXPECT_EQ(text,
            "AlarmLog=FALSE\r\nAlarmLogPath=/Mon/Log\r\nAlertBySound=TRUE\r\nAutoMonitor=FALSE\r\n"
            "AutoRun=FALSE\r\nDataFilePath=/Mon/Data\r\nShowTrayIcon=TRUE");
  // The seven lines hold 14+21+17+17+13+22+17 = 121 bytes, and the six CRLF pairs between them add
  // 12.
  EXPECT_EQ(text.size(), 133u);  // 137 bytes with the two-byte drive prefix of "C:\Mon\"
}

TEST_F(SetupFileTest, WriteCreatesTheFolderAndTwoSavesAreIdentical) {
  state_.AutoMonitor = 1;
  ASSERT_TRUE(WriteSetupFile(state_));
  const std::string first = Read();
  EXPECT_EQ(first, SetupFileText(state_));
  // The second save meets an existing folder and file, so it covers the replacing path.
  ASSERT_TRUE(WriteSetupFile(state_));
  EXPECT_EQ(Read(), first);
  // Nothing else is left in System/ (no temporary file).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.File("System")),
                          std::filesystem::directory_iterator()),
            1);
  ConsoleState read;
  read.g_InstallFolder = state_.g_InstallFolder;
  ReadSetupFile(read);
  EXPECT_EQ(read.AutoMonitor, 1);
  // state_ left this flag and AlertBySound at 0. Their defaults are 1, so zeros here prove that
  // the lines were read.
  EXPECT_EQ(read.ShowTrayIcon, 0);
  EXPECT_EQ(read.AlertBySound, 0);
}

TEST_F(SetupFileTest, WithoutAFileTheTrayIconAndSoundAreOn) {
  // Starts opposite to the default, so the 0 expected below shows that the read overwrites the old
  // value.
  state_.AutoMonitor = 1;
  ReadSetupFile(state_);
  EXPECT_EQ(state_.AlertBySound, 1);
  EXPECT_EQ(state_.ShowTrayIcon, 1);
  EXPECT_EQ(state_.AutoMonitor, 0);
}

TEST_F(SetupFileTest, FlagValuesAndLineEnds) {
  // The "" row is a line with nothing after "=". It reads as off, unlike a missing line, which
  // would give AlertBySound its default of 1.
  const struct {
    const char* value;
    int on;
  } values[] = {{"1", 1},   {"true", 1}, {"TRUE", 1}, {"True", 1},
                {"yes", 0}, {"0", 0},    {"", 0},     {"FALSE", 0}};
  for (const char* end : {"\r\n", "\n"}) {
    for (const auto& v : values) {
      const std::string e = end;
      // Here the last line has a line end too, which the console's own writer omits; the reader
      // must take both forms.
      WriteRaw("AlarmLog=FALSE" + e + "AlarmLogPath=x" + e + "AlertBySound=" + v.value + e +
               "AutoMonitor=" + v.value + e + "AutoRun=FALSE" + e + "DataFilePath=y" + e +
               "ShowTrayIcon=" + v.value + e);
      ReadSetupFile(state_);
      EXPECT_EQ(state_.AlertBySound, v.on) << v.value;
      EXPECT_EQ(state_.AutoMonitor, v.on) << v.value;
      EXPECT_EQ(state_.ShowTrayIcon, v.on) << v.value;
    }
  }
}

TEST_F(SetupFileTest, ReadsByPositionNotByKey) {
  // A short file: the flags of the missing lines take their defaults, as without a file.
  state_.AlertBySound = 0;
  // Both flags start opposite to their defaults, so a read that left them alone would fail.
  state_.AutoMonitor = 1;
  // The final CRLF must not count as an empty third line, which would turn AlertBySound off
  // instead of giving its default.
  WriteRaw("AlarmLog=FALSE\r\nAlarmLogPath=x\r\n");
  ReadSetupFile(state_);
  EXPECT_EQ(state_.AlertBySound, 1);
  EXPECT_EQ(state_.AutoMonitor, 0);
  EXPECT_EQ(state_.ShowTrayIcon, 1);
  WriteRaw("AlarmLog=FALSE\r\nAlarmLogPath=x\r\nAlertBySound=FALSE\r\nAutoMonitor=TRUE\r\n");
  ReadSetupFile(state_);
  EXPECT_EQ(state_.AlertBySound, 0);
  EXPECT_EQ(state_.AutoMonitor, 1);
  EXPECT_EQ(state_.ShowTrayIcon, 1);

  // Lines out of order: line 4 holds ShowTrayIcon=TRUE, which is no AutoMonitor value.
  WriteRaw(
      "AlarmLog=FALSE\r\nAlarmLogPath=x\r\nAlertBySound=FALSE\r\nShowTrayIcon=TRUE\r\n"
      "AutoRun=FALSE\r\nDataFilePath=y\r\nAutoMonitor=TRUE");
  ReadSetupFile(state_);
  EXPECT_EQ(state_.AutoMonitor, 0);
  EXPECT_EQ(state_.ShowTrayIcon, 0);
  EXPECT_EQ(state_.AlertBySound, 0);
}

}  // namespace
}  // namespace console
