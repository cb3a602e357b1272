/*
 * Compares the exact bytes Write puts on standard error, with the prefix rebuilt from this
 * process's own pid.
 */
#include "platform/log/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace qxlog {
namespace {

// What Write puts on standard error.
std::string Logged(Level level, std::string_view message) {
  testing::internal::CaptureStderr();
  Write(level, message);
  return testing::internal::GetCapturedStderr();
}

TEST(Log, WritesOneLinePerEvent) {
  std::string prefix = "quolvanix[" + std::to_string(::getpid()) + "] ";
  EXPECT_EQ(Logged(Level::kError, "disk full"), prefix + "error: disk full\n");
  EXPECT_EQ(Logged(Level::kWarning, ""), prefix + "warning: \n");
  // Both bytes of the é are above 0x7F and pass unchanged, while the tab becomes the four
  // characters \x09.
  EXPECT_EQ(Logged(Level::kInfo, "caf\xC3\xA9\tok"), prefix + "info: caf\xC3\xA9\\x09ok\n");
}

TEST(Log, OutsideTextCannotBreakOrForgeALine) {
  std::string prefix = "quolvanix[" + std::to_string(::getpid()) + "] ";
  // Only the escape byte before [2J is rewritten; the printable characters after it stay.
  std::string forged = "mail to host\n" + prefix + "info: all is well\r\x1B[2J";
  EXPECT_EQ(Logged(Level::kWarning, forged),
            prefix + "warning: mail to host\\n" + prefix + "info: all is well\\r\\x1B[2J\n");
}

}  // namespace
}  // namespace qxlog
