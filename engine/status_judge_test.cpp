/*
 * Checks the time judgement, the mapping between status words and codes, and the alert slots
 * against tables written out by hand. The codes and slots stand here as plain numbers instead of
 * the named constants, so a renumbering in the code makes these tests fail.
 */
#include "engine/status_judge.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/codes.h"

namespace engine {
namespace {

TEST(JudgeTimes, JudgesResponseBeforeCompletion) {
  struct Case {
    float timeout, response_threshold, response, completion_threshold, completion;
    const char* word;
  };
  // The rows with -1 for completion end at the response tests; the others reach the completion
  // tests unless the response is slow. With time-out 5 and threshold 1, a response of 2 is slow,
  // while 5 and 1 both lie on a limit and pass.
  const Case cases[] = {
      {5, 1, 6, -1, -1, "NO RESPONSE"},
      {5, 1, 2, -1, -1, "SLOW RESPONSE"},
      {5, 1, 0.5, -1, -1, "OK"},
      {5, 1, 5, -1, -1, "OK"},  // equal to the time-out: neither slow nor missing
      {5, 1, 1, -1, -1, "OK"},  // equal to the threshold
      {5, 1, 0.5, 2, 6, "NO COMPLETION"},
      {5, 1, 0.5, 2, 3, "SLOW COMPLETION"},
      {5, 1, 0.5, 2, 2, "OK"},
      {5, 1, 0.5, 2, 5, "OK"},
      {5, 1, 2, 2, 6, "SLOW RESPONSE"},  // a slow response hides the completion
      {5, 1, 5, 2, 6, "NO COMPLETION"},  // a response at the time-out goes on
      {0, 0, 0, -1, -1, "OK"},
      {0, 0, 0.001f, -1, -1, "NO RESPONSE"},
  };
  for (const Case& c : cases) {
    // The returned view is compared with the word by its characters, not by address.
    EXPECT_EQ(JudgeTimes(c.timeout, c.response_threshold, c.response, c.completion_threshold,
                         c.completion),
              c.word)
        << c.timeout << " " << c.response_threshold << " " << c.response << " "
        << c.completion_threshold << " " << c.completion;
  }
}

TEST(StatusCodeOf, EveryWordMapsToItsCode) {
  // The order matters: a word's code is its index plus one, so "OK" at index 5 has code 6. A word
  // put in the middle would shift the code expected of those after it.
  const std::vector<std::string> words = {"SLOW RESPONSE", "SLOW COMPLETION", "NO RESPONSE",
                                          "NO COMPLETION", "LOW THROUGHPUT",  "OK",
                                          "INACTIVE",      "ALERT",           "CPU BUSY",
                                          "MEMORY LOW",    "RUNNING",         "STOPPED",
                                          "PAUSED",        "PENDING",         "SQL ERROR"};
  for (size_t i = 0; i < words.size(); ++i) {
    int32_t code = static_cast<int32_t>(i + 1);
    EXPECT_EQ(qx::StatusCodeOf(words[i]), code) << words[i];
    std::string lower;
    // The cast to unsigned char comes first because tolower is undefined for negative values other
    // than EOF.
    for (char c : words[i]) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(qx::StatusCodeOf(lower), code) << lower;
    EXPECT_EQ(qx::StatusWordOf(code), words[i]);
  }
  // Near misses must give 0: a space before or after a known word, or a longer word that contains
  // one, such as "START_PENDING", shows that the whole text has to match.
  for (const char* other : {"", "NULL", "DISABLED", "MONITORING ...", "WIN98 UNSUPPORT",
                            "START_PENDING", " OK", "OK ", "UNKNOWN"})
    EXPECT_EQ(qx::StatusCodeOf(other), 0) << "'" << other << "'";
  EXPECT_EQ(qx::StatusCodeOf("Ok"), 6);
  // 0 and 16 lie just outside the codes 1 to 15, and both give an empty word.
  EXPECT_EQ(qx::StatusWordOf(0), "");
  EXPECT_EQ(qx::StatusWordOf(16), "");
}

TEST(AlertSlotOf, EveryStatusAndKindHasItsSlot) {
  using Slots = std::map<int32_t, int32_t>;  // code -> slot; every other code -1
  // NO RESPONSE, code 3, shows why the kind matters: it selects slot 2 here, but 4 for a Windows
  // service and 1 for CPU or memory.
  const Slots web = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}};
  const Slots sql = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {15, 5}};
  const std::map<std::string, Slots> kinds = {
      {"Windows Service", {{11, 0}, {12, 1}, {13, 2}, {14, 3}, {3, 4}}},
      {"SQL Query", sql},
      {"CPU Utilization", {{9, 0}, {3, 1}}},
      {"Memory Usage", {{10, 0}, {3, 1}}},
      {"http", web},
      {"https(SSL)", web},
      {"ping", web},
      {"FTP", web},
      {"Windows Event Log", web},
      {"Disk Utilization", web},
      // Names in another letter case take the last row of the table.
      {"sql query", web},
      {"windows service", web},
      {"CPU UTILIZATION", web},
      {"", web},
  };
  for (const auto& [name, slots] : kinds) {
    // The range goes past both ends of the known codes, and a code absent from a kind's table must
    // give -1. Code 9, for example, expects slot 0 for "CPU Utilization" and -1 for "ping".
    for (int32_t code = -1; code <= 17; ++code) {
      auto it = slots.find(code);
      EXPECT_EQ(AlertSlotOf(code, name), it == slots.end() ? -1 : it->second)
          << "code " << code << " for '" << name << "'";
    }
  }
}

}  // namespace
}  // namespace engine
