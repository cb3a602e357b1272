// The live result page of the web console in process, through the host's page objects,
// over N profiles (TCP ports) with four latest results each: the processor time of one
// request, the mean over a number of requests after one warm-up, and the page's size.
//
// The install folder holds a copy of the shipped database.
//
// Usage: result_page_bench [requests] [profiles]   (default 200 1000)
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bench/bench_support.h"
#include "common/web/components.h"
#include "common/web/page_host.h"
#include "data/data_test_support.h"
#include "tests/web/page_test_support.h"

namespace {

using qxbench::Fail;

// N profiles with one parameter and four latest results each, in one transaction.
void Fill(const qxdata_test::InstallFolder& folder, int profiles) {
  std::string services, parameters, results;
  for (int n = 1; n <= profiles; ++n) {
    const std::string id = std::to_string(n);
    services +=
        std::string(services.empty() ? "" : ",") + "(" + id + ",21,'profile " + id + "',60000,0,1)";
    parameters +=
        std::string(parameters.empty() ? "" : ",") + "(" + id + ",1,'host-" + id + ".example')";
    for (int metric = 1; metric <= 4; ++metric)
      results += std::string(results.empty() ? "" : ",") + "(" + id + ",'2026-01-05 10:00:00'," +
                 std::to_string(metric) + "," + (n % 10 == 0 ? "3" : "6") + "," +
                 std::to_string(n % 1000) + "," + (n % 10 == 0 ? "1" : "0") + ")";
  }
  folder.Execute("insert into SERVICE (SVRFNBR,STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values " +
                 services);
  folder.Execute("insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) values " + parameters);
  folder.Execute("insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values " +
                 results);
}

double ProcessSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 200;
  const int profiles = argc > 2 ? std::atoi(argv[2]) : 1000;
  if (requests < 1 || profiles < 1) Fail("requests and profiles must be at least 1");
  qxdata_test::InstallFolder folder;
  Fill(folder, profiles);

  web::LocalSession session;
  session.SetValue("User", "Administrator");
  session.SetValue("LoginOK", true);
  size_t bytes = 0;
  auto request = [&] {
    qxwebtest::TestPage page("/Monitor/Result.asp", {{"TOP2", "YES"}}, {}, &session);
    auto monitor = page.Create<qx::IWebMonitor>(qx::kProgIdWebMonitor);
    const com::HRESULT hr = monitor->GetData();
    if (com::Failed(hr)) Fail("page failed: " + qxwebtest::FailureOf(hr));
    bytes = page.body().size();
  };
  request();  // warm-up: the servers are loaded and the database file is cached
  const double start = ProcessSeconds();
  for (int i = 0; i < requests; ++i) request();
  const double per_request_ms = (ProcessSeconds() - start) * 1000 / requests;
  std::printf("%d profiles, page of %zu bytes, %d requests: %.2f ms of processor time each\n",
              profiles, bytes, requests, per_request_ms);
  return 0;
}
