// Polls the engine cannot make: the counts it says of them, the probes that meet a
// descriptor table with none free in this process (the soft limit lowered to what is open
// and every slot below it taken), against a loopback listener and page, the probes whose
// peer is down while the table fills after their own calls had what they needed, and the
// descriptors the engine keeps outside its polls, which the polls' budget leaves them.
#include "engine/probes/poll_shortage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/codes.h"
#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "engine/probes/http_probe.h"
#include "engine/probes/ping_probe.h"
#include "engine/probes/port_probe.h"
#include "engine/probes/sql_probe.h"
#include "engine/probes/web_transfer.h"
#include "engine/sql_helper/pool.h"
#include "platform/icmp/icmp.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "tests/support/odbc_sources.h"
#include "tests/support/peers.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using Clock = PollShortageLog::Clock;

// One step of a sequence: at `at` seconds, a poll not made for `cause`, or (cause null)
// a flush ("now" when `now_too`); the line said, empty for none.
struct Step {
  int at;
  const char* cause;
  bool now_too;
  const char* line;
};

TEST(PollShortageLog, SaysTheFirstAtOnceThenACountEachMinuteWhileItLasts) {
  const char* first_a =
      "error: a poll not made: a; such polls are tried again at their next period, and counted "
      "here once a minute while they last";
  const char* first_b =
      "error: a poll not made: b; such polls are tried again at their next period, and counted "
      "here once a minute while they last";
  const std::vector<Step> steps = {
      {0, "a", false, first_a},
      {1, "a", false, ""},  // counted
      {2, "b", false, first_b},
      {30, nullptr, false, ""},  // no minute over yet
      {59, "a", false, ""},
      {60, "a", false, "error: 3 polls not made in the last minute: a"},
      {62, nullptr, false, ""},   // b had none in the minute after its first: over
      {70, "b", false, first_b},  // so its next is said at once
      {125, nullptr, false, ""},  // a minute of a without one: over
      {126, "a", false, first_a},
      {127, "a", false, ""},
      {128, nullptr, true, "error: 1 poll not made in the last 2 s: a"},  // the stop
      {129, nullptr, true, ""},                                           // nothing left
  };
  int now = 0;
  PollShortageLog log([&now] { return Clock::time_point() + std::chrono::seconds(now); });
  const std::string prefix = "quolvanix[" + std::to_string(::getpid()) + "] ";
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    now = step.at;
    testing::internal::CaptureStderr();
    if (step.cause != nullptr) {
      log.NotMade(step.cause);
    } else {
      log.Flush(step.now_too);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              *step.line ? prefix + step.line + "\n" : std::string())
        << i << " at " << step.at;
  }
}

