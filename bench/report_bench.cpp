// Speed of summary reports over a large poll log: one profile with 1,000,000 POLLLOG rows
// (a poll of three metrics every minute for about 231 days), summarised by day and by hour
// through a Report object created by ProgID (QXReport reading through QXData), beside the
// same aggregation as one GROUP BY run by the sqlite3 shell on the same file, which is the
// limit for this data. The install folder is bench/poll_log_folder.h's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/poll_log_folder.h"
#include "common/report.h"
#include "platform/com/class_registry.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qxbench::kEnd;
using qxbench::kPollRows;
using qxbench::kProfile;
using qxbench::kStart;

void Summary(benchmark::State& state, int32_t group) {
  const fs::path& dir = qxbench::PollLogInstallFolder();
  com::ComPtr<qx::IReport> report;
  if (com::Failed(com::CreateInstance(qx::kProgIdReport, &report))) {
    state.SkipWithError("QXReport.Report cannot be created");
    return;
  }
  std::string out = (dir / "summary.csv").string();
  for (auto _ : state) {
    int32_t result = 0;
    report->QXGenSummaryCSV(out, kProfile, 1, 1, 1, 1, 1, 1, group, kStart, kEnd, &result);
    if (result != 1) state.SkipWithError("the report failed");
  }
  state.SetItemsProcessed(state.iterations() * kPollRows);
}

void BM_SummaryByDay(benchmark::State& state) { Summary(state, 1); }
BENCHMARK(BM_SummaryByDay)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SummaryByHour(benchmark::State& state) { Summary(state, 0); }
BENCHMARK(BM_SummaryByHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same minima, averages and maxima per period and metric as one statement of the
// sqlite3 shell; `period` is the number of leading characters of PLTIME that name one.
void Shell(benchmark::State& state, int period) {
  const fs::path& dir = qxbench::PollLogInstallFolder();
  std::string db = (dir / "Quolvanix.mdb").string();
  std::string sql = "select substr(p.PLTIME,1," + std::to_string(period) +
                    ") as k, p.MTRFNBR, min(p.PLVAL), avg(p.PLVAL), max(p.PLVAL) "
                    "from POLLLOG p, SERVICE s where p.SVRFNBR=s.SVRFNBR and s.SVNAME='" +
                    kProfile +
                    "' and p.PLTIME>='2002-01-01 00:00:00' and p.PLTIME<'2002-08-21 00:00:00' "
                    "group by k, p.MTRFNBR";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    const char* argv[] = {"sqlite3", db.c_str(), sql.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/sqlite3", &actions, nullptr, const_cast<char**>(argv),
                    environ) != 0) {
      state.SkipWithError("sqlite3 cannot be started");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("sqlite3 failed");
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetItemsProcessed(state.iterations() * kPollRows);
}

void BM_ShellGroupByDay(benchmark::State& state) { Shell(state, 10); }
BENCHMARK(BM_ShellGroupByDay)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShellGroupByHour(benchmark::State& state) { Shell(state, 13); }
BENCHMARK(BM_ShellGroupByHour)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
