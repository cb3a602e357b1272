// web_report_memory_bench: the page host program's memory for the Report section's heavy
// answers over a long poll history: a poll log of 4,450,000 rows, 2,000 profiles, one of
// them ("Big") with 3,450,000 rows (1,150,000 polls of three measures a minute apart from
// 1 January 2002), WebThreads 4.
//  - one listing CSV export of "Big" over its whole range (SaveListExport.asp, all three
//    measures), then four at once from one signed-in address;
//  - the listing page (SaveListListing.asp, response time, 1 January 2002 to 15 March 2003:
//    some 630,000 rows, a page of about 131 MB).
// For each, on a host started for it: its resident memory (MiB) when idle, at its peak
// while the requests run, and 10 s after the last answer (what the host keeps then depends
// on its heap giving memory back as well as on the page); files and answers in MB (10^6
// bytes). Run by hand: build/bench/web_report_memory_bench [cases, e.g. 1,3]
// (QX_WEB_HOST_PROGRAM names another host program; QX_LONG_HISTORY_DB names a file that
// keeps the filled database between runs: copied when it exists, written when not).
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/web_host_support.h"
#include "tests/web/scratch_install.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qxbench::RssMb;

constexpr char kListingRange[] =
    "&StartYear=2002&StartMonth=01&StartDay=01"
    "&EndYear=2003&EndMonth=03&EndDay=15";
constexpr auto kAnswerBound = 900s;

// The filled install, and the host on it, signed in: started afresh for each case, so
// that each starts from an idle host.
struct Site {
  Site() {
    qxbench::FillLongHistory(install);
    install.SetNumberSetting("WebThreads", 4);
  }
  void StartHost() {
    host.reset();
    host.emplace(install);
    for (int i = 0; i < 16; ++i) httplib::Client(host->base_url()).Get("/default.asp");
    cookie = qxbench::SignIn(host->base_url());
  }
  qxwebtest::ScratchInstall install;
  std::optional<qxwebtest::HostProcess> host;
  std::string cookie;
};

// What one request got: its status and the size of its answer.
struct Answer {
  int status = 0;
  size_t bytes = 0;
  double seconds = 0;
};

Answer Get(const Site& site, const std::string& path) {
  httplib::Client browser(site.host->base_url());
  browser.set_read_timeout(kAnswerBound);
  browser.set_write_timeout(kAnswerBound);
  const auto start = Clock::now();
  httplib::Result got = browser.Get(path, {{"Cookie", site.cookie}});
  Answer answer;
  answer.seconds = qxbench::Ms(Clock::now() - start) / 1000;
  if (got) {
    answer.status = got->status;
    answer.bytes = got->body.size();
  }
  return answer;
}

// `count` requests for `path` at once on a fresh host; prints idle, peak and 10 s after.
void Measure(Site& site, const char* label, const std::string& path, int count,
             const char* goal_peak, const char* goal_after) {
  site.StartHost();
  std::this_thread::sleep_for(2s);
  const pid_t pid = site.host->pid();
  const double idle = RssMb(pid);
  std::vector<Answer> answers;
  const double peak = qxbench::PeakRssWhile(pid, [&] {
    std::vector<std::future<Answer>> running;
    for (int i = 0; i < count; ++i)
      running.push_back(std::async(std::launch::async, [&] { return Get(site, path); }));
    for (auto& answer : running) answers.push_back(answer.get());
  });
  std::this_thread::sleep_for(10s);
  const double after = RssMb(pid);
  std::printf("  %s\n", label);
  for (const Answer& a : answers)
    std::printf("    answer %d, %.1f MB in %.1f s\n", a.status, a.bytes / 1e6, a.seconds);
  std::printf("    idle %.0f MB, peak %+.0f MB (goal %s), 10 s after %+.0f MB (goal %s)\n", idle,
              peak - idle, goal_peak, after - idle, goal_after);
  std::fflush(stdout);
}

// The size of the newest listing export under Reports/.
void PrintExportSize(const Site& site) {
  for (const auto& entry : fs::directory_iterator(site.install.folder() + "Reports")) {
    if (entry.path().filename().string().starts_with("PL"))
      std::printf("    export file %s: %.1f MB\n", entry.path().filename().c_str(),
                  entry.file_size() / 1e6);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::set<int> cases = {1, 2, 3};
  if (argc > 1) {
    cases.clear();
    std::istringstream list(argv[1]);
    for (std::string number; std::getline(list, number, ',');)
      cases.insert(std::atoi(number.c_str()));
  }
  std::printf("host program %s\n", qxwebtest::HostProgram().c_str());
  try {
    Site site;
    const std::string export_path = qxbench::kBigExport;
    if (cases.contains(1)) {
      Measure(site, "1. one listing export of \"Big\" (3,450,000 rows)", export_path, 1,
              "at most +200 MB", "within 64 MB of idle");
      PrintExportSize(site);
    }
    if (cases.contains(2)) {
      Measure(site, "2. four listing exports of \"Big\" at once", export_path, 4, "at most +400 MB",
              "within 64 MB of idle");
    }
    if (cases.contains(3)) {
      Measure(site, "3. the listing page of \"Big\", response time, 2002/01/01-2003/03/15",
              std::string("/Monitor/SaveListListing.asp?ServiceName=Big&ResponseTime=TRUE") +
                  kListingRange,
              1, "at most the answer plus a bound", "near idle");
    }
  } catch (const std::exception& e) {
    qxbench::Fail(e.what());
  }
  return 0;
}
