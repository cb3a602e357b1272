/*
 * Measures a running host process through /proc, builds the databases the benchmarks run it on,
 * and times requests against it. RssMb and CpuSeconds each take one reading, and WaitUntilQuiet
 * compares two CpuSeconds readings a second apart. Fill writes a small install row by row, while
 * FillLongHistory copies a kept database or has SQL generate a large one. SignIn supplies a cookie
 * that a caller can pass to BrowserLatency in its headers. BrowserLatency and Summarize both hand
 * their times to LatenciesOf, so percentiles mean the same in both.
 */
#include "bench/web_host_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "bench/web_sign_in.h"
#include "platform/ado/connection.h"

namespace qxbench {

double RssMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The value is in kB after padding that atof skips, so 204800 kB gives 200. With no such line,
    // or no file, the loop falls through to 0.
    if (line.starts_with("VmRSS:")) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (stat.rfind(')') == std::string::npos) return 0;
  // The program name stands in parentheses and may itself hold spaces or a ')', so splitting
  // starts after the last one. Skipping two characters lands on the state, field 3.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  // Both counts are in clock ticks: at 100 ticks a second, 150 + 50 gives 2.0 seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The bound is checked before each window, so the wait can overrun it by about a second, and a
// zero bound answers false unsampled. A process that has ended reads as 0 and so counts as quiet.
bool WaitUntilQuiet(pid_t pid, std::chrono::seconds bound) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kWindow = std::chrono::seconds(1);
  constexpr double kQuietShare = 0.05;
  const auto until = Clock::now() + bound;
  while (Clock::now() < until) {
    const double before = CpuSeconds(pid);
    std::this_thread::sleep_for(kWindow);
    if (CpuSeconds(pid) - before < kQuietShare) return true;
  }
  return false;
}

int PortOf(const qxwebtest::HostProcess& host) {
  return std::stoi(host.base_url().substr(host.base_url().rfind(':') + 1));
}

void Fill(const qxwebtest::ScratchInstall& install, int profiles) {
  ado::Connection connection;
  connection.Open(install.database());
  connection.Execute("begin");
  for (int n = 1; n <= profiles; ++n) {
    const std::string id = std::to_string(n);
    connection.Execute(
        "insert into SERVICE (SVRFNBR,STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values (" + id +
        ",21,'profile " + id + "',60000,0,1)");
    connection.Execute("insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) values (" + id +
                       ",1,'host-" + id + ".example')");
    // Every tenth profile gets state 3 and PLACK 1, the others 6 and 0. Profile 1010 stores the
    // value 10 in all four rows.
    for (int metric = 1; metric <= 4; ++metric)
      connection.Execute(
          "insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values (" + id +
          ",'2026-01-05 10:00:00'," + std::to_string(metric) + "," + (n % 10 == 0 ? "3" : "6") +
          "," + std::to_string(n % 1000) + "," + (n % 10 == 0 ? "1" : "0") + ")");
  }
  connection.Execute("commit");
}

namespace {

constexpr int kLongHistoryProfiles = 2000;
// At a poll a minute this runs into March 2004; kBigExport's range, which ends with 2004, has to
// keep covering it.
constexpr int kBigPolls = 1150000;   // three rows each: 3,450,000
constexpr int kOtherRows = 1000000;  // spread over the other profiles

// Fills `database` with the long history: the profiles (TCP ports of the well-known type
// 21, as Fill makes them), then the poll log, in one transaction.
void FillPollLog(const std::string& database) {
  ado::Connection db;
  db.Open(database);
  db.BeginTrans();
  db.Execute(
      "insert into SERVICE (SVRFNBR,STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) "
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
      std::to_string(kLongHistoryProfiles) +
      ") select i, 21, case i when 1 then 'Big' else 'profile ' || i end, 60000, 1, 1 from n");
  db.Execute(
      "insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) "
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
      std::to_string(kLongHistoryProfiles) + ") select i, 1, 'host-' || i || '.example' from n");
  // Poll p of "Big" at 2002-01-01 00:00 + p minutes, its three measures in a row.
  db.Execute(
      "insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) "
      "with recursive n(i) as (select 0 union all select i + 1 from n where i < " +
      std::to_string(3 * kBigPolls - 1) +
      ") select 1, strftime('%Y-%m-%d %H:%M:%S', 1009843200 + (i / 3) * 60, 'unixepoch'),"
      " case i % 3 when 0 then 1 when 1 then 2 else 4 end, 6, i * 7919 % 5000 from n");
  // Row i goes to profile 2 + i % 1999 at minute i / 1999: row 1998 to profile 2000 at minute 0,
  // row 1999 back to profile 2 at minute 1. Profile 1 gets none.
  db.Execute(
      "insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) "
      "with recursive n(i) as (select 0 union all select i + 1 from n where i < " +
      std::to_string(kOtherRows - 1) + ") select 2 + i % " +
      std::to_string(kLongHistoryProfiles - 1) +
      ", strftime('%Y-%m-%d %H:%M:%S', 1009843200 + (i / " +
      std::to_string(kLongHistoryProfiles - 1) + ") * 60, 'unixepoch'), 1, 6, i % 997 from n");
  db.CommitTrans();
}

}  // namespace

