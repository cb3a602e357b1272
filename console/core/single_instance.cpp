#include "console/core/single_instance.h"

#include <QLocalSocket>
#include <QStandardPaths>

#include "platform/log/log.h"

namespace console {
namespace {

constexpr char kInstanceName[] = "Quolvanix";
constexpr char kAsk[] = "raise\n";
constexpr char kAnswer[] = "raised\n";
// How long an asking copy waits for a frame that accepted its connection. The frame
// answers from its event loop; only a frame that hangs makes this copy go on.
constexpr int kAnswerWaitMs = 30000;

// True when a running console's frame answered the request to come forward.
bool AskRunningFrame() {
  QLocalSocket socket;
  socket.connectToServer(RuntimePath(kInstanceName));
  if (!socket.waitForConnected(kAnswerWaitMs)) return false;
  socket.write(kAsk);
  if (!socket.waitForBytesWritten(kAnswerWaitMs)) return false;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(kAnswerWaitMs)) return false;
  }
  return socket.readLine() == kAnswer;
}

}  // namespace

QString RuntimePath(const QString& name) {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/" + name;
}

SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() = default;

bool SingleInstance::Check() {
  bool first = !checked_;
  checked_ = true;
  if (!lock_) {
    auto lock = std::make_unique<QLockFile>(RuntimePath(QString(kInstanceName) + ".lock"));
    lock->setStaleLockTime(0);  // only a dead owner makes a lock stale, never its age
    if (lock->tryLock(0)) {
      lock_ = std::move(lock);
      if (first) return true;
    }
  }
  return !AskRunningFrame();
}

InstanceListener::InstanceListener(QObject* parent) : QObject(parent) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &InstanceListener::Answer);
}

bool InstanceListener::Listen() {
  const QString path = RuntimePath(kInstanceName);
  // The start-up asked just before: no console answers on a socket file still there.
  QLocalServer::removeServer(path);
  if (server_.listen(path)) return true;
  qxlog::Error("console: cannot listen on " + path.toStdString() + ": " +
               server_.errorString().toStdString());
  return false;
}

void InstanceListener::Answer() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) return;
      if (socket->readLine() == kAsk) {
        emit raiseRequested();
        socket->write(kAnswer);
        socket->flush();
      }
      socket->disconnectFromServer();
    });
  }
}

}  // namespace console
