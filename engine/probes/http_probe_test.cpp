// The web probe against web servers of the test's own on loopback (http and https with a
// certificate authority made for the test): judgement of every kind of answer, the saved
// page and its objects, the profile's folder emptied in place and kept out of the times,
// redirects, certificates, the stop signal, and the Monitor object's one-shot tests
// beside the engine's polls.
#include "engine/probes/http_probe.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <regex>

#include "common/codes.h"
#include "common/monitor.h"
#include "common/safe_file_name.h"
#include "engine/host_folder.h"
#include "engine/probe_set.h"
#include "engine/probes/temp_folder.h"
#include "platform/com/class_registry.h"
#include "platform/registry/settings.h"
#include "platform/sync/event.h"
#include "tests/support/peers.h"
#include "tests/support/private_hosts.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using std::chrono_literals::operator""s;

const std::string kNull(qx::kWordNull);
const std::string kPage = "<html><body>fast page</body></html>\n";

bool IsDecimal(const std::string& text) { return std::regex_match(text, std::regex(R"(\d+)")); }
bool IsThroughput(const std::string& text) {
  return std::regex_match(text, std::regex(R"(\d+\.\d{3})"));
}
bool IsLocalTime(const std::string& text) {
  return std::regex_match(text, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"));
}

// tests/peers/web_probe_peer.py, and the paths it was asked for.
class WebPeer {
 public:
  explicit WebPeer(const std::string& root, const std::string& tls_dir = "")
      : peer_(root, tls_dir) {}
  const std::string& base() const { return peer_.base; }
  const std::string& port() const { return peer_.port; }

  // The paths requested since the last call: a mark is requested and every request
  // line before it is taken.
  std::vector<std::string> Requests() {
    std::string mark = "/status?code=204&mark=" + std::to_string(++marks_);
    WebTransfer transfer("");
    transfer.Fetch(peer_.base + mark, WebClock::now() + 10s, nullptr,
                   [](std::string_view) { return true; });
    std::vector<std::string> paths;
    while (std::optional<std::string> line = peer_.process.WaitForLine("REQUEST GET ")) {
      std::string path = line->substr(12);
      if (path == mark) break;
      paths.push_back(path);
    }
    return paths;
  }
  qxtest::PeerProcess& process() { return peer_.process; }

 private:
  qxtest::WebProbePeer peer_;
  int marks_ = 0;
};

class HttpProbeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new qxtest::TempDir;
    tls_ = new qxtest::TempDir;
    http_ = new WebPeer(root_->path());
    https_ = new WebPeer(root_->path(), tls_->path());
  }
  static void TearDownTestSuite() {
    delete https_;
    delete http_;
    delete tls_;
    delete root_;
  }

  HttpProbeResult Probe(const std::string& url, const std::string& timeout,
                        const std::string& response_threshold,
                        const std::string& completion_threshold,
                        const std::string& throughput_threshold = "0", bool objects = false,
                        StopSignal stop = nullptr) {
    CHttpProbe probe(folder_, std::move(stop));
    HttpProbeResult result = probe.Run({name_, url, timeout, response_threshold,
                                        completion_threshold, throughput_threshold, objects});
    EXPECT_TRUE(IsLocalTime(result.lastUpdate)) << result.lastUpdate;
    return result;
  }

  std::vector<std::string> SavedFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  static qxtest::TempDir* root_;
  static qxtest::TempDir* tls_;
  static WebPeer* http_;
  static WebPeer* https_;
  qxtest::TempDir dir_;
  std::string name_ = "Shop front";
  std::string folder_ = dir_.File("Shop front") + "/";
};

qxtest::TempDir* HttpProbeTest::root_ = nullptr;
qxtest::TempDir* HttpProbeTest::tls_ = nullptr;
WebPeer* HttpProbeTest::http_ = nullptr;
WebPeer* HttpProbeTest::https_ = nullptr;

