#include "engine/probes/sql_probe.h"

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "common/codes.h"
#include "engine/status_judge.h"
#include "engine/text_convert.h"
#include "platform/com/variant.h"
#include "platform/log/log.h"
#include "platform/net/wait.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int64_t Tick() {
  return std::chrono::duration_cast<milliseconds>(Clock::now().time_since_epoch()).count();
}

// Owns an ODBC handle.
class Handle {
 public:
  Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle_))) handle_ = SQL_NULL_HANDLE;
  }
  ~Handle() {
    if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  SQLHANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }

 private:
  SQLSMALLINT type_;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// Closes a connection that is still open when it goes: an exception on the way (a watch
// thread that cannot start) must not leave it open, and its handles unfreeable.
class Connected {
 public:
  explicit Connected(SQLHDBC connection) : connection_(connection) {}
  ~Connected() {
    if (open_) SQLDisconnect(connection_);
  }
  Connected(const Connected&) = delete;
  Connected& operator=(const Connected&) = delete;
  // Closes it now; whether that succeeded.
  bool Disconnect() {
    open_ = false;
    return SQL_SUCCEEDED(SQLDisconnect(connection_));
  }

 private:
  SQLHDBC connection_;
  bool open_ = true;
};

// The ODBC handles of one probe, made in the order of the members and freed in the
// reverse order (an open connection closed before its handle goes). Shared with the
// statement's watch: a cancel still in the driver when the probe ends keeps them until
// it returns.
struct OdbcHandles {
  Handle environment{SQL_HANDLE_ENV, SQL_NULL_HANDLE};
  std::optional<Handle> connection;
  std::optional<Connected> connected;
  std::optional<Handle> statement;
};

// The first diagnostic record of a handle: its state, the data source's own error number
// and the message; an empty state when there is none.
struct Diagnostic {
  std::string state;
  SQLINTEGER native = 0;
  std::string message;
  bool IsTimeout() const { return state == "HYT00" || state == "HYT01"; }
};

Diagnostic DiagnosticOf(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = "";
  SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (handle == SQL_NULL_HANDLE ||
      !SQL_SUCCEEDED(
          SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length))) {
    return {"", 0, "no diagnostic"};
  }
  return {reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(message)};
}

// The name of the database system behind a connection, as its driver gives it.
std::string DbmsName(SQLHDBC connection) {
  SQLCHAR name[64] = "";
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(connection, SQL_DBMS_NAME, name, sizeof name, &length))) return "";
  return reinterpret_cast<char*>(name);
}

// Whether a statement's diagnostic says that it was cancelled or timed out, in the words
// of the ODBC states or of the database's own errors: PostgreSQL's "query canceled" state
// (57014, for a cancel as for its statement timeout), MySQL's and MariaDB's "interrupted"
// and "statement timed out" errors (1317; 1969 and 3024) and SQLite's "interrupted" (a
// general error with SQLite's own error number 9). It does not say who ended it.
bool SaysCutOff(const Diagnostic& diagnostic, SQLHDBC connection) {
  constexpr SQLINTEGER kMySqlInterrupted = 1317;
  constexpr SQLINTEGER kMariaDbStatementTimeout = 1969;
  constexpr SQLINTEGER kMySqlStatementTimeout = 3024;
  constexpr SQLINTEGER kSqliteInterrupted = 9;
  if (diagnostic.state == "HY008" || diagnostic.IsTimeout() || diagnostic.state == "57014") {
    return true;
  }
  const std::string dbms = DbmsName(connection);
  if (dbms == "MySQL" || dbms == "MariaDB") {
    return diagnostic.native == kMySqlInterrupted ||
           diagnostic.native == kMariaDbStatementTimeout ||
           diagnostic.native == kMySqlStatementTimeout;
  }
  return diagnostic.state == "HY000" && diagnostic.native == kSqliteInterrupted && dbms == "SQLite";
}

SQLCHAR* Text(const std::string& text) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

// Whole seconds covering `ms`, at least 1 (0 would mean no limit).
SQLULEN SecondsFor(int64_t ms) {
  return static_cast<SQLULEN>(std::max<int64_t>(1, (ms + 999) / 1000));
}

