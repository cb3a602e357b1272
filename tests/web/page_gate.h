// Pages that tests hold at the page host's workers until they let them go. Safe from any
// thread.
#ifndef QX_TESTS_WEB_PAGE_GATE_H_
#define QX_TESTS_WEB_PAGE_GATE_H_

#include <condition_variable>
#include <mutex>

namespace qxwebtest {

// Holds every page that enters it until it opens.
class Gate {
 public:
  void Enter() {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void WaitUntilEntered(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= count; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int entered() {
    std::lock_guard lock(mutex_);
    return entered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
};

}  // namespace qxwebtest

#endif  // QX_TESTS_WEB_PAGE_GATE_H_
