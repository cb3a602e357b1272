// Small helpers shared by the benchmark programs: failing with the program's name,
// turning steady-clock durations into milliseconds, CPU time, the process's peak resident
// set size, printf-style text for the tables' cells, a loopback port that takes every
// connection, busy loops, and a network namespace of the program's own. Any thread, but
// EnterOwnNetwork.
#ifndef QX_BENCH_BENCH_SUPPORT_H_
#define QX_BENCH_BENCH_SUPPORT_H_

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace qxbench {

// Prints "<program>: <what>" on standard error and ends the benchmark with status 1.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

// `d` in milliseconds.
inline double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The CPU seconds (user and system) that getrusage counts for `who`: RUSAGE_SELF, or
// RUSAGE_CHILDREN for the children reaped so far.
inline double UsageCpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Starts the peak resident set size afresh at the current size.
inline void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak resident set size since the start or the last ResetPeakRss, in MB.
inline double PeakRssMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// `pattern` filled in as printf does, cut at 255 characters.
std::string Format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// Accepts and closes every connection on a port of 127.0.0.1, on a thread of its own,
// until its end: the healthy peer of TCP-port profiles.
class TcpAnswerer {
 public:
  TcpAnswerer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd_, 65535) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      Fail("the listener cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd waiting{fd_, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) continue;
        for (int client; (client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
          ::close(client);
      }
    });
  }
  ~TcpAnswerer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  TcpAnswerer(const TcpAnswerer&) = delete;
  TcpAnswerer& operator=(const TcpAnswerer&) = delete;
  int port() const { return port_; }

 private:
  const int fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// `count` processes that keep a processor busy each, at this process's priority, until
// Stop or the end (which reap them); each also ends with the benchmark, should it be
// killed.
class BusyLoops {
 public:
  explicit BusyLoops(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid < 0) Fail("no busy loop");
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        volatile uint64_t spin = 0;
        for (;;) spin = spin + 1;
      }
      pids_.push_back(pid);
    }
  }
  ~BusyLoops() { Stop(); }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

  void Stop() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    pids_.clear();
  }

 private:
  std::vector<pid_t> pids_;
};

// Runs a program with the arguments `args` (args[0], looked up in PATH) and waits for it,
// or ends the benchmark unless it exits with 0.
inline void RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int status = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
      ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const std::string& arg : args) command += (command.empty() ? "" : " ") + arg;
    Fail("failed: " + command);
  }
}

// Moves this process, before it has any other thread, into a network namespace of its
// own (needs root): loopback up, ICMP datagram sockets refused there (ping_group_range
// "1 0", as in every new namespace), so that pings take raw sockets, and `silent_network`
// routed to loopback: its packets arrive for an address that is not this host's, and a
// host that forwards nothing drops them without a word.
// Allows ICMP datagram sockets in this thread's network namespace, or refuses them so that
// pings take raw sockets.
inline void AllowDatagramPings(bool allow) {
  std::ofstream("/proc/sys/net/ipv4/ping_group_range") << (allow ? "0 2147483647\n" : "1 0\n");
}

inline void EnterOwnNetwork(const std::string& silent_network) {
  if (::unshare(CLONE_NEWNET) != 0) Fail("no network namespace of its own (needs root)");
  AllowDatagramPings(false);
  RunTool({"ip", "link", "set", "lo", "up"});
  RunTool({"ip", "route", "add", silent_network, "dev", "lo"});
}

}  // namespace qxbench

#endif  // QX_BENCH_BENCH_SUPPORT_H_
