#include "platform/sync/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <thread>

namespace qxsync {

Event::Event(bool manual_reset, bool initially_set)
    : manual_reset_(manual_reset),
      shards_(manual_reset ? std::make_unique<WaitShard[]>(kWaitShards) : nullptr),
      set_(initially_set) {}

Event::WaitShard& Event::ShardOfThisThread() const {
  return shards_[std::hash<std::thread::id>()(std::this_thread::get_id()) % kWaitShards];
}

namespace {
// The descriptors of every event's wait shards, made and not yet closed.
std::atomic<size_t> g_wait_descriptors{0};
}  // namespace

Event::~Event() {
  if (!manual_reset_) return;
  for (size_t i = 0; i < kWaitShards; ++i) {
    if (shards_[i].fd < 0) continue;
    ::close(shards_[i].fd);
    g_wait_descriptors.fetch_sub(1, std::memory_order_relaxed);
  }
}

void Event::Set() {
  {
    qx::MutexLock lock(mutex_);
    const bool was_set = set_.exchange(true);
    // Set before any descriptor wakes its polls: a poll woken while the event still read
    // clear would poll again at once, and thousands of those spin while this thread
    // wakes the rest.
    if (!was_set && manual_reset_) {
      const uint64_t one = 1;
      for (size_t i = 0; i < kWaitShards; ++i) {
        if (shards_[i].fd < 0) continue;
        [[maybe_unused]] ssize_t n = ::write(shards_[i].fd, &one, sizeof one);
      }
    }
  }
  if (!manual_reset_) {
    changed_.NotifyOne();
    return;
  }
  // A wait that found the event clear under its shard's lock waits by the time this takes
  // that lock, and is woken.
  for (size_t i = 0; i < kWaitShards; ++i) {
    { qx::MutexLock lock(shards_[i].mutex); }
    shards_[i].changed.NotifyAll();
  }
}

void Event::Reset() {
  qx::MutexLock lock(mutex_);
  if (set_ && manual_reset_) {
    uint64_t count = 0;
    for (size_t i = 0; i < kWaitShards; ++i) {
      if (shards_[i].fd < 0) continue;
      [[maybe_unused]] ssize_t n = ::read(shards_[i].fd, &count, sizeof count);
    }
  }
  set_ = false;
}

bool Event::WaitOnDescriptor(int fd, std::optional<std::chrono::milliseconds> timeout) const {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  for (;;) {
    if (set_.load(std::memory_order_acquire)) return true;
    int wait = -1;
    if (timeout) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      wait = static_cast<int>(std::min<int64_t>(left, std::numeric_limits<int>::max()));
    }
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, wait);  // woken by a set, the time-out or a signal: looked at again
  }
}

bool Event::Wait(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  if (manual_reset_) {
    if (const int fd = Descriptor(); fd >= 0) return WaitOnDescriptor(fd, timeout);
    const Clock::time_point until = Clock::now() + timeout;
    WaitShard& shard = ShardOfThisThread();
    qx::MutexLock lock(shard.mutex);
    while (!set_.load()) {
      if (!shard.changed.WaitUntil(shard.mutex, until)) return set_.load();
    }
    return true;
  }
  const Clock::time_point until = Clock::now() + timeout;
  qx::MutexLock lock(mutex_);
  while (!set_.load()) {
    if (!changed_.WaitUntil(mutex_, until) && !set_.load()) return false;
  }
  set_ = false;
  return true;
}

void Event::Wait() {
  if (manual_reset_) {
    if (const int fd = Descriptor(); fd >= 0) {
      WaitOnDescriptor(fd, std::nullopt);
      return;
    }
    WaitShard& shard = ShardOfThisThread();
    qx::MutexLock lock(shard.mutex);
    while (!set_.load()) shard.changed.Wait(shard.mutex);
    return;
  }
  qx::MutexLock lock(mutex_);
  while (!set_.load()) changed_.Wait(mutex_);
  set_ = false;
}

bool Event::IsSet() const { return set_.load(std::memory_order_acquire); }

int Event::Descriptor() const {
  if (!manual_reset_) return -1;
  std::atomic<int>& fd = ShardOfThisThread().fd;
  const int made = fd.load(std::memory_order_acquire);
  if (made >= 0) return made;
  // Under the lock of Set and Reset, so that it starts in the event's state.
  qx::MutexLock lock(mutex_);
  if (fd.load() < 0) {
    fd.store(::eventfd(set_.load() ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (fd.load() >= 0) g_wait_descriptors.fetch_add(1, std::memory_order_relaxed);
  }
  return fd.load();
}

size_t EventWaitDescriptors() { return g_wait_descriptors.load(std::memory_order_relaxed); }

namespace {
qx::Mutex g_names_mutex;
std::map<std::string, std::weak_ptr<Event>, std::less<>>& Names() QX_REQUIRES(g_names_mutex) {
  static auto* names = new std::map<std::string, std::weak_ptr<Event>, std::less<>>();
  return *names;
}
}  // namespace

std::shared_ptr<Event> CreateEvent(std::string_view name, bool manual_reset, bool initially_set) {
  if (name.empty()) return std::make_shared<Event>(manual_reset, initially_set);
  qx::MutexLock lock(g_names_mutex);
  auto& names = Names();
  auto it = names.find(name);
  if (it != names.end()) {
    if (auto existing = it->second.lock()) return existing;
  }
  auto event = std::make_shared<Event>(manual_reset, initially_set);
  names.insert_or_assign(std::string(name), event);
  // Drop names whose events are gone, so the table does not grow without bound.
  std::erase_if(names, [](const auto& entry) { return entry.second.expired(); });
  return event;
}

std::shared_ptr<Event> OpenEvent(std::string_view name) {
  qx::MutexLock lock(g_names_mutex);
  auto& names = Names();
  auto it = names.find(name);
  return it == names.end() ? nullptr : it->second.lock();
}

}  // namespace qxsync
