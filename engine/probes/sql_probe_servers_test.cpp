// The SQL probe against PostgreSQL and MariaDB servers that the tests start on loopback,
// reached through those databases' ODBC drivers as a user's data sources reach them:
// statements that work, fail, or are cut off by the time-out, the stop or a DBA; a
// server that takes the connection and never answers; a server that freezes (every
// process stopped) and a network path that freezes (a relay that stops passing bytes),
// in the middle of a statement or of a connect; many hung data sources beside a healthy
// one; a result past the helper's memory bound.
// Each test starts its server once and runs its cases on it; every case's status and
// wall time are printed.

#include <atomic>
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
#include "engine/sql_helper/pool.h"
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
// The build's helper program: this test's program holds the probe's code itself.
const bool kHelperNamed = [] {
  SetSqlHelperProgram(qxtest::BuildDir() + "/bin/qxsqlhelper");
  return true;
}();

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
std::future<Outcome> StartProbe(SqlProbeInput input, StopSignal stop = nullptr) {
  return std::async(std::launch::async, [input = std::move(input), stop = std::move(stop)] {
    const auto start = Clock::now();
    Outcome outcome;
    outcome.result = CSqlProbe(stop).Probe(input);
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

// The threads of this process but the SQL helper pool's keeper ("qx-sql-keeper"), which
// lives while the pool has a process: a model, or a helper.
int Threads() {
  int threads = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (qxtest::ReadFile(task.path() / "comm") != "qx-sql-keeper\n") ++threads;
  }
  return threads;
}

// What the test does while the probe runs.
enum class Act { kNothing, kHoldLock, kStop, kCancel, kTerminate };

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
    std::future<Outcome> probe =
        StartProbe(Input(source, c.statement, c.timeout, c.password), stop);
    if (c.act != Act::kNothing && c.act != Act::kHoldLock) {
      const std::string id = SessionRunning(admin, running, probe);
      if (c.act == Act::kStop) stop->Set();
      if (c.act == Act::kCancel && !id.empty()) admin.Exec(dialect.cancel(id));
      if (c.act == Act::kTerminate && !id.empty()) admin.Exec(dialect.terminate(id));
    }
    const Outcome outcome = Await(probe, [&stop] { stop->Set(); });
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

// No helper of this process is left in a call (each is idle, kept for the next poll, or
// ended), and at most `more` more are alive than `before`.
void ExpectHelpersWithin(int before, int more = 1) {
  EXPECT_TRUE(WaitUntil([&] {
    return SqlHelpersAlive() == SqlHelpersIdle() && SqlHelpersAlive() <= before + more;
  })) << SqlHelpersAlive() - before
      << " helpers more, " << SqlHelpersAlive() - SqlHelpersIdle() << " in a call";
}

// A connect to a server that never answers ends at the probe's time-out whatever the
// driver does, and its helper's call by its grace: every poll connects again; a stop ends
// the probe of another; once the server goes, the next poll is tried (a refusal).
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
    const int helpers = SqlHelpersAlive();

    for (int poll = 1; poll <= 6; ++poll) {
      std::future<Outcome> probe = StartProbe(Input(source, "select 1", "1500"));
      Outcome outcome = Await(probe, release);
      Print(dialect.name, "a server that never answers, poll " + std::to_string(poll), outcome);
      EXPECT_EQ(outcome.result.status, "NO RESPONSE");
      EXPECT_EQ(outcome.result.responseTime, kNull);
      EXPECT_EQ(outcome.result.completionTime, kNull);
      EXPECT_GE(outcome.wallMs, 1500);
      EXPECT_LT(outcome.wallMs, 1500 + kSqlProbeGrace.count() + 5000);
      EXPECT_TRUE(silent.WaitForTaken(poll, kPatience)) << "it did not connect";
      ExpectHelpersWithin(helpers);
    }

    auto stop = std::make_shared<qxsync::Event>(true, false);
    const int taken = silent.taken();
    std::future<Outcome> stopped = StartProbe(Input(other, "select 1", "600000"), stop);
    EXPECT_TRUE(silent.WaitForTaken(taken + 1, kPatience)) << "no connect came";
    stop->Set();
    Outcome outcome = Await(stopped, release);
    Print(dialect.name, "a stop while it connects", outcome);
    EXPECT_EQ(outcome.result.status, "NO RESPONSE");
    EXPECT_LT(outcome.wallMs, 30000);

    // Once the server goes, the port is closed: the next poll is a refusal, which comes at
    // once. Its time-out leaves room for all that precedes the connect on a machine far
    // past its cores (a helper's start, the driver's load): what it tells is whether the
    // port is tried again, not how fast.
    silent.Close();
    for (const std::string& name : {source, other}) {
      std::future<Outcome> again = StartProbe(Input(name, "select 1", "30000"));
      EXPECT_EQ(Await(again).result.status, "SQL ERROR") << name;
    }
    ExpectHelpersWithin(helpers, 2);
  }
}

