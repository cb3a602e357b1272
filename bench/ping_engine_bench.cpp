// Pings in the polling engine where each ping has to take a raw ICMP socket, in two
// measures, side by side in one run (period 1 s):
//
// - unanswered (the default): TCP-port profiles of a loopback listener and ping profiles
//   of loopback addresses, first alone and then beside ping profiles of addresses that
//   never answer, with ICMP datagram sockets refused. Target: the processor time beside
//   the unanswered pings within 1.5 times that without them.
// - kinds: ping profiles each of a loopback address of its own, first with ICMP datagram
//   sockets allowed and then refused, so that the pings take raw sockets. Target: on raw
//   sockets within 1.5 times the processor time on datagram sockets, and at least 0.95 of
//   their OK polls.
// - link: ping profiles of hosts on an Ethernet link (a veth pair into a second namespace
//   that holds the answering hosts' addresses) beside ping profiles of addresses on the
//   same link that nobody holds (hosts switched off: their link addresses never resolve,
//   and the kernel holds each request to them about 3 s), first on datagram sockets and
//   then on raw ones, as a program without CAP_NET_ADMIN (dropped before the engine
//   starts), so that a socket's send room is net.core.wmem_max's (the machine's: set it
//   to the common 212,992 bytes first to measure as most machines are). Target: no poll
//   not made, the answering hosts' OK polls on raw sockets at least 0.99 of those on
//   datagram sockets, every switched-off host NO RESPONSE.
//
// Prints for each measure the polls per second, the pings that read OK, the polls not
// made, the engine's processor time per second and per poll and its voluntary context
// switches per second;
// after each round of the two measures the second's beside the first's, and at the end
// those of all rounds. Several rounds tell a change of the machine's other load from the
// engine's.
//
// The program makes a network namespace of its own at its start (it needs root): ICMP
// datagram sockets refused there (net.ipv4.ping_group_range "1 0", as in every new
// namespace) but while a measure allows them, loopback up, and 198.51.100.0/24 routed to
// loopback, where a packet for an address that is not the namespace's own is dropped
// without a word. The TCP profiles' listener is a child process, so that its work is not
// counted as the engine's.
//
// Usage: ping_engine_bench [seconds] [rounds] [tcp] [answered] [unanswered]
//            (default 30 2 2000 300 700)
//        ping_engine_bench kinds [seconds] [rounds] [pings]  (default 60 1 5000)
//        ping_engine_bench link [seconds] [rounds] [answering] [off]  (default 60 1 100 600)
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/not_made_count.h"
#include "bench/profile_copies.h"
#include "common/codes.h"
#include "common/monitor.h"
#include "common/monitor_result_row.h"
#include "platform/com/class_registry.h"
#include "platform/registry/settings.h"
#include "platform/window/window.h"
#include "tests/support/netns.h"

