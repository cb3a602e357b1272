// Pages that tests hold at the page host's workers until they let them go, all at once or
// one at a time. Safe from any thread.
#ifndef QX_TESTS_WEB_PAGE_GATE_H_
#define QX_TESTS_WEB_PAGE_GATE_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

// Lets the pages that enter it go one at a time, and tells which entered in what order.
class Turnstile {
 public:
  // Says by `name` that a page started, then waits until it is let go.
  void Enter(std::string name) {
    std::unique_lock lock(mutex_);
    started_.push_back(std::move(name));
    changed_.notify_all();
    changed_.wait(lock, [&] { return all_ || passes_ > 0; });
    if (!all_) --passes_;
  }
  // The names of the first `count` pages to start, once they have.
  std::vector<std::string> Started(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_.size() >= count; });
    return {started_.begin(), started_.begin() + static_cast<long>(count)};
  }
  // The name of the `nth` page to start (from 1), once it has.
  std::string StartedAt(size_t nth) { return Started(nth).back(); }
  // How many pages have started so far.
  size_t count() {
    std::lock_guard lock(mutex_);
    return started_.size();
  }
  // Lets one page go, the one in it or the next to come.
  void Pass() {
    std::lock_guard lock(mutex_);
    ++passes_;
    changed_.notify_all();
  }
  // Lets every page go, now and from now on.
  void PassAll() {
    std::lock_guard lock(mutex_);
    all_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  int passes_ = 0;
  bool all_ = false;
};

// Lets every page of a turnstile go at its end: made after the server whose pages enter it,
// it goes first, so that the server's stop does not wait for pages held there.
struct LetAllGo {
  Turnstile& turnstile;
  ~LetAllGo() { turnstile.PassAll(); }
};

}  // namespace qxwebtest

#endif  // QX_TESTS_WEB_PAGE_GATE_H_