// A server stopped in the middle of a statement, as a paused machine or stuck storage
// stops it: the probe answers at its time-out and grace while the server is still
// stopped; a poll meanwhile finds no answer to its connect; once the server runs again,
// the next poll is OK, and the statement the probe lost ends with its connection.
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

    outcome =
        Poll(dialect.name, "a poll while it is stopped", Input(db.source, quick, "1000"), thaw);
    ExpectResult(outcome, "NO RESPONSE", false, false);

    db.server.Thaw();
    outcome =
        Poll(dialect.name, "the next poll once it runs again", Input(db.source, quick, "10000"));
    EXPECT_EQ(outcome.result.status, "OK");
    EXPECT_TRUE(WaitUntil([&] {
      return db.admin->Value(dialect.runningSession(dialect.sleep)).empty();
    })) << "the statement still runs";
  }
}

// A network path that stops passing bytes in the middle of a statement (its answer and
// the probe's cancel never arrive), at several polls in a row, and during a connect: the
// probe answers at its time-out (and grace); once the path passes again, the next poll
// is OK, although the connections that saw the freeze stay frozen.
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
    const int helpers = SqlHelpersAlive();
    const std::string running = dialect.runningSession(dialect.shortSleep);
    for (int lost = 1; lost <= 4; ++lost) {
      ASSERT_TRUE(relay);
      relay->Heal();
      // The statement lost before has ended on the server.
      EXPECT_TRUE(WaitUntil([&] { return db.admin->Value(running).empty(); }));
      // A time-out that leaves a new helper room to connect on a busy machine.
      std::future<Outcome> probe = StartProbe(Input(source, dialect.shortSleep, "10000"));
      SessionRunning(*db.admin, running, probe);
      relay->Freeze();
      Outcome outcome = Await(probe, cut);
      Print(dialect.name, "statement " + std::to_string(lost) + " lost on the path", outcome);
      ExpectResult(outcome, "NO COMPLETION", true, false);
      ExpectHelpersWithin(helpers);
    }
    ASSERT_TRUE(relay);
    relay->Heal();
    Outcome outcome = Poll(dialect.name, "the next poll once the path passes again",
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
    ExpectHelpersWithin(helpers, 2);
  }
}

