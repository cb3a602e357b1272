// Events that threads of one process wait on and signal, optionally found by name.
// Manual-reset events stay signalled until reset and release every waiter;
// auto-reset events release exactly one waiter per signal. All members are safe from
// any thread. Names are process-local: two processes never share an event.
#ifndef QX_PLATFORM_SYNC_EVENT_H_
#define QX_PLATFORM_SYNC_EVENT_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/mutex.h"
#include "platform/com/export.h"

namespace qxsync {

class QX_EXPORT Event {
 public:
  Event(bool manual_reset, bool initially_set);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits until the event is signalled (consuming the signal of an auto-reset event);
  // false when the time-out passed first.
  bool Wait(std::chrono::milliseconds timeout);
  void Wait();
  // Whether the event is signalled, without consuming it. Takes no lock: thousands of
  // threads may ask at once.
  bool IsSet() const;
  // How many groups of threads the waits and descriptors of a manual-reset event are
  // spread over.
  static constexpr size_t kWaitShards = 64;

  // For a manual-reset event: a descriptor that polls readable while the event is set, so
  // that a wait on sockets ends at once when it is set, without waking to look. The
  // event owns it. Threads get one of up to kWaitShards descriptors, by thread, so that
  // thousands of threads polling one event do not all queue on one descriptor (whose
  // wait queue and count each of them locks when the event is set). -1 for an
  // auto-reset event, and when none can be made now (a later call tries again). Takes no
  // lock once made.
  int Descriptor() const;

 private:
  // Where the waits of a manual-reset event wait, by thread: on the shard's descriptor,
  // or its condition variable while none can be made. Thousands of threads in timed waits
  // on one condition variable contend for one lock of the kernel at every wake and
  // time-out, and past some number that contention feeds itself. The same holds for polls
  // of one descriptor.
  struct WaitShard {
    qx::Mutex mutex;
    qx::CondVar changed;
    std::atomic<int> fd{-1};  // made at the first Descriptor() of the shard, under mutex_
  };
  WaitShard& ShardOfThisThread() const;
  // A wait of a manual-reset event on its descriptor `fd` (no lock of its own: the
  // sleeps of thousands of threads that wake together queue on none); true once set,
  // false at the time-out (none: no limit).
  bool WaitOnDescriptor(int fd, std::optional<std::chrono::milliseconds> timeout) const;

  const bool manual_reset_;
  mutable qx::Mutex mutex_;
  qx::CondVar changed_;                  // the waits of an auto-reset event
  std::unique_ptr<WaitShard[]> shards_;  // of a manual-reset event
  std::atomic<bool> set_;                // written under mutex_
};

// Opens the event called `name`, creating it with the given mode and state when no
// holder keeps one of that name alive (as a named kernel event is opened: an existing
// event keeps its own mode and state). The empty name makes an unnamed event.
QX_EXPORT std::shared_ptr<Event> CreateEvent(std::string_view name, bool manual_reset,
                                             bool initially_set);
// The live event called `name`, or null.
QX_EXPORT std::shared_ptr<Event> OpenEvent(std::string_view name);

// The descriptors the manual-reset events of this process hold for their waits (one per
// shard that a thread has waited on or asked Descriptor of), so that whoever budgets the
// process's descriptors counts them. Takes no lock.
QX_EXPORT size_t EventWaitDescriptors();

}  // namespace qxsync

#endif  // QX_PLATFORM_SYNC_EVENT_H_