TEST_F(HttpProbeTest, JudgesEveryKindOfAnswer) {
  struct Case {
    std::string path, timeout, response, completion, throughput;
    std::string status;
    bool response_measured, completion_measured;  // the throughput with the completion
  } cases[] = {
      {"/fast", "10000", "5000", "5000", "0", "OK", true, true},
      {"/slow-head?ms=400", "10000", "100", "10000", "0", "SLOW RESPONSE", true, true},
      {"/slow-head?ms=5000", "300", "100", "200", "0", "NO RESPONSE", false, false},
      {"/slow-body?ms=400", "10000", "5000", "100", "0", "SLOW COMPLETION", true, true},
      // The time-out passes while the body is awaited: no time is reported.
      {"/slow-body?ms=5000", "500", "5000", "5000", "0", "NO COMPLETION", false, false},
      // The body breaks off: the answer came, the page did not.
      {"/broken-body", "10000", "5000", "5000", "0", "NO COMPLETION", true, false},
      // A threshold in bytes per second that no page reaches.
      {"/fast", "10000", "5000", "5000", "1000000000000", "LOW THROUGHPUT", true, true},
      {"/status?code=404", "10000", "5000", "5000", "0", "NO RESPONSE", false, false},
      {"/status?code=500", "10000", "5000", "5000", "0", "NO RESPONSE", false, false},
      {"/redirect?to=/fast", "10000", "5000", "5000", "0", "OK", true, true},
      {"/redirect-loop", "10000", "5000", "5000", "0", "NO RESPONSE", false, false},
      // Only http and https are followed.
      {"/redirect-file", "10000", "5000", "5000", "0", "NO RESPONSE", false, false},
      // No time to probe at all.
      {"/fast", "0", "5000", "5000", "0", "NO RESPONSE", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " in " + c.timeout + " ms");
    HttpProbeResult result =
        Probe(http_->base() + c.path, c.timeout, c.response, c.completion, c.throughput);
    EXPECT_EQ(result.status, c.status);
    if (c.response_measured) {
      EXPECT_TRUE(IsDecimal(result.responseTime)) << result.responseTime;
    } else {
      EXPECT_EQ(result.responseTime, kNull);
    }
    if (c.completion_measured) {
      EXPECT_TRUE(IsDecimal(result.completionTime)) << result.completionTime;
      EXPECT_TRUE(IsThroughput(result.throughput)) << result.throughput;
    } else {
      EXPECT_EQ(result.completionTime, kNull);
      EXPECT_EQ(result.throughput, kNull);
    }
    EXPECT_EQ(result.completionTimeInclude, kNull);
  }
}

TEST_F(HttpProbeTest, ASlowResponseIsMeasuredAtItsFirstByte) {
  HttpProbeResult result = Probe(http_->base() + "/slow-head?ms=300", "10000", "100", "10000");
  EXPECT_EQ(result.status, "SLOW RESPONSE");
  EXPECT_GE(std::stoi(result.responseTime), 300);
  EXPECT_GE(std::stoi(result.completionTime), std::stoi(result.responseTime));
}

TEST_F(HttpProbeTest, AServerThatRefusesGivesNoResponse) {
  std::string url = "http://127.0.0.1:" + std::to_string(qxtest::FreeTcpPort()) + "/";
  HttpProbeResult result = Probe(url, "5000", "1000", "1000");
  EXPECT_EQ(result.status, "NO RESPONSE");
  EXPECT_EQ(result.responseTime, kNull);
}

// The folder and file of `path` (not followed when a link), or {0, 0} when there is none.
std::pair<dev_t, ino_t> Identity(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return {0, 0};
  return {info.st_dev, info.st_ino};
}

TEST_F(HttpProbeTest, SavesThePageUnderTheProfileNameAndEmptiesTheFolderInPlace) {
  qxtest::TempDir outside;
  qxtest::WriteFile(outside.File("keep.txt"), "precious");
  fs::create_directories(folder_ + "old/deeper");
  qxtest::WriteFile(folder_ + "old/deeper/stale.gif", "stale");
  qxtest::WriteFile(folder_ + "Shop front.html", "the last poll's page");
  fs::create_directory_symlink(outside.path(), folder_ + "link-to-folder");
  fs::create_symlink(outside.File("keep.txt"), folder_ + "old/link-to-file");
  const std::pair<dev_t, ino_t> folder = Identity(folder_);

  Probe(http_->base() + "/redirect?to=/fast", "10000", "5000", "5000");
  EXPECT_THAT(SavedFiles(), ElementsAre("Shop front.html"));
  EXPECT_EQ(qxtest::ReadFile(folder_ + "Shop front.html"), kPage);
  // The folder was emptied, not removed and made anew.
  EXPECT_EQ(Identity(folder_), folder);
  // Links were removed, never followed.
  EXPECT_EQ(qxtest::ReadFile(outside.File("keep.txt")), "precious");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
}

