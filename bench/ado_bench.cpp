// Speed of the recordset layer on a database of realistic size: opening and walking a
// 100,000-row recordset, filtering it, and a SHAPE over 1,000 parents. The database is
// made in a temporary folder, or kept at $QX_ADO_BENCH_DB (made when missing) so that the
// same queries can be timed with the sqlite3 shell on the same file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"

namespace {

// Also the number of items the benchmarks report per iteration, so it must match the rows in a
// kept database.
constexpr int kPollRows = 100000;
constexpr int kProfiles = 1000;

// Each SERVICE row gets two chapters matched on SVRFNBR: rsUrl with its parameters and rsPort with
// its service type.
constexpr char kShape[] =
    "SHAPE {select * from SERVICE } "
    "APPEND  ({select s.SVRFNBR,s.PDRFNBR,p.PDSEQ,p.PDDESC,s.SPVALUE from SERVPARA s,PARADEFN p "
    "where s.PDRFNBR=p.PDRFNBR} as rsUrl RELATE SVRFNBR TO SVRFNBR ),"
    "({select s.SVRFNBR,se.STRFNBR,se.STPORT,se.STSERV,se.STENABLE  from SERVICE s,SERVTYPE se "
    "where s.STRFNBR=se.STRFNBR } as rsPort RELATE SVRFNBR to SVRFNBR)";

// Fills a new file with 1,000 profiles, four parameters for each, and the poll log.
void MakeDatabase(const std::string& path) {
  ado::Connection db;
  ado::Connection::Options options;
  options.create = true;
  db.Open(path, options);
  db.ExecuteScript(R"(
    CREATE TABLE SERVICE (SVRFNBR COUNTER, STRFNBR LONG, SVNAME TEXT(255), SVPOLL LONG,
                          SVDATA LONG, SVENABLE LONG);
    CREATE TABLE SERVPARA (SVRFNBR LONG, PDRFNBR LONG, SPVALUE TEXT(255),
                           CONSTRAINT PK_SERVPARA PRIMARY KEY (SVRFNBR, PDRFNBR));
    CREATE TABLE PARADEFN (PDRFNBR LONG PRIMARY KEY, PDSEQ LONG, PDDESC TEXT(255));
    CREATE TABLE SERVTYPE (STRFNBR LONG PRIMARY KEY, STCLASS TEXT(1), STPORT TEXT(255),
                           STSERV TEXT(255), STENABLE LONG);
    CREATE TABLE POLLLOG (PLRFNBR COUNTER, SVRFNBR LONG, PLTIME DATETIME, MTRFNBR LONG,
                          SSRFNBR LONG, PLVAL LONG);
    INSERT INTO PARADEFN VALUES (2,1,'Data Source');
    INSERT INTO PARADEFN VALUES (3,2,'Login');
    INSERT INTO PARADEFN VALUES (4,3,'Password');
    INSERT INTO PARADEFN VALUES (5,4,'SQL Statement');
    INSERT INTO SERVTYPE VALUES (65536,'T','0','SQL Query',1);
  )");
  // One transaction holds all 105,000 inserts; without it each would be committed on its own,
  // which is far slower.
  db.BeginTrans();
  for (int i = 1; i <= kProfiles; ++i) {
    std::string id = std::to_string(i);
    // SVRFNBR is left to the counter, while the SERVPARA rows below use `i` for it: this relies on
    // a new table numbering its rows from 1.
    db.Execute(
        "insert into SERVICE (STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values (65536,'Profile " + id +
        "',60000,1,1)");
    // 2 to 5 are the PARADEFN keys, so the join in kShape finds four rows for each profile.
    for (int p = 2; p <= 5; ++p)
      db.Execute("insert into SERVPARA values (" + id + "," + std::to_string(p) + ",'value " +
                 std::to_string(p) + " of " + id + "')");
  }
  for (int i = 0; i < kPollRows; ++i) {
    char time[40];
    // One row a second from midnight on 1 November: the last, i = 99999, gets 2002/11/02 03:46:39.
    // The % 28 keeps the day valid if the row count grows.
    std::snprintf(time, sizeof time, "#2002/11/%02d %02d:%02d:%02d#", 1 + i / 86400 % 28,
                  i / 3600 % 24, i / 60 % 60, i % 60);
    // Rows rotate over profiles 1 to 50, so each has 2,000, and PLVAL runs from 0 to 999.
    db.Execute("insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) values (" +
               std::to_string(1 + i % 50) + "," + time + "," + std::to_string(1 + i % 4) + ",6," +
               std::to_string(i % 1000) + ")");
  }
  db.CommitTrans();
}

// The database of this run, made once.
const std::string& DatabasePath() {
  static const std::string path = [] {
    if (const char* kept = std::getenv("QX_ADO_BENCH_DB"); kept && *kept) {
      // An existing file is used as it is; delete it after changing MakeDatabase.
      if (::access(kept, F_OK) != 0) MakeDatabase(kept);
      return std::string(kept);
    }
    // Static, so that the exit handler can use it without a capture. It is constructed before the
    // handler is registered and so is destroyed only after the handler has run.
    static std::string dir =
        (std::filesystem::temp_directory_path() / "qx-ado-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) std::abort();
    std::atexit([] { std::filesystem::remove_all(dir); });
    MakeDatabase(dir + "/Quolvanix.mdb");
    return dir + "/Quolvanix.mdb";
  }();
  return path;
}

void BM_OpenAndWalk100k(benchmark::State& state) {
  ado::Connection db;
  db.Open(DatabasePath());
  for (auto _ : state) {
    com::ComPtr<ado::Recordset> rs = db.OpenRecordset("select * from POLLLOG");
    int64_t sum = 0;
    for (; !rs->IsEof(); rs->MoveNext()) {
      // Reads two columns of each row; the sum and the time are handed to DoNotOptimize so that
      // the compiler keeps the reads.
      sum += rs->Value("PLVAL").ToLong();
      benchmark::DoNotOptimize(rs->Value("PLTIME"));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPollRows);
}
BENCHMARK(BM_OpenAndWalk100k)->Unit(benchmark::kMillisecond);

void BM_Filter100k(benchmark::State& state) {
  ado::Connection db;
  db.Open(DatabasePath());
  // Opened once outside the loop, so that only setting the filter and counting are timed.
  com::ComPtr<ado::Recordset> rs = db.OpenRecordset("select * from POLLLOG");
  int32_t count = 0;
  for (auto _ : state) {
    // In the generated data 1,024 rows match: from i = 43200 on, 16 in the rest of that thousand
    // and 18 in each of the 56 after it.
    rs->SetFilter("SVRFNBR=5 and PLVAL>100 and PLTIME>='2002/11/01 12:00:00'");
    count = rs->RecordCount();
  }
  state.counters["rows"] = count;
  state.SetItemsProcessed(state.iterations() * kPollRows);
}
BENCHMARK(BM_Filter100k)->Unit(benchmark::kMillisecond);

void BM_Shape1000Parents(benchmark::State& state) {
  ado::Connection db;
  db.Open(DatabasePath());
  for (auto _ : state) {
    com::ComPtr<ado::Recordset> rs = db.OpenRecordset(kShape);
    size_t chars = 0;
    for (; !rs->IsEof(); rs->MoveNext()) {
      com::ComPtr<ado::Recordset> urls = rs->Chapter("rsUrl");
      // Leaves one of the four parameters; for profile 7 its value is "value 2 of 7", 12
      // characters, and "SQL Query" adds 9.
      urls->SetFilter("PDDESC='Data Source'");
      chars += urls->Value("SPVALUE").ToText().size();
      chars += rs->Chapter("rsPort")->Value("STSERV").ToText().size();
    }
    benchmark::DoNotOptimize(chars);
  }
  // An item here is a parent row, not a chapter row.
  state.SetItemsProcessed(state.iterations() * kProfiles);
}
BENCHMARK(BM_Shape1000Parents)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
