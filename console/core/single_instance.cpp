#include "console/core/single_instance.h"

#include <fcntl.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

#include "platform/log/log.h"

namespace console {
namespace {

constexpr char kInstanceName[] = "Quolvanix";
constexpr char kAsk[] = "raise\n";
constexpr char kAnswer[] = "raised\n";
// How long an asking copy gives the running frame to take and answer its request. The
// copy ends either way; a busy frame still reads the request once its loop runs.
constexpr int kAskWaitMs = 2000;

// Asks the frame of the console that holds the lock to come forward (best effort).
void AskRunningFrame() {
  QLocalSocket socket;
  socket.connectToServer(RuntimePath(kInstanceName));
  if (!socket.waitForConnected(kAskWaitMs)) return;
  socket.write(kAsk);
  if (!socket.waitForBytesWritten(kAskWaitMs)) return;
  if (!socket.canReadLine()) socket.waitForReadyRead(kAskWaitMs);
}

// A whole-file lock of the open file description `fd`: F_OFD_GETLK answers whether one
// could be taken without taking it, so the look before the login never stands in the way
// of a copy that takes the lock at that moment. `test` only looks; true when the lock is
// (or would be) this caller's.
bool WholeFileLock(int fd, bool test) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (test) {
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;  // cannot tell: go on
    return lock.l_type == F_UNLCK;
  }
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

QString RuntimePath(const QString& name) {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/" + name;
}

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

bool SingleInstance::Check() {
  if (fd_ >= 0) return true;
  const bool first = !checked_;
  checked_ = true;
  const std::string path = RuntimePath(QString(kInstanceName) + ".lock").toStdString();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Without a lock file no console can hold it: this one runs, alone or not.
    qxlog::Error("console: cannot open " + path + ": " + std::strerror(errno));
    return true;
  }
  const bool free = WholeFileLock(fd, first);
  if (free && !first) {
    fd_ = fd;
    return true;
  }
  ::close(fd);
  if (!free) AskRunningFrame();
  return free;
}

InstanceListener::InstanceListener(QObject* parent) : QObject(parent) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &InstanceListener::Answer);
}

bool InstanceListener::Listen(const SingleInstance& instance) {
  const QString path = RuntimePath(kInstanceName);
  if (!instance.holds_lock()) {
    qxlog::Error("console: not listening on " + path.toStdString() +
                 ": this console does not hold the single-instance lock");
    return false;
  }
  // Only the holder of the lock listens: a socket file still there is a dead console's.
  QLocalServer::removeServer(path);
  if (server_.listen(path)) return true;
  qxlog::Error("console: cannot listen on " + path.toStdString() + ": " +
               server_.errorString().toStdString());
  return false;
}

void InstanceListener::Answer() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto answer = [this, socket] {
      if (!socket->canReadLine()) return;
      if (socket->readLine() == kAsk) {
        emit raiseRequested();
        socket->write(kAnswer);
        socket->flush();
      }
      socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, this, answer);
    // A copy that asked while this frame was busy may have written (and gone) already.
    answer();
  }
}

}  // namespace console
