// What a statement's result takes: an SQL probe of a statement that makes N rows (a
// number from a sequence and a short text) on a PostgreSQL and a MariaDB server started
// on loopback, which runs in an SQL helper (the probing process should not grow; a result
// past the helper's memory bound is an SQL ERROR), and the same statement run in this
// process with the standard ODBC statement attributes that might bound the result the
// driver keeps (a row limit, a forward-only read-only cursor with a one-row array, a
// cursor that does not scroll). Prints, for each, the peak growth of this process's
// resident memory, the time, and how many rows the server made (the sequence's next value
// less one): an attribute that bounds the memory only by making the server stop early
// changes what the probe measures.
//
// Usage: sql_probe_result_bench [rows]   (default 5000000)
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench/bench_support.h"
#include "engine/probes/sql_probe.h"
#include "engine/sql_helper/pool.h"
#include "tests/support/odbc_sources.h"
#include "tests/support/sql_servers.h"

namespace {

using Clock = std::chrono::steady_clock;
using qxtest::SqlServer;

// Peak resident growth (MB) and time (ms) of `run`.
struct Cost {
  long peakMb;
  long ms;
};
Cost Measure(const std::function<void()>& run) {
  qxbench::ResetPeakRss();  // the peak starts again from the size now
  const double before = qxbench::PeakRssMb();
  const Clock::time_point start = Clock::now();
  run();
  const long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return {static_cast<long>(qxbench::PeakRssMb() - before), ms};
}

void SetAttribute(SQLHSTMT statement, SQLINTEGER attribute, SQLULEN value) {
  SQLSetStmtAttr(statement, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
}

struct Way {
  const char* what;
  std::function<void(SQLHSTMT)> attributes;
};

void Bench(SqlServer::Kind kind, long rows) {
  const bool postgres = kind == SqlServer::Kind::kPostgres;
  const std::string name = postgres ? "PostgreSQL" : "MariaDB";
  SqlServer server(kind);
  if (!server.running()) std::exit(1);
  qxtest::OdbcSources sources;
  const std::string source = "bench " + name;
  sources.Add(source, server.Source(postgres ? "postgres" : "mysql"));
  const std::string count = std::to_string(rows);
  const std::string statement =
      postgres ? "select nextval('s'), 'a short text' from generate_series(1, " + count + ")"
               : "select nextval(s), 'a short text' from seq_1_to_" + count;
  const std::string next = postgres ? "select nextval('s')" : "select nextval(s)";
  qxtest::OdbcSession admin(source, SqlServer::kDba, SqlServer::kDbaPassword);
  admin.Exec("create sequence s");
  auto made = [&] {
    const long value = std::atol(admin.Value(next).c_str());
    admin.Exec("alter sequence s restart");
    return value - 1;
  };

  engine::SqlProbeResult result;
  Cost cost = Measure([&] {
    result = engine::CSqlProbe(nullptr).Probe({source, SqlServer::kDba, SqlServer::kDbaPassword,
                                               statement, "600000", "600000", "0", "600000"});
  });
  std::printf("%-10s %-38s %6ld MB %7ld ms %9ld rows made  (%s, completion %s ms)\n", name.c_str(),
              "the probe", cost.peakMb, cost.ms, made(), result.status.c_str(),
              result.completionTime.c_str());

  const Way ways[] = {
      {"no attribute", {}},
      {"SQL_ATTR_MAX_ROWS 1", [](SQLHSTMT s) { SetAttribute(s, SQL_ATTR_MAX_ROWS, 1); }},
      {"forward-only, read-only, 1-row array",
       [](SQLHSTMT s) {
         SetAttribute(s, SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
         SetAttribute(s, SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY);
         SetAttribute(s, SQL_ATTR_ROW_ARRAY_SIZE, 1);
       }},
      {"SQL_ATTR_CURSOR_SCROLLABLE off",
       [](SQLHSTMT s) { SetAttribute(s, SQL_ATTR_CURSOR_SCROLLABLE, SQL_NONSCROLLABLE); }},
  };
  for (const Way& way : ways) {
    qxtest::OdbcSession session(source, SqlServer::kDba, SqlServer::kDbaPassword);
    cost = Measure([&] { session.Exec(statement, way.attributes); });
    std::printf("%-10s %-38s %6ld MB %7ld ms %9ld rows made\n", name.c_str(), way.what, cost.peakMb,
                cost.ms, made());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 5000000;
  engine::SetSqlHelperProgram(QX_BENCH_BUILD_DIR "/bin/qxsqlhelper");
  std::printf("%-10s %-38s %9s %10s %19s\n", "server", "statement run with", "peak", "time",
              "the server made");
  Bench(SqlServer::Kind::kPostgres, rows);
  Bench(SqlServer::Kind::kMariaDb, rows);
  return 0;
}