// What a probe does when the engine has no descriptor: no status of the peer, but
// PollNotMade with the cause.
TEST(PollShortage, ProbesAtAFullDescriptorTableMakeNoPoll) {
  qxtest::TcpListener listener;
  qxtest::HttpPeer web;
  const std::string port = std::to_string(listener.port());
  const CPortProbe port_probe(nullptr);
  const CPingProbe ping_probe(nullptr);
  qxtest::TempDir folder;
  WebTransfer transfer("");
  // This machine's name: libcurl looks up any name but "localhost" on a thread of its own,
  // which answers on a socket pair.
  char host[256] = "";
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const std::string by_name =
      std::string("http://") + host + ":" + web.base.substr(web.base.rfind(':') + 1);
  struct Case {
    const char* name;
    std::function<void()> probe;
  };
  std::vector<Case> cases = {
      {"TCP port", [&] { port_probe.Probe("127.0.0.1", port, "5000", "5000"); }},
      // The name look-up's own call has no descriptor.
      {"TCP port by name", [&] { port_probe.Probe("localhost", port, "5000", "5000"); }},
      {"web page",
       [&] {
         CHttpProbe(folder.path() + "/page/", nullptr)
             .Run({"page", web.base + "/", "5000", "5000", "5000", "0", false});
       }},
      {"a library's failure", [] { ThrowIfOutOfDescriptors(); }},
      // Answering the default instead would probe otherwise than the settings ask.
      {"a setting", [] { PollSetting(kHttpsCaFileSetting, ""); }},
  };
  if (ping_probe.ready()) {
    cases.push_back({"ping", [&] { ping_probe.Probe("127.0.0.1", "5000", "5000"); }});
    cases.push_back({"ping by name", [&] { ping_probe.Probe("localhost", "5000", "5000"); }});
  }

  // Each answers its peer while descriptors are free.
  EXPECT_EQ(port_probe.Probe("127.0.0.1", port, "5000", "5000").status, "OK");
  {
    qxtest::FullDescriptorTable table;
    ASSERT_TRUE(table.full()) << "the descriptor table could not be filled";
    for (const Case& c : cases) {
      try {
        c.probe();
        ADD_FAILURE() << c.name << ": made a poll without a descriptor";
      } catch (const PollNotMade& shortage) {
        EXPECT_EQ(std::string(shortage.what()),
                  "the engine is out of descriptors (Too many open files)")
            << c.name;
      }
    }
    // libcurl's socket, made for a transfer whose handles exist already.
    const FetchResult fetched =
        transfer.Fetch(web.base + "/", WebClock::now() + std::chrono::seconds(5), nullptr,
                       [](std::string_view) { return true; });
    EXPECT_EQ(fetched.end, FetchEnd::kNoAnswer);
    EXPECT_EQ(fetched.ownError, EMFILE) << fetched.error;
    // libcurl's look-up of a name, which cannot make the socket pair it needs.
    const FetchResult looked_up =
        transfer.Fetch(by_name + "/", WebClock::now() + std::chrono::seconds(5), nullptr,
                       [](std::string_view) { return true; });
    EXPECT_EQ(looked_up.end, FetchEnd::kNoAnswer);
    EXPECT_TRUE(looked_up.lookupNotStarted) << looked_up.error;
  }
  // And again once they are.
  EXPECT_EQ(port_probe.Probe("127.0.0.1", port, "5000", "5000").status, "OK");
  EXPECT_EQ(transfer
                .Fetch(web.base + "/", WebClock::now() + std::chrono::seconds(5), nullptr,
                       [](std::string_view) { return true; })
                .ownError,
            0);
}

// The descriptors this process has open.
std::set<int> OpenDescriptors() {
  std::set<int> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    open.insert(std::stoi(entry.path().filename().string()));
  return open;
}

// Runs `body` on a thread of its own whose connect() calls wait, held by a seccomp filter
// of that thread alone, for this object: at the first one it takes every free descriptor
// and lowers the soft limit to the lowest of those opened since the body started (the
// connecting socket's, or one the body opened before it), so that they keep their slots
// while they are open and their slots are out of reach once closed. The body's own calls
// so had the descriptors they asked for, and any look at the table once its connect has
// failed finds none free. The table and the limit are given back when the body ends.
class FullAfterConnect {
 public:
  // Runs `body`; false, with `why`, when the filter could not be set.
  bool Run(const std::function<void()>& body, std::string* why) {
    before_ = OpenDescriptors();
    std::promise<int> listener_made;
    std::exception_ptr thrown;
    std::thread prober([&] {
      const int listener = HoldConnects();
      listener_made.set_value(listener >= 0 ? listener : -errno);
      if (listener < 0) return;
      try {
        body();
      } catch (...) {
        thrown = std::current_exception();
      }
    });
    const int listener = listener_made.get_future().get();
    if (listener >= 0) Serve(listener);
    prober.join();
    if (listener >= 0) ::close(listener);
    GiveBack();
    if (listener < 0) *why = std::string("no seccomp filter: ") + std::strerror(-listener);
    if (thrown) std::rethrow_exception(thrown);
    return listener >= 0;
  }

  // Whether a connect was held and the table was full when it went on.
  bool filled() const { return filled_; }

