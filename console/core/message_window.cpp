#include "console/core/message_window.h"

#include <QCoreApplication>
#include <mutex>
#include <utility>

namespace console {

MessageEvent::MessageEvent(uint32_t message, uintptr_t wparam, window::Payload payload)
    : QEvent(static_cast<QEvent::Type>(message)), wparam_(wparam), payload_(std::move(payload)) {}

MessageEvent* MessageEvent::Of(QEvent* event, uint32_t message) {
  if (event == nullptr || static_cast<uint32_t>(event->type()) != message) return nullptr;
  return dynamic_cast<MessageEvent*>(event);
}

// Turns posts into events of the target; forgets the target when its window goes, under
// the lock, so that no post reaches a target that is being destroyed.
class MessageWindow::Sink : public window::MessageSink {
 public:
  explicit Sink(QObject* target) : target_(target) {}

  void Post(window::Message message) override {
    auto* event = new MessageEvent(message.id, message.wparam, std::move(message.payload));
    std::lock_guard lock(mutex_);
    if (target_ == nullptr) {
      delete event;
      return;
    }
    QCoreApplication::postEvent(target_, event);
  }

  // Sent messages are not used across threads (a blocking send could deadlock at exit):
  // they arrive as posted ones without a payload.
  intptr_t Send(uint32_t id, uintptr_t wparam, intptr_t) override {
    Post(window::Message{id, wparam, {}});
    return 0;
  }

  void Forget() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
  }

 private:
  std::mutex mutex_;
  QObject* target_;
};

MessageWindow::MessageWindow(QObject* target)
    : sink_(std::make_shared<Sink>(target)), handle_(window::CreateWindowHandle(sink_)) {}

MessageWindow::~MessageWindow() {
  window::DestroyWindowHandle(handle_);
  sink_->Forget();
}

}  // namespace console
