// What the benchmarks of the page host program share: its memory (now and at its peak
// while something runs), its port, a scratch install filled with profiles, a signed-in
// session and a browser's latency for a page. Any thread, unless said otherwise.
#ifndef QX_BENCH_WEB_HOST_SUPPORT_H_
#define QX_BENCH_WEB_HOST_SUPPORT_H_

#include <sys/types.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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

int PortOf(const qxwebtest::HostProcess& host);

// N profiles (TCP ports of the well-known type 21) with four latest results each.
void Fill(const qxwebtest::ScratchInstall& install, int profiles);

// Signs in over HTTP; answers the session cookie "QXSESSION=...". Throws
// std::runtime_error when the host refuses.
std::string SignIn(const std::string& base);

// A browser's requests for `path` with `headers`, a new connection each, each given
// `timeout` to connect and to be answered: the latencies of all of them and how many were
// not answered with 200.
struct Latencies {
  double p50_ms = 0, p99_ms = 0, max_ms = 0;
  int failed = 0, requests = 0;
};
Latencies BrowserLatency(const std::string& base, const std::string& path,
                         const httplib::Headers& headers, int requests,
                         std::chrono::seconds timeout);

}  // namespace qxbench

#endif  // QX_BENCH_WEB_HOST_SUPPORT_H_
