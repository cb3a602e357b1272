/*
 * Checks the local load readers in two ways: against captured samples and invented meminfo texts
 * whose percentages are worked out beforehand, and against the machine the tests run on, where
 * just the range 0 to 100 can be checked. BusyPercent and MemoryInUse get their figures directly,
 * so the arithmetic is tested apart from the reading of files. Where percent starts at -1 and is
 * checked after a refusal, it shows that a failed call leaves the caller's value alone.
 */
#include "platform/perf/local_counters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/test_support.h"

namespace perf {
namespace {

using std::chrono_literals::operator""ms;

std::string Sample(const std::string& name) { return std::string(QX_PERF_TESTDATA) + "/" + name; }

// The samples lie 1860 - 1400 = 460 busy and 8600 - 8100 = 500 idle ticks apart. 46000 / 960 is
// 47.9, so the expected 47 also shows that the share is rounded down.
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
  // With no ticks there is nothing to divide by; nullopt keeps that case apart from an idle 0.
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

// Both readings come from the same unchanging file, so the difference is {0, 0}, for which
// BusyPercent has no answer. SampleCpu has to report that as an error and not as a load of 0.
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
  // The interval must be long enough for the counters to move: at the usual 100 ticks a second,
  // 200 ms is about 20 ticks for each processor.
  ASSERT_TRUE(SampleCpu("/proc/stat", 200ms, nullptr, &percent, &error)) << error;
  EXPECT_GE(percent, 0);
  EXPECT_LE(percent, 100);
}

TEST(CpuSample, EndsAtTheStopSignal) {
  qxsync::Event stop(true, false);
  // The stop may come before the wait begins or during it, as the threads happen to be scheduled;
  // the sample has to end either way.
  std::thread stopper([&stop] { stop.Set(); });
  int percent = -1;
  std::string error;
  // Without the stop this would wait for an hour.
  EXPECT_FALSE(SampleCpu("/proc/stat", std::chrono::hours(1), &stop, &percent, &error));
  // Joined before the test returns, because a std::thread destroyed while joinable ends the
  // program. The check above is an EXPECT, so its failure does not skip the join.
  stopper.join();
  EXPECT_NE(error.find("stopped"), std::string::npos) << error;
}

// The meminfo text of a machine with the given figures (kB); a figure below 0 is left out.
std::string Meminfo(int64_t total, int64_t available, int64_t limit, int64_t committed,
                    int64_t free = 0, int64_t buffers = 0, int64_t cached = 0) {
  std::string text;
  auto line = [&text](const char* name, int64_t kib) {
    // A missing line differs from one that says 0: free, buffers and cached default to 0 and are
    // then written.
    if (kib >= 0) text += std::string(name) + ":    " + std::to_string(kib) + " kB\n";
  };
  line("MemTotal", total);
  line("MemFree", free);
  line("MemAvailable", available);
  line("Buffers", buffers);
  line("Cached", cached);
  line("SwapTotal", 0);
  line("CommitLimit", limit);
  line("Committed_AS", committed);
  text += "HugePages_Total:       0\n";
  return text;
}

TEST(MemoryInUse, IsTheCommitRatioOnlyWhereTheKernelEnforcesTheLimit) {
  struct Case {
    const char* name;
    int mode;
    std::string meminfo;
    std::optional<int> percent;  // nullopt: refused
    const char* error = "";
  };
  // A machine without swap: the commit limit is half its memory, and under the heuristic
  // modes an idle desktop is promised more than that.
  const std::string idle_overcommitted = Meminfo(16000000, 12000000, 8000000, 11760000);
  // Under the heuristic, (16000000 - 12000000) / 16000000 is 25, where the commit ratio of the
  // same text, 11760000 / 8000000, would be 147. Enforced, that 147 is cut to 100. On the old
  // kernel 100000 + 50000 + 250000 = 400000 kB count as available, which leaves 60; a sum of
  // 1350000 kB is cut to the total of 1000000, so the use is 0 and not negative.
  const Case cases[] = {
      {"heuristic, promised past the limit", 0, idle_overcommitted, 25},
      {"always, promised past the limit", 1, idle_overcommitted, 25},
      {"enforced", 2, Meminfo(16000000, 12000000, 8000000, 6000000), 75},
      {"enforced, limit lowered below what is promised", 2,
       Meminfo(16000000, 12000000, 8000000, 11760000), 100},
      {"heuristic, nothing available", 0, Meminfo(16000000, 0, 8000000, 9000000), 100},
      {"heuristic, all available", 0, Meminfo(16000000, 16000000, 8000000, 100), 0},
      {"heuristic, available above the total", 0, Meminfo(16000000, 16000004, 8000000, 100), 0},
      {"old kernel: free, buffers and cache stand for what is available", 0,
       Meminfo(1000000, -1, 500000, 900000, 100000, 50000, 250000), 60},
      {"old kernel, cache above the total", 1,
       Meminfo(1000000, -1, 500000, 900000, 400000, 50000, 900000), 0},
      {"old kernel, enforced: the commit ratio needs no MemAvailable", 2,
       Meminfo(1000000, -1, 500000, 250000, 100000), 50},
      {"old kernel without MemFree", 0, Meminfo(1000000, -1, 500000, 900000, -1), std::nullopt,
       "no MemAvailable or MemFree"},
      {"enforced without a commit limit", 2, Meminfo(16000000, 12000000, -1, 6000000), std::nullopt,
       "no Committed_AS or CommitLimit"},
      {"enforced with a commit limit of 0", 2, Meminfo(16000000, 12000000, 0, 6000000),
       std::nullopt, "the commit limit is 0"},
      {"heuristic without MemTotal", 0, Meminfo(-1, 12000000, 8000000, 6000000), std::nullopt,
       "no MemTotal"},
      {"heuristic with a MemTotal of 0", 0, Meminfo(0, 0, 8000000, 6000000), std::nullopt,
       "MemTotal is 0"},
      {"empty text", 0, "", std::nullopt, "no MemTotal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int percent = -1;
    std::string error;
    const bool measured = MemoryInUse(c.meminfo, c.mode, &percent, &error);
    if (c.percent) {
      ASSERT_TRUE(measured) << error;
      EXPECT_EQ(percent, *c.percent);
    } else {
      EXPECT_FALSE(measured);
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(percent, -1);
    }
  }
}

TEST(MemoryInUse, ReadsTheMeminfoFileWithTheOvercommitMode) {
  qxtest::TempDir dir;
  const std::string mode_file = dir.File("overcommit_memory");
  auto read = [&](const std::string& meminfo, const std::string& mode_text, int* percent,
                  std::string* error) {
    // Written anew at each call, so that the same meminfo file can be read under different modes.
    qxtest::WriteFile(mode_file, mode_text);
    return ReadMemoryInUse(meminfo, mode_file, percent, error);
  };
  int percent = -1;
  std::string error;
  // A captured sample: 3085044 of a 12341080 kB limit promised, 24178180 of 24682160 kB
  // available.
  ASSERT_TRUE(read(Sample("meminfo"), "0\n", &percent, &error)) << error;
  // 24682160 - 24178180 = 503980 kB in use, 2.04 percent of the total.
  EXPECT_EQ(percent, 2);
  ASSERT_TRUE(read(Sample("meminfo"), "2\n", &percent, &error)) << error;
  // 3085044 / 12341080 is 24.998 percent; rounding to the nearest would give 25.
  EXPECT_EQ(percent, 24);

  // mode_path is apart from mode_file so that a row can name a file that does not exist. The last
  // row passes a readable file of another kind, so the lookup of the figures fails there and not
  // the reading.
  const struct {
    const char* name;
    std::string meminfo, mode_text, mode_path, error;
  } refused[] = {
      {"no meminfo", Sample("missing"), "0\n", mode_file,
       "cannot read " + Sample("missing") + ": No such file or directory"},
      {"no mode file", Sample("meminfo"), "0\n", dir.File("missing"),
       "cannot read " + dir.File("missing") + ": No such file or directory"},
      {"no mode in it", Sample("meminfo"), "heuristic\n", mode_file,
       "no overcommit mode in " + mode_file},
      {"a figure missing", Sample("stat_before"), "2\n", mode_file,
       "no Committed_AS or CommitLimit in " + Sample("stat_before")},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    qxtest::WriteFile(mode_file, c.mode_text);
    percent = -1;
    EXPECT_FALSE(ReadMemoryInUse(c.meminfo, c.mode_path, &percent, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(percent, -1);
  }
}

TEST(MemoryInUse, MeasuresThisMachine) {
  int percent = -1;
  std::string error;
  // The machine's own overcommit mode decides which of the two ratios is measured here; both stay
  // within 0 to 100.
  ASSERT_TRUE(ReadMemoryInUse(kMeminfoPath, kOvercommitPath, &percent, &error)) << error;
  EXPECT_GE(percent, 0);
  EXPECT_LE(percent, 100);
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
