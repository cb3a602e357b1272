// The SQL probe against PostgreSQL and MariaDB servers that the tests start on loopback,
// reached through those databases' ODBC drivers as a user's data sources reach them:
// statements that work, fail, or are cut off by the time-out, the stop or a DBA; a
// server that takes the connection and never answers; a server that freezes (every
// process stopped) and a network path that freezes (a relay that stops passing bytes),
// in the middle of a statement or of a connect, and what the calls left in drivers hold.
// Each test starts its server once and runs its cases on it; every case's status and
// wall time are printed.

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/probes/sql_probe.h"
#include "engine/probes/sql_probe_late_statement.h"
#include "platform/sync/event.h"
#include "tests/support/freezing_relay.h"
#include "tests/support/odbc_sources.h"
#include "tests/support/peers.h"
#include "tests/support/sql_servers.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qxtest::SqlServer;
using Kind = SqlServer::Kind;
using qxtest::WaitUntil;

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
  std::string sleep;       // waits long
  std::string shortSleep;  // waits 3 s
  std::string busy;        // keeps the server busy long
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
          "select pg_sleep(3)",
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
          "select sleep(3)",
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

// Runs a probe to its end (Await, with `release`) and prints its outcome as `what`.
Outcome Poll(const std::string& server, const std::string& what, SqlProbeInput input,
             const std::function<void()>& release = {}) {
  std::future<Outcome> probe = StartProbe(std::move(input));
  Outcome outcome = Await(probe, release);
  Print(server, what, outcome);
  return outcome;
}

// That the probe answered `status`, with a response time when `responded` and a
// completion time when `completed`.
void ExpectResult(const Outcome& outcome, const std::string& status, bool responded,
                  bool completed) {
  EXPECT_EQ(outcome.result.status, status);
  EXPECT_EQ(outcome.result.responseTime != kNull, responded) << outcome.result.responseTime;
  EXPECT_EQ(outcome.result.completionTime != kNull, completed) << outcome.result.completionTime;
  EXPECT_EQ(outcome.result.throughput, kNull);
}

// The server's id of the session that runs what `running` asks for (Dialect), once it
// runs it; a test failure and "" when the probe returned first or it never ran.
std::string SessionRunning(qxtest::OdbcSession& admin, const std::string& running,
                           std::future<Outcome>& probe) {
  std::string id;
  EXPECT_TRUE(WaitUntil([&] {
    id = admin.Value(running);
    return !id.empty() || probe.wait_for(0s) == std::future_status::ready;
  }));
  EXPECT_FALSE(id.empty()) << "the statement never ran";
  return id;
}

// The threads of this process.
int Threads() {
  int threads = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++threads;
  }
  return threads;
}

// What the test does while the probe runs. kLateCancel: the statement goes to the driver
// only after the probe's cancel at the time-out, which reached nothing, and the probe's
// watch is held in that cancel; the administrator then cancels it, standing in for the
// probe's own cancel past the time-out, so that the probe reads the driver's words for it.
enum class Act { kNothing, kHoldLock, kStop, kCancel, kTerminate, kLateCancel };

// A server of a dialect, set up for the probes, with data sources named after `use`: the
// probes' (`source`) and the administrator's (`admin`, a session on the probes'
// database, made on the server's own port). Names differ by use and dialect: a driver
// keeps what it has read of a source.
class Database {
 public:
  Database(const Dialect& dialect, const std::string& use) : server(dialect.kind) {
    if (!server.running()) return;
    const std::string setup = "setup " + use + " " + dialect.name;
    source = use + " " + dialect.name;
    sources.Add(setup, server.Source(dialect.adminDatabase));
    sources.Add(source, server.Source(dialect.probeDatabase));
    sources.Add("admin " + source, server.Source(dialect.probeDatabase));
    {
      qxtest::OdbcSession session(setup, SqlServer::kDba, SqlServer::kDbaPassword);
      for (const std::string& sql : dialect.setup) session.Exec(sql);
    }
    admin.emplace("admin " + source, SqlServer::kDba, SqlServer::kDbaPassword);
  }
  // A data source of the probes' database that reaches the server through `port` (a
  // relay's); answers its name.
  std::string SourceThrough(const Dialect& dialect, int port) {
    const std::string name = source + " through " + std::to_string(port);
    sources.Add(name, server.Source(dialect.probeDatabase, port));
    return name;
  }
  bool ready() const { return admin.has_value(); }

