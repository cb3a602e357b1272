// The count of a run's live workers that the stop waits on: all ended, a worker that never
// ends, and a deadline that has passed.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/scheduler/monitor_run.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(LiveWorkers, TheWaitEndsWhenTheLastWorkerEnds) {
  LiveWorkers live;
  EXPECT_TRUE(live.WaitForAll(1h, Clock::now() + 1h)) << "no worker";
  for (int i = 0; i < 3; ++i) live.Started();
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) workers.emplace_back([&live] { live.Ended(); });
  EXPECT_TRUE(live.WaitForAll(1h, Clock::now() + 1h));
  for (std::thread& worker : workers) worker.join();
}

TEST(LiveWorkers, AWorkerThatDoesNotEndIsLeftAfterTheIdleWaitOrTheDeadline) {
  LiveWorkers live;
  live.Started();
  live.Started();
  std::thread ends([&live] { live.Ended(); });
  EXPECT_FALSE(live.WaitForAll(20ms, Clock::now() + 1h)) << "nothing ends any more";
  ends.join();
  EXPECT_FALSE(live.WaitForAll(1h, Clock::now() - 1s)) << "past the deadline";
  live.Ended();
  EXPECT_TRUE(live.WaitForAll(1h, Clock::now() - 1s)) << "none left to wait for";
}

}  // namespace
}  // namespace engine
