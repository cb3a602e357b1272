/*
 * Maps handles to message sinks in one process-wide table and delivers messages through it.
 * Posting and sending both look the sink up under the table's lock, then call it with that lock
 * released. MessageQueue is a sink whose posts wait in a deque under its own lock until a thread
 * takes them.
 */
#include "platform/window/window.h"

#include <map>

namespace window {
namespace {

struct Table {
  std::mutex mutex;
  std::map<HWND, std::shared_ptr<MessageSink>> sinks;
  HWND next = 1;
};

Table& Windows() {
  static auto* table = new Table();  // outlives every static destructor that may post
  return *table;
}

// Returns a shared owner, so a sink stays alive through a call even if its handle is destroyed
// meanwhile, and the sink may itself call these functions without deadlock.
std::shared_ptr<MessageSink> Find(HWND hwnd) {
  Table& t = Windows();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.sinks.find(hwnd);
  return it == t.sinks.end() ? nullptr : it->second;
}

}  // namespace

HWND CreateWindowHandle(std::shared_ptr<MessageSink> sink) {
  Table& t = Windows();
  std::lock_guard<std::mutex> lock(t.mutex);
  HWND hwnd = t.next++;
  t.sinks.emplace(hwnd, std::move(sink));
  return hwnd;
}

void DestroyWindowHandle(HWND hwnd) {
  // Declared before the lock guard and so destroyed after it: a sink's destructor can then use the
  // table.
  std::shared_ptr<MessageSink> sink;  // released outside the lock
  Table& t = Windows();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.sinks.find(hwnd);
  if (it == t.sinks.end()) return;
  sink = std::move(it->second);
  t.sinks.erase(it);
}

bool IsWindow(HWND hwnd) { return hwnd != 0 && Find(hwnd) != nullptr; }

bool PostMessage(HWND hwnd, uint32_t id, uintptr_t wparam, Payload payload) {
  std::shared_ptr<MessageSink> sink = Find(hwnd);
  if (sink == nullptr) return false;  // the payload is freed here
  sink->Post(Message{id, wparam, std::move(payload)});
  return true;
}

intptr_t SendMessage(HWND hwnd, uint32_t id, uintptr_t wparam, intptr_t lparam) {
  std::shared_ptr<MessageSink> sink = Find(hwnd);
  return sink == nullptr ? 0 : sink->Send(id, wparam, lparam);
}

void MessageQueue::Post(Message message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(message));
  }
  arrived_.notify_one();
}

intptr_t MessageQueue::Send(uint32_t, uintptr_t, intptr_t) { return 0; }

std::optional<Message> MessageQueue::Take(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before any sleep, so a zero time-out still takes a message already
  // queued.
  if (!arrived_.wait_for(lock, timeout, [this] { return !messages_.empty(); })) return std::nullopt;
  Message message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

size_t MessageQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}

}  // namespace window
