/*
 * Runs SetupValuesToSave on setup-file texts held in memory, with a map in place of the posted
 * form. Whole results are compared in key order: AlarmLog, AlarmLogPath, AlertBySound,
 * AutoMonitor, AutoRun, DataFilePath, ShowTrayIcon. The other tests pick single entries by key or
 * expect no result.
 */
#include "web/common/setup_values.h"

#include <gtest/gtest.h>

#include <map>

namespace qxweb {
namespace {

FormField Form(std::map<std::string, std::string> fields) {
  // The map is captured by copy, so the reader stays valid after the argument is gone.
  return [fields](std::string_view name) {
    auto it = fields.find(std::string(name));
    return it == fields.end() ? std::string() : it->second;
  };
}

constexpr char kInstall[] = "/opt/q/";

// The keys the page does not show keep the defaults the console runs with (the alert
// sound on), in a file that is missing or lacks them.
TEST(SetupValuesTest, WithoutAFileOrAKeyTheDefaults) {
  for (const char* file : {"", "AutoRun=TRUE\r\nAlarmLogPath=\r\n"}) {
    // The second file stores AutoRun, so only the empty one gives its default; the empty
    // AlarmLogPath must still become /opt/q/Log.
    const std::string auto_run = *file ? "TRUE" : "FALSE";
    EXPECT_EQ(
        SetupValuesToSave(Form({}), file, kInstall),
        (qx::SetupValues{"FALSE", "/opt/q/Log", "TRUE", "FALSE", auto_run, "/opt/q/Data", "FALSE"}))
        << file;
    EXPECT_EQ(
        SetupValuesToSave(Form({{"ShowTrayIcon", "TRUE"}, {"AutoMonitor", "TRUE"}}), file,
                          kInstall),
        (qx::SetupValues{"FALSE", "/opt/q/Log", "TRUE", "TRUE", auto_run, "/opt/q/Data", "TRUE"}))
        << file;
  }
}

TEST(SetupValuesTest, DefaultFoldersAreInTheInstallFolder) {
  // A final "/" on the install folder must not be doubled in the defaults.
  for (const char* install : {"/opt/q", "/opt/q/"}) {
    auto values = SetupValuesToSave(Form({}), "", install);
    ASSERT_TRUE(values);
    EXPECT_EQ((*values)[qx::kSetupAlarmLogPath], "/opt/q/Log") << install;
    EXPECT_EQ((*values)[qx::kSetupDataFilePath], "/opt/q/Data") << install;
  }
}

TEST(SetupValuesTest, KeepsTheConsolesValuesAndTakesThePostedFlags) {
  // Both shown flags are TRUE here, so a FALSE in the first result proves that the file is not
  // read for them. The last line has no line end and must still be found.
  std::string file =
      "AlarmLog=TRUE\r\nAlarmLogPath=/var/qlog/\r\nAlertBySound=true\r\nAutoMonitor=TRUE\r\n"
      "AutoRun=TRUE\r\nDataFilePath=/srv/qdata\r\nShowTrayIcon=TRUE";
  // Both boxes unticked: neither field is posted.
  EXPECT_EQ(SetupValuesToSave(Form({}), file, kInstall),
            (qx::SetupValues{"TRUE", "/var/qlog", "TRUE", "FALSE", "TRUE", "/srv/qdata", "FALSE"}));
  // Fields of the keys the page does not show are not taken from a post.
  EXPECT_EQ(SetupValuesToSave(Form({{"AutoMonitor", "TRUE"},
                                    {"AlarmLog", "FALSE"},
                                    {"AutoRun", "FALSE"},
                                    {"DataFilePath", "/elsewhere"}}),
                              file, kInstall),
            (qx::SetupValues{"TRUE", "/var/qlog", "TRUE", "TRUE", "TRUE", "/srv/qdata", "FALSE"}));
}

TEST(SetupValuesTest, FlagsAreWrittenAsTrueOrFalse) {
  struct Case {
    const char* posted;
    const char* written;
  } cases[] = {{"TRUE", "TRUE"}, {"true", "TRUE"}, {"1", "TRUE"},
               {"on", "FALSE"},  {"", "FALSE"},    {"FALSE", "FALSE"}};
  for (const Case& c : cases) {
    // The stored "yes" does not count as on, so AutoRun is FALSE whatever is posted for
    // AutoMonitor.
    auto values = SetupValuesToSave(Form({{"AutoMonitor", c.posted}}), "AutoRun=yes", kInstall);
    ASSERT_TRUE(values) << c.posted;
    EXPECT_EQ((*values)[qx::kSetupAutoMonitor], c.written) << c.posted;
    EXPECT_EQ((*values)[qx::kSetupAutoRun], "FALSE");
  }
}

TEST(SetupValuesTest, RefusesLineBreaksPostedOrStored) {
  EXPECT_FALSE(SetupValuesToSave(Form({{"ShowTrayIcon", "TRUE\r\nAutoRun=TRUE"}}), "", kInstall));
  // The explicit length 5 keeps the NUL; without it the text would end at "TRUE" and be accepted.
  EXPECT_FALSE(SetupValuesToSave(Form({{"AutoMonitor", std::string("TRUE\0", 5)}}), "", kInstall));
  EXPECT_FALSE(SetupValuesToSave(Form({}), "AlarmLogPath=/a\rb\r\n", kInstall));
  // 17 characters: 13 up to the "=", then "/a", the NUL and "b".
  EXPECT_FALSE(SetupValuesToSave(Form({}), std::string("DataFilePath=/a\0b", 17), kInstall));
}

}  // namespace
}  // namespace qxweb
