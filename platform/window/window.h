// Window handles and messages: a handle names a message sink (a console window, a
// test's queue); PostMessage hands a message with an owned payload to the sink, and a
// payload that cannot be delivered is freed. All functions are safe from any thread;
// a sink's Post is called on the poster's thread and must hand the message over to the
// sink's own thread.
#ifndef QX_PLATFORM_WINDOW_WINDOW_H_
#define QX_PLATFORM_WINDOW_WINDOW_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <typeinfo>

#include "platform/com/export.h"

namespace window {

// 0 names no window.
using HWND = uintptr_t;

inline constexpr uint32_t WM_USER = 0x0400;

// An owned value of any type that travels with a message. Moving hands it on; the
// last owner frees it.
class Payload {
 public:
  Payload() = default;
  template <class T>
  static Payload Of(T value) {
    Payload p;
    p.value_ = std::unique_ptr<void, void (*)(void*)>(new T(std::move(value)),
                                                        [](void* v) { delete static_cast<T*>(v); });
    p.type_ = &typeid(T);
    return p;
  }

  bool empty() const { return value_ == nullptr; }
  // The value when it is a T, else null. Types compare by name, so a payload made in
  // one library is read in another.
  template <class T>
  T* As() const {
    return value_ != nullptr && *type_ == typeid(T) ? static_cast<T*>(value_.get()) : nullptr;
  }

 private:
  std::unique_ptr<void, void (*)(void*)> value_{nullptr, [](void*) {}};
  const std::type_info* type_ = nullptr;
};

struct Message {
  uint32_t id = 0;
  uintptr_t wparam = 0;
  Payload payload;
};

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Takes a posted message, keeping the order of posts.
  virtual void Post(Message message) = 0;
  // Handles a sent message at once, on the sender's thread, and answers its result.
  virtual intptr_t Send(uint32_t id, uintptr_t wparam, intptr_t lparam) = 0;
};

// Gives `sink` a new handle; handles are never reused.
QX_EXPORT HWND CreateWindowHandle(std::shared_ptr<MessageSink> sink);
// Ends the handle; later posts to it fail and free their payload.
QX_EXPORT void DestroyWindowHandle(HWND hwnd);
QX_EXPORT bool IsWindow(HWND hwnd);
// Hands the message to the window's sink; false (the payload freed) when the handle
// names no window.
QX_EXPORT bool PostMessage(HWND hwnd, uint32_t id, uintptr_t wparam, Payload payload);
// Calls the window's sink synchronously; 0 when the handle names no window.
QX_EXPORT intptr_t SendMessage(HWND hwnd, uint32_t id, uintptr_t wparam, intptr_t lparam);

// A sink that queues posted messages for a thread that takes them in order (programs
// without a GUI loop, and tests). Sent messages answer 0.
class QX_EXPORT MessageQueue : public MessageSink {
 public:
  void Post(Message message) override;
  intptr_t Send(uint32_t id, uintptr_t wparam, intptr_t lparam) override;
  // The oldest message, waiting up to `timeout` for one.
  std::optional<Message> Take(std::chrono::milliseconds timeout);
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Message> messages_;
};

}  // namespace window

#endif  // QX_PLATFORM_WINDOW_WINDOW_H_
