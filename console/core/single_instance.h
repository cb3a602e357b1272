// One console per user. SingleInstance is the start-up's check: the lock file
// "Quolvanix.lock" in the user's runtime folder (a dead process's lock does not count)
// and the local socket "Quolvanix" there, on which a running console's frame listens
// (InstanceListener). A console that answers on the socket has brought its frame
// forward; the asking process then ends. User-interface thread only.
#ifndef QX_CONSOLE_CORE_SINGLE_INSTANCE_H_
#define QX_CONSOLE_CORE_SINGLE_INSTANCE_H_

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace console {

// The user's runtime folder ($XDG_RUNTIME_DIR) + "/" + name.
QString RuntimePath(const QString& name);

class SingleInstance {
 public:
  SingleInstance();
  ~SingleInstance();

  // True when this process may go on. The first call takes the lock when it is free and
  // then goes on at once; otherwise, and on every later call (another copy may have
  // opened its frame while this one was at its login), it asks the running frame, and
  // answers false when a frame answered.
  bool Check();

 private:
  std::unique_ptr<QLockFile> lock_;
  bool checked_ = false;
};

// The frame's side: listens on the socket while it exists (user-only socket) and emits
// raiseRequested for each console that asks, before answering it.
class InstanceListener : public QObject {
  Q_OBJECT

 public:
  explicit InstanceListener(QObject* parent = nullptr);
  // Starts listening, replacing a socket file that no console answers on; false when it
  // cannot.
  bool Listen();

 signals:
  void raiseRequested();

 private:
  void Answer();

  QLocalServer server_;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_SINGLE_INSTANCE_H_