 private:
  // Sends this thread's connect() calls to the returned listener.
  static int HoldConnects() {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_connect, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
    return static_cast<int>(::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER,
                                      SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
  }

  // Answers the held connects until the thread has ended (the listener hangs up).
  void Serve(int listener) {
    for (;;) {
      pollfd p{listener, POLLIN, 0};
      const int ready = ::poll(&p, 1, 60000);
      if (ready == 0) {
        ADD_FAILURE() << "the probe neither connected nor ended within a minute";
        return;
      }
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (p.revents & POLLIN) == 0) return;
      seccomp_notif held{};
      if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &held) != 0) continue;
      if (!filled_) Fill(static_cast<int>(held.data.args[0]));
      seccomp_notif_resp answer{};
      answer.id = held.id;
      answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }
  }

  void Fill(int socket) {
    int lowest = socket;
    for (int fd : OpenDescriptors())
      if (before_.count(fd) == 0) lowest = std::min(lowest, fd);
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    for (int fd; (fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0;) taken_.push_back(fd);
    rlimit low = saved_;
    low.rlim_cur = static_cast<rlim_t>(lowest);
    lowered_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
    filled_ = lowered_ && errno == EMFILE;
  }

  void GiveBack() {
    for (int fd : taken_) ::close(fd);
    taken_.clear();
    if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

  std::set<int> before_;  // open when the body started
  rlimit saved_{};
  bool lowered_ = false;
  bool filled_ = false;
  std::vector<int> taken_;
};

// A peer that is down reads as down when the table fills after the probe's own calls had
// their descriptors: the failure is the peer's, whatever the table holds a moment later.
TEST(PollShortage, APeerDownReadsDownWhenTheTableFillsAfterTheProbesOwnCalls) {
  // A port bound and never listened on: a connect to it is refused.
  const int closed = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(closed, 0) << std::strerror(errno);
  const int bound = qxtest::BindLoopback(closed);
  ASSERT_NE(bound, 0);
  const std::string port = std::to_string(bound);
  qxtest::TempDir folder;
  const CPortProbe port_probe(nullptr);
  struct Case {
    const char* name;
    std::function<std::string()> status;
  };
  const std::vector<Case> cases = {
      {"TCP port", [&] { return port_probe.Probe("127.0.0.1", port, "5000", "5000").status; }},
      {"web page",
       [&] {
         return CHttpProbe(folder.path() + "/page/", nullptr)
             .Run({"page", "http://127.0.0.1:" + port + "/", "5000", "5000", "5000", "0", false})
             .status;
       }},
  };
  for (const Case& c : cases) {
    FullAfterConnect table;
    std::string status, why;
    try {
      ASSERT_TRUE(table.Run([&] { status = c.status(); }, &why)) << why;
    } catch (const PollNotMade& shortage) {
      status = std::string("not made: ") + shortage.what();
    }
    ASSERT_TRUE(table.filled()) << c.name << ": the table was not full after its connect";
    EXPECT_EQ(status, qx::kWordNoResponse) << c.name;
  }
  ::close(closed);
}

// The descriptors of the threads' waits on events are left out of the polls' budget
// while they are open: the engine's workers sleep on its stop event, and the stop joins
// each of them with a time-out.
TEST(DescriptorBudget, LeavesThePollsLessByTheThreadsEventDescriptors) {
  const DescriptorBudget budget(100000);
  const size_t before = budget.Left();
  constexpr int kThreads = 40;
  auto stop = qxsync::CreateEvent("", /*manual_reset=*/true, /*initially_set=*/false);
  struct Sleepers {
    qx::Mutex mutex;
    std::set<int> waited_on QX_GUARDED_BY(mutex);
    int sleeping QX_GUARDED_BY(mutex) = 0;
  } sleepers;
  std::vector<qxsync::Thread> workers;
  for (int i = 0; i < kThreads; ++i) {
    workers.emplace_back("sleeper", [stop, &sleepers] {
      {
        qx::MutexLock lock(sleepers.mutex);
        sleepers.waited_on.insert(stop->Descriptor());
        ++sleepers.sleeping;
      }
      while (!stop->Wait(std::chrono::minutes(1))) {
      }
    });
  }
  ASSERT_TRUE(qxtest::WaitUntil([&sleepers] {
    qx::MutexLock lock(sleepers.mutex);
    return sleepers.sleeping == kThreads;
  }));
  size_t shards = 0;
  {
    qx::MutexLock lock(sleepers.mutex);
    shards = sleepers.waited_on.size();
    ASSERT_EQ(sleepers.waited_on.count(-1), 0u) << "a wait without a descriptor";
  }
  // The threads share the event's descriptors by shard: one each of those they fell in.
  EXPECT_EQ(budget.Left(), before - shards);
  stop->Set();
  // Each join with a time-out waits on the ended thread's own event.
  for (qxsync::Thread& worker : workers) ASSERT_TRUE(worker.JoinFor(std::chrono::minutes(1)));
  EXPECT_EQ(budget.Left(), before - shards - kThreads);
  workers.clear();
  stop.reset();
  EXPECT_EQ(budget.Left(), before);
}

// The channel of each SQL helper alive is left out of the polls' budget: here helpers in
// calls of the tests' driver that take a while, then kept idle for the next call.
TEST(DescriptorBudget, LeavesThePollsLessByTheSqlHelpersAlive) {
  SetSqlHelperProgram(qxtest::BuildDir() + "/bin/qxsqlhelper");
  qxtest::OdbcSources sources;
  sources.Add("Faulty", qxtest::OdbcAttributes{{"Driver", QX_TEST_ODBC_DRIVER}});
  const DescriptorBudget budget(100000);
  const int alive = SqlHelpersAlive();
  const size_t before = budget.Left();
  constexpr int kCalls = 3;
  std::vector<std::thread> callers;
  std::vector<std::string> statuses(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    // Each call lasts long enough for all of them to be in one at once: none finds
    // another's helper idle.
    callers.emplace_back([&statuses, i] {
      statuses[i] =
          CSqlProbe(nullptr)
              .Probe({"Faulty", "admin", "pw", "sleep 15000", "60000", "60000", "100", "60000"})
              .status;
    });
  }
  // Helpers an earlier test left idle take calls too, and were counted before.
  const bool in_calls =
      qxtest::WaitUntil([&] { return SqlHelpersAlive() - SqlHelpersIdle() >= kCalls; });
  const int more = SqlHelpersAlive() - alive;
  const size_t left = budget.Left();
  for (std::thread& caller : callers) caller.join();
  ASSERT_TRUE(in_calls) << SqlHelpersAlive() - SqlHelpersIdle() << " helpers in a call";
  EXPECT_EQ(left, before - static_cast<size_t>(more));
  for (const std::string& status : statuses) EXPECT_EQ(status, "OK");
  // Kept idle, they hold their channels still.
  EXPECT_EQ(budget.Left(), before - static_cast<size_t>(SqlHelpersAlive() - alive));
}

// The signals that raw pings wait on are kept for later pings, and left out of the polls'
// budget while kept.
TEST(DescriptorBudget, LeavesThePollsLessByTheSignalsPingsKeep) {
  if (qxicmp::UsableSocketKind() != qxicmp::SocketKind::kRaw)
    GTEST_SKIP() << "pings take datagram sockets here";
  const CPingProbe ping(nullptr);
  const DescriptorBudget budget(100000);
  const size_t before = budget.Left();
  const size_t open_before = OpenDescriptors().size();
  constexpr int kPings = 8;
  std::vector<std::thread> pings;
  for (int i = 0; i < kPings; ++i)
    pings.emplace_back(
        [&ping] { EXPECT_EQ(ping.Probe("127.0.0.1", "5000", "5000").status, "OK"); });
  for (std::thread& t : pings) t.join();
  // Three of the descriptors opened are the pinger's receiving socket, its first send
  // socket and its reader's end, among those kept for the engine itself; the others are
  // signals, one for each ping that waited at once.
  const size_t signals = OpenDescriptors().size() - open_before - 3;
  EXPECT_GE(signals, 1u);
  EXPECT_LE(signals, static_cast<size_t>(kPings));
  EXPECT_EQ(budget.Left(), before - signals);
}

// A poll takes what the limit, less the engine's own and what it holds outside its
// polls, leaves, and no more.
TEST(DescriptorBudget, TakesWhatTheLimitLessTheEnginesOwnLeaves) {
  size_t outside = 0;
  DescriptorBudget budget(DescriptorBudget::kKept + 100, [&outside] { return outside; });
  EXPECT_EQ(budget.Left(), 100u);
  outside = 30;
  EXPECT_EQ(budget.Left(), 70u);
  {
    DescriptorBudget::Ticket held = budget.Take(60);
    EXPECT_EQ(budget.Left(), 10u);
    EXPECT_THROW(budget.Take(11), PollNotMade);
    DescriptorBudget::Ticket last = budget.Take(10);
    EXPECT_EQ(budget.Left(), 0u);
    outside = 31;  // a helper started while the polls held all the rest
    EXPECT_EQ(budget.Left(), 0u);
    EXPECT_THROW(budget.Take(1), PollNotMade);
  }
  EXPECT_EQ(budget.Left(), 69u);
}

}  // namespace
}  // namespace engine
