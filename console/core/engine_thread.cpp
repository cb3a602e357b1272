/*
 * Runs tasks one after another on a worker thread that owns the CMonitorClient. Run and RunAndWait
 * append to tasks_ under mutex_ and wake Loop, which runs each task with the lock released, so new
 * ones can be queued meanwhile. Run sends the result back as an event queued to receiver_, which
 * needs a running event loop on that object's thread; RunAndWait blocks on a future instead.
 */
#include "console/core/engine_thread.h"

#include <QPointer>
#include <future>
#include <utility>

namespace console {

EngineThread::EngineThread() : receiver_(std::make_unique<QObject>()) {
  // Started in the body, when the mutex, the queue and the other members that Loop uses already
  // exist.
  thread_ = std::thread([this] { Loop(); });
}

EngineThread::~EngineThread() {
  {
    // Setting the flag under the lock keeps Loop from missing the wake-up between testing its
    // condition and going to sleep.
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void EngineThread::Loop() {
  CMonitorClient monitor;  // the engine object lives and dies on this thread
  for (;;) {
    std::function<void(CMonitorClient&)> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
      // ending_ alone does not end the loop: tasks still queued are run first.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task(monitor);
    } catch (...) {
      // A task reports its own outcome; nothing may end this thread early.
    }
  }
}

void EngineThread::Run(std::function<int(CMonitorClient&)> task, QObject* context, Done done) {
  // A null `context` counts as a caller that is gone, so its `done` is not called.
  QPointer<QObject> caller(context);
  QObject* receiver = receiver_.get();
  std::lock_guard lock(mutex_);
  tasks_.push_back(
      [task = std::move(task), caller, receiver, done = std::move(done)](CMonitorClient& monitor) {
        int result = task(monitor);
        // The receiver outlives this thread; the caller is checked on its own thread.
        QMetaObject::invokeMethod(
            receiver,
            [caller, done, result] {
              if (caller && done) done(result);
            },
            Qt::QueuedConnection);
      });
  wake_.notify_one();
}

// Must not be called from a task: the engine thread would wait for itself. The queued task borrows
// this function's locals, which stay in scope because get() returns only after the value is set. A
// task that throws gives 0.
int EngineThread::RunAndWait(std::function<int(CMonitorClient&)> task) {
  std::promise<int> outcome;
  std::future<int> result = outcome.get_future();
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back([&task, &outcome](CMonitorClient& monitor) {
      int value = 0;
      try {
        value = task(monitor);
      } catch (...) {
        // Counts as a failed call; the waiting caller must not wait for ever.
      }
      outcome.set_value(value);
    });
  }
  wake_.notify_one();
  return result.get();
}

int EngineThread::EnsureMonitorClient() {
  return RunAndWait([](CMonitorClient& monitor) { return monitor.EnsureMonitorClient(); });
}

void EngineThread::SetOwner(window::HWND owner, QObject* context, Done done) {
  Run([owner](CMonitorClient& monitor) { return monitor.SetOwner(owner); }, context,
      std::move(done));
}

void EngineThread::StartMonitor(int alert_by_sound, QObject* context, Done done) {
  Run([alert_by_sound](CMonitorClient& monitor) { return monitor.StartMonitor(alert_by_sound); },
      context, std::move(done));
}

void EngineThread::StopMonitor(QObject* context, Done done) {
  Run([](CMonitorClient& monitor) { return monitor.StopMonitor(); }, context, std::move(done));
}

void EngineThread::Acked(int32_t profile_number, QObject* context, Done done) {
  Run([profile_number](CMonitorClient& monitor) { return monitor.Acked(profile_number); }, context,
      std::move(done));
}

int EngineThread::StopMonitorAndWait() {
  return RunAndWait([](CMonitorClient& monitor) { return monitor.StopMonitor(); });
}

}  // namespace console
