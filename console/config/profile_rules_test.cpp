/*
 * Checks the shared profile rules with tables of inputs and expected answers. The rows sit on the
 * edges of each rule: letter case, a type without a port, times below one millisecond, percentages
 * just outside the range. The rules are pure functions, so neither rows nor tests depend on their
 * order.
 */
#include "console/config/profile_rules.h"

#include <gtest/gtest.h>

#include "console/core/profile_edit_record.h"

namespace console {
namespace {

// Mixed case in the rows shows that the comparison ignores it. "echo-TCP (7)", both ping forms and
// the empty text match no special type and therefore end at the NET kind.
TEST(ProfileRules, KindOfServiceType) {
  const struct {
    const char* type;
    int kind;
  } kCases[] = {
      {"http", kProfileKindWeb},
      {"HTTPS(SSL)", kProfileKindWeb},
      {"Https(ssl)", kProfileKindWeb},
      {"sql query", kProfileKindSql},
      {"Windows Event Log", kProfileKindEventLog},
      {"WINDOWS SERVICE", kProfileKindService},
      {"CPU Utilization", kProfileKindCpuMemory},
      {"memory usage", kProfileKindCpuMemory},
      {"Disk Utilization", kProfileKindDisk},
      {"echo-TCP (7)", kProfileKindNet},
      {"ping ()", kProfileKindNet},
      {"ping", kProfileKindNet},
      {"", kProfileKindNet},
  };
  for (const auto& c : kCases) EXPECT_EQ(KindOfServiceType(c.type), c.kind) << c.type;
}

// "https(SSL)" has parentheses but no port, so its port is "0". In "(odd)" the parenthesis is at
// index 0, so the whole text is kept as the name.
TEST(ProfileRules, BaseNamesAndTestPorts) {
  const struct {
    const char* type;
    const char* base;
    const char* port;
    bool web;
  } kCases[] = {
      {"http", "HTTP", "0", true},       {"https(SSL)", "HTTP", "0", true},
      {"HTTPS(SSL)", "HTTP", "0", true}, {"echo-TCP (7)", "ECHO-TCP", "7", false},
      {"ping ()", "PING", "0", false},   {"my type (8080)", "MY TYPE", "8080", false},
      {"(odd)", "(ODD)", "0", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ServiceTypeBaseName(c.type), c.base) << c.type;
    EXPECT_EQ(TestPortOf(c.type), c.port) << c.type;
    EXPECT_EQ(IsWebServiceType(c.type), c.web) << c.type;
  }
}

TEST(ProfileRules, NamesTimesAndAddresses) {
  EXPECT_EQ(CharacterCount("abc"), 3u);
  // Five bytes, three characters: each C3 A9 pair is one.
  EXPECT_EQ(CharacterCount("\xC3\xA9t\xC3\xA9"), 3u);
  EXPECT_EQ(CharacterCount("\xE2\x82\xAC"), 1u);
  // The bytes C3 BC lie above 7F and must not be taken for control characters.
  for (const char* name : {"plain name", "Z\xC3\xBCrich"})
    EXPECT_FALSE(HasInvalidNameCharacter(name)) << name;
  for (const char* name : {"it's", "\"q", "tab\there", "line\nbreak", "cr\r", "\x1F", "del\x7F"})
    EXPECT_TRUE(HasInvalidNameCharacter(name)) << name;
  EXPECT_EQ(InvalidNameMessage("a'b"),
            "The name:a'b include invalid character(s) \" ' \".\nPlease use another one.");
  // Fractions of a millisecond are dropped: "1.2345" gives 1234, and "0.0009" gives 0 and so is
  // not positive.
  const struct {
    const char* text;
    int32_t ms;
  } kTimes[] = {{"30", 30000}, {"0.5", 500}, {"1.2345", 1234}, {"0.0009", 0},
                {"0.001", 1},  {"abc", 0},   {"NULL", 0},      {"-1", -1000}};
  for (const auto& t : kTimes) {
    EXPECT_EQ(Milliseconds(t.text), t.ms) << t.text;
    EXPECT_EQ(IsPositiveTime(t.text), t.ms > 0) << t.text;
  }
  for (const char* text : {"1", "abc1", "0"}) EXPECT_TRUE(HasDigit(text)) << text;
  for (const char* text : {"", "abc", ".", "-"}) EXPECT_FALSE(HasDigit(text)) << text;
  const struct {
    const char* text;
    const char* seconds;
  } kWhole[] = {{"30", "30"}, {"30.9", "30"}, {"0.5", "0"}, {"abc", "0"}, {"2x", "2"}};
  for (const auto& w : kWhole) EXPECT_EQ(WholeSecondsText(w.text), w.seconds) << w.text;
  for (const char* percent : {"1", "100", "80.5", "50abc"})
    EXPECT_TRUE(IsUtilizationThreshold(percent)) << percent;
  // "0.9" fails because its leading integer is 0.
  for (const char* percent : {"", "0", "101", "0.9", "abc", "-5"})
    EXPECT_FALSE(IsUtilizationThreshold(percent)) << percent;
  for (const char* empty : {"", "http://", "HTTP://", "https://", "HttpS://"})
    EXPECT_TRUE(IsEmptyUrl(empty)) << empty;
  // "https:/" lacks one slash of the bare scheme; only an exact match counts as empty.
  for (const char* address : {"http://a", "example.test", "https:/"})
    EXPECT_FALSE(IsEmptyUrl(address)) << address;
}

}  // namespace
}  // namespace console