  qxtest::SqlServer server;
  qxtest::OdbcSources sources;
  std::string source;
  std::optional<qxtest::OdbcSession> admin;
};

void RunCases(const Dialect& dialect) {
  Database db(dialect, "probe");
  ASSERT_TRUE(db.ready());
  const std::string& source = db.source;
  qxtest::OdbcSession& admin = *db.admin;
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
      const std::string id = SessionRunning(admin, running, probe);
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
    ExpectResult(outcome, c.status, c.responded, c.completed);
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
// driver does; while connects the driver does not give up are left in it, later probes
// of that data source connect again until it holds kSqlCallsLeftPerSource of them, and
// then answer at once; a stop ends the probe of another; once the server goes, the left
// connects end and the source is tried again.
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
    // the probe's); the MariaDB driver never does, and its connects stay in it.
    const bool stuck = dialect.kind == Kind::kMariaDb;
    for (int poll = 2; poll <= kSqlCallsLeftPerSource + 1; ++poll) {
      const bool at_bound = stuck && poll > kSqlCallsLeftPerSource;
      std::future<Outcome> later =
          StartProbe(Input(source, "select 1", at_bound ? "60000" : "1500"));
      outcome = Await(later, release);
      Print(dialect.name, "the same server, poll " + std::to_string(poll), outcome);
      EXPECT_EQ(outcome.result.status, "NO RESPONSE");
      EXPECT_EQ(outcome.result.responseTime, kNull);
      if (at_bound) {
        EXPECT_LT(outcome.wallMs, 30000) << "it waited for its time-out";
        EXPECT_EQ(silent.taken(), kSqlCallsLeftPerSource) << "it connected again";
      } else {
        EXPECT_TRUE(silent.WaitForTaken(poll, kPatience)) << "it did not connect again";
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
    EXPECT_TRUE(WaitUntil([] { return SqlCallsLeftInDrivers() == 0; }));
  }
}

// A server stopped in the middle of a statement, as a paused machine or stuck storage
// stops it: the probe answers at its time-out and grace while the server is still
// stopped, leaving the statement in its driver; a poll meanwhile finds no answer to its
// connect; once the server runs again, the next poll is OK, and what was left ends.
TEST(SqlProbeOnServers, AServerThatFreezesIsSeen) {
  for (const Dialect& dialect : {Postgres(), MariaDb()}) {
    SCOPED_TRACE(dialect.name);
    Database db(dialect, "frozen");
    ASSERT_TRUE(db.ready());
    auto thaw = [&db] { db.server.Thaw(); };
    const std::string quick = "select count(*) from stock";

    std::future<Outcome> probe = StartProbe(Input(db.source, dialect.sleep, "3000"));
    SessionRunning(*db.admin, dialect.runningSession(dialect.sleep), probe);
    db.server.Freeze();
    Outcome outcome = Await(probe, thaw);
    Print(dialect.name, "stopped in the middle of a statement", outcome);
    ExpectResult(outcome, "NO COMPLETION", true, false);
    EXPECT_EQ(SqlCallsLeftInDrivers(db.source), 1) << "the statement is not in its driver";

    outcome =
        Poll(dialect.name, "a poll while it is stopped", Input(db.source, quick, "1000"), thaw);
    ExpectResult(outcome, "NO RESPONSE", false, false);

    db.server.Thaw();
    outcome =
        Poll(dialect.name, "the next poll once it runs again", Input(db.source, quick, "10000"));
    EXPECT_EQ(outcome.result.status, "OK");
    // The probe's cancel reaches the statement left in its driver.
    EXPECT_TRUE(WaitUntil([&] { return SqlCallsLeftInDrivers(db.source) == 0; }));
    EXPECT_TRUE(WaitUntil([&] {
      return db.admin->Value(dialect.runningSession(dialect.sleep)).empty();
    })) << "the statement still runs";
  }
}

// A network path that stops passing bytes in the middle of a statement (its answer and
// the probe's cancel never arrive) and during a connect: the probe answers at its
// time-out (and grace); once the path passes again, the next poll is OK, although the
// connections that saw the freeze stay frozen, with what the probe left on them.
TEST(SqlProbeOnServers, APathThatFreezesIsSeen) {
  for (const Dialect& dialect : {Postgres(), MariaDb()}) {
    SCOPED_TRACE(dialect.name);
    Database db(dialect, "path");
    ASSERT_TRUE(db.ready());
    std::optional<qxtest::FreezingRelay> relay(std::in_place, db.server.port());
    const std::string source = db.SourceThrough(dialect, relay->port());
    // Without the relay the drivers learn that their connections are gone.
    auto cut = [&relay] { relay.reset(); };
    const std::string quick = "select count(*) from stock";

    std::future<Outcome> probe = StartProbe(Input(source, dialect.shortSleep, "4000"));
    SessionRunning(*db.admin, dialect.runningSession(dialect.shortSleep), probe);
    relay->Freeze();
    Outcome outcome = Await(probe, cut);
    Print(dialect.name, "the path frozen in the middle of a statement", outcome);
    ExpectResult(outcome, "NO COMPLETION", true, false);
    ASSERT_TRUE(relay);
    relay->Heal();
    outcome = Poll(dialect.name, "the next poll once the path passes again",
                   Input(source, quick, "10000"), cut);
    EXPECT_EQ(outcome.result.status, "OK");

    ASSERT_TRUE(relay);
    relay->FreezeWhenAClientSpeaks();
    outcome =
        Poll(dialect.name, "the path frozen during the connect", Input(source, quick, "1500"), cut);
    ExpectResult(outcome, "NO RESPONSE", false, false);
    ASSERT_TRUE(relay);
    EXPECT_TRUE(relay->WaitUntilFrozen(kPatience)) << "no connect came";
    relay->Heal();
    for (int poll = 1; poll <= 2; ++poll) {
      outcome = Poll(dialect.name, "poll " + std::to_string(poll) + " once the path passes again",
                     Input(source, quick, "10000"), cut);
      EXPECT_EQ(outcome.result.status, "OK");
    }
    EXPECT_GE(SqlCallsLeftInDrivers(source), 1) << "the statement left on a frozen connection";

    relay.reset();
    EXPECT_TRUE(WaitUntil([&] { return SqlCallsLeftInDrivers(source) == 0; }));
  }
}

// A stopped server, polled again and again: each poll answers NO RESPONSE, and what the
// probes leave in drivers (their connects) stays within kSqlCallsLeftPerSource calls,
// each with its thread; at the bound no connect is tried. Once the server runs again,
// they end.
TEST(SqlProbeOnServers, WhatAFrozenServerHoldsIsBounded) {
  for (const Dialect& dialect : {Postgres(), MariaDb()}) {
    SCOPED_TRACE(dialect.name);
    Database db(dialect, "held");
    ASSERT_TRUE(db.ready());
    // Passes everything; counts the connects.
    qxtest::FreezingRelay relay(db.server.port());
    const std::string source = db.SourceThrough(dialect, relay.port());
    auto thaw = [&db] { db.server.Thaw(); };
    const int threads = Threads();
    db.server.Freeze();
    int polls = 0;
    auto poll = [&] {
      ++polls;
      std::future<Outcome> probe = StartProbe(Input(source, "select 1", "1000"));
      EXPECT_EQ(Await(probe, thaw).result.status, "NO RESPONSE");
      EXPECT_LE(SqlCallsLeftInDrivers(source), kSqlCallsLeftPerSource);
      EXPECT_TRUE(WaitUntil([&] { return Threads() <= threads + kSqlCallsLeftPerSource; }))
          << Threads() - threads << " threads more";
    };
    if (dialect.kind == Kind::kMariaDb) {
      // Its driver never gives a connect up: the connects fill the bound, and stay.
      EXPECT_TRUE(WaitUntil([&] {
        poll();
        return SqlCallsLeftInDrivers(source) == kSqlCallsLeftPerSource;
      }));
      EXPECT_TRUE(WaitUntil([&] { return relay.taken() == kSqlCallsLeftPerSource; }));
      poll();
      poll();
      EXPECT_EQ(relay.taken(), kSqlCallsLeftPerSource) << "tried at its bound";
    } else {
      // Its driver gives each connect up at its login time-out.
      for (int i = 0; i < kSqlCallsLeftPerSource + 3; ++i) poll();
    }
    std::cout << "| " << dialect.name << " | " << polls << " polls of a stopped server | "
              << relay.taken() << " connects, " << SqlCallsLeftInDrivers(source)
              << " left in the driver, " << Threads() - threads << " threads more |" << std::endl;

    db.server.Thaw();
    EXPECT_TRUE(WaitUntil([&] { return SqlCallsLeftInDrivers(source) == 0; }));
    std::future<Outcome> probe = StartProbe(Input(source, "select 1", "10000"));
    EXPECT_EQ(Await(probe).result.status, "OK");
    EXPECT_TRUE(WaitUntil([&] { return Threads() <= threads; }));
  }
}

// Data sources that all hold calls left in their drivers fill the bound of all of them:
// then a data source that holds none is not tried either, until they end.
TEST(SqlProbeOnServers, TheCallsLeftInAllDriversAreBounded) {
  ASSERT_TRUE(WaitUntil([] { return SqlCallsLeftInDrivers() == 0; }));
  qxtest::SilentServer silent;
  auto release = [&silent] { silent.Close(); };
  qxtest::OdbcSources sources;
  // The MariaDB driver never gives a connect to this server up.
  const int filling = kSqlCallsLeftInAll / kSqlCallsLeftPerSource;
  std::vector<std::string> names;
  for (int i = 0; i <= filling; ++i) {
    names.push_back("silent " + std::to_string(i));
    sources.Add(names.back(), SqlServer::Source(Kind::kMariaDb, "probe", silent.port()));
  }
  const int threads = Threads();
  // Rounds of polls, at once, of each filling source below its bound.
  EXPECT_TRUE(WaitUntil([&] {
    std::vector<std::future<Outcome>> probes;
    for (int i = 0; i < filling; ++i) {
      if (SqlCallsLeftInDrivers(names[i]) < kSqlCallsLeftPerSource) {
        probes.push_back(StartProbe(Input(names[i], "select 1", "500")));
      }
    }
    for (auto& probe : probes) EXPECT_EQ(Await(probe, release).result.status, "NO RESPONSE");
    return SqlCallsLeftInDrivers() == kSqlCallsLeftInAll;
  }));
  EXPECT_TRUE(silent.WaitForTaken(kSqlCallsLeftInAll, kPatience));
  EXPECT_TRUE(WaitUntil([&] { return Threads() <= threads + kSqlCallsLeftInAll; }))
      << Threads() - threads << " threads more";

  std::future<Outcome> beside = StartProbe(Input(names[filling], "select 1", "60000"));
  Outcome outcome = Await(beside, release);
  Print("MariaDB", "a data source beside " + std::to_string(kSqlCallsLeftInAll) + " calls left",
        outcome);
  EXPECT_EQ(outcome.result.status, "NO RESPONSE");
  EXPECT_LT(outcome.wallMs, 30000) << "it waited for its time-out";
  EXPECT_EQ(silent.taken(), kSqlCallsLeftInAll) << "it was tried";

  silent.Close();
  EXPECT_TRUE(WaitUntil([] { return SqlCallsLeftInDrivers() == 0; }));
  beside = StartProbe(Input(names[filling], "select 1", "1500"));
  EXPECT_EQ(Await(beside).result.status, "SQL ERROR") << "not tried once the calls ended";
}

}  // namespace
}  // namespace engine
