// StopSignals: the session's requests that the console end (SIGINT, SIGTERM, SIGHUP),
// turned into a call on the user-interface thread, so that monitoring is stopped before
// the process goes.
//
// Block() must run first in main, before any thread starts: every thread then keeps these
// signals blocked and only the object's descriptor receives them. Programs the console
// starts get a clean signal mask from the process layer. The object is made and used on
// the user-interface thread, after the application object; its call runs in whatever
// event loop is running then, a modal dialog's included.
#ifndef QX_CONSOLE_CORE_STOP_SIGNALS_H_
#define QX_CONSOLE_CORE_STOP_SIGNALS_H_

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace console {

class StopSignals : public QObject {
 public:
  // Blocks the stop signals in the calling thread (and the threads it starts later).
  static void Block();

  // `on_signal` gets the signal's number. Throws std::system_error when the descriptor
  // cannot be made.
  explicit StopSignals(std::function<void(int signal)> on_signal);
  ~StopSignals() override;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void Read();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void(int)> on_signal_;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_STOP_SIGNALS_H_
