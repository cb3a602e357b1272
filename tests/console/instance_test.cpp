// One console per user, with real processes: console_instance_peer runs the start-up
// code on this test's install folder, registry and runtime folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QProcess>
#include <memory>
#include <utility>

#include "console/core/single_instance.h"
#include "tests/console/console_test_support.h"

namespace qxconsole_test {
namespace {

// A running peer and the lines it printed.
class Peer {
 public:
  Peer(const std::string& install_folder, bool login_on_command) {
    QStringList args{QString::fromStdString(install_folder)};
    if (login_on_command) args << "--login-on-command";
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(
        QString::fromStdString(qxtest::BuildDir() + "/tests/console/console_instance_peer"), args);
    EXPECT_TRUE(process_.waitForStarted());
  }
  ~Peer() {
    if (process_.state() != QProcess::NotRunning) {
      Send("quit");
      if (!process_.waitForFinished(60000)) process_.kill();
    }
  }

  // The next line; empty when the peer ended first.
  std::string NextLine() {
    while (!process_.canReadLine()) {
      if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(60000)) {
        if (process_.canReadLine()) break;
        return "";
      }
    }
    return process_.readLine().trimmed().toStdString();
  }
  void Send(const std::string& command) {
    process_.write((command + "\n").c_str());
    process_.waitForBytesWritten();
  }
  // The lines up to the peer's end, and its exit code.
  std::vector<std::string> RestUntilEnd(int* code) {
    std::vector<std::string> lines;
    for (std::string line; !(line = NextLine()).empty();) lines.push_back(line);
    if (process_.state() != QProcess::NotRunning) {
      EXPECT_TRUE(process_.waitForFinished(60000));
    }
    *code = process_.exitCode();
    return lines;
  }

 private:
  QProcess process_;
};

class InstanceTest : public ConsoleTest {};

TEST_F(InstanceTest, ASecondCopyBringsTheFirstForwardAndEndsSilently) {
  const struct {
    const char* how;
    const char* command;
    const char* hidden;  // the first copy's report after the command
  } cases[] = {{"minimised", "minimise", "minimised visible=1 tray=0"},
               {"in the tray", "tray", "minimised visible=0 tray=1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Peer first(install_folder(), false);
    ASSERT_EQ(first.NextLine(), "login");
    ASSERT_EQ(first.NextLine(), "frame");
    first.Send(c.command);
    EXPECT_EQ(first.NextLine(), c.hidden);

    Peer second(install_folder(), false);
    int code = -1;
    EXPECT_EQ(second.RestUntilEnd(&code), std::vector<std::string>({"ended"}))
        << "no login, no window";
    EXPECT_EQ(code, 0);
    // Restored, shown; a tray icon stays until it is used.
    EXPECT_EQ(first.NextLine(), std::string("forward visible=1 minimized=0 tray=") +
                                    (std::string(c.command) == "tray" ? "1" : "0"));
  }
}

// The single-instance lock as a running console holds it, taken by this test process.
class HeldLock {
 public:
  HeldLock() {
    const std::string path = console::RuntimePath("Quolvanix.lock").toStdString();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    taken_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool taken() const { return taken_; }

 private:
  int fd_ = -1;
  bool taken_ = false;
};

// The device and inode of a file; {0, 0} when there is none.
std::pair<dev_t, ino_t> FileIdentity(const QString& path) {
  struct stat info {};
  if (::stat(path.toStdString().c_str(), &info) != 0) return {0, 0};
  return {info.st_dev, info.st_ino};
}

TEST_F(InstanceTest, OnlyALiveLockCountsAndItsHolderNeedNotAnswer) {
  // A lock file left by a console that has ended holds no lock.
  qxtest::WriteFile(console::RuntimePath("Quolvanix.lock").toStdString(), "12345\n");
  {
    Peer peer(install_folder(), false);
    EXPECT_EQ(peer.NextLine(), "login");
    EXPECT_EQ(peer.NextLine(), "frame");
  }
  // A live lock whose holder never answers on its socket (it accepts and says nothing):
  // the copy ends without a login, and the holder's socket file stays.
  HeldLock held;
  ASSERT_TRUE(held.taken());
  QLocalServer mute;
  QLocalServer::removeServer(console::RuntimePath("Quolvanix"));
  ASSERT_TRUE(mute.listen(console::RuntimePath("Quolvanix")));
  const auto socket = FileIdentity(console::RuntimePath("Quolvanix"));
  Peer peer(install_folder(), false);
  int code = -1;
  EXPECT_EQ(peer.RestUntilEnd(&code), std::vector<std::string>({"ended"}));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(FileIdentity(console::RuntimePath("Quolvanix")), socket);
}

TEST_F(InstanceTest, ACopyStartedWhileTheFirstIsBusyEndsAndTheFirstKeepsItsSocket) {
  Peer first(install_folder(), false);
  ASSERT_EQ(first.NextLine(), "login");
  ASSERT_EQ(first.NextLine(), "frame");
  const auto socket = FileIdentity(console::RuntimePath("Quolvanix"));
  ASSERT_NE(socket.second, 0u);
  first.Send("busy");  // its user-interface thread blocks until "free"
  ASSERT_EQ(first.NextLine(), "busy");
  {
    Peer second(install_folder(), false);
    int code = -1;
    EXPECT_EQ(second.RestUntilEnd(&code), std::vector<std::string>({"ended"}));
    EXPECT_EQ(code, 0);
  }
  EXPECT_EQ(FileIdentity(console::RuntimePath("Quolvanix")), socket);
  // Once free, the first copy takes the request that waited and comes forward; it still
  // answers the next copy.
  first.Send("free");
  EXPECT_EQ(first.NextLine(), "forward visible=1 minimized=0 tray=0");
  Peer third(install_folder(), false);
  int code = -1;
  EXPECT_EQ(third.RestUntilEnd(&code), std::vector<std::string>({"ended"}));
  EXPECT_EQ(first.NextLine(), "forward visible=1 minimized=0 tray=0");
}

TEST_F(InstanceTest, OfTwoCopiesAtTheirLoginsTheSecondToSignInEnds) {
  for (bool first_signs_in_first : {true, false}) {
    SCOPED_TRACE(first_signs_in_first ? "the first copy signs in first"
                                      : "the second copy signs in first");
    auto first = std::make_unique<Peer>(install_folder(), true);
    ASSERT_EQ(first->NextLine(), "login");
    auto second = std::make_unique<Peer>(install_folder(), true);
    ASSERT_EQ(second->NextLine(), "login") << "no frame yet: the second copy goes on";
    Peer& early = first_signs_in_first ? *first : *second;
    Peer& late = first_signs_in_first ? *second : *first;
    early.Send("login");
    ASSERT_EQ(early.NextLine(), "frame");
    late.Send("login");
    int code = -1;
    EXPECT_EQ(late.RestUntilEnd(&code), std::vector<std::string>({"ended"}));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(early.NextLine(), "forward visible=1 minimized=0 tray=0");
  }
}

}  // namespace
}  // namespace qxconsole_test
