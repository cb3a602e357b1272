#include "web/host/heap_policy.h"

#include <malloc.h>

#include <utility>

namespace webhost {
namespace {

// Buffers below this are kept in the heap, not mapped and unmapped for each request.
constexpr int kMmapThreshold = 32 << 20;
// A heap's free end is kept up to this, so that pages' buffers are not handed back.
constexpr int kTrimThreshold = 128 << 20;
// In a burst a heap's free end goes back to the system past this.
constexpr int kBurstTrimThreshold = 8 << 20;

}  // namespace

void HeapPolicy::TrimHeap() { ::malloc_trim(0); }

HeapPolicy::HeapPolicy(Trim trim, std::chrono::milliseconds delay)
    : trim_(std::move(trim)), delay_(delay) {
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  trimmer_ = std::thread([this] { TrimWhenDue(); });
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
      if (bursts_++ == 0) ::mallopt(M_TRIM_THRESHOLD, kBurstTrimThreshold);
      trim_at_.reset();
    } else if (bursts_ > 0 && --bursts_ == 0) {
      trim_at_ = std::chrono::steady_clock::now() + delay_;
    }
  }
  changed_.notify_all();
}

void HeapPolicy::LargePage() {
  {
    std::lock_guard lock(mutex_);
    if (bursts_ > 0) return;  // the burst's end trims
    trim_at_ = std::chrono::steady_clock::now() + delay_;
  }
  changed_.notify_all();
}

void HeapPolicy::TrimWhenDue() {
  std::unique_lock lock(mutex_);
  while (!ending_) {
    if (!trim_at_) {
      changed_.wait(lock);
    } else if (changed_.wait_until(lock, *trim_at_) == std::cv_status::timeout && trim_at_ &&
               std::chrono::steady_clock::now() >= *trim_at_) {
      trim_at_.reset();
      ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
      lock.unlock();
      trim_();
      lock.lock();
    }
  }
}

}  // namespace webhost
