// A test's steps for the SQL probe (SqlProbeSteps) that send its statement late and may
// hold the probe's watch in a cancel. Made and ended on the test's thread.
#ifndef QX_ENGINE_PROBES_SQL_PROBE_LATE_STATEMENT_H_
#define QX_ENGINE_PROBES_SQL_PROBE_LATE_STATEMENT_H_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

#include "engine/probes/sql_probe.h"

namespace engine {

// Sends the statement to the driver only once the probe's watch has sent a cancel (at
// the deadline, or at the stop that `act` sets), as a slow connect or a stop just
// before the statement may; counts the watch's cancels. A held one keeps the watch in
// its first cancel until Release (as a cancel that hangs in the driver would), so that
// it sends no other; the watch is let go at the latest when this object ends.
class LateStatement {
 public:
  explicit LateStatement(std::function<void()> act, bool hold = false)
      : act_(std::move(act)), hold_(hold) {}
  ~LateStatement() {
    Release();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !holding_; });
  }
  LateStatement(const LateStatement&) = delete;
  LateStatement& operator=(const LateStatement&) = delete;

  SqlProbeSteps steps() {
    SqlProbeSteps steps;
    steps.beforeStatement = [this] {
      act_();
      std::unique_lock<std::mutex> lock(mutex_);
      EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60), [this] {
        return cancels_ > 0;
      })) << "the watch never cancelled";
    };
    steps.cancelled = [this] {
      std::unique_lock<std::mutex> lock(mutex_);
      ++cancels_;
      changed_.notify_all();
      if (!hold_ || cancels_ > 1) return;
      holding_ = true;
      EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; }))
          << "the probe waited for its watch's cancel";
      holding_ = false;
      changed_.notify_all();
    };
    return steps;
  }
  int cancels() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancels_;
  }
  // Lets a held watch go on.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::function<void()> act_;
  const bool hold_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int cancels_ = 0;
  bool holding_ = false;
  bool released_ = false;
};

}  // namespace engine

#endif  // QX_ENGINE_PROBES_SQL_PROBE_LATE_STATEMENT_H_
