// One console per user. SingleInstance is the start-up's check: a console that runs
// holds a lock on "Quolvanix.lock" in the user's runtime folder for its whole life (the
// system drops it when the process ends, however it ends), and its frame listens on the
// local socket "Quolvanix" there (InstanceListener). Whether a copy runs depends on the
// lock alone; asking the running frame to come forward is best effort, so a console
// whose user-interface thread is busy never lets a second one run. User-interface
// thread only.
#ifndef QX_CONSOLE_CORE_SINGLE_INSTANCE_H_
#define QX_CONSOLE_CORE_SINGLE_INSTANCE_H_

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace console {

// The user's runtime folder ($XDG_RUNTIME_DIR) + "/" + name.
QString RuntimePath(const QString& name);

class SingleInstance {
 public:
  SingleInstance();
  // Closing the lock file releases the lock.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this process may go on. The first call (before the login) only looks: it
  // goes on unless a running console holds the lock. Later calls (after the login) take
  // the lock and keep it, or answer false when another console holds it, so that of two
  // copies at their logins the one that signs in second ends. When another console
  // holds the lock, its frame is asked to come forward, without waiting long for it.
  bool Check();

  // Whether this process holds the lock (after a Check that took it).
  bool holds_lock() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool checked_ = false;
};

// The frame's side: listens on the socket while it exists (user-only socket) and emits
// raiseRequested for each console that asks, before answering it.
class InstanceListener : public QObject {
  Q_OBJECT

 public:
  explicit InstanceListener(QObject* parent = nullptr);
  // Starts listening for the console that holds `instance`'s lock, replacing a socket
  // file left by a console that has ended; false when it cannot, or when `instance` does
  // not hold the lock (a console that holds it may be listening on that file).
  bool Listen(const SingleInstance& instance);

 signals:
  void raiseRequested();

 private:
  void Answer();

  QLocalServer server_;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_SINGLE_INSTANCE_H_
