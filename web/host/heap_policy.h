// How the page host's heap keeps freed memory. A page of thousands of rows is built in a
// buffer of megabytes: such buffers stay in the heap for the next pages (no page faults
// the next time), but what a burst of bytes held for clients took goes back to the
// system. Made once where the program starts; Bursting may be called from any thread.
#ifndef QX_WEB_HOST_HEAP_POLICY_H_
#define QX_WEB_HOST_HEAP_POLICY_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace webhost {

class HeapPolicy {
 public:
  // Sets the heap's thresholds for pages' buffers.
  HeapPolicy();
  ~HeapPolicy();
  HeapPolicy(const HeapPolicy&) = delete;
  HeapPolicy& operator=(const HeapPolicy&) = delete;

  // While a burst lasts the heaps give back what is freed at their ends; once it has been
  // over for a moment (and its connections have gone), what lies free inside them goes
  // back too, and they keep their ends again.
  void Bursting(bool began);

 private:
  void Trim();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::chrono::steady_clock::time_point> trim_at_;
  bool ending_ = false;
  std::thread trimmer_;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_HEAP_POLICY_H_
