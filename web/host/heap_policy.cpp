#include "web/host/heap_policy.h"

#include <malloc.h>

namespace webhost {
namespace {

// Buffers below this are kept in the heap, not mapped and unmapped for each request.
constexpr int kMmapThreshold = 32 << 20;
// A heap's free end is kept up to this, so that pages' buffers are not handed back.
constexpr int kTrimThreshold = 128 << 20;
// In a burst a heap's free end goes back to the system past this.
constexpr int kBurstTrimThreshold = 8 << 20;
constexpr auto kTrimDelay = std::chrono::seconds(1);

}  // namespace

HeapPolicy::HeapPolicy() {
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  trimmer_ = std::thread([this] { Trim(); });
}

HeapPolicy::~HeapPolicy() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  trimmer_.join();
}

void HeapPolicy::Bursting(bool began) {
  {
    std::lock_guard lock(mutex_);
    if (began) {
      trim_at_.reset();
      ::mallopt(M_TRIM_THRESHOLD, kBurstTrimThreshold);
    } else {
      trim_at_ = std::chrono::steady_clock::now() + kTrimDelay;
    }
  }
  changed_.notify_all();
}

void HeapPolicy::Trim() {
  std::unique_lock lock(mutex_);
  while (!ending_) {
    if (!trim_at_) {
      changed_.wait(lock);
    } else if (changed_.wait_until(lock, *trim_at_) == std::cv_status::timeout && trim_at_ &&
               std::chrono::steady_clock::now() >= *trim_at_) {
      trim_at_.reset();
      ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
      lock.unlock();
      ::malloc_trim(0);
      lock.lock();
    }
  }
}

}  // namespace webhost
