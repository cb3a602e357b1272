// What the benchmarks of the page host program share: its memory (now and at its peak
// while something runs), its processor time, its port, a scratch install filled with
// profiles, a signed-in session and a browser's latency for a page. Any thread, unless said
// otherwise.
#ifndef QX_BENCH_WEB_HOST_SUPPORT_H_
#define QX_BENCH_WEB_HOST_SUPPORT_H_

#include <sys/types.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/web/scratch_install.h"

namespace qxbench {

// Resident memory of process `pid` in MB; 0 once it has ended.
double RssMb(pid_t pid);

// The largest resident memory of `pid` while `work` runs, sampled every 20 ms.
template <class Work>
double PeakRssWhile(pid_t pid, Work work) {
  std::atomic<bool> done = false;
  std::atomic<double> peak = 0;
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), RssMb(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  work();
  done = true;
  sampler.join();
  return peak;
}

// Processor time (user and system) of process `pid` in seconds.
double CpuSeconds(pid_t pid);

// Waits until process `pid` has used under 5% of a processor for a whole second (its
// pages have run, or wait for something the benchmark holds back), at most for `bound`;
// answers whether it went quiet.
bool WaitUntilQuiet(pid_t pid, std::chrono::seconds bound);

int PortOf(const qxwebtest::HostProcess& host);

// N profiles (TCP ports of the well-known type 21) with four latest results each.
void Fill(const qxwebtest::ScratchInstall& install, int profiles);

// A long history in the database of `install`: 2,000 profiles and a poll log of 4,450,000
// rows, one profile ("Big") with 3,450,000 of them (1,150,000 polls of three measures a
// minute apart from 1 January 2002), the others sharing the rest. Copied from the file that
// QX_LONG_HISTORY_DB names when it exists; written there when it names one that does not
// (filling takes a minute or more).
void FillLongHistory(const qxwebtest::ScratchInstall& install);
// "Big"'s listing CSV export over its whole range, 3,450,000 rows (about 10 s of the host's
// work on an idle machine).
inline constexpr char kBigExport[] =
    "/Monitor/SaveListExport.asp?ServiceName=Big&StartYear=2002&StartMonth=01&StartDay=01"
    "&EndYear=2004&EndMonth=12&EndDay=31";

// Signs in over HTTP; answers the session cookie "QXSESSION=...". Throws
// std::runtime_error when the host refuses.
std::string SignIn(const std::string& base);

// A browser's requests for `path` with `headers`, one after another, a new connection
// each, each given `timeout` to connect and to be answered: `requests` of them, and then
// more while `more` (when given) answers true; the latencies of all of them and how many
// were not answered with 200.
struct Latencies {
  double p50_ms = 0, p99_ms = 0, max_ms = 0;
  int failed = 0, requests = 0;
};
// The latencies `ms` of requests of which `failed` failed.
Latencies LatenciesOf(std::vector<double> ms, int failed);
Latencies BrowserLatency(const std::string& base, const std::string& path,
                         const httplib::Headers& headers, int requests,
                         std::chrono::seconds timeout, const std::function<bool()>& more = {});

// A browser's sign-in: how long it took, and what went wrong when it did not sign in.
struct SignInTime {
  double ms = 0;
  std::string failure;  // empty when signed in
};
// Sign-ins together: their latencies (a failed one among them), each time in order ("!"
// after a failed one) and what went wrong first ("" when none did).
struct SignInTimes {
  Latencies latencies;
  std::string each;
  std::string first_failure;
};
SignInTimes Summarize(const std::vector<SignInTime>& times);

}  // namespace qxbench

#endif  // QX_BENCH_WEB_HOST_SUPPORT_H_
