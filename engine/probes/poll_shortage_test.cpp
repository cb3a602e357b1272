// Polls the engine cannot make: the counts it says of them, and the probes that meet a
// descriptor table with none free in this process (the soft limit lowered to what is open
// and every slot below it taken), against a loopback listener and page.
#include "engine/probes/poll_shortage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "engine/probes/http_probe.h"
#include "engine/probes/ping_probe.h"
#include "engine/probes/port_probe.h"
#include "engine/probes/web_transfer.h"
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

TEST(PollShortage, TellsTheEnginesOwnShortagesFromOtherErrors) {
  for (int error : {EMFILE, ENFILE, ENOMEM, ENOBUFS, EADDRNOTAVAIL, EAGAIN, ENOSPC, EDQUOT})
    EXPECT_TRUE(IsShortage(error)) << error;
  for (int error : {0, ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH, ENETUNREACH, EACCES, ENOENT})
    EXPECT_FALSE(IsShortage(error)) << error;
  EXPECT_EQ(ShortageCause(EMFILE), "the engine is out of descriptors (Too many open files)");
  EXPECT_THROW(ThrowIfShortage(ENOSPC), PollNotMade);
  EXPECT_NO_THROW(ThrowIfShortage(ECONNREFUSED));
  EXPECT_NO_THROW(ThrowIfOutOfDescriptors());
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
  struct Case {
    const char* name;
    std::function<void()> probe;
  };
  std::vector<Case> cases = {
      {"TCP port", [&] { port_probe.Probe("127.0.0.1", port, "5000", "5000"); }},
      {"web page",
       [&] {
         CHttpProbe(folder.path() + "/page/", nullptr)
             .Run({"page", web.base + "/", "5000", "5000", "5000", "0", false});
       }},
      {"a library's failure", [] { ThrowIfOutOfDescriptors(); }},
      // Answering the default instead would probe otherwise than the settings ask.
      {"a setting", [] { PollSetting(kHttpsCaFileSetting, ""); }},
  };
  if (ping_probe.ready())
    cases.push_back({"ping", [&] { ping_probe.Probe("127.0.0.1", "5000", "5000"); }});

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
  }
  // And again once they are.
  EXPECT_EQ(port_probe.Probe("127.0.0.1", port, "5000", "5000").status, "OK");
  EXPECT_EQ(transfer
                .Fetch(web.base + "/", WebClock::now() + std::chrono::seconds(5), nullptr,
                       [](std::string_view) { return true; })
                .ownError,
            0);
}

}  // namespace
}  // namespace engine
