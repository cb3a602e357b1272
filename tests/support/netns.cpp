/*
 * Builds a private network host for a test by running ip and tc as child processes, and answers
 * pings there after a set delay. NetNamespace derives its names and addresses from one key, sets
 * up the veth pair in its constructor and takes it down in its destructor; its other methods
 * change settings through the same command helpers or on a thread that has entered the namespace.
 * SlowEchoResponder turns off the kernel's echo replies, then queues and sends its own from such a
 * thread, so the NetNamespace it is given must outlive it.
 */
#include "tests/support/netns.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "platform/icmp/icmp.h"

extern char** environ;

namespace qxtest {
namespace {

struct CommandResult {
  // Stays -1 when the program cannot be started, and is -1 too when a signal ended it.
  int status = -1;
  std::string output;
};

// Runs a program with an argument list (no shell) and collects its output.
CommandResult Run(const std::vector<std::string>& args) {
  CommandResult result;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc == 0) {
    // Output is read to its end before waitpid: a child that fills the pipe would otherwise block
    // and never exit. The end shows only because the parent has closed its own write end above.
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    result.output = std::string("cannot start ") + args[0] + ": " + std::strerror(rc);
  }
  ::close(pipe_fds[0]);
  return result;
}

bool RunOrFail(const std::vector<std::string>& args) {
  CommandResult r = Run(args);
  if (r.status == 0) return true;
  std::string line;
  for (const std::string& a : args) line += a + " ";
  ADD_FAILURE() << line << "failed (" << r.status << "): " << r.output;
  return false;
}

// setns moves only the calling thread, so this belongs on a thread made for the purpose; the rest
// of the process stays where it was.
void EnterNamespace(const std::string& name) {
  std::string path = "/run/netns/" + name;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
    ADD_FAILURE() << "cannot enter " << path << ": " << std::strerror(errno);
  if (fd >= 0) ::close(fd);
}

std::string Dotted(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xff) + "." +
         std::to_string(address >> 8 & 0xff) + "." + std::to_string(address & 0xff);
}

}  // namespace

bool CanMakeNetNamespaces() { return ::geteuid() == 0 && Run({"ip", "-V"}).status == 0; }

NetNamespace::NetNamespace() {
  static std::atomic<int> instances{0};
  int key = (static_cast<int>(::getpid()) * 8 + instances.fetch_add(1)) % 65536;
  name_ = "qxt" + std::to_string(key);
  host_link_ = "qxh" + std::to_string(key);
  peer_link_ = "qxn" + std::to_string(key);
  prefix_ = "10." + std::to_string(64 + (key >> 8) % 128) + "." + std::to_string(key % 256);
  wide_ = (198u << 24 | 18u << 16) + static_cast<uint32_t>(key % 128) * 1024;
  Run({"ip", "netns", "del", name_});  // left over by a test that crashed
  Run({"ip", "link", "del", host_link_});
  // The chain stops at the first command that fails. The peer end moves into the namespace before
  // it gets its address, because the move clears a device's addresses; after it, only ip -n
  // reaches that end.
  ok_ = RunOrFail({"ip", "netns", "add", name_}) &&
        RunOrFail({"ip", "link", "add", host_link_, "type", "veth", "peer", "name", peer_link_}) &&
        RunOrFail({"ip", "link", "set", peer_link_, "netns", name_}) &&
        RunOrFail({"ip", "addr", "add", HostAddress() + "/24", "dev", host_link_}) &&
        RunOrFail({"ip", "link", "set", host_link_, "up"}) &&
        RunOrFail({"ip", "-n", name_, "addr", "add", PeerAddress() + "/24", "dev", peer_link_}) &&
        RunOrFail({"ip", "-n", name_, "link", "set", peer_link_, "up"}) &&
        RunOrFail({"ip", "-n", name_, "link", "set", "lo", "up"});
  if (!ok_) return;
  // The silent address: packets go to the namespace's end of the link, which owns no
  // such address and does not forward, so it drops them.
  CommandResult mac = Run({"ip", "-n", name_, "-br", "link", "show", "dev", peer_link_});
  std::string lladdr;
  // Finds a 17-character "xx:xx:xx:xx:xx:xx" by its colons at offsets 2, 5 and 14; the bound i +
  // 17 keeps these reads inside the output.
  for (size_t i = 0; i + 17 <= mac.output.size(); ++i) {
    if (mac.output[i + 2] == ':' && mac.output[i + 5] == ':' && mac.output[i + 14] == ':') {
      lladdr = mac.output.substr(i, 17);
      break;
    }
  }
  ok_ = !lladdr.empty() && RunOrFail({"ip", "neigh", "replace", SilentAddress(), "lladdr", lladdr,
                                      "dev", host_link_, "nud", "permanent"});
  if (lladdr.empty()) ADD_FAILURE() << "no link address in: " << mac.output;
}

