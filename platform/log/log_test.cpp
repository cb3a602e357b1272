#include "platform/log/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_support.h"

namespace qxlog {
namespace {

// What Write puts on standard error, caught in a file.
std::string Logged(Level level, std::string_view message) {
  qxtest::TempDir dir;
  std::string path = dir.File("stderr");
  FILE* file = std::fopen(path.c_str(), "w");
  int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(file), STDERR_FILENO);
  Write(level, message);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::fclose(file);
  return qxtest::ReadFile(path);
}

TEST(Log, WritesOneLinePerEvent) {
  std::string prefix = "quolvanix[" + std::to_string(::getpid()) + "] ";
  EXPECT_EQ(Logged(Level::kError, "disk full"), prefix + "error: disk full\n");
  EXPECT_EQ(Logged(Level::kWarning, ""), prefix + "warning: \n");
  EXPECT_EQ(Logged(Level::kInfo, "caf\xC3\xA9\tok"), prefix + "info: caf\xC3\xA9\\x09ok\n");
}

TEST(Log, OutsideTextCannotBreakOrForgeALine) {
  std::string prefix = "quolvanix[" + std::to_string(::getpid()) + "] ";
  std::string forged = "mail to host\n" + prefix + "info: all is well\r\x1B[2J";
  EXPECT_EQ(Logged(Level::kWarning, forged),
            prefix + "warning: mail to host\\n" + prefix + "info: all is well\\r\\x1B[2J\n");
}

}  // namespace
}  // namespace qxlog
