/*
 * Checks the tokenizer by draining whole lists through a helper and comparing the items, then by
 * reusing one reader halfway through a list.
 */
#include "common/list_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx {
namespace {

std::vector<std::string> Items(const std::string& text) {
  ListTokenizer list;
  list.SetText(text);
  std::vector<std::string> items;
  while (!list.AtEnd()) {
    items.push_back(list.NextToken());
    EXPECT_EQ(list.Current(), items.back());
    // Each item but the last uses up a comma, so a correct reader stays within this bound: "a,"
    // has two characters and gives two items, below the limit of three.
    if (items.size() > text.size() + 1) break;  // a reader that never ends
  }
  return items;
}

TEST(ListTokenizer, ReadsItemsExactlyAsStoredListsExpect) {
  struct Case {
    std::string text;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"a@x.org, b@y.org", {"a@x.org", " b@y.org"}},
      {"a,", {"a", ""}},
      {"a,,b", {"a", ",b"}},
      {",a,b", {",a,b"}},
      {",", {","}},
      {"one two,three", {"one two", "three"}},
      {"prog+arg,prog2", {"prog+arg", "prog2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Items(c.text), c.items) << "list \"" << c.text << '"';
}

TEST(ListTokenizer, SetTextStartsOver) {
  ListTokenizer list;
  EXPECT_TRUE(list.AtEnd());
  list.SetText("a,b");
  EXPECT_EQ(list.NextToken(), "a");
  list.SetText("c");
  EXPECT_FALSE(list.AtEnd());
  // The new list drops both the unread "b" and the last item "a".
  EXPECT_EQ(list.Current(), "");
  EXPECT_EQ(list.NextToken(), "c");
  EXPECT_TRUE(list.AtEnd());
}

}  // namespace
}  // namespace qx
