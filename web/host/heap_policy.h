// How the page host's heap keeps freed memory. A page of thousands of rows is built in a
// buffer of megabytes: such buffers stay in the heap for the next pages (no page faults
// the next time), but what a burst took (of bytes held for clients, or of connections),
// and what a large page took, goes back to the system a moment after. Made once where the
// program starts; Bursting and LargePage may be called from any thread.
#ifndef QX_WEB_HOST_HEAP_POLICY_H_
#define QX_WEB_HOST_HEAP_POLICY_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace webhost {

// How long after a burst or a large page the heap gives back what lies free in it.
inline constexpr std::chrono::milliseconds kTrimDelay{1000};

class HeapPolicy {
 public:
  // Gives back to the system what lies free in the heap.
  using Trim = std::function<void()>;
  static void TrimHeap();

  // Sets the heap's thresholds for pages' buffers; `trim` runs on a thread of the
  // policy's own, `delay` after what calls for it (tests pass their own).
  explicit HeapPolicy(Trim trim = TrimHeap, std::chrono::milliseconds delay = kTrimDelay);
  ~HeapPolicy();
  HeapPolicy(const HeapPolicy&) = delete;
  HeapPolicy& operator=(const HeapPolicy&) = delete;

  // While a burst lasts (bursts of either kind may overlap) the heaps give back what is
  // freed at their ends; once every burst has been over for the delay (and its
  // connections have gone), what lies free inside them goes back too, and they keep their
  // ends again.
  void Bursting(bool began);
  // A large page's answer is no longer held: after the delay (or, during a burst, after
  // the burst's end) what lies free in the heaps goes back.
  void LargePage();

 private:
  void TrimWhenDue();

  const Trim trim_;
  const std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int bursts_ = 0;
  std::optional<std::chrono::steady_clock::time_point> trim_at_;
  bool ending_ = false;
  std::thread trimmer_;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_HEAP_POLICY_H_
