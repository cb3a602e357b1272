// For the SQL helper pool's tests: the system's own calls behind the pool's seam, with a
// clock that a test moves ahead (the models and idle helpers age at once), and the model
// helpers started so far, for a test to act on one. In place from its construction to
// its end, which waits for the pool to end (the keeper may still be calling it until
// then). Any thread.
#ifndef QX_ENGINE_SQL_HELPER_POOL_TEST_SUPPORT_H_
#define QX_ENGINE_SQL_HELPER_POOL_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "engine/sql_helper/pool.h"
#include "tests/support/test_support.h"

namespace engine {

class AgingSystem : public SqlHelperSystem {
 public:
  using Clock = std::chrono::steady_clock;

  AgingSystem() { SetSqlHelperSystem(this); }
  ~AgingSystem() override {
    SetSqlHelperSystem(nullptr);
    EXPECT_TRUE(qxtest::WaitUntil([] { return EndIdleSqlHelpers(); }));
  }
  AgingSystem(const AgingSystem&) = delete;
  AgingSystem& operator=(const AgingSystem&) = delete;

  Clock::time_point Now() override { return Clock::now() + ahead_.load(); }
  void Age(Clock::duration by) { ahead_ = ahead_.load() + by; }
  int Spawn(pid_t* pid, const char* program, const posix_spawn_file_actions_t* actions,
            const posix_spawnattr_t* attributes, char* const argv[], char* const env[]) override {
    const int error = SqlHelperSystem::Spawn(pid, program, actions, attributes, argv, env);
    std::lock_guard<std::mutex> lock(mutex_);
    if (error == 0) models_.push_back(*pid);
    return error;
  }
  // The models started so far, oldest first.
  std::vector<pid_t> models() {
    std::lock_guard<std::mutex> lock(mutex_);
    return models_;
  }

 private:
  std::atomic<Clock::duration> ahead_{Clock::duration(0)};
  std::mutex mutex_;
  std::vector<pid_t> models_;
};

}  // namespace engine

#endif  // QX_ENGINE_SQL_HELPER_POOL_TEST_SUPPORT_H_
