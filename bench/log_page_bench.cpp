// The alarm-log and system-log pages of the web console over the widest range their
// date selects offer, 1 January 2001 to today, on a database of 8 log rows: the listing,
// the listing with its CSV export, and the purge (its rows written again before each
// run), each the median of a few runs through the host's page objects.
//
// Each run has an install folder of its own with a copy of the shipped database.
//
// Usage: log_page_bench [runs]   (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/web/components.h"
#include "common/web/page_host.h"
#include "data/data_test_support.h"
#include "tests/web/page_test_support.h"

namespace {

using qxbench::Fail;
using qxbench::Ms;
using Clock = std::chrono::steady_clock;

// Four alarm rows (two alerts) and four system-log entries, spread over the years.
void WriteRows(const qxdata_test::InstallFolder& folder) {
  folder.Execute(
      "insert into ALARMLOG (SVRFNBR,MTRFNBR,SSRFNBR,ALTIME,ALVAL) values "
      "(5,1,1,'2001-03-04 10:00:00',1200),(5,2,1,'2001-03-04 10:00:00',2500),"
      "(5,1,3,'2015-06-07 11:00:00',0),(5,4,3,'2015-06-07 11:00:00',12)");
  folder.Execute(
      "insert into SYSLOG (SLTIME,SLLOGIN,SLEVENT) values "
      "('2001-01-01 00:00:00','op','first'),('2009-09-09 09:09:09','op','middle'),"
      "('2020-02-02 20:20:20','op','later'),('2024-12-31 23:59:59','op','last')");
}

double Median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) Fail("runs must be at least 1");
  qxdata_test::InstallFolder folder;
  folder.AddProfile(5, 65537, "Shop");
  std::filesystem::create_directory(folder.path() + "/Reports");
  WriteRows(folder);

  web::LocalSession session;
  session.SetValue("User", "Administrator");
  session.SetValue("LoginOK", true);
  const com::Date::Parts today = com::Date::Now().ToParts();
  char end_year[8], end_month[4], end_day[4];
  std::snprintf(end_year, sizeof end_year, "%04d", today.year);
  std::snprintf(end_month, sizeof end_month, "%02d", today.month);
  std::snprintf(end_day, sizeof end_day, "%02d", today.day);
  web::Request::Pairs range = {{"StartYear", "2001"}, {"StartMonth", "01"},    {"StartDay", "01"},
                               {"EndYear", end_year}, {"EndMonth", end_month}, {"EndDay", end_day}};

  // One page request; the milliseconds it took.
  auto page = [&](bool alarm, web::Request::Pairs query) {
    qxwebtest::TestPage request(alarm ? "/Monitor/AlarmLog.asp" : "/Monitor/SystemLog.asp",
                                std::move(query), range, &session);
    auto monitor = request.Create<qx::IWebMonitor>(qx::kProgIdWebMonitor);
    const Clock::time_point start = Clock::now();
    const com::HRESULT hr = alarm ? monitor->GetAlarmLog() : monitor->GetSystemLog();
    const double ms = Ms(Clock::now() - start);
    if (com::Failed(hr)) Fail("page failed: " + qxwebtest::FailureOf(hr));
    if (request.body().find("color='#ff0000'") != std::string::npos)
      Fail("page took its failure ending");
    return ms;
  };
  auto median = [&](const std::function<double()>& run) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) ms.push_back(run());
    return Median(ms);
  };

  std::printf("range 2001/01/01 to %s/%s/%s, 8 log rows, median of %d runs\n", end_year, end_month,
              end_day, runs);
  for (bool alarm : {true, false}) {
    const char* name = alarm ? "alarm log " : "system log";
    std::printf("%s  listing         %9.1f ms\n", name, median([&] { return page(alarm, {}); }));
    std::printf("%s  listing, export %9.1f ms\n", name, median([&] {
                  return page(alarm, {{"SAVE", "YES"}});
                }));
    std::printf("%s  purge, listing  %9.1f ms\n", name, median([&] {
                  folder.Execute("delete from ALARMLOG");
                  folder.Execute("delete from SYSLOG");
                  WriteRows(folder);
                  return page(alarm, {{"Delete", "YES"}});
                }));
  }
  return 0;
}
