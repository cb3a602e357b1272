/*
 * Pins down the results of the shared text routines at their edges. Most tests run a table of
 * inputs through one routine and compare the exact result, and print the input so that a failing
 * row can be told from the others. The file test works on real files and links in a temporary
 * folder instead. No test leaves state for another, so they can run in any order.
 */
#include "web/common/text_routines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace qxweb {
namespace {

// The match takes the whole word with only its case ignored: " ALERT" with its leading blank gives
// "-1", so a caller has to trim first.
TEST(TextRoutinesTest, StatusCodeOfEachWord) {
  struct Case {
    const char* word;
    const char* code;
  } cases[] = {{"SLOW RESPONSE", "1"},
               {"slow response", "1"},
               {"Slow Completion", "2"},
               {"NO RESPONSE", "3"},
               {"NO COMPLETION", "4"},
               {"LOW THROUGHPUT", "5"},
               {"INACTIVE", "7"},
               {"ALERT", "8"},
               {"cpu busy", "9"},
               {"MEMORY LOW", "10"},
               {"RUNNING", "11"},
               {"STOPPED", "12"},
               {"PAUSED", "13"},
               {"PENDING", "14"},
               {"SQL ERROR", "15"},
               {"OK", "-1"},
               {"ok", "-1"},
               {"NULL", "-1"},
               {"DISABLED", "-1"},
               {"", "-1"},
               {" ALERT", "-1"},
               {"ALL", "-1"}};
  for (const Case& c : cases) EXPECT_EQ(StatusCode(c.word), c.code) << c.word;
}

// Names are compared whole here too: "Memory Usage " with a trailing blank falls through to "SLOW
// RESPONSE" although "MEMORY USAGE" is known.
TEST(TextRoutinesTest, DefaultAlertStatusByServiceType) {
  struct Case {
    const char* type;
    const char* status;
  } cases[] = {{"Windows Event Log", "ALERT"}, {"CPU Utilization", "CPU BUSY"},
               {"MEMORY USAGE", "MEMORY LOW"}, {"windows service", "STOPPED"},
               {"http", "SLOW RESPONSE"},      {"https(SSL)", "SLOW RESPONSE"},
               {"FTP", "SLOW RESPONSE"},       {"SQL Query", "SLOW RESPONSE"},
               {"", "SLOW RESPONSE"},          {"Memory Usage ", "SLOW RESPONSE"}};
  for (const Case& c : cases) EXPECT_EQ(DefaultAlertStatus(c.type), c.status) << c.type;
}

// The sum 0.1 + 0.2 is 0.30000000000000004 as a double and becomes "0.3" only because 15
// significant digits are kept. The divisors are 1000.0 because whole-number division would turn
// 1234 / 1000 into 1.
TEST(TextRoutinesTest, FormatNumberText) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0.25, "0.25"},
               {30, "30"},
               {-0.5, "-.5"},
               {1234 / 1000.0, "1.234"},
               {0.5, "0.5"},
               {2, "2"},
               {0, "0"},
               {-2.5, "-2.5"},
               {500 / 1000.0, "0.5"},
               {2147483647 / 1000.0, "2147483.647"},
               {0.1 + 0.2, "0.3"}};
  for (const Case& c : cases) EXPECT_EQ(FormatNumberText(c.value), c.text) << c.value;
}

TEST(TextRoutinesTest, SplitAtPlus) {
  struct Case {
    const char* text;
    const char* first;
    const char* second;
  } cases[] = {{"a+b+c", "a", "b+c"}, {"+x", "", "x"},
               {"x+", "x", ""},       {"/usr/bin/prog", "/usr/bin/prog", ""},
               {"", "", ""},          {"http://h/p?q=1+quiet", "http://h/p?q=1", "quiet"}};
  for (const Case& c : cases) {
    // Both outputs start with text, so that a routine that left one untouched, such as the second
    // for "x+", would fail its row.
    std::string first = "old", second = "old";
    SplitAtPlus(c.text, &first, &second);
    EXPECT_EQ(first, c.first) << c.text;
    EXPECT_EQ(second, c.second) << c.text;
  }
}

// One "/" goes at most, so "//" at the end leaves one, and the root "/" becomes empty. A backslash
// at the end stays.
TEST(TextRoutinesTest, RemoveTrailingBackslash) {
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {{"/opt/q/Log/", "/opt/q/Log"},
               {"/opt/q/Log//", "/opt/q/Log/"},
               {"/opt/q/Log", "/opt/q/Log"},
               {"/", ""},
               {"", ""},
               {"C:\\Log\\", "C:\\Log\\"}};
  for (const Case& c : cases) EXPECT_EQ(RemoveTrailingBackslash(c.text), c.result) << c.text;
}

TEST(TextRoutinesTest, TrimBlanks) {
  EXPECT_EQ(TrimBlanks(" YES "), "YES");
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(TrimBlanks("\tYES"), "\tYES");  // blanks only
  EXPECT_EQ(TrimBlanks("a b"), "a b");
}

// 2147483647 is the largest 32-bit value, and one more is refused rather than wrapped. Blanks may
// stand around the number but not inside it, and a single sign is allowed.
TEST(TextRoutinesTest, WholeNumberOf) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {{"100001", 100001},
               {" 7 ", 7},
               {"-3", -3},
               {"+12", 12},
               {"2147483647", 2147483647},
               {"2147483648", std::nullopt},
               {"", std::nullopt},
               {"abc", std::nullopt},
               {"12abc", std::nullopt},
               {"1 2", std::nullopt},
               {"+-1", std::nullopt},
               {"1.5", std::nullopt},
               {"0x10", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(WholeNumberOf(c.text), c.value) << c.text;
}

TEST(TextRoutinesTest, FileExistsOnlyForFiles) {
  qxtest::TempDir dir;
  qxtest::WriteFile(dir.File("file"), "x");
  qxtest::WriteFile(dir.File("empty"), "");
  std::filesystem::create_symlink(dir.File("file"), dir.File("link"));
  // The target "gone" is never created, so the link itself exists but following it fails.
  std::filesystem::create_symlink(dir.File("gone"), dir.File("dangling"));
  EXPECT_TRUE(FileExists(dir.File("file")));
  EXPECT_TRUE(FileExists(dir.File("empty")));
  EXPECT_TRUE(FileExists(dir.File("link")));
  EXPECT_FALSE(FileExists(dir.File("dangling")));
  EXPECT_FALSE(FileExists(dir.File("gone")));
  // The folder exists, but it is not a regular file.
  EXPECT_FALSE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace qxweb
