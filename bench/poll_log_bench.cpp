// Speed of the poll log as the monitoring engine writes it: every poll of a profile
// hands one poll-log row per measured metric and the latest result of each metric to
// the run's writer, which commits what has queued every 200 ms with prepared statements;
// beside it the same rows through the data classes, a ClassPollLog Save per row and a
// ClassPollRslt SavePoll per poll, each its own commit (the path of every other caller),
// on a copy of the shipped database. Then one profile's day is read back as the report generator
// and the log pages read it. Beside it, the same poll-log rows inserted by plain SQLite
// (one prepared statement, one transaction): the physical limit on this machine.
//
// QX_POLL_LOG_BENCH_ROWS sets the number of poll-log rows (default 1,000,000). The
// database is made in a temporary folder and removed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "data/class_poll_log.h"
#include "data/class_poll_rslt.h"
#include "engine/scheduler/poll_writer.h"
#include "platform/ado/connection.h"
#include "platform/com/variant.h"
#include "platform/registry/settings.h"

namespace {

namespace fs = std::filesystem;

constexpr int kProfiles = 50;
constexpr int kPollPeriodSeconds = 60;
// The metrics an engine worker logs for each poll of a web page.
constexpr std::array<std::string_view, 4> kMetrics = {"RESPONSE TIME", "COMPLETION TIME",
                                                      "COMPLETION TIME INCLUDE", "THROUGHPUT"};
constexpr std::array<int, 4> kMetricNumbers = {1, 2, 3, 4};
const com::Date kFirstPoll = *com::Date::FromParts(2002, 11, 1);

int64_t PollLogRows() {
  const char* text = std::getenv("QX_POLL_LOG_BENCH_ROWS");
  return text && *text ? std::atoll(text) : 1000000;
}

int64_t Polls() { return (PollLogRows() + kMetrics.size() - 1) / kMetrics.size(); }

// Poll `n` is of profile n % profiles + 1, in round n / profiles of one poll a minute.
int ProfileOf(int64_t poll, int profiles = kProfiles) {
  return static_cast<int>(poll % profiles) + 1;
}
com::Date TimeOf(int64_t poll, int profiles = kProfiles) {
  return com::Date::FromSeconds(kFirstPoll.seconds() + poll / profiles * kPollPeriodSeconds);
}
int ValueOf(int64_t poll, size_t metric) { return static_cast<int>((poll * 7 + metric) % 5000); }

class Folder {
 public:
  Folder() {
    path_ = (fs::temp_directory_path() / "qx-poll-log-bench-XXXXXX").string();
    if (!::mkdtemp(path_.data())) std::abort();
    ::setenv("QUOLVANIX_REGISTRY", (path_ + "/registry").c_str(), 1);
  }
  ~Folder() { fs::remove_all(path_); }

  // A new copy of the shipped database with `profiles` profiles, as file `name`.
  std::string Database(const std::string& name, int profiles = kProfiles) const {
    std::string file = path_ + "/" + name;
    fs::create_directory(file + ".d");
    std::string database = file + ".d/Quolvanix.mdb";
    fs::copy_file(QX_SHIPPED_DATABASE, database);
    ado::Connection db;
    db.Open(database);
    db.BeginTrans();
    for (int i = 1; i <= profiles; ++i) {
      db.Execute("insert into SERVICE (SVRFNBR,STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values (" +
                 std::to_string(i) + ",65537,'Profile " + std::to_string(i) + "'," +
                 std::to_string(kPollPeriodSeconds * 1000) + ",1,1)");
    }
    db.CommitTrans();
    return database;
  }

 private:
  std::string path_;
};

const Folder& TheFolder() {
  static const Folder folder;
  return folder;
}

double SizeOf(const std::string& database) {
  double size = 0;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code error;
    uintmax_t part = fs::file_size(database + suffix, error);
    if (!error) size += static_cast<double>(part);
  }
  return size;
}

// The engine's writes of every poll into a database of their own.
std::string WriteAsTheEngine() {
  std::string database = TheFolder().Database("engine");
  registry::SetSetting("Path", fs::path(database).parent_path().string());
  auto log = qxdata::ClassPollLog::Create();
  auto results = qxdata::ClassPollRslt::Create();
  for (int64_t poll = 0, polls = Polls(); poll < polls; ++poll) {
    const std::string time = TimeOf(poll).ToText();
    for (size_t m = 0; m < kMetrics.size(); ++m) {
      log->put_SVRFNBR(ProfileOf(poll));
      log->put_MTRFNBR(std::string(kMetrics[m]));
      log->put_SSRFNBR("OK");
      log->put_PLVAL(ValueOf(poll, m));
      log->put_PLTIME(time);
      log->Save();
    }
    qx::PollMetrics measured;
    for (size_t m = 0; m < kMetrics.size(); ++m)
      measured.emplace_back(std::string(kMetrics[m]), ValueOf(poll, m));
    results->put_SVRFNBR(ProfileOf(poll));
    results->put_SSRFNBR("OK");
    results->put_PLTIME(time);
    results->put_PLACK(0);
    results->SavePoll(measured);
  }
  return database;
}

