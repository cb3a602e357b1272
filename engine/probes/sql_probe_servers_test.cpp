// The SQL probe against PostgreSQL and MariaDB servers that the tests start on loopback,
// reached through those databases' ODBC drivers as a user's data sources reach them:
// statements that work, fail, or are cut off by the time-out, the stop or a DBA; and a
// server that takes the connection and never answers. Each test starts its server once
// and runs its table of cases on it; every case's status and wall time are printed.

#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/probes/sql_probe.h"
#include "engine/probes/sql_probe_late_statement.h"
#include "platform/sync/event.h"
#include "tests/support/odbc_sources.h"
#include "tests/support/peers.h"
#include "tests/support/sql_servers.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qxtest::SqlServer;
using Kind = SqlServer::Kind;

const std::string kNull = "NULL";
// The login the probes use: it may read the table "stock" and nothing of "secret".
constexpr char kProber[] = "prober";
constexpr char kProberPassword[] = "prober-pw";
// How long a test waits for what must come.
constexpr auto kPatience = 60s;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// What differs between the two databases for the cases.
struct Dialect {
  Kind kind;
  std::string name;
  std::string adminDatabase;  // the one the administrator connects to
  std::string probeDatabase;  // the one the probes reach
  std::vector<std::string> setup;
  std::string sleep;  // waits long
  std::string busy;   // keeps the server busy long
  // As the administrator's second session: takes the lock on "stock" (in a transaction
  // left open) and gives it back.
  std::string lock, unlock;
  // The server's id of a session running `statement` (other than the asking one); ""
  // when none runs it.
  std::function<std::string(const std::string& statement)> runningSession;
  std::function<std::string(const std::string&id)> cancel, terminate;
};

Dialect Postgres() {
  return {Kind::kPostgres,
          "PostgreSQL",
          "postgres",
          "postgres",
          {std::string("create role ") + kProber + " login password " + Quoted(kProberPassword),
           "create table stock (item text)", "insert into stock values ('bolt')",
           std::string("grant select on stock to ") + kProber, "create table secret (a int)"},
          "select pg_sleep(30)",
          "select count(*) from generate_series(1, 100000) a, generate_series(1, 100000) b",
          "lock table stock in access exclusive mode",
          "",
          [](const std::string& statement) {
            return "select pid from pg_stat_activity where state = 'active' and query = " +
                   Quoted(statement) + " and pid <> pg_backend_pid()";
          },
          [](const std::string& id) { return "select pg_cancel_backend(" + id + ")"; },
          [](const std::string& id) { return "select pg_terminate_backend(" + id + ")"; }};
}

Dialect MariaDb() {
  const std::string prober = std::string(kProber) + "@'%'";
  return {Kind::kMariaDb,
          "MariaDB",
          "mysql",
          "probe",
          {"create database probe",
           "create user " + prober + " identified by " + Quoted(kProberPassword),
           "create table probe.stock (item varchar(20))", "insert into probe.stock values ('bolt')",
           "grant select on probe.stock to " + prober, "create table probe.secret (a int)",
           // Where the sequence tables may be read.
           "create database scratch", "grant select on scratch.* to " + prober},
          "select sleep(30)",
          "select count(*) from scratch.seq_1_to_1000000 a, scratch.seq_1_to_1000000 b",
          "lock tables probe.stock write",
          "unlock tables",
          [](const std::string& statement) {
            return "select id from information_schema.processlist where info = " +
                   Quoted(statement) + " and id <> connection_id()";
          },
          [](const std::string& id) { return "kill query " + id; },
          [](const std::string& id) { return "kill " + id; }};
}

struct Outcome {
  SqlProbeResult result;
  int64_t wallMs = 0;
};

// Runs one probe on a thread of its own, so that the test can act while it runs.
std::future<Outcome> StartProbe(SqlProbeInput input, StopSignal stop = nullptr,
                                SqlProbeSteps steps = {}) {
  return std::async(std::launch::async, [input = std::move(input), stop = std::move(stop),
                                         steps = std::move(steps)] {
    const auto start = Clock::now();
    Outcome outcome;
    outcome.result = CSqlProbe(stop, steps).Probe(input);
    outcome.wallMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return outcome;
  });
}

SqlProbeInput Input(const std::string& source, const std::string& statement,
                    const std::string& timeout, const std::string& password = kProberPassword) {
  return {source, kProber, password, statement, "60000", "60000", "100", timeout};
}

