// The heap policy with a trim of the test's: what lies free in the heap goes back after a
// large page, and after a burst once every burst (of bytes, of connections) is over.
#include "web/host/heap_policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace webhost {
namespace {

constexpr std::chrono::milliseconds kDelay{10};

// The trims asked for, counted.
class Trims {
 public:
  HeapPolicy::Trim Counter() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  void WaitFor(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(HeapPolicyTest, GivesBackWhatIsFreeAfterALargePage) {
  Trims trims;
  HeapPolicy policy(trims.Counter(), kDelay);
  policy.LargePage();
  trims.WaitFor(1);
  policy.LargePage();
  trims.WaitFor(2);
}

TEST(HeapPolicyTest, GivesBackWhatIsFreeOnceEveryBurstIsOver) {
  Trims trims;
  HeapPolicy policy(trims.Counter(), kDelay);
  policy.Bursting(true);  // of bytes held
  policy.Bursting(true);  // of connections
  policy.LargePage();     // the bursts' end gives back
  policy.Bursting(false);
  policy.Bursting(false);
  trims.WaitFor(1);
}

}  // namespace
}  // namespace webhost