NetNamespace::~NetNamespace() {
  // Deleting one end of a veth pair removes the other end as well.
  Run({"ip", "link", "del", host_link_});
  RunOrFail({"ip", "netns", "del", name_});
}

void NetNamespace::RunInside(const std::function<void()>& body) const {
  std::thread inside([&] {
    EnterNamespace(name_);
    body();
  });
  inside.join();
}

void NetNamespace::AddLoopbackAddress(const std::string& address) const {
  RunOrFail({"ip", "-n", name_, "addr", "add", address, "dev", "lo"});
}

std::string NetNamespace::WideNetwork() const { return Dotted(wide_) + "/22"; }

std::string NetNamespace::WideAddress(int i) const {
  return Dotted(wide_ + static_cast<uint32_t>(i));
}

void NetNamespace::RouteOverLink(const std::string& network) const {
  RunOrFail({"ip", "-n", name_, "route", "add", network, "dev", peer_link_});
}

void NetNamespace::AddHostAddresses(const std::vector<std::string>& addresses) const {
  // One `ip` for all: hundreds of programs started one after another would take seconds.
  char path[] = "/tmp/qx-netns-batch-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) {
    ADD_FAILURE() << "no batch file: " << std::strerror(errno);
    return;
  }
  ::close(fd);
  {
    // The stream's scope ends before ip starts, so the buffered lines have reached the file by the
    // time it is read.
    std::ofstream batch(path);
    for (const std::string& address : addresses)
      batch << "address add " << address << " dev " << host_link_ << "\n";
  }
  RunOrFail({"ip", "-batch", path});
  ::unlink(path);
}

void NetNamespace::HoldUnresolved(std::chrono::milliseconds hold) const {
  // One request for the address, and the wait after it.
  const std::string parameters = "ipv4/neigh/" + peer_link_ + "/";
  SetSysctl(parameters + "mcast_solicit", "1");
  SetSysctl(parameters + "retrans_time_ms", std::to_string(hold.count()));
}

void NetNamespace::ForgetUnresolved() const {
  RunOrFail({"ip", "-n", name_, "neigh", "flush", "dev", peer_link_});
}

// Call with false only after true: tc refuses to delete a root queue that was not set, and that is
// a test failure.
void NetNamespace::FillLinkQueue(bool full) const {
  if (full) {
    RunOrFail(
        {"tc", "-n", name_, "qdisc", "replace", "dev", peer_link_, "root", "pfifo", "limit", "0"});
  } else {
    RunOrFail({"tc", "-n", name_, "qdisc", "del", "dev", peer_link_, "root"});
  }
}

void NetNamespace::SetSysctl(const std::string& key, const std::string& value) const {
  RunInside([&] {
    // The kernel picks the /proc/sys/net tree by the namespace of the thread that opens it, hence
    // RunInside. The flush forces the write now, so that a value the kernel refuses shows in the
    // stream's state.
    std::ofstream out("/proc/sys/net/" + key);
    out << value << "\n";
    out.flush();
    if (!out) ADD_FAILURE() << "cannot write /proc/sys/net/" << key;
  });
}