// A stopped server, polled again and again: each poll tries it (a connect through the
// relay) and answers NO RESPONSE, and nothing of the polls stays: no helper in a call,
// no thread but the pool's keeper.
// Once the server runs again, the next poll is OK.
TEST(SqlProbeOnServers, AFrozenServerHoldsNothing) {
  for (const Dialect& dialect : {Postgres(), MariaDb()}) {
    SCOPED_TRACE(dialect.name);
    Database db(dialect, "held");
    ASSERT_TRUE(db.ready());
    // Passes everything; counts the connects.
    qxtest::FreezingRelay relay(db.server.port());
    const std::string source = db.SourceThrough(dialect, relay.port());
    auto thaw = [&db] { db.server.Thaw(); };
    const int threads = Threads();
    const int helpers = SqlHelpersAlive();
    db.server.Freeze();
    constexpr int kPolls = 6;
    for (int poll = 1; poll <= kPolls; ++poll) {
      // Room for a new helper to load the driver on a busy machine.
      std::future<Outcome> probe = StartProbe(Input(source, "select 1", "3000"));
      EXPECT_EQ(Await(probe, thaw).result.status, "NO RESPONSE");
      EXPECT_GE(relay.taken(), poll) << "it did not connect";
      ExpectHelpersWithin(helpers);
      EXPECT_TRUE(WaitUntil([&] { return Threads() <= threads; }))
          << Threads() - threads << " threads more";
    }
    std::cout << "| " << dialect.name << " | " << kPolls << " polls of a stopped server | "
              << relay.taken() << " connects, " << SqlHelpersAlive() - helpers << " helpers more, "
              << Threads() - threads << " threads more |" << std::endl;
    db.server.Thaw();
    std::future<Outcome> probe = StartProbe(Input(source, "select 1", "10000"));
    EXPECT_EQ(Await(probe).result.status, "OK");
  }
}

// Twenty data sources of a server that never answers, each polled again and again at
// once, beside a healthy PostgreSQL data source: the healthy one is OK at every poll.
TEST(SqlProbeOnServers, ManyHungSourcesBesideAHealthyOne) {
  Database db(Postgres(), "healthy");
  ASSERT_TRUE(db.ready());
  qxtest::SilentServer silent;
  constexpr int kHung = 20;
  std::vector<std::string> names;
  for (int i = 0; i < kHung; ++i) {
    names.push_back("hung " + std::to_string(i));
    db.sources.Add(names.back(), SqlServer::Source(Kind::kMariaDb, "probe", silent.port()));
  }
  std::atomic<bool> done{false};
  std::atomic<int> hung_polls{0}, wrong{0};
  std::vector<std::thread> pollers;
  for (const std::string& name : names) {
    pollers.emplace_back([&, name] {
      while (!done) {
        if (CSqlProbe(nullptr).Probe(Input(name, "select 1", "2000")).status != "NO RESPONSE") {
          ++wrong;
        }
        ++hung_polls;
      }
    });
  }
  // Until every hung source has lost a few connects.
  for (int poll = 1; poll <= 20 || hung_polls < 3 * kHung; ++poll) {
    Outcome outcome = Poll("PostgreSQL", "healthy, poll " + std::to_string(poll),
                           Input(db.source, "select 1", "10000"));
    EXPECT_EQ(outcome.result.status, "OK") << "poll " << poll;
  }
  done = true;
  for (std::thread& poller : pollers) poller.join();
  EXPECT_EQ(wrong, 0) << "of " << hung_polls << " polls of the hung sources";
  std::cout << hung_polls << " polls of the hung sources, " << silent.taken() << " connects"
            << std::endl;
}

// A statement whose result passes the helper's memory bound (PostgreSQL's driver takes a
// whole result in): that poll is an SQL ERROR, and none of it comes into this process.
TEST(SqlProbeOnServers, AResultPastTheMemoryBound) {
  Database db(Postgres(), "large");
  ASSERT_TRUE(db.ready());
  const size_t heap = qxtest::HeapInUse();
  Outcome outcome = Poll(
      "PostgreSQL", "five million rows",
      Input(db.source, "select a, 'a short text' from generate_series(1, 5000000) a", "600000"));
  ExpectResult(outcome, "SQL ERROR", true, false);
  EXPECT_LT(qxtest::HeapInUse(), heap + (size_t{16} << 20));
  EXPECT_EQ(
      Poll("PostgreSQL", "the next poll", Input(db.source, "select 1", "10000")).result.status,
      "OK");
}

}  // namespace
}  // namespace engine
