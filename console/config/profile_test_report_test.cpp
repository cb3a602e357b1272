// The texts that the profile dialogs show for a test: the judgement of a utilization and
// the report of each kind.
#include <gtest/gtest.h>

#include "console/config/profile_test.h"

namespace console {
namespace {

// "85%" is compared as 85 with the threshold's leading integer: "80.9" counts as 80 and the CPU is
// busy, while 85 against 85 is OK. "NULL" reads as 0, which is not above 80, and so reaches the
// connection check. The rows that are not NT show that this answer comes before all others.
TEST(ProfileTestReport, JudgesAUtilizationAgainstItsThreshold) {
  const struct {
    const char* type;
    int is_nt;
    const char* utilization;
    const char* threshold;
    const char* status;
  } kCases[] = {
      {"CPU Utilization", 1, "85%", "80", "CPU BUSY"},
      {"cpu utilization", 1, "85%", "80.9", "CPU BUSY"},
      {"Memory Usage", 1, "85%", "80", "MEMORY LOW"},
      {"CPU Utilization", 1, "85%", "85", "OK"},
      {"Memory Usage", 1, "0%", "1", "OK"},
      {"CPU Utilization", 1, "NULL", "80", "NO CONNECTION"},
      {"Memory Usage", 1, "null", "1", "NO CONNECTION"},
      {"CPU Utilization", 1, "", "80", "OK"},
      // Not NT: whatever was measured.
      {"CPU Utilization", 0, "85%", "80", "WIN98 UNSUPPORT"},
      {"Memory Usage", 0, "NULL", "80", "WIN98 UNSUPPORT"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(UtilizationTestStatus(c.type, c.is_nt, c.utilization, c.threshold), c.status)
        << c.type << " " << c.is_nt << " " << c.utilization << " " << c.threshold;
  }
}

// One record serves several types in turn. The utilization of 12% is still set when the Windows
// service is reported, which proves that its report leaves the field out.
TEST(ProfileTestReport, ReportsEachKindItsWay) {
  ProfileTestResult result;
  result.status = "WIN98 UNSUPPORT";
  result.utilization = "12%";
  EXPECT_EQ(ProfileTestResultText("CPU Utilization", result),
            "Status: WIN98 UNSUPPORT\nUtilization: 12%\n");
  result.status = "MEMORY LOW";
  EXPECT_EQ(ProfileTestResultText("Memory Usage", result),
            "Status: MEMORY LOW\nUtilization: 12%\n");
  result.status = "STOPPED";
  EXPECT_EQ(ProfileTestResultText("Windows Service", result), "Status: STOPPED\n");
  // Starts from empty fields; a NET type must show no completion or throughput line.
  result = {};
  result.status = "OK";
  result.responseTime = "3";
  EXPECT_EQ(ProfileTestResultText("echo-TCP (7)", result), "Status: OK\nResponse Time: 3  msec\n");
}

}  // namespace
}  // namespace console