// Cancels a running statement when its deadline passes or the stop is set, from a
// thread of its own, as ODBC allows for a statement that runs on another thread; and
// again until the statement returns, first after 50 ms and then at doubling intervals of
// at most 1 s (a driver may open a server connection for each cancel). A cancel that
// reaches the driver before it has started the statement interrupts nothing, and a
// statement may start late (a stop just before it was sent).
// The watch's lock is never held across a driver call, and its end never waits for a
// cancel: a thread still in one is left to end on its own, holding `keep` (whatever the
// statement handle needs) until then. Start and end on one thread.
class StatementWatch {
 public:
  // What the watch did until its end.
  struct Outcome {
    bool cancelled = false;   // it sent a cancel
    bool cancelling = false;  // a cancel was still in the driver at its end
  };

  // `on_cancel` runs after each cancel; empty, nothing.
  StatementWatch(SQLHSTMT statement, std::shared_ptr<const void> keep, Clock::time_point deadline,
                 StopSignal stop, std::function<void()> on_cancel)
      : state_(std::make_shared<State>()),
        thread_(Watch, state_, statement, std::move(keep), deadline, std::move(stop),
                std::move(on_cancel)) {}
  // Ends the watch however the probe ends.
  ~StatementWatch() {
    if (thread_.joinable()) Finish();
  }
  StatementWatch(const StatementWatch&) = delete;
  StatementWatch& operator=(const StatementWatch&) = delete;

  // Ends the watch: it sends no cancel after this.
  Outcome Finish() {
    Outcome outcome;
    bool busy;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->finished = true;
      outcome = state_->outcome;
      busy = state_->busy;
    }
    state_->changed.notify_one();
    if (busy) {
      thread_.detach();
    } else {
      thread_.join();
    }
    return outcome;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    bool busy = false;  // in a cancel or the step after it
    Outcome outcome;
  };

  static void Watch(const std::shared_ptr<State>& state, SQLHSTMT statement,
                    const std::shared_ptr<const void>& /*keep*/, Clock::time_point deadline,
                    const StopSignal& stop, const std::function<void()>& on_cancel) {
    constexpr milliseconds kFirstRepeat{50};
    constexpr milliseconds kLongestRepeat{1000};
    auto finished = [&state] { return state->finished; };
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
      Clock::time_point wake = deadline;
      if (stop != nullptr) wake = std::min(wake, Clock::now() + net::kStopCheckInterval);
      if (state->changed.wait_until(lock, wake, finished)) return;
      if (Clock::now() >= deadline || IsStopRequested(stop)) break;
    }
    for (milliseconds pause = kFirstRepeat;; pause = std::min(2 * pause, kLongestRepeat)) {
      state->busy = state->outcome.cancelled = state->outcome.cancelling = true;
      lock.unlock();
      SQLCancel(statement);
      lock.lock();
      state->outcome.cancelling = false;
      lock.unlock();
      if (on_cancel) on_cancel();
      lock.lock();
      state->busy = false;
      if (state->changed.wait_for(lock, pause, finished)) return;
    }
  }

  std::shared_ptr<State> state_;
  std::thread thread_;
};