void FillLongHistory(const qxwebtest::ScratchInstall& install) {
  namespace fs = std::filesystem;
  const char* kept = std::getenv("QX_LONG_HISTORY_DB");
  if (kept && *kept && fs::exists(kept)) {
    // The kept file replaces the install's whole database and is not compared with the constants
    // above, so after changing them a kept file still brings the old rows.
    fs::copy_file(kept, install.database(), fs::copy_options::overwrite_existing);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  FillPollLog(install.database());
  std::printf("  filled the poll log in %.0f s\n",
              Ms(std::chrono::steady_clock::now() - start) / 1000);
  // Copied after FillPollLog has committed and its connection has gone out of scope. Without an
  // overwrite option, this throws if the file has appeared meanwhile.
  if (kept && *kept) fs::copy_file(install.database(), kept);
}

std::string SignIn(const std::string& base) {
  httplib::Result answer = PostSignIn(base, OpenSignInPage(base));
  // A redirect is what counts as signed in; the session cookie is then taken from this answer, not
  // from the page opened before.
  if (!answer || answer->status != 302) throw std::runtime_error("sign-in refused");
  std::string cookie = answer->get_header_value("Set-Cookie");
  return cookie.substr(0, cookie.find(';'));
}

Latencies LatenciesOf(std::vector<double> ms, int failed) {
  Latencies latencies;
  latencies.failed = failed;
  latencies.requests = static_cast<int>(ms.size());
  if (ms.empty()) return latencies;
  std::sort(ms.begin(), ms.end());
  // For an even count this is the upper of the two middle values: index 2 of 4.
  latencies.p50_ms = ms[ms.size() / 2];
  // Up to 100 values this is the last index, so p99 equals the maximum; with 200 it is index 198,
  // the second largest.
  latencies.p99_ms = ms[ms.size() * 99 / 100];
  latencies.max_ms = ms.back();
  return latencies;
}

Latencies BrowserLatency(const std::string& base, const std::string& path,
                         const httplib::Headers& headers, int requests,
                         std::chrono::seconds timeout, const std::function<bool()>& more) {
  std::vector<double> ms;
  int failed = 0;
  // `more` is first asked once `requests` rounds are done, then before each further one.
  for (int i = 0; i < requests || (more && more()); ++i) {
    httplib::Client client(base);
    client.set_connection_timeout(timeout);
    client.set_read_timeout(timeout);
    auto start = std::chrono::steady_clock::now();
    httplib::Result answer = client.Get(path, headers);
    // A failed request keeps its time in the list, so a timeout raises the percentiles as well as
    // the count.
    if (!answer || answer->status != 200) ++failed;
    ms.push_back(Ms(std::chrono::steady_clock::now() - start));
  }
  return LatenciesOf(std::move(ms), failed);
}

SignInTimes Summarize(const std::vector<SignInTime>& times) {
  SignInTimes summary;
  std::vector<double> ms;
  int failed = 0;
  for (const SignInTime& time : times) {
    ms.push_back(time.ms);
    char one[32];
    // Times of 120 and a failed 95 build up "120 95!".
    std::snprintf(one, sizeof one, "%s%.0f%s", summary.each.empty() ? "" : " ", time.ms,
                  time.failure.empty() ? "" : "!");
    summary.each += one;
    // The count rises for failures alone, and the comparison sees its old value, so just the first
    // failure's text is kept.
    if (!time.failure.empty() && failed++ == 0) summary.first_failure = time.failure;
  }
  summary.latencies = LatenciesOf(std::move(ms), failed);
  return summary;
}

}  // namespace qxbench
