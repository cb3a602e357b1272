/*
 * Starts helper programs and listening sockets for tests and talks to them under time limits.
 * PeerProcess runs a child with its output on a pipe and hands that output out line by line;
 * HttpPeer and WebProbePeer build on it and wait for a "READY " line to learn the port. Fifo and
 * RecordingProgram catch what a program was called with. BindLoopback finds the port for the
 * sockets made here, and SilentServer accepts connections on its own thread until Close wakes it
 * through a pipe.
 */
#include "tests/support/peers.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/test_support.h"

extern char** environ;

namespace qxtest {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`; false when the time ran out.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  // The result is true on a hang-up or an error as well, which poll reports unasked; the caller's
  // read then tells them apart. The time left is cut to whole milliseconds, so a deadline passed
  // by less than 1 ms still gets one poll, and a timeout of zero can find data already there.
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

int FreePort(int type) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  int port = BindLoopback(fd);
  // Closing gives the port back, so that another socket can bind it.
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         bool piped_input) {
  int out[2], in[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0 || (piped_input && ::pipe2(in, O_CLOEXEC) != 0)) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  // posix_spawn takes a complete environment, so this process's own is copied and the entries of
  // env follow it.
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (piped_input) {
    ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // Makes no search of PATH, so argv[0] must be the path of the program.
  int rc = ::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The child has its own copies of these ends. Were out[1] still open here, ReadLine would not
  // see the end of output when the child exits.
  if (piped_input) ::close(in[0]);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << strerror(rc);
    pid_ = -1;
    ::close(out[0]);
    if (piped_input) ::close(in[1]);
    return;
  }
  out_fd_ = out[0];
  // Is -1 without piped input, which CloseInput passes over.
  in_fd_ = in[1];
}

bool PeerProcess::Send(std::string_view text) {
  // A pipe may take only part of the text, so the loop goes on with the rest.
  while (!text.empty()) {
    ssize_t n = ::write(in_fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void PeerProcess::CloseInput() {
  if (in_fd_ >= 0) ::close(in_fd_);
  in_fd_ = -1;
}

PeerProcess::~PeerProcess() {
  // After a failed start pid_ is -1, and kill with -1 would signal every process it is allowed to.
  // The wait after the kill reaps the child, so no zombie is left.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  CloseInput();
}

std::optional<std::string> PeerProcess::ReadLine(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // The buffer comes first, since one read may bring several lines: "READY 8080\nmore" gives
    // "READY 8080" and keeps "more" for the next call. A last piece without a line end is not
    // returned.
    size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    if (out_fd_ < 0 || !WaitFor(out_fd_, POLLIN, deadline)) return std::nullopt;
    char chunk[4096];
    ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

std::optional<std::string> PeerProcess::WaitForLine(std::string_view prefix,
                                                    std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // One deadline covers all the lines together, however many are read. Lines without the prefix
    // are dropped.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    std::optional<std::string> line = ReadLine(left);
    if (!line || line->compare(0, prefix.size(), prefix) == 0) return line;
  }
}

Fifo::Fifo(std::string path) : path_(std::move(path)) {
  if (::mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path_ << " failed";
  Open();
}

Fifo::~Fifo() {
  if (fd_ >= 0) ::close(fd_);
}

void Fifo::Open() {
  // Non-blocking, so that opening needs no writer; Linux reports no hang-up before a
  // writer has come and gone.
  fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) ADD_FAILURE() << "cannot open " << path_;
}

// Returns what was written up to the moment the last writer closed the pipe; on a timeout the text
// read so far is lost. The descriptor is replaced at the end because the old one would go on
// reporting the hang-up, and the next call would return an empty text at once.
std::optional<std::string> Fifo::ReadAll(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::string text;
  for (;;) {
    if (fd_ < 0 || !WaitFor(fd_, POLLIN, deadline)) return std::nullopt;
    char chunk[4096];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<size_t>(n));
    } else if (n == 0) {
      // The writer closed the pipe; a fresh descriptor waits for the next one.
      ::close(fd_);
      Open();
      return text;
    } else if (errno != EINTR && errno != EAGAIN) {
      return std::nullopt;
    }
  }
}

void WriteScript(const std::string& path, const std::string& text) {
  WriteFile(path, text);
  if (::chmod(path.c_str(), 0755) != 0) ADD_FAILURE() << "chmod " << path << " failed";
}

void MakeLoopbackCertificate(const TempDir& folder) {
  PeerProcess openssl({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", folder.File("key.pem"),
                       "-out", folder.File("cert.pem"), "-days", "2", "-subj", "/CN=127.0.0.1"});
  if (!openssl.started()) ADD_FAILURE() << "cannot start openssl";
  // Reading to the end of output waits for openssl to finish; the destructor kills the process,
  // which could otherwise strike before the key is written.
  while (openssl.ReadLine()) {
  }
  if (!std::filesystem::exists(folder.File("key.pem"))) ADD_FAILURE() << "openssl made no key";
}

RecordingProgram::RecordingProgram() {
  // Run with the arguments -s and "a b" and the input "body", the script writes "[-s]", "[a b]"
  // and "stdin:body" on lines of their own. Its exit closes the pipe, which is what ends
  // Fifo::ReadAll.
  WriteScript(path,
              "#!/bin/sh\nexec > '" + fifo.path() +
                  "'\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\nprintf 'stdin:'\ncat\n");
}

HttpPeer::HttpPeer() : process({"/usr/bin/python3", SourceDir() + "/tests/peers/http_peer.py"}) {
  std::optional<std::string> ready = process.WaitForLine("READY ");
  EXPECT_TRUE(ready) << "the HTTP peer did not start";
  // Skips the six characters of "READY ": "READY 8080" gives port 8080.
  if (ready) base = "http://127.0.0.1:" + ready->substr(6);
}

namespace {

std::vector<std::string> WebProbePeerArguments(const std::string& root,
                                               const std::string& tls_dir) {
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   SourceDir() + "/tests/peers/web_probe_peer.py", root};
  if (!tls_dir.empty()) argv.insert(argv.end(), {"--tls", tls_dir});
  return argv;
}

}  // namespace

WebProbePeer::WebProbePeer(const std::string& root, const std::string& tls_dir)
    : process(WebProbePeerArguments(root, tls_dir)) {
  // Making the certificates takes a moment.
  std::optional<std::string> ready = process.WaitForLine("READY ", 30s);
  EXPECT_TRUE(ready) << "the web peer did not start";
  if (ready) port = ready->substr(6);
  base = (tls_dir.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + port;
}

int FreeTcpPort() { return FreePort(SOCK_STREAM); }
int FreeUdpPort() { return FreePort(SOCK_DGRAM); }

int BindLoopback(int fd) {
  // The port stays 0 from the initialisation, which asks the kernel for a free one; getsockname
  // then tells which it chose. A failed socket, with fd below 0, ends in the same failure and a
  // result of 0, so callers need no check before the call.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  EXPECT_NE(port, 0) << "no free port";
  return port;
}

TcpListener::TcpListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  port_ = BindLoopback(fd_);
  EXPECT_EQ(::listen(fd_, 128), 0);
}

TcpListener::~TcpListener() { Close(); }

void TcpListener::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the socket as closed, so that the destructor does not close the number again after an
  // explicit Close, when it may belong to another file.
  fd_ = -1;
}

SilentServer::SilentServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  port_ = BindLoopback(listener_);
  EXPECT_EQ(::listen(listener_, 128), 0);
  EXPECT_EQ(::pipe2(wake_, O_CLOEXEC), 0);
  // Started last, since Accept uses the listener and the wake pipe from its first step.
  thread_ = std::thread([this] { Accept(); });
}

int SilentServer::taken() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(connections_.size());
}

bool SilentServer::WaitForTaken(int count, std::chrono::milliseconds patience) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counts every connection taken since the start, so those accepted before the call count too.
  return changed_.wait_for(lock, patience,
                           [&] { return static_cast<int>(connections_.size()) >= count; });
}

void SilentServer::Close() {
  // After the join the thread is no longer joinable, so a second call does nothing.
  if (!thread_.joinable()) return;
  char byte = 0;
  EXPECT_EQ(::write(wake_[1], &byte, 1), 1);
  thread_.join();
  // No lock is needed: the thread that adds connections has ended.
  for (int fd : connections_) ::close(fd);
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void SilentServer::Accept() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Looked at before the listener, so that Close takes effect even while clients keep coming.
    // The byte is left in the pipe.
    if (fds[1].revents != 0) return;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept open and neither read nor written by this thread, so the client sees a connection
    // without an answer until Close.
    connections_.push_back(fd);
    changed_.notify_all();
  }
}

}  // namespace qxtest
