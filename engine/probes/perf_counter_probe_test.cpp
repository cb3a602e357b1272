// The CPU and memory probes on this machine, and the judgement of their samples.
#include "engine/probes/perf_counter_probe.h"

#include <gtest/gtest.h>

#include <regex>

#include "common/monitor.h"
#include "engine/probe_set.h"
#include "engine/text_convert.h"
#include "platform/com/class_registry.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using std::chrono_literals::operator""ms;

// A utilization text "N%" with N from 0 to `most`.
void ExpectPercent(const std::string& text, int most) {
  // The whole text must match, so "NULL", "-1%" and "12.5%" fail, and the lower bound of 0 follows
  // from there being no sign. The assertion leaves this helper only: it keeps other text from
  // TextToInt, while the calling test goes on.
  ASSERT_TRUE(std::regex_match(text, std::regex(R"(\d+%)"))) << text;
  EXPECT_LE(TextToInt(text), most) << text;
}

TEST(JudgeUtilization, ComparesTheSampleWithTheThreshold) {
  struct Case {
    const char* type;
    // 0 decides the status before anything else: the rows with 0 expect "WIN98 UNSUPPORT" with a
    // sample and without one.
    int32_t is_nt;
    int32_t sampled;
    const char* utilization;
    const char* threshold;
    const char* status;
  };
  // The threshold itself is still OK (80% against 80, 0% against 0) and only a value above it is
  // not. The type is matched whatever its case, and it picks the word for a breach. 250% against
  // 100 must stay above the threshold, so the sample may not be capped at 100 before the
  // comparison.
  const Case cases[] = {
      {"CPU Utilization", 1, 1, "80%", "80", "OK"},
      {"CPU Utilization", 1, 1, "81%", "80", "CPU BUSY"},
      {"cpu utilization", 1, 1, "81%", "80", "CPU BUSY"},
      {"Memory Usage", 1, 1, "81%", "80", "MEMORY LOW"},
      {"Memory Usage", 1, 1, "0%", "0", "OK"},
      {"CPU Utilization", 1, 1, "250%", "100", "CPU BUSY"},
      {"CPU Utilization", 0, 1, "90%", "80", "WIN98 UNSUPPORT"},
      // A poll without a sample is never judged OK, nor busy by a negative threshold.
      {"CPU Utilization", 1, 0, "NULL", "80", "NO RESPONSE"},
      {"CPU Utilization", 1, 0, "NULL", "-1", "NO RESPONSE"},
      {"Memory Usage", 1, 0, "", "80", "NO RESPONSE"},
      {"Memory Usage", 0, 0, "NULL", "80", "WIN98 UNSUPPORT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeUtilization(c.type, c.is_nt, c.sampled, c.utilization, c.threshold), c.status)
        << c.type << " " << c.sampled << " " << c.utilization << " " << c.threshold;
  }
}

TEST(PerfCounterProbe, MeasuresThisMachine) {
  CPerfCounterProbe probe(true, nullptr);
  // Three ways to name this machine: the word "NULL", an empty name and "localhost".
  for (const char* server : {"NULL", "", "localhost"}) {
    UtilizationResult cpu = probe.SampleCpu(server, 100ms);
    EXPECT_EQ(cpu.sampled, 1) << server;
    ExpectPercent(cpu.utilization, 100);
    EXPECT_EQ(cpu.lastUpdate.size(), 19u) << cpu.lastUpdate;
    UtilizationResult memory = probe.SampleMemory(server);
    EXPECT_EQ(memory.sampled, 1) << server;
    ExpectPercent(memory.utilization, 100);
  }
}

TEST(PerfCounterProbe, ThatIsNotReadyMeasuresNothing) {
  CPerfCounterProbe probe(false, nullptr);
  // Both samples are taken before the first pass of the loop, into a list that lives until the
  // loop ends.
  for (const UtilizationResult& result : {probe.SampleCpu("NULL", 100ms), probe.SampleMemory("")}) {
    EXPECT_EQ(result.sampled, 0);
    EXPECT_EQ(result.utilization, "NULL");
    EXPECT_EQ(result.lastUpdate.size(), 19u) << result.lastUpdate;
  }
}

TEST(PerfCounterProbe, EndsACpuSampleAtTheStopSignal) {
  // The event is set before the sample starts, so the hour asked for below must be cut short at
  // once; a sample that ignored the event would hold the test for that hour.
  auto stop = std::make_shared<qxsync::Event>(true, true);
  CPerfCounterProbe probe(true, stop);
  UtilizationResult result = probe.SampleCpu("NULL", std::chrono::hours(1));
  EXPECT_EQ(result.sampled, 0);
  EXPECT_EQ(result.utilization, "NULL");
}

TEST(PerfCounterProbe, OnAHostThatCannotMeasureAnswersNull) {
  // No utility server is registered: the set cannot learn that this host measures.
  qxtest::TempDir dir;
  // Set before the probe set is constructed, since its probe's readiness is checked right after.
  // The variable is restored before the folder is removed, as locals are destroyed in reverse
  // order.
  qxtest::ScopedEnv registry("QUOLVANIX_REGISTRY", dir.File("registry"));
  CProbeSet probes(nullptr);
  EXPECT_FALSE(probes.perfProbe.ready());
  // Old text in both outputs shows that the call overwrites them even when it measures nothing.
  std::string utilization = "stale", update = "stale";
  EXPECT_EQ(probes.RunCpuUsage("NULL", &utilization, &update), 0);
  EXPECT_EQ(utilization, "NULL");
  EXPECT_EQ(update, "");  // the utility server's time, which it cannot tell
  // Without this the "NULL" left by the CPU call would pass for the memory call's answer.
  utilization = update = "stale";
  EXPECT_EQ(probes.RunMemoryUsage("NULL", &utilization, &update), 0);
  EXPECT_EQ(utilization, "NULL");
}

TEST(PerfCounterProbe, AnswersThroughTheMonitorObject) {
  com::ComPtr<qx::IMonitor> monitor;
  ASSERT_EQ(com::CreateInstance(qx::kProgIdMonitor, &monitor), com::S_OK);
  std::string utilization, update;
  int32_t result = -5;
  ASSERT_EQ(monitor->CpuUsage("NULL", &utilization, &update, &result), com::S_OK);
  EXPECT_EQ(result, 1);
  ExpectPercent(utilization, 100);
  EXPECT_TRUE(std::regex_match(update, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"))) << update;
  // Reset so that the 1 from the CPU call cannot pass for the result of the memory call.
  result = -5;
  ASSERT_EQ(monitor->MemoryUsage("localhost", &utilization, &update, &result), com::S_OK);
  EXPECT_EQ(result, 1);
  ExpectPercent(utilization, 100);
}

}  // namespace
}  // namespace engine