namespace {

using qxbench::Create;
using qxbench::Fail;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kPeriodMs = 1000;
constexpr char kSilentNetwork[] = "198.51.100.0/24";
// The profiles' names begin so: TCP, answered pings, unanswered pings.
constexpr char kTcp[] = "t", kAnswered[] = "a", kUnanswered[] = "u";

// --- The network ---

// Moves this process, before it has any other thread, into the namespace the head of
// the file describes.
void EnterOwnNetwork() {
  qxbench::EnterOwnNetwork(kSilentNetwork);
  const int datagram = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (datagram >= 0) Fail("ICMP datagram sockets are allowed: the pings would not be raw");
  const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (raw < 0) Fail("no raw ICMP socket");
  ::close(raw);
}

// The link's network: the hosts' namespace holds the answering hosts' addresses from 1 on,
// the switched-off hosts' follow them, held by nobody; this namespace's end is the last.
constexpr char kLinkNetwork[] = "198.18.0.0/20";
constexpr int kLinkHosts = 4093;  // the addresses of the network but this end's
std::string LinkHost(int n) {
  return "198.18." + std::to_string(n / 256) + "." + std::to_string(n % 256);
}

// The hosts at the link's far end: a child process in a network namespace of its own
// (which ends with it), to which this program moves one end of a veth pair; the child
// gives it the answering hosts' addresses. Made before this program has any thread.
class LinkHosts {
 public:
  explicit LinkHosts(int answering) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) Fail("no pipe");
    pid_ = ::fork();
    if (pid_ < 0) Fail("no process for the link's hosts");
    char byte = 0;
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      if (::unshare(CLONE_NEWNET) != 0) ::_exit(1);
      if (::write(from_child[1], &byte, 1) != 1 || ::read(to_child[0], &byte, 1) != 1) ::_exit(1);
      // Its end of the link is here now.
      const std::string batch = "/tmp/qx-ping-bench-hosts-" + std::to_string(::getpid());
      {
        std::ofstream lines(batch);
        for (int n = 1; n <= answering; ++n)
          lines << "address add " << LinkHost(n) << "/20 dev qxb-hosts\n";
        lines << "link set qxb-hosts up\nlink set lo up\n";
      }
      qxbench::RunTool({"ip", "-batch", batch});
      ::unlink(batch.c_str());
      if (::write(from_child[1], &byte, 1) != 1) ::_exit(1);
      while (::read(to_child[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    hold_ = to_child[1];
    if (::read(from_child[0], &byte, 1) != 1) Fail("the link's hosts have no namespace");
    qxbench::RunTool(
        {"ip", "link", "add", "qxb-link", "type", "veth", "peer", "name", "qxb-hosts"});
    qxbench::RunTool({"ip", "link", "set", "qxb-hosts", "netns", std::to_string(pid_)});
    qxbench::RunTool({"ip", "address", "add", LinkHost(kLinkHosts) + "/20", "dev", "qxb-link"});
    qxbench::RunTool({"ip", "link", "set", "qxb-link", "up"});
    if (::write(hold_, &byte, 1) != 1 || ::read(from_child[0], &byte, 1) != 1)
      Fail("the link's hosts were not given their addresses");
    ::close(from_child[0]);
  }
  ~LinkHosts() {
    ::close(hold_);
    ::waitpid(pid_, nullptr, 0);
  }
  LinkHosts(const LinkHosts&) = delete;
  LinkHosts& operator=(const LinkHosts&) = delete;

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
};

// Says the send room a socket may have without CAP_NET_ADMIN: net.core.wmem_max, which a
// namespace takes from the machine's own and cannot change.
void SayWmemMax() {
  std::ifstream setting("/proc/sys/net/core/wmem_max");
  std::string limit = "unknown";
  setting >> limit;
  std::printf("net.core.wmem_max: %s bytes\n", limit.c_str());
}

// Profile i's answered address: 127.0.x.y with x and y from 1 to 250, the kernel's own.
std::string LoopbackAddress(int i) {
  return "'127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250) + "'";
}
// Profile i's unanswered address, in the silent network.
std::string SilentAddress(int i) { return "'198.51.100." + std::to_string(2 + i % 250) + "'"; }

// A TCP listener on 127.0.0.1 that takes every connection, in a child process; ends with
// this program (its end of the pipe closes).
class ListenerProcess {
 public:
  ListenerProcess() {
    int port_pipe[2], hold_pipe[2];
    if (::pipe2(port_pipe, O_CLOEXEC) != 0 || ::pipe2(hold_pipe, O_CLOEXEC) != 0) Fail("no pipe");
    pid_ = ::fork();
    if (pid_ < 0) Fail("no listener process");
    if (pid_ == 0) {
      ::close(hold_pipe[1]);
      qxbench::TcpAnswerer answerer;
      const int port = answerer.port();
      if (::write(port_pipe[1], &port, sizeof port) != sizeof port) ::_exit(1);
      char end;
      while (::read(hold_pipe[0], &end, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(port_pipe[1]);
    ::close(hold_pipe[0]);
    hold_ = hold_pipe[1];
    if (::read(port_pipe[0], &port_, sizeof port_) != sizeof port_) Fail("no listener");
    ::close(port_pipe[0]);
  }
  ~ListenerProcess() {
    ::close(hold_);
    ::waitpid(pid_, nullptr, 0);
  }
  ListenerProcess(const ListenerProcess&) = delete;
  ListenerProcess& operator=(const ListenerProcess&) = delete;
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  int port_ = 0;
};

// --- The profiles ---

struct Load {
  int tcp = 2000, answered = 300, unanswered = 700;
  bool link = false;  // the hosts on the link, not loopback and silent addresses
};

void AddPings(const fs::path& folder, int count, const char* prefix,
              const std::function<std::string(int)>& address) {
  if (count == 0) return;
  qxbench::AddTargetProfiles(folder, "ping", count, prefix, kPeriodMs,
                             address(0).substr(1, address(0).size() - 2), address);
}

// The install folder's database afresh, with the profiles of `load`.
void MakeProfiles(const fs::path& folder, const Load& load, int port) {
  qxbench::FreshDatabase(folder);
  qxbench::AddPortType("benchport", port);
  if (load.tcp > 0)
    qxbench::AddTargetProfiles(folder, "benchport", load.tcp, kTcp, kPeriodMs, "127.0.0.1");
  if (load.link) {
    const auto host = [](int n) { return "'" + LinkHost(n) + "'"; };
    AddPings(folder, load.answered, kAnswered, [&](int i) { return host(1 + i); });
    AddPings(folder, load.unanswered, kUnanswered,
             [&](int i) { return host(1 + load.answered + i); });
  } else {
    AddPings(folder, load.answered, kAnswered, LoopbackAddress);
    AddPings(folder, load.unanswered, kUnanswered, SilentAddress);
  }
}

// --- The engine ---

// The polls shown to the owner window, counted by kind.
class PollCount : public window::MessageSink {
 public:
  struct Counts {
    long polls = 0, pings = 0, pingsOk = 0, silent = 0, silentOther = 0;
    size_t profiles = 0;
  };
  void Post(window::Message message) override {
    const auto* row = message.payload.As<qx::MonitorResultRow>();
    if (row == nullptr || row->statusWord == qx::kWordMonitoring) return;
    const bool ok = row->statusWord == qx::kWordOk;
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.insert(row->profileId);
    ++counts_.polls;
    if (row->profileName.rfind(kAnswered, 0) == 0) {
      ++counts_.pings;
      if (ok) ++counts_.pingsOk;
    } else if (row->profileName.rfind(kUnanswered, 0) == 0) {
      ++counts_.silent;
      if (row->statusWord != qx::kWordNoResponse) ++counts_.silentOther;
    }
  }
  intptr_t Send(uint32_t, uintptr_t, intptr_t) override { return 0; }
  Counts Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Counts counts = counts_;
    counts.profiles = seen_.size();
    return counts;
  }

 private:
  mutable std::mutex mutex_;
  Counts counts_;
  std::set<int32_t> seen_;
};

struct Figures {
  double cpuPerSecond = 0;
  long pings = 0, pingsOk = 0, notMade = 0, silentOther = 0;
};

// Polls the profiles of `load` until each was polled once, then measures `seconds`. The
// polls not made are those of the whole run, its start included.
Figures Measure(const fs::path& folder, const Load& load, int port, int seconds) {
  MakeProfiles(folder, load, port);
  qxbench::NotMadeCount not_made;
  auto sink = std::make_shared<PollCount>();
  window::HWND owner = window::CreateWindowHandle(sink);
  com::ComPtr<qx::IMonitor> monitor = Create<qx::IMonitor>(qx::kProgIdMonitor);
  int32_t result = 0;
  monitor->SetOwner(owner, &result);
  const Clock::time_point started = Clock::now();
  monitor->StartMonitor(0, &result);
  const size_t all = static_cast<size_t>(load.tcp + load.answered + load.unanswered);
  while (sink->Get().profiles < all) {
    if (Clock::now() - started > std::chrono::minutes(5)) Fail("not every profile was polled");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A few cycles more, so that the polls of the first cycle no longer come together.
  std::this_thread::sleep_for(std::chrono::seconds(5));

  const PollCount::Counts before = sink->Get();
  rusage usage_before{};
  ::getrusage(RUSAGE_SELF, &usage_before);
  const double cpu_before = qxbench::UsageCpuSeconds(RUSAGE_SELF);
  const Clock::time_point from = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double window_s = std::chrono::duration<double>(Clock::now() - from).count();
  const double cpu = qxbench::UsageCpuSeconds(RUSAGE_SELF) - cpu_before;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const PollCount::Counts after = sink->Get();
  monitor->StopMonitor(&result);
  monitor = nullptr;
  window::DestroyWindowHandle(owner);
  const long polls_not_made = not_made.Stop();  // the stop has said the last ones

  const long polls = after.polls - before.polls;
  const long pings = after.pings - before.pings;
  const long silent = after.silent - before.silent;
  std::printf("\n%d TCP, %d answered ping, %d unanswered ping profiles, period %d ms, %.0f s\n",
              load.tcp, load.answered, load.unanswered, kPeriodMs, window_s);
  std::printf("  polls per second      %10.1f\n", static_cast<double>(polls) / window_s);
  std::printf("  answered pings OK     %10ld of %ld\n", after.pingsOk - before.pingsOk, pings);
  if (load.unanswered > 0) {
    std::printf("  unanswered pings      %10ld of %ld other than NO RESPONSE\n",
                after.silentOther - before.silentOther, silent);
  }
  std::printf("  polls not made        %10ld in the whole run%s%s\n", polls_not_made,
              not_made.first().empty() ? "" : "; the first: ", not_made.first().c_str());
  std::printf("  processor per second  %10.3f s  (%.1f us per poll)\n", cpu / window_s,
              polls > 0 ? cpu / static_cast<double>(polls) * 1e6 : 0.0);
  std::printf("  voluntary switches/s  %10.0f\n",
              static_cast<double>(usage.ru_nvcsw - usage_before.ru_nvcsw) / window_s);
  std::fflush(stdout);
  return {cpu / window_s, pings, after.pingsOk - before.pingsOk, polls_not_made,
          after.silentOther - before.silentOther};
}

// The unanswered measure's rounds: the processor time beside the unanswered pings.
void CompareUnanswered(const fs::path& folder, const Load& load, int port, int seconds,
                       int rounds) {
  Load alone = load;
  alone.unanswered = 0;
  double cpu_without = 0, cpu_with = 0;
  for (int round = 1; round <= rounds; ++round) {
    const double without = Measure(folder, alone, port, seconds).cpuPerSecond;
    const double with = Measure(folder, load, port, seconds).cpuPerSecond;
    std::printf("\nround %d: processor time beside the unanswered pings %.2f times that without\n",
                round, with / without);
    cpu_without += without;
    cpu_with += with;
  }
  const double ratio = cpu_with / cpu_without;
  std::printf(
      "\nprocessor time beside %d unanswered pings, %d rounds: %.2f times that without them "
      "(%s)\n",
      load.unanswered, rounds, ratio, ratio <= 1.5 ? "within the target of 1.5" : "OVER 1.5");
}

// One round of the load on datagram sockets and then on raw ones.
struct BothKinds {
  Figures datagram, raw;
};
BothKinds MeasureBothKinds(const fs::path& folder, const Load& load, int port, int seconds) {
  BothKinds both;
  std::printf("\nICMP datagram sockets:");
  std::fflush(stdout);
  qxbench::AllowDatagramPings(true);
  both.datagram = Measure(folder, load, port, seconds);
  std::printf("\nraw ICMP sockets:");
  std::fflush(stdout);
  qxbench::AllowDatagramPings(false);
  both.raw = Measure(folder, load, port, seconds);
  return both;
}

// The figures of rounds together.
void Add(Figures& all, const Figures& one) {
  all.cpuPerSecond += one.cpuPerSecond;
  all.pings += one.pings;
  all.pingsOk += one.pingsOk;
  all.notMade += one.notMade;
  all.silentOther += one.silentOther;
}

// The kinds measure's rounds: raw sockets beside datagram sockets.
void CompareKinds(const fs::path& folder, int pings, int port, int seconds, int rounds) {
  Load load;
  load.tcp = 0;
  load.answered = pings;
  load.unanswered = 0;
  BothKinds all;
  for (int round = 1; round <= rounds; ++round) {
    const BothKinds both = MeasureBothKinds(folder, load, port, seconds);
    std::printf("\nround %d: on raw sockets %.2f times the processor time, %.3f of the OK polls\n",
                round, both.raw.cpuPerSecond / both.datagram.cpuPerSecond,
                static_cast<double>(both.raw.pingsOk) / static_cast<double>(both.datagram.pingsOk));
    Add(all.datagram, both.datagram);
    Add(all.raw, both.raw);
  }
  const double cpu = all.raw.cpuPerSecond / all.datagram.cpuPerSecond;
  const double ok =
      static_cast<double>(all.raw.pingsOk) / static_cast<double>(all.datagram.pingsOk);
  std::printf(
      "\n%d pings on raw sockets, %d rounds: %.2f times the processor time on datagram sockets "
      "(%s), %.3f of their OK polls (%s)\n",
      pings, rounds, cpu, cpu <= 1.5 ? "within the target of 1.5" : "OVER 1.5", ok,
      ok >= 0.95 ? "within the target of 0.95" : "UNDER 0.95");
}

// The link measure's rounds: the answering hosts beside the switched-off ones on raw
// sockets beside the same on datagram sockets. An answering host is polled every 2 s, so
// that the OK polls a window counts differ by up to one a host with where the window
// falls: the target is judged on the share of the answering hosts' polls that read OK,
// beside the polls not made, which the engine counts exactly.
void CompareLink(const fs::path& folder, const Load& load, int port, int seconds, int rounds) {
  const auto share = [](const Figures& f) {
    return f.pings > 0 ? static_cast<double>(f.pingsOk) / static_cast<double>(f.pings) : 0.0;
  };
  BothKinds all;
  for (int round = 1; round <= rounds; ++round) {
    const BothKinds both = MeasureBothKinds(folder, load, port, seconds);
    std::printf(
        "\nround %d: on raw sockets %.3f of the answering hosts' OK polls (%.3f of their polls "
        "OK, %.3f on datagram sockets), %.2f times the processor time\n",
        round, static_cast<double>(both.raw.pingsOk) / static_cast<double>(both.datagram.pingsOk),
        share(both.raw), share(both.datagram), both.raw.cpuPerSecond / both.datagram.cpuPerSecond);
    Add(all.datagram, both.datagram);
    Add(all.raw, both.raw);
  }
  const Figures& raw_all = all.raw;
  const Figures& datagram_all = all.datagram;
  const double ok = share(raw_all) / share(datagram_all);
  std::printf(
      "\n%d answering hosts beside %d switched off, %d rounds: on raw sockets %.3f of the "
      "answering hosts' OK share on datagram sockets (%s; OK polls %.3f of theirs); polls "
      "not made %ld on raw, %ld on datagram sockets (%s); switched-off hosts other than NO "
      "RESPONSE %ld on raw, %ld on datagram sockets (%s); processor time on raw %.2f times "
      "that on datagram sockets\n",
      load.answered, load.unanswered, rounds, ok,
      ok >= 0.99 ? "within the target of 0.99" : "UNDER 0.99",
      static_cast<double>(raw_all.pingsOk) / static_cast<double>(datagram_all.pingsOk),
      raw_all.notMade, datagram_all.notMade,
      raw_all.notMade + datagram_all.notMade == 0 ? "target met" : "NOT 0", raw_all.silentOther,
      datagram_all.silentOther,
      raw_all.silentOther + datagram_all.silentOther == 0 ? "target met" : "NOT 0",
      raw_all.cpuPerSecond / datagram_all.cpuPerSecond);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool kinds = mode == "kinds", link = mode == "link";
  if (kinds || link) {
    --argc;
    ++argv;
  }
  const int seconds = argc > 1 ? std::atoi(argv[1]) : kinds || link ? 60 : 30;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : kinds || link ? 1 : 2;
  Load load;
  if (kinds) {
    load.answered = argc > 3 ? std::atoi(argv[3]) : 5000;
  } else if (link) {
    load.link = true;
    load.tcp = 0;
    load.answered = argc > 3 ? std::atoi(argv[3]) : 100;
    load.unanswered = argc > 4 ? std::atoi(argv[4]) : 600;
  } else {
    if (argc > 3) load.tcp = std::atoi(argv[3]);
    if (argc > 4) load.answered = std::atoi(argv[4]);
    if (argc > 5) load.unanswered = std::atoi(argv[5]);
  }
  const bool loads_fit = kinds  ? load.answered >= 1 && load.answered <= 250 * 250
                         : link ? load.answered >= 1 && load.unanswered >= 0 &&
                                      load.answered + load.unanswered < kLinkHosts
                                : load.tcp >= 1 && load.answered >= 0 &&
                                      load.answered <= 250 * 250 && load.unanswered >= 1;
  if (seconds < 1 || rounds < 1 || !loads_fit)
    Fail(
        "usage: ping_engine_bench [seconds] [rounds] [tcp] [answered] [unanswered]\n"
        "       ping_engine_bench kinds [seconds] [rounds] [pings]\n"
        "       ping_engine_bench link [seconds] [rounds] [answering] [off]");
  EnterOwnNetwork();
  std::unique_ptr<LinkHosts> hosts;
  if (link) {
    hosts = std::make_unique<LinkHosts>(load.answered);
    SayWmemMax();
    // The engine's threads take this thread's capabilities as they start.
    if (!qxtest::SetThreadNetAdmin(false)) Fail("CAP_NET_ADMIN cannot be dropped");
  }
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  ListenerProcess listener;

  std::string temp = (fs::temp_directory_path() / "qx-ping-bench-XXXXXX").string();
  if (!::mkdtemp(temp.data())) Fail("no temporary folder");
  const fs::path folder = temp;
  fs::copy_file(QX_BENCH_BUILD_DIR "/registry", folder / "registry");
  ::setenv("QUOLVANIX_REGISTRY", (folder / "registry").c_str(), 1);
  registry::SetSetting("Path", folder.string());
  std::printf("ping_engine_bench: %d s per measure, %u processors\n", seconds,
              std::thread::hardware_concurrency());
  if (kinds) {
    CompareKinds(folder, load.answered, listener.port(), seconds, rounds);
  } else if (link) {
    CompareLink(folder, load, listener.port(), seconds, rounds);
  } else {
    CompareUnanswered(folder, load, listener.port(), seconds, rounds);
  }
  fs::remove_all(folder);
  return 0;
}