TEST_F(HttpProbeTest, MakesItsFolderWhereThereIsNoneOrALinkStandsInItsPlace) {
  qxtest::TempDir outside;
  qxtest::WriteFile(outside.File("keep.txt"), "precious");
  struct Case {
    std::string what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"none, nor the folders above it", [](const std::string&) {}},
      {"a link to a folder",
       [&](const std::string& at) { fs::create_directory_symlink(outside.path(), at); }},
      {"a link to a file",
       [&](const std::string& at) { fs::create_symlink(outside.File("keep.txt"), at); }},
      {"a file", [](const std::string& at) { qxtest::WriteFile(at, "not a folder"); }},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string parent = dir_.File("Tmp" + std::to_string(++i));
    folder_ = parent + "/Shop front/";
    if (i > 1) fs::create_directories(parent);
    c.make(parent + "/Shop front");
    EXPECT_EQ(Probe(http_->base() + "/fast", "10000", "5000", "5000").status, "OK");
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder_)));
    EXPECT_THAT(SavedFiles(), ElementsAre("Shop front.html"));
  }
  EXPECT_EQ(qxtest::ReadFile(outside.File("keep.txt")), "precious");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
}

// Holds a thread of this process still for a while, once the first entry of a folder has
// been removed: a process of its own traces the thread (a thread cannot hold another of
// its process) and stops it with PTRACE_INTERRUPT. The rest of the process runs on.
class FolderWorkHold {
 public:
  // Watches `folder` (which must exist) for `thread`, held for `hold` once the first
  // entry of the folder has gone. False in *started, with *why_not, when this machine
  // does not let a process trace another.
  FolderWorkHold(pid_t thread, const std::string& folder, std::chrono::milliseconds hold,
                 bool* started, std::string* why_not) {
    *started = false;
    int notes = ::inotify_init1(IN_CLOEXEC);
    int answer[2];
    if (notes < 0 || ::inotify_add_watch(notes, folder.c_str(), IN_DELETE) < 0 ||
        ::pipe2(answer, O_CLOEXEC) != 0) {
      *why_not = "no inotify or pipe";
      return;
    }
    const timespec pause{hold.count() / 1000, (hold.count() % 1000) * 1000000};
    // Only system calls from here on in the child: this process has other threads.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(answer[0]);
      auto say = [&](char c) {
        (void)!::write(answer[1], &c, 1);
        ::_exit(0);
      };
      if (::ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0) say('E');
      (void)!::write(answer[1], "S", 1);
      alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
      pollfd note{notes, POLLIN, 0};
      if (::poll(&note, 1, 60000) != 1 || ::read(notes, buffer, sizeof buffer) <= 0) say('E');
      ::ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr);
      int status = 0;
      // Signals that come meanwhile go on to the thread; the interrupt's stop ends the wait.
      while (::waitpid(thread, &status, __WALL) == thread && WIFSTOPPED(status) &&
             (status >> 16) != PTRACE_EVENT_STOP) {
        ::ptrace(PTRACE_CONT, thread, nullptr, reinterpret_cast<void*>(WSTOPSIG(status)));
      }
      // Whether the folder is still there: the thread is held in the midst of emptying it.
      const bool inside = ::access(folder.c_str(), F_OK) == 0;
      ::nanosleep(&pause, nullptr);
      ::ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
      say(inside ? 'Y' : 'N');
    }
    ::close(notes);
    ::close(answer[1]);
    answer_ = answer[0];
    char c = 0;
    if (pid_ < 0 || ::read(answer_, &c, 1) != 1 || c != 'S') {
      *why_not = "this machine does not let a process trace another";
      return;
    }
    *started = true;
  }
  ~FolderWorkHold() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    if (answer_ >= 0) ::close(answer_);
  }
  FolderWorkHold(const FolderWorkHold&) = delete;
  FolderWorkHold& operator=(const FolderWorkHold&) = delete;

  // Whether the thread was held while the folder was still there; waits for the hold to
  // end.
  bool HeldInTheFolderWork() {
    char c = 0;
    return ::read(answer_, &c, 1) == 1 && c == 'Y';
  }

 private:
  pid_t pid_ = -1;
  int answer_ = -1;
};

