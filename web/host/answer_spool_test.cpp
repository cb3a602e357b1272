// The answer spool on its own, in a folder of the test's: the body it gives back is what
// was appended, whatever that was (nothing at all too), and its bytes are counted in the
// budget's spool until the body goes; a refused answer keeps nothing.
#include "web/host/answer_spool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace webhost {
namespace {

// All of `body`, read a piece at a time as the connection layer reads it.
std::string ReadAll(BodySource& body) {
  std::string all;
  std::string piece;
  while (all.size() < body.size()) {
    piece.resize(static_cast<size_t>(std::min<uint64_t>(body.size() - all.size(), kBodyPiece)));
    body.Read(piece);
    all += piece;
  }
  return all;
}

TEST(AnswerSpool, TheBodyTakenIsWhatWasAppended) {
  const struct {
    std::string name;
    std::vector<std::string> appended;
    bool cleared_first;  // what was appended is cleared, then the last part appended again
  } cases[] = {
      {"nothing appended", {}, false},
      {"only empty parts", {"", ""}, false},
      {"one part", {"page"}, false},
      {"parts past a piece",
       {std::string(kBodyPiece + 5, 'a'), "", std::string(70000, 'b')},
       false},
      {"cleared, then a part", {std::string(kBodyPiece, 'a'), "rest"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qxtest::TempDir folder;
    ByteBudget budget(ByteLimits(), nullptr);
    std::string expected;
    std::unique_ptr<BodySource> body;
    {
      AnswerSpool spool(budget, "10.0.0.1", folder.path());
      for (const auto& part : c.appended) {
        spool.Append(part);
        expected += part;
      }
      if (c.cleared_first && !c.appended.empty()) {
        spool.Clear();
        spool.Append(c.appended.back());
        expected = c.appended.back();
      }
      body = spool.TakeBody();
      EXPECT_FALSE(spool.refused()) << spool.refusal();
      EXPECT_EQ(spool.size(), 0u);
    }
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->size(), expected.size());
    EXPECT_EQ(budget.spool_bytes(), expected.size());
    EXPECT_EQ(ReadAll(*body), expected);
    body.reset();
    EXPECT_EQ(budget.spool_bytes(), 0u);
  }
}

// An answer past its client's share of the spool is refused: it keeps nothing, and no body
// is taken of it, not even an empty one.
TEST(AnswerSpool, ARefusedAnswerKeepsNothingAndGivesNoBody) {
  qxtest::TempDir folder;
  ByteLimits limits;
  limits.spool_per_address = kBodyPiece;
  ByteBudget budget(limits, nullptr);
  AnswerSpool spool(budget, "10.0.0.1", folder.path());
  spool.Append("page");
  EXPECT_THROW(spool.Append(std::string(kBodyPiece, 'a')), std::runtime_error);
  EXPECT_TRUE(spool.refused());
  EXPECT_EQ(budget.spool_bytes(), 0u);
  EXPECT_THROW(spool.TakeBody(), std::runtime_error);
  EXPECT_THROW(spool.Append("more"), std::runtime_error);
}

}  // namespace
}  // namespace webhost
