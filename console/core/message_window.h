// MessageWindow: the window handle (platform/window) of a user-interface object, to
// which the engine, the report generator and the console's workers post messages from
// any thread. Each message arrives on the object's thread as a MessageEvent whose type
// is the message's number (window_messages.h), carrying the message's payload; the
// payload dies with the event, whether it was handled or not, also when the event is
// still queued when its object goes. A post after the MessageWindow is gone fails and
// frees its payload at once.
//
// The MessageWindow is created and destroyed on the thread of its target and must go
// before the target does (make it a member of the target). handle() may be handed to
// any thread.
//
//   class Page : public QWidget {
//     bool event(QEvent* e) override {
//       if (auto* m = MessageEvent::Of(e, WM_MONITOR_RESULT)) { Use(m->payload()); ... }
//       return QWidget::event(e);
//     }
//     MessageWindow window_{this};
//   };
#ifndef QX_CONSOLE_CORE_MESSAGE_WINDOW_H_
#define QX_CONSOLE_CORE_MESSAGE_WINDOW_H_

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <memory>

#include "platform/window/window.h"

namespace console {

class MessageEvent : public QEvent {
 public:
  MessageEvent(uint32_t message, uintptr_t wparam, window::Payload payload);

  uint32_t message() const { return static_cast<uint32_t>(type()); }
  uintptr_t wparam() const { return wparam_; }
  // The payload as a T, null when it holds none or another type.
  template <class T>
  T* payload() const {
    return payload_.As<T>();
  }

  // The event as a MessageEvent of `message`, else null.
  static MessageEvent* Of(QEvent* event, uint32_t message);

 private:
  uintptr_t wparam_;
  window::Payload payload_;
};

class MessageWindow {
 public:
  explicit MessageWindow(QObject* target);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  window::HWND handle() const { return handle_; }

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
  window::HWND handle_;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_MESSAGE_WINDOW_H_