// However long the probe spends emptying its folder, the page's times start when the
// folder is ready: the probe is held in the midst of the work for longer than the
// response threshold, and the page still answers in time.
TEST_F(HttpProbeTest, ThePageIsTimedFromTheMomentItsFolderIsReady) {
  constexpr std::chrono::milliseconds kHold{4000};
  const std::string stale = folder_ + "stale";
  // The hold may come after the last stale file has gone (a thread that was not held
  // in time): then once more with more of them.
  for (int files = 5000; files <= 320000; files *= 4) {
    fs::remove_all(folder_);
    fs::create_directories(stale);
    for (int i = 0; i < files; ++i) qxtest::WriteFile(stale + "/" + std::to_string(i), "");
    std::promise<pid_t> thread;
    std::promise<void> go;
    std::future<HttpProbeResult> probed = std::async(std::launch::async, [&] {
      thread.set_value(::gettid());
      go.get_future().wait();
      return Probe(http_->base() + "/fast", "60000", std::to_string(kHold.count()), "60000");
    });
    bool started = false;
    std::string why_not;
    FolderWorkHold hold(thread.get_future().get(), stale, kHold, &started, &why_not);
    go.set_value();
    HttpProbeResult result = probed.get();
    if (!started) GTEST_SKIP() << why_not;
    if (!hold.HeldInTheFolderWork()) continue;
    EXPECT_EQ(result.status, "OK");
    ASSERT_TRUE(IsDecimal(result.responseTime)) << result.responseTime;
    EXPECT_LT(std::stoi(result.responseTime), kHold.count());
    EXPECT_LT(std::stoi(result.completionTime), kHold.count());
    EXPECT_THAT(SavedFiles(), ElementsAre("Shop front.html"));
    return;
  }
  FAIL() << "the probe emptied its folder every time before it could be held";
}

TEST_F(HttpProbeTest, AProfileNameIsNeverAPathInItsFolder) {
  name_ = "../../escape";
  Probe(http_->base() + "/fast", "10000", "5000", "5000");
  EXPECT_THAT(SavedFiles(), ElementsAre("%2E.%2F..%2Fescape.html"));
  EXPECT_FALSE(fs::exists(dir_.File("escape.html")));
}

TEST_F(HttpProbeTest, APageThatCannotBeSavedIsTimedAndCountsNoBytes) {
  qxtest::WriteFile(dir_.File("a file"), "");
  folder_ = dir_.File("a file") + "/Shop front/";  // no folder can be made there
  HttpProbeResult result = Probe(http_->base() + "/fast", "10000", "5000", "5000", "1");
  EXPECT_EQ(result.status, "LOW THROUGHPUT");
  EXPECT_TRUE(IsDecimal(result.completionTime)) << result.completionTime;
  EXPECT_EQ(result.throughput, "0.000");
}

TEST_F(HttpProbeTest, FetchesImagesAndEmbeddedObjectsOnlyWhenAsked) {
  std::string files = root_->path();
  fs::create_directories(files + "/shop/sub");
  qxtest::WriteFile(files + "/shop/page.html",
                    "<html><body>\n"
                    "<img src=\"logo.gif\">\n"
                    "<IMG\n"
                    "  SRC='sub/Pic.GIF'>\n"
                    "<img src=\"pic.gif?v=2\">\n"
                    "<img src=missing.gif>\n"
                    "<img src=\"file:///etc/hostname\">\n"
                    "<embed src=\"../shop/movie.swf\">\n"
                    "</body></html>\n");
  qxtest::WriteFile(files + "/shop/logo.gif", std::string(100, 'l'));
  qxtest::WriteFile(files + "/shop/sub/pic.gif", std::string(200, 's'));
  qxtest::WriteFile(files + "/shop/pic.gif", std::string(250, 'p'));
  qxtest::WriteFile(files + "/shop/movie.swf", std::string(300, 'm'));
  const int64_t page_size = static_cast<int64_t>(fs::file_size(files + "/shop/page.html"));
  const std::string url = http_->base() + "/files/shop/page.html";
  http_->Requests();

  // As the engine's polls do: the page alone.
  HttpProbeResult page_only = Probe(url, "10000", "5000", "5000");
  EXPECT_EQ(page_only.status, "OK");
  EXPECT_EQ(page_only.completionTimeInclude, kNull);
  EXPECT_THAT(http_->Requests(), ElementsAre("/files/shop/page.html"));

  HttpProbeResult result = Probe(url, "10000", "5000", "5000", "0", true);
  EXPECT_EQ(result.status, "OK");
  ASSERT_TRUE(IsDecimal(result.completionTimeInclude)) << result.completionTimeInclude;
  EXPECT_GE(std::stoi(result.completionTimeInclude), std::stoi(result.completionTime));
  EXPECT_THAT(http_->Requests(), ElementsAre("/files/shop/page.html", "/files/shop/logo.gif",
                                             "/files/shop/sub/pic.gif", "/files/shop/pic.gif?v=2",
                                             "/files/shop/missing.gif", "/files/shop/movie.swf"));
  // A failed object leaves nothing; a name that is no file name gets a generated one.
  std::vector<std::string> saved = SavedFiles();
  EXPECT_EQ(saved.size(), 5u);
  EXPECT_THAT(saved,
              ::testing::IsSupersetOf({"Shop front.html", "logo.gif", "pic.gif", "movie.swf"}));
  EXPECT_EQ(std::count_if(
                saved.begin(), saved.end(),
                [](const std::string& name) { return name.find(".qx.temp") != std::string::npos; }),
            1);
  // The throughput counts the objects and divides by the page's completion time.
  const int64_t total = page_size + 100 + 200 + 250 + 300;
  EXPECT_EQ(FolderSize(folder_), total);
  EXPECT_EQ(result.throughput,
            FormatThroughput(ThroughputText(total, std::stoi(result.completionTime))));
}

