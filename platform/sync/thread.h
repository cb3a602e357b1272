// A thread that can be waited for with a time-out and is never killed. When a wait runs
// out, the thread goes on and ends by itself; its body must therefore own (shared)
// everything it touches. The body's exceptions are caught and logged. A Thread object
// is used by the thread that made it.
#ifndef QX_PLATFORM_SYNC_THREAD_H_
#define QX_PLATFORM_SYNC_THREAD_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/com/export.h"
#include "platform/sync/event.h"

namespace qxsync {

class QX_EXPORT Thread {
 public:
  Thread() = default;
  // Starts `body` at once; `name` labels its log lines.
  Thread(std::string name, std::function<void()> body);
  // Joins a thread that has ended; leaves one that has not to end on its own.
  ~Thread();
  Thread(Thread&&) = default;
  Thread& operator=(Thread&&);

  // True (and the thread joined) when it ended within `timeout`.
  bool JoinFor(std::chrono::milliseconds timeout);
  void Join();
  // Whether a started thread has not ended yet.
  bool Running() const;

 private:
  void Release();

  std::shared_ptr<Event> done_;
  std::thread thread_;
};

}  // namespace qxsync

#endif  // QX_PLATFORM_SYNC_THREAD_H_