// The engine's writes of every poll of `profiles` profiles through the run's writer.
std::string WriteThroughTheWriter(int profiles) {
  std::string database = TheFolder().Database("writer" + std::to_string(profiles), profiles);
  registry::SetSetting("Path", fs::path(database).parent_path().string());
  engine::PollWriter writer(engine::OpenRunDatabase, [](const qx::MonitorResultRow&) {});
  qx::MonitorResultRow row;
  row.statusWord = "OK";
  for (int64_t poll = 0, polls = Polls(); poll < polls; ++poll) {
    row.profileId = ProfileOf(poll, profiles);
    row.lastUpdate = TimeOf(poll, profiles).ToText();
    row.responseTime = std::to_string(ValueOf(poll, 0));
    row.completionTime = std::to_string(ValueOf(poll, 1));
    row.completionTimeInclude = std::to_string(ValueOf(poll, 2));
    row.throughput = std::to_string(ValueOf(poll, 3));
    engine::PollRows rows = engine::RowsOfPoll(row);
    rows.logPoll = true;
    if (!writer.Queue(std::move(rows))) std::abort();
  }
  if (!writer.Close(std::chrono::minutes(10))) std::abort();
  return database;
}

// The same poll-log rows through SQLite alone: one prepared insert, one transaction.
void InsertPlainly(const std::string& database) {
  sqlite3* db = nullptr;
  if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) std::abort();
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) "
                         "values (?,?,?,6,?)",
                         -1, &insert, nullptr) != SQLITE_OK)
    std::abort();
  for (int64_t poll = 0, polls = Polls(); poll < polls; ++poll) {
    const std::string time = TimeOf(poll).ToStorageText();
    for (size_t m = 0; m < kMetrics.size(); ++m) {
      sqlite3_bind_int(insert, 1, ProfileOf(poll));
      sqlite3_bind_text(insert, 2, time.data(), static_cast<int>(time.size()), SQLITE_STATIC);
      sqlite3_bind_int(insert, 3, kMetricNumbers[m]);
      sqlite3_bind_int(insert, 4, ValueOf(poll, m));
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
  }
  sqlite3_finalize(insert);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  sqlite3_close(db);
}

// The database that the reads use: the one the engine benchmark wrote, or, when that
// did not run, the same poll-log rows inserted plainly (quicker to make).
const std::string& ReadDatabase(const std::string& engine_written = "") {
  static std::string database;
  if (!engine_written.empty()) database = engine_written;
  if (database.empty()) {
    database = TheFolder().Database("read");
    InsertPlainly(database);
  }
  return database;
}

void SetRates(benchmark::State& state, const std::string& database) {
  const double polls = static_cast<double>(Polls());
  state.counters["polls/s"] = benchmark::Counter(polls, benchmark::Counter::kIsRate);
  state.counters["rows/s"] =
      benchmark::Counter(polls * kMetrics.size(), benchmark::Counter::kIsRate);
  state.counters["db_MB"] = SizeOf(database) / 1e6;
}

void BM_EngineWritesPolls(benchmark::State& state) {
  std::string database;
  for (auto _ : state) database = WriteAsTheEngine();
  SetRates(state, database);
  ReadDatabase(database);
}
BENCHMARK(BM_EngineWritesPolls)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// With 10,000 profiles each poll changes pages of its own (its profile's place in the
// indexes and latest results), as at a run of thousands of profiles.
void BM_WriterWritesPolls(benchmark::State& state) {
  std::string database;
  for (auto _ : state) database = WriteThroughTheWriter(static_cast<int>(state.range(0)));
  SetRates(state, database);
}
BENCHMARK(BM_WriterWritesPolls)
    ->Arg(kProfiles)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_PlainSqliteBatchInsert(benchmark::State& state) {
  std::string database;
  for (auto _ : state) {
    state.PauseTiming();
    database = TheFolder().Database("plain");
    state.ResumeTiming();
    InsertPlainly(database);
  }
  SetRates(state, database);
}
BENCHMARK(BM_PlainSqliteBatchInsert)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The bounds of one profile's second day.
const std::string kDay = com::Date::FromSeconds(kFirstPoll.seconds() + 86400).ToText();
const std::string kNextDay = com::Date::FromSeconds(kFirstPoll.seconds() + 2 * 86400).ToText();

// One profile's day as the report generator reads it: the listing query of each metric
// through ReadSelect.
void BM_ReportReadsOneProfileDay(benchmark::State& state) {
  registry::SetSetting("Path", fs::path(ReadDatabase()).parent_path().string());
  auto log = qxdata::ClassPollLog::Create();
  int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (int metric : kMetricNumbers) {
      auto rs = log->ReadSelect(
          "select POLLLOG.* from POLLLOG, SERVICE where POLLLOG.SVRFNBR=SERVICE.SVRFNBR and "
          "SERVICE.SVNAME='Profile 7' and POLLLOG.MTRFNBR=" +
          std::to_string(metric) + " and POLLLOG.PLTIME>=#" + kDay + "# and POLLLOG.PLTIME<#" +
          kNextDay + "# order by POLLLOG.PLTIME");
      rows += rs->RecordCount();
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ReportReadsOneProfileDay)->Unit(benchmark::kMillisecond);

// The same day through the shaped Read of the poll-log class.
void BM_ShapedReadOfOneProfileDay(benchmark::State& state) {
  registry::SetSetting("Path", fs::path(ReadDatabase()).parent_path().string());
  auto log = qxdata::ClassPollLog::Create();
  const std::string last_second =
      com::Date::FromSeconds(kFirstPoll.seconds() + 2 * 86400 - 1).ToText();
  int64_t rows = 0;
  for (auto _ : state) rows = log->Read("7", kDay, last_second)->Chapter("rsData")->RecordCount();
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ShapedReadOfOneProfileDay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