bool SetThreadNetAdmin(bool effective) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  // The C library offers no call for one thread's capabilities: capset(2) of thread 0,
  // the caller, changes only the caller's.
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // capset replaces the thread's sets as a whole, so the current ones are read first and a single
  // bit is changed. CAP_NET_ADMIN is 12, which is bit 12 of word 0. Raising it works only while
  // the permitted set still holds it.
  const unsigned bit = 1u << (CAP_NET_ADMIN % 32);
  if (effective) {
    data[CAP_NET_ADMIN / 32].effective |= bit;
  } else {
    data[CAP_NET_ADMIN / 32].effective &= ~bit;
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

void NetNamespaceTest::SetUp() {
  // GTEST_SKIP returns from SetUp and the test body does not run, so ns_ stays null in a skipped
  // test.
  if (!CanMakeNetNamespaces()) GTEST_SKIP() << "needs root to make network namespaces";
  ns_ = std::make_unique<NetNamespace>();
  ASSERT_TRUE(ns_->ok());
}

struct SlowEchoResponder::State {
  // An eventfd that the destructor writes to; the thread polls it beside its socket.
  int stop_fd = -1;
  std::thread thread;
};

SlowEchoResponder::SlowEchoResponder(const NetNamespace& ns, std::chrono::milliseconds delay)
    : ns_(ns), state_(std::make_unique<State>()) {
  ns_.SetSysctl("ipv4/icmp_echo_ignore_all", "1");
  state_->stop_fd = ::eventfd(0, EFD_CLOEXEC);
  std::promise<void> ready;
  std::future<void> started = ready.get_future();
  state_->thread = std::thread([this, delay, &ready, name = ns.name()] {
    using Clock = std::chrono::steady_clock;
    EnterNamespace(name);
    int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) ADD_FAILURE() << "no raw ICMP socket: " << std::strerror(errno);
    // Signalled without a socket too, or the constructor would wait for ever.
    ready.set_value();
    if (fd < 0) return;
    struct Pending {
      Clock::time_point due;
      sockaddr_in to;
      std::vector<uint8_t> reply;
    };
    // Each reply waits equally long, so the order of arrival is also the order of due times and
    // only the front needs a look.
    std::deque<Pending> pending;
    for (;;) {
      int timeout = -1;
      if (!pending.empty()) {
        // Rounded up: with 0.4 ms left, rounding down would give 0 and the loop would spin until
        // the reply is due. An overdue reply gives 0 below, since poll takes a negative timeout as
        // no limit.
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(pending.front().due - Clock::now());
        timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {state_->stop_fd, POLLIN, 0}};
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
      if (fds[1].revents != 0) break;
      if (fds[0].revents & POLLIN) {
        uint8_t packet[1500];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        ssize_t n =
            ::recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &size);
        // A raw IPv4 socket delivers the IP header too. Its low four bits in the first byte count
        // 32-bit words: 0x45 means 5 * 4 = 20 bytes before the ICMP message.
        size_t header = n > 0 ? static_cast<size_t>((packet[0] & 0x0f) * 4) : 0;
        if (n > 0 && static_cast<size_t>(n) >= header + sizeof(icmphdr) &&
            packet[header] == ICMP_ECHO) {
          std::vector<uint8_t> reply(packet + header, packet + n);
          reply[0] = ICMP_ECHOREPLY;
          // The checksum field must be zero while the sum is taken. The id, sequence number and
          // payload stay as the request had them, which is how the sender matches the reply.
          reply[2] = reply[3] = 0;
          uint16_t sum = qxicmp::Checksum(reply.data(), reply.size());
          std::memcpy(&reply[2], &sum, sizeof sum);
          pending.push_back({Clock::now() + delay, from, std::move(reply)});
        }
      }
      while (!pending.empty() && pending.front().due <= Clock::now()) {
        Pending& p = pending.front();
        ::sendto(fd, p.reply.data(), p.reply.size(), 0, reinterpret_cast<sockaddr*>(&p.to),
                 sizeof p.to);
        pending.pop_front();
      }
    }
    ::close(fd);
  });
  // Returns only once the socket is open, so requests sent after construction reach it.
  started.wait();
}

SlowEchoResponder::~SlowEchoResponder() {
  uint64_t one = 1;
  if (::write(state_->stop_fd, &one, sizeof one) < 0) ADD_FAILURE() << "cannot stop the responder";
  // The thread still polls stop_fd, so it is joined before the descriptor is closed. Replies not
  // yet due are dropped.
  state_->thread.join();
  ::close(state_->stop_fd);
  ns_.SetSysctl("ipv4/icmp_echo_ignore_all", "0");
}

}  // namespace qxtest
