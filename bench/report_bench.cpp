// Speed of summary reports over a large poll log: one profile with 1,000,000 POLLLOG rows
// (a poll of three metrics every minute for about 231 days), summarised by day and by hour
// through a Report object created by ProgID (QXReport reading through QXData), beside the
// same aggregation as one GROUP BY run by the sqlite3 shell on the same file, which is the
// limit for this data. The install folder (database and registry) is made in a temporary
// folder, or kept at $QX_REPORT_BENCH_DIR (made when missing). Times are UTC.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/report.h"
#include "platform/ado/connection.h"
#include "platform/com/class_registry.h"
#include "platform/registry/settings.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kPollRows = 1000000;
constexpr char kProfile[] = "Bench";
constexpr char kStart[] = "2002/01/01";
// The last day with polls: 333,334 polls a minute apart from 1 January.
constexpr char kEnd[] = "2002/08/20";

void MakeInstallFolder(const fs::path& dir) {
  fs::create_directories(dir);
  fs::copy_file(QX_BENCH_BUILD_DIR "/Quolvanix.mdb", dir / "Quolvanix.mdb");
  ado::Connection db;
  db.Open((dir / "Quolvanix.mdb").string());
  db.BeginTrans();
  db.Execute("insert into SERVICE (STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values (65537,'" +
             std::string(kProfile) + "',60000,1,1)");
  std::string profile = std::to_string(db.LastInsertId());
  // One statement makes the rows: row i is metric 1, 2 or 4 of poll i / 3, a minute after
  // the one before from 2002-01-01 00:00:00.
  db.Execute(
      "insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) "
      "with recursive n(i) as (select 0 union all select i + 1 from n where i < " +
      std::to_string(kPollRows - 1) + ") select " + profile +
      ", strftime('%Y-%m-%d %H:%M:%S', 1009843200 + (i / 3) * 60, 'unixepoch'),"
      " case i % 3 when 0 then 1 when 1 then 2 else 4 end, 6, i * 7919 % 5000 from n");
  db.CommitTrans();
}

// The install folder of this run, made once; the registry points at it.
const fs::path& InstallFolder() {
  static const fs::path dir = [] {
    ::setenv("TZ", "UTC", 1);
    tzset();
    fs::path folder;
    if (const char* kept = std::getenv("QX_REPORT_BENCH_DIR"); kept && *kept) {
      folder = kept;
    } else {
      static std::string temp = (fs::temp_directory_path() / "qx-report-bench-XXXXXX").string();
      if (!::mkdtemp(temp.data())) std::abort();
      std::atexit([] { fs::remove_all(temp); });
      folder = temp;
    }
    if (!fs::exists(folder / "Quolvanix.mdb")) MakeInstallFolder(folder);
    fs::copy_file(QX_BENCH_BUILD_DIR "/registry", folder / "registry",
                  fs::copy_options::overwrite_existing);
    ::setenv("QUOLVANIX_REGISTRY", (folder / "registry").c_str(), 1);
    registry::SetSetting("Path", folder.string());
    return folder;
  }();
  return dir;
}

void Summary(benchmark::State& state, int32_t group) {
  const fs::path& dir = InstallFolder();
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
  const fs::path& dir = InstallFolder();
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
