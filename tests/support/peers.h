// Peers that tests start beside themselves on loopback: a program whose standard output
// is read line by line (a mail server, a trap receiver), a named pipe that a program
// under test writes to, free port numbers, and ports that take connections and never
// answer. Used from the test's main thread.
#ifndef QX_TESTS_SUPPORT_PEERS_H_
#define QX_TESTS_SUPPORT_PEERS_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace qxtest {

using std::chrono_literals::operator""s;

// A program started without a shell (argv[0] is its path), its standard output piped to
// the test, its standard error shown with the test's, its standard input empty or, with
// `piped_input`, a pipe that Send writes to. Killed and waited for at destruction.
class PeerProcess {
 public:
  // `env` entries ("NAME=value") are added to the test's environment.
  explicit PeerProcess(const std::vector<std::string>& argv,
                       const std::vector<std::string>& env = {}, bool piped_input = false);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The next line of standard output without its line end; nullopt when the output
  // ended or `timeout` passed first. The default bounds a wait for a line that must
  // come: generous, since a peer starting on a busy machine can take many seconds.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = 60s);
  // Reads lines until one begins with `prefix` and answers it, as ReadLine.
  std::optional<std::string> WaitForLine(std::string_view prefix,
                                         std::chrono::milliseconds timeout = 60s);
  // Writes `text` to the program's standard input (started with `piped_input`); false
  // when it cannot.
  bool Send(std::string_view text);
  // Ends the program's standard input.
  void CloseInput();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int in_fd_ = -1;
  std::string buffer_;
};

// A named pipe, open for reading from construction on, so that a writer never blocks.
class Fifo {
 public:
  explicit Fifo(std::string path);
  ~Fifo();
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  const std::string& path() const { return path_; }
  // What the next writer wrote, once it closed the pipe; nullopt when none did within
  // `timeout`.
  std::optional<std::string> ReadAll(std::chrono::milliseconds timeout = 10s);

 private:
  void Open();
  std::string path_;
  int fd_ = -1;
};

// A program that writes each of its arguments as a line "[argument]", then "stdin:"
// and its standard input, into a named pipe that the test reads (fifo.ReadAll()).
struct RecordingProgram {
  RecordingProgram();
  TempDir dir;
  Fifo fifo{dir.File("record")};
  std::string path = dir.File("record.sh");
};

// The HTTP server of tests/peers/http_peer.py: `base` is "http://127.0.0.1:<port>", and
// process.ReadLine() gives "REQUEST GET <path>" for each request.
struct HttpPeer {
  HttpPeer();
  PeerProcess process;
  std::string base;
};

// The web server of tests/peers/web_probe_peer.py serving `root` under /files/, over
// https when `tls_dir` is given (its certificate authority is then `tls_dir`/ca.pem):
// `base` is "http://127.0.0.1:<port>" or "https://...", and process.ReadLine() gives
// "REQUEST GET <path>" for each request.
struct WebProbePeer {
  explicit WebProbePeer(const std::string& root, const std::string& tls_dir = "");
  PeerProcess process;
  std::string port, base;
};

// Writes `text` into `path` as a program that may be run (mode 0755).
void WriteScript(const std::string& path, const std::string& text);

// A self-signed certificate for 127.0.0.1 and its key, made by openssl as cert.pem and
// key.pem in `folder`; a test failure when they cannot be made.
void MakeLoopbackCertificate(const TempDir& folder);

// A port on 127.0.0.1 that was free a moment ago.
int FreeTcpPort();
int FreeUdpPort();

// Binds the socket `fd` to 127.0.0.1 on a port of the system's choice and answers that
// port; 0 (and a test failure) when it cannot.
int BindLoopback(int fd);

// A TCP port on 127.0.0.1 that takes connections until `Close` or the object's end; then
// connects to it are refused. The connections are never accepted: the backlog holds them.
class TcpListener {
 public:
  TcpListener();
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  int port() const { return port_; }
  void Close();

 private:
  int fd_;
  int port_ = 0;
};

// A TCP server on 127.0.0.1 that takes every connection and never says a word, until
// Close (or its end) closes them all. Its connections are taken on a thread of its own.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer() { Close(); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }
  // The connections taken so far.
  int taken();
  // Waits until it has taken `count` connections; false when they did not come within
  // `patience`.
  bool WaitForTaken(int count, std::chrono::milliseconds patience);
  // Closes the port and every connection taken.
  void Close();

 private:
  void Accept();

  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> connections_;
  std::thread thread_;
};

}  // namespace qxtest

#endif  // QX_TESTS_SUPPORT_PEERS_H_
