#include "web/host/recent_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace webhost {
namespace {

// A script of steps on a table of the given capacity, each value counting the times its
// key was added: "+k" adds k (TryEmplace), "?k" finds k, "-k" erases k. After it, the
// keys present and those absent.
struct Case {
  const char* name;
  size_t capacity;
  const char* steps;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

const Case kCases[] = {
    {"below its capacity every entry stays", 3, "+a +b +c", {"a", "b", "c"}, {}},
    {"a full table drops the least recently added", 3, "+a +b +c +d", {"b", "c", "d"}, {"a"}},
    {"a found entry becomes the most recent", 3, "+a +b +c ?a +d", {"a", "c", "d"}, {"b"}},
    {"an entry added again becomes the most recent", 3, "+a +b +c +a +d", {"a", "c", "d"}, {"b"}},
    {"looking for an absent key changes nothing", 2, "+a +b ?x +c", {"b", "c"}, {"a", "x"}},
    {"an erased entry makes room", 3, "+a +b +c -b +d", {"a", "c", "d"}, {"b"}},
    {"erasing an absent key changes nothing", 2, "+a +b -x +c", {"b", "c"}, {"a"}},
    {"each addition past a full table drops one", 2, "+a +b +c +d +e", {"d", "e"}, {"a", "b", "c"}},
    {"a table of one keeps the last", 1, "+a +b ?a +c", {"c"}, {"a", "b"}},
    {"a dropped key comes back as new", 2, "+a +b +c +a", {"c", "a"}, {"b"}},
};

TEST(RecentTable, KeepsTheMostRecentlyUsedWithinItsCapacity) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecentTable<std::string, int> table(c.capacity);
    std::istringstream steps(c.steps);
    for (std::string step; steps >> step;) {
      const std::string key = step.substr(1);
      switch (step[0]) {
        case '+':
          ++table.TryEmplace(key, 0).first;
          break;
        case '?':
          table.Find(key);
          break;
        case '-':
          table.Erase(key);
          break;
      }
      EXPECT_LE(table.size(), c.capacity) << "after " << step;
    }
    EXPECT_EQ(table.size(), c.present.size());
    for (const std::string& key : c.present) EXPECT_NE(table.Find(key), nullptr) << key;
    for (const std::string& key : c.absent) EXPECT_EQ(table.Find(key), nullptr) << key;
  }
}

TEST(RecentTable, AnEntryKeepsItsValueUntilItIsDroppedOrErased) {
  // As a log-once set uses it: the time an address was last logged.
  using Time = std::chrono::steady_clock::time_point;
  RecentTable<std::string, Time> logged(2);
  const Time first{std::chrono::seconds(1)};
  const Time later{std::chrono::seconds(90)};

  auto [at, added] = logged.TryEmplace("10.0.0.1", first);
  EXPECT_TRUE(added);
  EXPECT_EQ(at, first);

  // Adding it again keeps the value it has, which can be written through.
  auto [again, added_again] = logged.TryEmplace("10.0.0.1", later);
  EXPECT_FALSE(added_again);
  EXPECT_EQ(again, first);
  again = later;
  ASSERT_NE(logged.Find("10.0.0.1"), nullptr);
  EXPECT_EQ(*logged.Find("10.0.0.1"), later);

  // A key that was dropped and comes back starts from the value given then.
  logged.TryEmplace("10.0.0.2", first);
  logged.TryEmplace("10.0.0.3", first);
  EXPECT_EQ(logged.Find("10.0.0.1"), nullptr);
  EXPECT_EQ(logged.TryEmplace("10.0.0.1", first).first, first);
  EXPECT_EQ(logged.capacity(), 2u);
}

TEST(RecentTable, ValueReferencesSurviveOtherEntriesComingAndGoing) {
  RecentTable<std::string, std::string> table(1000);
  std::string& kept = table.TryEmplace("kept", "value").first;
  for (int i = 0; i < 2000; ++i) {
    table.TryEmplace(std::to_string(i), "x");
    table.Find("kept");
    if (i % 3 == 0) table.Erase(std::to_string(i));
  }
  EXPECT_EQ(&kept, table.Find("kept"));
  EXPECT_EQ(kept, "value");
  EXPECT_EQ(table.size(), 1000u);
}

}  // namespace
}  // namespace webhost
