// Safe file names of profiles: plain names kept, everything that could leave the folder
// or name another profile's file escaped, long names cut between characters.
#include "common/safe_file_name.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace qx {
namespace {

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
  const std::regex hash("~[0-9a-f]{16}");
  struct Case {
    std::string name;
    std::string kept;  // what is left of the name before its hash
  } cases[] = {
      {std::string(300, 'x'), std::string(200, 'x')},
      // 199 bytes, then a two-byte character that does not fit whole.
      {std::string(199, 'x') + "ü", std::string(199, 'x')},
      // An escape is never cut in two.
      {std::string(198, 'x') + "/", std::string(198, 'x')},
  };
  for (const Case& c : cases) {
    std::string safe = SafeFolderName(c.name);
    ASSERT_EQ(safe.substr(0, c.kept.size()), c.kept) << c.name.size();
    EXPECT_TRUE(std::regex_match(safe.substr(c.kept.size()), hash)) << safe;
  }
  EXPECT_EQ(SafeFolderName(std::string(200, 'x')), std::string(200, 'x'));
  // Names that share their first 200 bytes keep files of their own, each the same on
  // every call.
  std::string common(200, 'x');
  EXPECT_NE(SafeFolderName(common + "a"), SafeFolderName(common + "b"));
  EXPECT_EQ(SafeFolderName(common + "a"), SafeFolderName(common + "a"));
}

}  // namespace
}  // namespace qx
