// EngineThread: the thread on which the console's one engine object (Monitor) lives. It
// creates the object, and runs SetOwner, StartMonitor, StopMonitor and Acked on it one at
// a time, in the order asked; each outcome comes back to the user-interface thread as a
// call of the caller's `done` (skipped when `context` is gone by then). The user-interface
// thread waits for the engine thread only at start-up (EnsureMonitorClient) and in the exit
// check (StopMonitorAndWait).
//
// Made, used and destroyed on the user-interface thread (its outcome receiver lives
// there). The destructor lets queued calls finish, releases the engine object on the
// engine thread and joins it.
#ifndef QX_CONSOLE_CORE_ENGINE_THREAD_H_
#define QX_CONSOLE_CORE_ENGINE_THREAD_H_

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "console/core/server_clients.h"
#include "platform/window/window.h"

namespace console {

class EngineThread {
 public:
  using Done = std::function<void(int result)>;

  EngineThread();
  ~EngineThread();
  EngineThread(const EngineThread&) = delete;
  EngineThread& operator=(const EngineThread&) = delete;

  // Creates the engine object unless it exists, and waits: 1 when it exists, else 0.
  int EnsureMonitorClient();

  void SetOwner(window::HWND owner, QObject* context, Done done);
  void StartMonitor(int alert_by_sound, QObject* context, Done done);
  void StopMonitor(QObject* context, Done done);
  void Acked(int32_t profile_number, QObject* context, Done done);

  // Stops the engine and waits until it has stopped: StopMonitor's result.
  int StopMonitorAndWait();

  // Runs `task` on the engine thread after the calls queued before it; `done` gets its
  // result on the user-interface thread. For calls this class does not name.
  void Run(std::function<int(CMonitorClient&)> task, QObject* context, Done done);

 private:
  int RunAndWait(std::function<int(CMonitorClient&)> task);
  void Loop();

  std::unique_ptr<QObject> receiver_;  // on the user-interface thread
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void(CMonitorClient&)>> tasks_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_ENGINE_THREAD_H_