// The data sources with a connect that the probe left at its deadline or the stop, still
// without an answer in its driver.
class StuckSources {
 public:
  // Never destroyed: a connect left in a driver may end while the process ends.
  static StuckSources& Get() {
    static StuckSources* sources = new StuckSources;
    return *sources;
  }
  bool Has(const std::string& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    return sources_.count(source) > 0;
  }
  void Add(const std::string& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    sources_.insert(source);
  }
  void Remove(const std::string& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sources_.find(source);
    if (it != sources_.end()) sources_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::multiset<std::string> sources_;
};

// Connects `handles`' connection from a thread of its own and waits for it until the
// deadline or the stop: a driver may ignore the login time-out and wait for ever on a
// server that takes the connection and never answers, and no thread is ever killed. The
// driver's answer, or nothing when the connect was left. A connect left so keeps its
// thread and the handles until the driver returns, then closes what it opened; until
// then its data source counts as stuck (StuckSources), so that the probes after it try
// no other connect there and each source holds at most the connects that were under way
// when the first was left.
std::optional<SQLRETURN> ConnectWithin(const std::shared_ptr<OdbcHandles>& handles,
                                       const SqlProbeInput& input, Clock::time_point deadline,
                                       const StopSignal& stop) {
  struct State {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    bool left = false;
    SQLRETURN rc = SQL_ERROR;
  };
  auto state = std::make_shared<State>();
  std::thread connecting([state, handles = handles, source = input.dataSource, login = input.login,
                          password = input.password]() mutable {
    try {
      // Never a prompt: SQLConnect asks for nothing, unlike a driver connect.
      const SQLHDBC connection = handles->connection->get();
      const SQLRETURN rc = SQLConnect(connection, Text(source), SQL_NTS, Text(login), SQL_NTS,
                                      Text(password), SQL_NTS);
      bool left;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->rc = rc;
        left = state->left;
      }
      state->done_changed.notify_one();
      if (left) {
        if (SQL_SUCCEEDED(rc)) SQLDisconnect(connection);
        // Freed before the source counts as free again.
        handles.reset();
        StuckSources::Get().Remove(source);
      }
    } catch (...) {
      qxlog::Error("SQL probe of data source \"" + source + "\": the connect's thread failed");
    }
  });
  // A connect under way at the stop has a moment more to answer, so that one about to
  // answer is closed in order; the stop's bound leaves room for it.
  constexpr milliseconds kStopGrace{500};
  std::unique_lock<std::mutex> lock(state->mutex);
  for (Clock::time_point end = deadline;;) {
    Clock::time_point wake = end;
    if (stop != nullptr) wake = std::min(wake, Clock::now() + net::kStopCheckInterval);
    if (state->done_changed.wait_until(lock, wake, [&state] { return state->done; })) break;
    if (end == deadline && IsStopRequested(stop)) {
      end = std::min(deadline, Clock::now() + kStopGrace);
    }
    if (Clock::now() >= end) {
      state->left = true;
      StuckSources::Get().Add(input.dataSource);
      lock.unlock();
      connecting.detach();
      return std::nullopt;
    }
  }
  const SQLRETURN rc = state->rc;
  lock.unlock();
  connecting.join();
  return rc;
}

}  // namespace

SqlTimes AdjustSqlTimes(int64_t t0, int64_t t1, int64_t t2) {
  if (t1 - t0 <= 10) t1 += 10;
  if (t2 - t1 <= 10) t2 += 20;
  return {t1 - t0, t2 - t0};
}

CSqlProbe::CSqlProbe(StopSignal stop, SqlProbeSteps steps)
    : stop_(std::move(stop)), steps_(std::move(steps)) {}

SqlProbeResult CSqlProbe::Probe(const SqlProbeInput& input) const {
  try {
    return ProbeOnce(input);
  } catch (const std::exception& e) {
    qxlog::Error("SQL probe of data source \"" + input.dataSource + "\" failed: " + e.what());
    const std::string null(qx::kWordNull);
    return {std::string(qx::kWordNoResponse), null, null, null, com::Date::Now().ToText()};
  }
}