TEST_F(HttpProbeTest, TheStopSignalEndsAWaitingProbe) {
  auto stop = std::make_shared<qxsync::Event>(true, false);
  std::future<HttpProbeResult> running = std::async(std::launch::async, [&] {
    return Probe(http_->base() + "/slow-head?ms=30000&stopped", "60000", "1000", "1000", "0", false,
                 stop);
  });
  ASSERT_TRUE(http_->process().WaitForLine("REQUEST GET /slow-head?ms=30000&stopped"));
  stop->Set();
  HttpProbeResult result = running.get();
  EXPECT_EQ(result.status, "NO RESPONSE");
  EXPECT_EQ(result.responseTime, kNull);
}

// A name server that never answers holds the look-up for 5 s; the probe's time-out of
// 0.5 s ends it all the same. Needs root (a process with a resolver of its own).
TEST(WebProbeNameLookUp, AnUnansweredLookUpEndsAtTheTimeOut) {
  qxtest::TempDir dir;
  std::string why_not;
  std::optional<std::string> outcome = qxtest::RunWithSilentNameServer(
      5,
      [&] {
        auto start = std::chrono::steady_clock::now();
        HttpProbeResult result =
            CHttpProbe(dir.File("Unanswered") + "/", nullptr)
                .Run({"Unanswered", "http://unanswered.example/", "500", "500", "500", "0", false});
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        return result.status + "|" + result.responseTime + "|" + std::to_string(ms.count());
      },
      &why_not);
  if (!outcome) GTEST_SKIP() << why_not;
  size_t bar = outcome->rfind('|');
  ASSERT_NE(bar, std::string::npos) << *outcome;
  EXPECT_EQ(outcome->substr(0, bar), "NO RESPONSE|NULL");
  EXPECT_LT(std::stoi(outcome->substr(bar + 1)), 4000) << "the look-up outlived the time-out";
}

TEST_F(HttpProbeTest, HttpsChecksTheCertificateAgainstTheConfiguredAuthority) {
  qxtest::ScopedRegistry registry;
  const std::string url = https_->base() + "/fast";
  // The test's own authority is unknown to the system.
  EXPECT_EQ(Probe(url, "10000", "5000", "5000").status, "NO RESPONSE");

  registry::SetSetting(kHttpsCaFileSetting, tls_->File("ca.pem"));
  HttpProbeResult result = Probe(url, "10000", "5000", "5000");
  EXPECT_EQ(result.status, "OK");
  EXPECT_EQ(qxtest::ReadFile(folder_ + "Shop front.html"), kPage);

  // The certificate names 127.0.0.1, not localhost.
  EXPECT_EQ(Probe("https://localhost:" + https_->port() + "/fast", "10000", "5000", "5000").status,
            "NO RESPONSE");
}

// The Monitor object's one-shot test and a poll of the engine's probe set for one
// profile, in the temporary folder under the test program's folder.
class OneShotAndPoll : public HttpProbeTest {
 protected:
  void SetUp() override {
    SetHostFolderFromProcess();
    name_ = "web probe test " + std::to_string(::getpid());
  }
  void TearDown() override {
    fs::remove_all(ProfileTempFolder(WebProbeUse::kPoll, name_));
    fs::remove_all(ProfileTempFolder(WebProbeUse::kTest, name_));
  }
};

