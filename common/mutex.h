// Lock types whose use clang's -Wthread-safety checks (see common/thread_annotations.h),
// and which ThreadSanitizer sees taken and let go: plain std::mutex underneath, no timed
// lock. Waits on a condition are written as loops over Wait or WaitUntil, so that the
// analysis sees the guarded state read under the lock:
//
//   qx::MutexLock lock(mutex_);
//   while (!ready_) changed_.Wait(mutex_);
//
// Thread rules: a Mutex is taken by one thread at a time and let go by the thread that
// took it; a CondVar may be notified from any thread, with or without the lock.
#ifndef QX_COMMON_MUTEX_H_
#define QX_COMMON_MUTEX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/thread_annotations.h"

namespace qx {

class QX_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() QX_ACQUIRE() { mutex_.lock(); }
  void Unlock() QX_RELEASE() { mutex_.unlock(); }
  bool TryLock() QX_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds a Mutex from its construction to its end; Unlock and Lock let it go and take it
// again in between (the destructor lets go only of a lock held).
class QX_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) QX_ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() QX_RELEASE() {
    if (held_) mutex_.Unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() QX_RELEASE() {
    mutex_.Unlock();
    held_ = false;
  }
  void Lock() QX_ACQUIRE() {
    mutex_.Lock();
    held_ = true;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // Lets go of `mutex` until notified (or woken spuriously), then takes it again.
  void Wait(Mutex& mutex) QX_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    changed_.wait(lock);
    lock.release();
  }
  // As Wait, up to `until`: false once `until` has passed.
  template <typename Clock, typename Duration>
  bool WaitUntil(Mutex& mutex, std::chrono::time_point<Clock, Duration> until)
      QX_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    const bool woken = changed_.wait_until(lock, until) == std::cv_status::no_timeout;
    lock.release();
    return woken;
  }
  void NotifyOne() { changed_.notify_one(); }
  void NotifyAll() { changed_.notify_all(); }

 private:
  std::condition_variable changed_;
};

}  // namespace qx

#endif  // QX_COMMON_MUTEX_H_