SqlProbeResult CSqlProbe::ProbeOnce(const SqlProbeInput& input) const {
  const std::string null(qx::kWordNull);
  SqlProbeResult result{null, null, null, null, null};
  auto finish = [&result](std::string_view status) {
    result.status = status;
    result.lastUpdate = com::Date::Now().ToText();
    return result;
  };
  const int64_t t0 = Tick();
  const Clock::time_point start = Clock::now();
  const int64_t timeout_ms = TextToInt(input.timeout);
  if (timeout_ms <= 0) return finish(qx::kWordNoResponse);
  // Just past the time-out, so that a statement done exactly at it still counts.
  const Clock::time_point deadline = start + milliseconds(timeout_ms + 1);
  const std::string where = "SQL probe of data source \"" + input.dataSource + "\": ";
  if (StuckSources::Get().Has(input.dataSource)) {
    qxlog::Info(where + "an earlier connect to it still has no answer; not tried");
    return finish(qx::kWordNoResponse);
  }

  // Shared with the statement's watch (StatementWatch).
  auto handles = std::make_shared<OdbcHandles>();
  if (!handles->environment) {
    qxlog::Error(where + "the ODBC driver manager cannot start");
    return finish(qx::kWordNoResponse);
  }
  SQLSetEnvAttr(handles->environment.get(), SQL_ATTR_ODBC_VERSION,
                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  const Handle& connection =
      handles->connection.emplace(SQL_HANDLE_DBC, handles->environment.get());
  if (!connection) {
    qxlog::Error(where + "no connection handle");
    return finish(qx::kWordNoResponse);
  }
  // The driver counts whole seconds: the connect may end after the time-out. A driver
  // that honours it frees a connect left at the deadline soon after.
  SQLSetConnectAttr(connection.get(), SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(SecondsFor(timeout_ms)), 0);
  std::optional<SQLRETURN> connect = ConnectWithin(handles, input, deadline, stop_);
  if (!connect) {
    qxlog::Info(where + "no answer to the connect within the time-out");
    return finish(qx::kWordNoResponse);
  }
  SQLRETURN rc = *connect;
  if (rc == SQL_ERROR) {
    Diagnostic error = DiagnosticOf(SQL_HANDLE_DBC, connection.get());
    qxlog::Info(where + "connect failed: [" + error.state + "] " + error.message);
    // A refusal that came after the time-out is no response, whatever the driver calls it
    // (its own login time-out ends in an error of its choice).
    const bool late = error.IsTimeout() || Tick() - t0 > timeout_ms;
    return finish(late ? qx::kWordNoResponse : qx::kWordSqlError);
  }
  if (!SQL_SUCCEEDED(rc)) return finish(qx::kWordNoResponse);
  Connected& connected = handles->connected.emplace(connection.get());
  if (steps_.connected) steps_.connected();
  const int64_t t1 = Tick();
  result.responseTime = std::to_string(t1 - t0);
  // A response past the time-out is no response; the statement is not run.
  if (t1 - t0 > timeout_ms) {
    qxlog::Info(where + "connected after the time-out, in " + result.responseTime + " ms");
    return finish(qx::kWordNoResponse);
  }

  bool executed = false;
  bool closed_by_watch = false;  // a cancel still in the driver keeps the connection open
  std::string_view failure;      // the status when the statement or the close failed
  const Handle& statement = handles->statement.emplace(SQL_HANDLE_STMT, connection.get());
  if (!statement) {
    qxlog::Error(where + "no statement handle");
    failure = qx::kWordSqlError;
  } else {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    SQLSetStmtAttr(statement.get(), SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(SecondsFor(left)), 0);
    StatementWatch watch(statement.get(), handles, deadline, stop_, steps_.cancelled);
    if (steps_.beforeStatement) steps_.beforeStatement();
    rc = SQLExecDirect(statement.get(), Text(input.statement), SQL_NTS);
    const StatementWatch::Outcome watched = watch.Finish();
    closed_by_watch = watched.cancelling;
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) {
      executed = true;
    } else if (watched.cancelling) {
      // Its diagnostic cannot be read while the cancel runs (which clears it).
      qxlog::Info(where + "statement ended while a cancel of it was still running");
      failure = qx::kWordNoCompletion;
    } else {
      // A cancel may have reached nothing (sent before the statement started): it was
      // cut off only when its diagnostic says so, or when it has none after a cancel (a
      // driver that reports none, or a cancel that came as it ended and cleared it).
      // The database's words for a cancel do not say whose it was: only the probe's own
      // (its watch's, or the driver's query time-out, which ends it past the time-out)
      // cut the statement off; a cancel within the time-out came from someone else.
      Diagnostic error = DiagnosticOf(SQL_HANDLE_STMT, statement.get());
      const bool ours = watched.cancelled || Tick() - t0 > timeout_ms;
      const bool cut_off = ours && (SaysCutOff(error, connection.get()) ||
                                    (error.state.empty() && watched.cancelled));
      qxlog::Info(where + (cut_off ? "statement cut off: [" : "statement failed: [") + error.state +
                  "] " + error.message);
      failure = cut_off ? qx::kWordNoCompletion : qx::kWordSqlError;
    }
  }
  if (!closed_by_watch) {
    handles->statement.reset();
    if (!connected.Disconnect() && failure.empty()) {
      Diagnostic error = DiagnosticOf(SQL_HANDLE_DBC, connection.get());
      qxlog::Info(where + "disconnect failed: [" + error.state + "] " + error.message);
      failure = qx::kWordNoResponse;
    }
  }
  if (!executed || !failure.empty()) return finish(failure);
  const int64_t t2 = Tick();

  SqlTimes times = AdjustSqlTimes(t0, t1, t2);
  result.responseTime = std::to_string(times.response);
  result.completionTime = std::to_string(times.completion);
  return finish(JudgeTimes(
      TextToFloat(input.timeout) / 1000, TextToFloat(input.responseThreshold) / 1000,
      static_cast<float>(times.response) / 1000, TextToFloat(input.completionThreshold) / 1000,
      static_cast<float>(times.completion) / 1000));
}

}  // namespace engine
