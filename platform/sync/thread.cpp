/*
 * Runs a body on its own thread and sets a manual-reset event as that thread's last step, so the
 * owner can wait with a time-out before joining. The running lambda shares ownership of the event,
 * so a detached thread can still set it after its Thread object is gone.
 */
#include "platform/sync/thread.h"

#include "platform/log/log.h"

namespace qxsync {

Thread::Thread(std::string name, std::function<void()> body)
    : done_(std::make_shared<Event>(/*manual_reset=*/true, /*initially_set=*/false)) {
  thread_ = std::thread([done = done_, name = std::move(name), body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& e) {
      qxlog::Error("thread " + name + " ended by an exception: " + e.what());
    } catch (...) {
      qxlog::Error("thread " + name + " ended by an unknown exception");
    }
    done->Set();
  });
}

Thread::~Thread() { Release(); }

Thread& Thread::operator=(Thread&& other) {
  if (this != &other) {
    // Assigning over a std::thread that is still joinable would terminate the process.
    Release();
    done_ = std::move(other.done_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void Thread::Release() {
  // Tested before done_, which is null in a default-made or moved-from object.
  if (!thread_.joinable()) return;
  if (done_->IsSet()) thread_.join();
  else thread_.detach();
}

bool Thread::JoinFor(std::chrono::milliseconds timeout) {
  if (!thread_.joinable()) return true;
  if (!done_->Wait(timeout)) return false;
  thread_.join();
  return true;
}

void Thread::Join() {
  if (thread_.joinable()) thread_.join();
}

bool Thread::Running() const { return thread_.joinable() && !done_->IsSet(); }

}  // namespace qxsync