TEST_F(OneShotAndPoll, HTTPMonitorAnswersThroughTheMonitorObject) {
  com::ComPtr<qx::IMonitor> monitor;
  ASSERT_EQ(com::CreateInstance(qx::kProgIdMonitor, &monitor), com::S_OK);
  std::string status, rt, ct, throughput, include, update;
  int32_t result = -5;
  ASSERT_EQ(
      monitor->HTTPMonitor(name_, http_->base() + "/slow-head?ms=300", "10000", "100", "10000", "0",
                           1, 1, &status, &rt, &ct, &throughput, &include, &update, &result),
      com::S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(status, "SLOW RESPONSE");
  EXPECT_TRUE(IsDecimal(rt) && IsDecimal(ct) && IsDecimal(include)) << rt << " " << ct;
  EXPECT_TRUE(IsThroughput(throughput)) << throughput;
  EXPECT_TRUE(IsLocalTime(update)) << update;

  ASSERT_EQ(
      monitor->HTTPMonitor(name_, http_->base() + "/status?code=500", "10000", "100", "10000", "0",
                           0, 1, &status, &rt, &ct, &throughput, &include, &update, &result),
      com::S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(status, "NO RESPONSE");
  EXPECT_EQ(rt, kNull);
}

TEST_F(OneShotAndPoll, ATestNeverEmptiesTheFolderOfAPoll) {
  CProbeSet engine_probes(nullptr, WebProbeUse::kPoll);
  std::string status, rt, ct, throughput, include, update;
  engine_probes.RunHttpMonitor(name_, http_->base() + "/fast", "10000", "5000", "5000", "0", 0, 1,
                               &status, &rt, &ct, &throughput, &include, &update);
  EXPECT_EQ(status, "OK");
  const std::string safe = qx::SafeFolderName(name_);
  const std::string poll_page = ProfileTempFolder(WebProbeUse::kPoll, name_) + safe + ".html";
  ASSERT_EQ(qxtest::ReadFile(poll_page), kPage);

  com::ComPtr<qx::IMonitor> monitor;
  ASSERT_EQ(com::CreateInstance(qx::kProgIdMonitor, &monitor), com::S_OK);
  int32_t result = 0;
  monitor->HTTPMonitor(name_, http_->base() + "/fast", "10000", "5000", "5000", "0", 1, 1, &status,
                       &rt, &ct, &throughput, &include, &update, &result);
  EXPECT_EQ(status, "OK");
  EXPECT_EQ(qxtest::ReadFile(ProfileTempFolder(WebProbeUse::kTest, name_) + safe + ".html"), kPage);
  EXPECT_EQ(qxtest::ReadFile(poll_page), kPage);
}

TEST(UrlWithoutLogin, DropsTheUserAndPasswordOnly) {
  EXPECT_EQ(UrlWithoutLogin("http://user:secret@shop.example/a@b"), "http://shop.example/a@b");
  EXPECT_EQ(UrlWithoutLogin("https://u:p@w@h:8443?x=@"), "https://h:8443?x=@");
  EXPECT_EQ(UrlWithoutLogin("http://shop.example/a@b"), "http://shop.example/a@b");
  EXPECT_EQ(UrlWithoutLogin("shop.example"), "shop.example");
}

// A poll by host name holds more descriptors (its look-up's) than one by address.
TEST(UrlHostIsName, TellsAddressesFromNames) {
  const struct {
    const char* url;
    bool name;
  } cases[] = {
      {"http://127.0.0.1/a", false},
      {"https://user:pw@10.1.2.3:8443/x?y=1", false},
      {"http://[::1]:8080/", false},
      {"http://shop.example/a@b", true},
      {"https://u:p@w@h:8443?x=@", true},
      {"http://127.0.0.1.example/", true},
      {"http://", true},  // unreadable: counted as the larger
  };
  for (const auto& c : cases) EXPECT_EQ(UrlHostIsName(c.url), c.name) << c.url;
}

TEST(Throughput, IsBytesPerMillisecondWithThreeDecimals) {
  EXPECT_EQ(FormatThroughput(ThroughputText(1000, 8)), "125.000");
  EXPECT_EQ(FormatThroughput(ThroughputText(2, 3)), "0.667");
  // A page done within the first millisecond does not divide by zero.
  EXPECT_EQ(FormatThroughput(ThroughputText(1500, 0)), "1500.000");
  EXPECT_EQ(FormatThroughput("null"), "null");
  EXPECT_EQ(FormatThroughput("NULL"), "NULL");
}

}  // namespace
}  // namespace engine