// The probe's outcome; a test failure (and `release`, which must let the probe end) when
// it has not come within the test's patience.
Outcome Await(std::future<Outcome>& probe, const std::function<void()>& release = {}) {
  if (probe.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "the probe did not return";
    if (release) release();
  }
  return probe.get();
}

void Print(const std::string& server, const std::string& what, const Outcome& outcome) {
  std::cout << "| " << server << " | " << what << " | " << outcome.result.status << " | "
            << outcome.wallMs << " ms |" << std::endl;
}

// Waits until `condition` holds; false when the test's patience ran out first.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + kPatience;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// What the test does while the probe runs. kLateCancel: the statement goes to the driver
// only after the probe's cancel at the time-out, which reached nothing, and the probe's
// watch is held in that cancel; the administrator then cancels it, standing in for the
// probe's own cancel past the time-out, so that the probe reads the driver's words for it.
enum class Act { kNothing, kHoldLock, kStop, kCancel, kTerminate, kLateCancel };

void RunCases(const Dialect& dialect) {
  qxtest::SqlServer server(dialect.kind);
  ASSERT_TRUE(server.running());
  qxtest::OdbcSources sources;
  // Names of each driver's own: a driver keeps what it has read of a source.
  const std::string setup = "setup " + dialect.name, source = "probe " + dialect.name;
  sources.Add(setup, server.Source(dialect.adminDatabase));
  sources.Add(source, server.Source(dialect.probeDatabase));
  {
    qxtest::OdbcSession admin(setup, SqlServer::kDba, SqlServer::kDbaPassword);
    for (const std::string& sql : dialect.setup) admin.Exec(sql);
  }
  qxtest::OdbcSession admin(source, SqlServer::kDba, SqlServer::kDbaPassword);
  qxtest::OdbcSession locker(source, SqlServer::kDba, SqlServer::kDbaPassword);
  const std::string waits_for_lock = "select count(*) from stock";

  struct Case {
    std::string what, statement, timeout;
    Act act;
    std::string status;
    bool responded, completed;
    std::string password = kProberPassword;
  } cases[] = {
      {"a fast statement", "select count(*) from stock", "10000", Act::kNothing, "OK", true, true},
      {"a wrong password", "select 1", "10000", Act::kNothing, "SQL ERROR", false, false, "wrong"},
      {"a syntax error", "selec 1", "10000", Act::kNothing, "SQL ERROR", true, false},
      {"no rights", "select * from secret", "10000", Act::kNothing, "SQL ERROR", true, false},
      {"a sleep past the time-out", dialect.sleep, "1500", Act::kNothing, "NO COMPLETION", true,
       false},
      {"a busy statement past the time-out", dialect.busy, "1500", Act::kNothing, "NO COMPLETION",
       true, false},
      {"a lock wait past the time-out", waits_for_lock, "1500", Act::kHoldLock, "NO COMPLETION",
       true, false},
      {"a stop while it runs", dialect.sleep, "600000", Act::kStop, "NO COMPLETION", true, false},
      {"a cancel past the time-out, in the driver's words", dialect.sleep, "1500", Act::kLateCancel,
       "NO COMPLETION", true, false},
      {"a DBA's cancel within the time-out", dialect.sleep, "600000", Act::kCancel, "SQL ERROR",
       true, false},
      {"a DBA's end of the session within the time-out", dialect.sleep, "600000", Act::kTerminate,
       "SQL ERROR", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(dialect.name + ": " + c.what);
    const std::string running = dialect.runningSession(c.statement);
    if (c.act == Act::kHoldLock) {
      locker.Begin();
      locker.Exec(dialect.lock);
    }
    auto stop = std::make_shared<qxsync::Event>(true, false);
    LateStatement late([] {}, true);
    std::future<Outcome> probe =
        StartProbe(Input(source, c.statement, c.timeout, c.password), stop,
                   c.act == Act::kLateCancel ? late.steps() : SqlProbeSteps{});
    if (c.act != Act::kNothing && c.act != Act::kHoldLock) {
      std::string id;
      EXPECT_TRUE(WaitUntil([&] {
        id = admin.Value(running);
        return !id.empty() || probe.wait_for(0s) == std::future_status::ready;
      }));
      EXPECT_FALSE(id.empty()) << "the statement never ran";
      if (c.act == Act::kStop) stop->Set();
      if ((c.act == Act::kCancel || c.act == Act::kLateCancel) && !id.empty()) {
        admin.Exec(dialect.cancel(id));
      }
      if (c.act == Act::kTerminate && !id.empty()) admin.Exec(dialect.terminate(id));
    }
    const Outcome outcome = Await(probe, [&stop] { stop->Set(); });
    late.Release();
    if (c.act == Act::kHoldLock) {
      if (!dialect.unlock.empty()) locker.Exec(dialect.unlock);
      locker.Rollback();
    }
    Print(dialect.name, c.what, outcome);
    EXPECT_EQ(outcome.result.status, c.status);
    EXPECT_EQ(outcome.result.responseTime != kNull, c.responded) << outcome.result.responseTime;
    EXPECT_EQ(outcome.result.completionTime != kNull, c.completed) << outcome.result.completionTime;
    EXPECT_EQ(outcome.result.throughput, kNull);
    if (c.status == "NO COMPLETION" && c.act != Act::kStop) {
      EXPECT_GE(outcome.wallMs, std::stoll(c.timeout)) << "ended before its time-out";
    }
    // Nothing the probe started is left running on the server.
    EXPECT_TRUE(WaitUntil([&] { return admin.Value(running).empty(); }))
        << "the statement still runs";
  }
}

TEST(SqlProbeOnServers, PostgreSqlCases) { RunCases(Postgres()); }

TEST(SqlProbeOnServers, MariaDbCases) { RunCases(MariaDb()); }

// A connect to a server that never answers ends at the probe's time-out whatever the
// driver does; while a connect the driver does not give up is stuck, later probes of that
// data source answer at once, and a stop ends the probe of another; once the server goes,
// the stuck connect ends and the source is tried again.
TEST(SqlProbeOnServers, AServerThatNeverAnswers) {
  for (const Dialect& dialect : {Postgres(), MariaDb()}) {
    SCOPED_TRACE(dialect.name);
    qxtest::SilentServer silent;
    qxtest::OdbcSources sources;
    // Names of each driver's own, as above.
    const std::string source = "silent " + dialect.name, other = "another silent " + dialect.name;
    sources.Add(source, SqlServer::Source(dialect.kind, dialect.probeDatabase, silent.port()));
    sources.Add(other, SqlServer::Source(dialect.kind, dialect.probeDatabase, silent.port()));
    auto release = [&silent] { silent.Close(); };

    std::future<Outcome> first = StartProbe(Input(source, "select 1", "1500"));
    Outcome outcome = Await(first, release);
    Print(dialect.name, "a server that never answers", outcome);
    EXPECT_EQ(outcome.result.status, "NO RESPONSE");
    EXPECT_EQ(outcome.result.responseTime, kNull);
    EXPECT_EQ(outcome.result.completionTime, kNull);
    EXPECT_GE(outcome.wallMs, 1500);
    EXPECT_TRUE(silent.WaitForTaken(1, kPatience)) << "no connect came";

    // The PostgreSQL driver gives a connect up at its login time-out (whole seconds past
    // the probe's); the MariaDB driver never does, and its connect stays stuck.
    const bool stuck = dialect.kind == Kind::kMariaDb;
    for (int poll = 2; poll <= 3; ++poll) {
      std::future<Outcome> later = StartProbe(Input(source, "select 1", stuck ? "60000" : "1500"));
      outcome = Await(later, release);
      Print(dialect.name, "the same server, poll " + std::to_string(poll), outcome);
      EXPECT_EQ(outcome.result.status, "NO RESPONSE");
      EXPECT_EQ(outcome.result.responseTime, kNull);
      if (stuck) {
        EXPECT_LT(outcome.wallMs, 30000) << "it waited for its time-out";
        EXPECT_EQ(silent.taken(), 1) << "it connected again";
      }
    }

    auto stop = std::make_shared<qxsync::Event>(true, false);
    const int taken = silent.taken();
    std::future<Outcome> stopped = StartProbe(Input(other, "select 1", "600000"), stop);
    EXPECT_TRUE(silent.WaitForTaken(taken + 1, kPatience)) << "no connect came";
    stop->Set();
    outcome = Await(stopped, release);
    Print(dialect.name, "a stop while it connects", outcome);
    EXPECT_EQ(outcome.result.status, "NO RESPONSE");

    // The connects end when their server goes; then each source is tried again: the
    // port is closed, a refusal.
    silent.Close();
    for (const std::string& name : {source, other}) {
      EXPECT_TRUE(WaitUntil([&] {
        std::future<Outcome> again = StartProbe(Input(name, "select 1", "1500"));
        return Await(again).result.status == "SQL ERROR";
      })) << name
          << " was never tried again";
    }
  }
}

}  // namespace
}  // namespace engine
