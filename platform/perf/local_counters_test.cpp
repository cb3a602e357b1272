#include "platform/perf/local_counters.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/test_support.h"

namespace perf {
namespace {

using std::chrono_literals::operator""ms;

std::string Sample(const std::string& name) { return std::string(QX_PERF_TESTDATA) + "/" + name; }

TEST(CpuTicks, ReadsTheTotalLineOfCapturedSamples) {
  CpuTicks before, after;
  std::string error;
  ASSERT_TRUE(ReadCpuTicks(Sample("stat_before"), &before, &error)) << error;
  ASSERT_TRUE(ReadCpuTicks(Sample("stat_after"), &after, &error)) << error;
  // user + nice + system + irq + softirq + steal; idle + iowait. Guest time is in user.
  EXPECT_EQ(before.busy, 1400u);
  EXPECT_EQ(before.idle, 8100u);
  EXPECT_EQ(after.busy, 1860u);
  EXPECT_EQ(after.idle, 8600u);
  // 460 busy ticks of 960.
  EXPECT_EQ(BusyPercent({after.busy - before.busy, after.idle - before.idle}), 47);
}

TEST(CpuTicks, ComputesTheBusyShare) {
  EXPECT_EQ(BusyPercent({0, 100}), 0);
  EXPECT_EQ(BusyPercent({100, 0}), 100);
  EXPECT_EQ(BusyPercent({1, 2}), 33);
  EXPECT_EQ(BusyPercent({0, 0}), std::nullopt);
}

TEST(CpuTicks, RefusesFilesWithoutCpuTimes) {
  CpuTicks ticks;
  for (const char* name : {"stat_without_total", "stat_short", "missing"}) {
    std::string error;
    EXPECT_FALSE(ReadCpuTicks(Sample(name), &ticks, &error)) << name;
    EXPECT_NE(error.find(Sample(name)), std::string::npos) << error;
  }
}

TEST(CpuSample, FailsWhenNoTimePassedBetweenReadings) {
  int percent = -1;
  std::string error;
  EXPECT_FALSE(SampleCpu(Sample("stat_before"), 1ms, nullptr, &percent, &error));
  EXPECT_NE(error.find("no CPU time passed"), std::string::npos) << error;
  EXPECT_EQ(percent, -1);
}

TEST(CpuSample, MeasuresThisMachine) {
  int percent = -1;
  std::string error;
  ASSERT_TRUE(SampleCpu("/proc/stat", 200ms, nullptr, &percent, &error)) << error;
  EXPECT_GE(percent, 0);
  EXPECT_LE(percent, 100);
}

TEST(CpuSample, EndsAtTheStopSignal) {
  qxsync::Event stop(true, false);
  std::thread stopper([&stop] { stop.Set(); });
  int percent = -1;
  std::string error;
  // Without the stop this would wait for an hour.
  EXPECT_FALSE(SampleCpu("/proc/stat", std::chrono::hours(1), &stop, &percent, &error));
  stopper.join();
  EXPECT_NE(error.find("stopped"), std::string::npos) << error;
}

TEST(MemoryInUse, IsCommittedOverTheCommitLimit) {
  struct Case {
    const char* file;
    int percent;
  };
  for (const Case& c : {Case{"meminfo", 24}, Case{"meminfo_overcommitted", 250}}) {
    int percent = -1;
    std::string error;
    ASSERT_TRUE(ReadMemoryInUse(Sample(c.file), &percent, &error)) << c.file << ": " << error;
    EXPECT_EQ(percent, c.percent) << c.file;
  }
  int percent = -1;
  std::string error;
  EXPECT_FALSE(ReadMemoryInUse(Sample("meminfo_without_limit"), &percent, &error));
  EXPECT_NE(error.find("CommitLimit"), std::string::npos) << error;
  EXPECT_FALSE(ReadMemoryInUse(Sample("missing"), &percent, &error));
  ASSERT_TRUE(ReadMemoryInUse("/proc/meminfo", &percent, &error)) << error;
  EXPECT_GE(percent, 0);
}

TEST(DiskUse, MeasuresTheFileSystemOfAPath) {
  qxtest::TempDir dir;
  int percent = -1;
  std::string error;
  ASSERT_TRUE(ReadDiskUse(dir.path(), &percent, &error)) << error;
  EXPECT_GE(percent, 0);
  EXPECT_LE(percent, 100);
  EXPECT_FALSE(ReadDiskUse(dir.File("missing"), &percent, &error));
  EXPECT_NE(error.find(dir.File("missing")), std::string::npos) << error;
}

}  // namespace
}  // namespace perf
