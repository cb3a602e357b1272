#include "engine/probes/sql_probe.h"

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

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

// Closes a connection that is still open when it goes: one made by a connect that the
// probe left in its driver, or one that an exception on the way (a watch thread that
// cannot start) left open, which would leave its handles unfreeable.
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

// The calls that probes have left in drivers, by data source. Never destroyed: a call
// left in a driver may end while the process ends.
class LeftCalls {
 public:
  static LeftCalls& Get() {
    static LeftCalls* calls = new LeftCalls;
    return *calls;
  }
  // Why a probe of `source` may not call its driver now; empty when it may.
  std::string Refusal(const std::string& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = by_source_.find(source);
    if (it != by_source_.end() && it->second >= kSqlCallsLeftPerSource) {
      return std::to_string(it->second) + " calls left in its driver have not returned";
    }
    if (total_ >= kSqlCallsLeftInAll) {
      return std::to_string(total_) + " calls left in drivers have not returned";
    }
    return "";
  }
  int Count(const std::string& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = by_source_.find(source);
    return it == by_source_.end() ? 0 : it->second;
  }
  int Total() {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
  }
  void Add(const std::string& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++by_source_[source];
    ++total_;
  }
  void Remove(const std::string& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = by_source_.find(source);
    if (it == by_source_.end()) return;
    if (--it->second == 0) by_source_.erase(it);
    --total_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> by_source_;
  int total_ = 0;
};

// One call left in a driver, counted against its data source (LeftCalls) for as long as
// this lives.
class LeftCall {
 public:
  explicit LeftCall(std::string source) : source_(std::move(source)) {
    LeftCalls::Get().Add(source_);
  }
  ~LeftCall() { LeftCalls::Get().Remove(source_); }
  LeftCall(const LeftCall&) = delete;
  LeftCall& operator=(const LeftCall&) = delete;

 private:
  std::string source_;
};

// The ODBC handles of one probe, made in the order of the members and freed in the
// reverse order (an open connection closed before its handle goes). Shared by the
// probe's driver thread (DriverThread) and its statement's watch (StatementWatch):
// whichever of them lets go last closes and frees them, and then gives back the count of
// a call that the probe left (`left`, freed last).
struct OdbcHandles {
  std::unique_ptr<LeftCall> left;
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

// Joins `thread`, told to end, unless it may be `held` in a driver: then it ends on its
// own.
void JoinUnlessHeld(std::thread& thread, bool held) {
  if (held) {
    thread.detach();
  } else {
    thread.join();
  }
}

// Cancels a running statement when its deadline passes or the stop is set, from a
// thread of its own, as ODBC allows for a statement that runs on another thread; and
// again until the statement returns, first after 200 ms and then at doubling intervals
// of at most a minute: a cancel that reaches the driver before it has started the
// statement interrupts nothing, and a statement may start late (a stop just before it
// was sent), but a driver may log in to the server for each cancel, and a server that is
// frozen or out of reach is not to be sent a login a second.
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
    JoinUnlessHeld(thread_, busy);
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
    constexpr milliseconds kFirstRepeat{200};
    constexpr milliseconds kLongestRepeat{60000};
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

// The thread on which one probe makes its calls into the driver, one after another, so
// that the probe can stop waiting for a call that does not return: a driver may ignore
// the login time-out, or wait for ever on a server that is frozen or a network path
// that stopped passing packets, and no thread is ever killed. The thread holds the
// probe's handles. A call that the probe left runs on; the thread then ends, and the
// handles are closed and freed once their last holder lets go; the left call counts
// against its data source (LeftCall) until then. Made and used on the probe's thread.
class DriverThread {
 public:
  using Call = std::function<void(const std::shared_ptr<OdbcHandles>&)>;

  // `stop` (may be null) shortens the waits (kSqlProbeStopGrace).
  DriverThread(std::shared_ptr<OdbcHandles> handles, std::string source, StopSignal stop)
      : state_(std::make_shared<State>()),
        source_(std::move(source)),
        stop_(std::move(stop)),
        thread_(Serve, state_, std::move(handles)) {}
  // A thread with nothing left in its driver is joined (it only frees handles that are
  // closed); one that was left ends on its own.
  ~DriverThread() {
    bool left;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->quit = true;
      left = state_->left;
    }
    state_->changed.notify_all();
    JoinUnlessHeld(thread_, left);
  }
  DriverThread(const DriverThread&) = delete;
  DriverThread& operator=(const DriverThread&) = delete;

  // Runs `call` on the thread and waits until it returns, until `until`, or until
  // kSqlProbeStopGrace after this probe first saw the stop: whether it returned. A call
  // that threw throws here. A call not waited for is left; nothing more may run then.
  bool Run(Call call, Clock::time_point until) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->next = std::move(call);
    state_->done = false;
    state_->changed.notify_all();
    for (;;) {
      Clock::time_point leave = LeaveAt(until);
      Clock::time_point wake = leave;
      if (stop_ != nullptr) wake = std::min(wake, Clock::now() + net::kStopCheckInterval);
      if (state_->changed.wait_until(lock, wake, [this] { return state_->done; })) break;
      if (!stop_seen_ && IsStopRequested(stop_)) stop_seen_ = Clock::now();
      if (Clock::now() >= LeaveAt(until)) {
        LeaveLocked();
        return false;
      }
    }
    if (std::exception_ptr error = std::exchange(state_->error, nullptr)) {
      std::rethrow_exception(error);
    }
    return true;
  }

  // Leaves the handles to whoever still uses them in the driver (a cancel still running),
  // counted as a call left there.
  void Leave() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    LeaveLocked();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    Call next;  // the call to make; empty when none
    bool done = false;
    bool quit = false;
    bool left = false;                   // the probe left a call; nothing more runs
    std::exception_ptr error;            // of the last call
    std::unique_ptr<LeftCall> leftCall;  // counts the left call until the thread hands it on
  };

  void LeaveLocked() {
    state_->left = true;
    state_->leftCall = std::make_unique<LeftCall>(source_);
  }

  Clock::time_point LeaveAt(Clock::time_point until) const {
    return stop_seen_ ? std::min(until, *stop_seen_ + kSqlProbeStopGrace) : until;
  }

  static void Serve(const std::shared_ptr<State>& state, std::shared_ptr<OdbcHandles> handles) {
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
      state->changed.wait(lock, [&state] { return state->next || state->quit; });
      if (state->left || !state->next) break;
      Call call = std::move(state->next);
      state->next = nullptr;
      lock.unlock();
      std::exception_ptr error;
      try {
        call(handles);
      } catch (...) {
        error = std::current_exception();
      }
      call = nullptr;
      lock.lock();
      state->error = error;
      state->done = true;
      state->changed.notify_all();
      if (state->left) break;
    }
    // A left call is counted until the handles are freed, by this thread or after it.
    if (state->left) handles->left = std::move(state->leftCall);
    lock.unlock();
    handles.reset();
  }

  std::shared_ptr<State> state_;
  const std::string source_;
  const StopSignal stop_;
  std::optional<Clock::time_point> stop_seen_;
  std::thread thread_;
};

// What the connect made of, and said to, the probe.
struct ConnectOutcome {
  SQLRETURN rc = SQL_ERROR;
  Diagnostic error;  // when it failed with one
};

// What became of the statement.
struct StatementOutcome {
  bool allocated = false;  // it had a handle
  SQLRETURN rc = SQL_ERROR;
  StatementWatch::Outcome watched;
  Diagnostic error;         // of a failure, read when no cancel still ran
  bool saysCutOff = false;  // the failure's words say cancelled or timed out
};

// What became of the close.
struct CloseOutcome {
  bool closed = false;
  Diagnostic error;  // when the close failed
};

}  // namespace

int SqlCallsLeftInDrivers(const std::string& source) { return LeftCalls::Get().Count(source); }

int SqlCallsLeftInDrivers() { return LeftCalls::Get().Total(); }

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
  // The statement, and the close after it, are waited for until then.
  const Clock::time_point last_wait = deadline + kSqlProbeGrace;
  const std::string where = "SQL probe of data source \"" + input.dataSource + "\": ";
  if (std::string refusal = LeftCalls::Get().Refusal(input.dataSource); !refusal.empty()) {
    qxlog::Warning(where + refusal + "; not tried");
    return finish(qx::kWordNoResponse);
  }

  auto handles = std::make_shared<OdbcHandles>();
  if (!handles->environment) {
    qxlog::Error(where + "the ODBC driver manager cannot start");
    return finish(qx::kWordNoResponse);
  }
  SQLSetEnvAttr(handles->environment.get(), SQL_ATTR_ODBC_VERSION,
                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  const SQLHDBC connection =
      handles->connection.emplace(SQL_HANDLE_DBC, handles->environment.get()).get();
  if (connection == SQL_NULL_HANDLE) {
    qxlog::Error(where + "no connection handle");
    return finish(qx::kWordNoResponse);
  }
  // The driver counts whole seconds: the connect may end after the time-out. A driver
  // that honours it frees a connect left at the deadline soon after.
  SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(SecondsFor(timeout_ms)), 0);
  DriverThread driver(std::move(handles), input.dataSource, stop_);

  auto connect = std::make_shared<ConnectOutcome>();
  const bool answered = driver.Run(
      [connect, source = input.dataSource, login = input.login,
       password = input.password](const std::shared_ptr<OdbcHandles>& h) {
        // Never a prompt: SQLConnect asks for nothing, unlike a driver connect.
        const SQLHDBC dbc = h->connection->get();
        connect->rc =
            SQLConnect(dbc, Text(source), SQL_NTS, Text(login), SQL_NTS, Text(password), SQL_NTS);
        if (SQL_SUCCEEDED(connect->rc)) {
          h->connected.emplace(dbc);
        } else if (connect->rc == SQL_ERROR) {
          connect->error = DiagnosticOf(SQL_HANDLE_DBC, dbc);
        }
      },
      deadline);
  if (!answered) {
    qxlog::Info(where + "no answer to the connect within the time-out; left in its driver");
    return finish(qx::kWordNoResponse);
  }
  if (connect->rc == SQL_ERROR) {
    qxlog::Info(where + "connect failed: [" + connect->error.state + "] " + connect->error.message);
    // A refusal that came after the time-out is no response, whatever the driver calls it
    // (its own login time-out ends in an error of its choice).
    const bool late = connect->error.IsTimeout() || Tick() - t0 > timeout_ms;
    return finish(late ? qx::kWordNoResponse : qx::kWordSqlError);
  }
  if (!SQL_SUCCEEDED(connect->rc)) return finish(qx::kWordNoResponse);
  if (steps_.connected) steps_.connected();
  const int64_t t1 = Tick();
  result.responseTime = std::to_string(t1 - t0);

  bool executed = false;
  bool closing = true;       // the connection is to be closed now
  std::string_view failure;  // the status when the statement or the close failed
  if (t1 - t0 > timeout_ms) {
    // A response past the time-out is no response; the statement is not run.
    qxlog::Info(where + "connected after the time-out, in " + result.responseTime + " ms");
    failure = qx::kWordNoResponse;
  } else {
    auto statement = std::make_shared<StatementOutcome>();
    const bool returned = driver.Run(
        [statement, text = input.statement, deadline, stop = stop_,
         steps = steps_](const std::shared_ptr<OdbcHandles>& h) {
          const Handle& handle = h->statement.emplace(SQL_HANDLE_STMT, h->connection->get());
          if (!handle) return;
          statement->allocated = true;
          auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
          SQLSetStmtAttr(handle.get(), SQL_ATTR_QUERY_TIMEOUT,
                         reinterpret_cast<SQLPOINTER>(SecondsFor(left)), 0);
          StatementWatch watch(handle.get(), h, deadline, stop, steps.cancelled);
          if (steps.beforeStatement) steps.beforeStatement();
          statement->rc = SQLExecDirect(handle.get(), Text(text), SQL_NTS);
          statement->watched = watch.Finish();
          // Its diagnostic cannot be read while a cancel runs (which clears it).
          if (!SQL_SUCCEEDED(statement->rc) && statement->rc != SQL_NO_DATA &&
              !statement->watched.cancelling) {
            statement->error = DiagnosticOf(SQL_HANDLE_STMT, handle.get());
            statement->saysCutOff = SaysCutOff(statement->error, h->connection->get());
          }
        },
        last_wait);
    const StatementWatch::Outcome& watched = statement->watched;
    if (!returned) {
      qxlog::Info(where + "statement not ended by its time-out and grace; left in its driver");
      failure = qx::kWordNoCompletion;
      closing = false;
    } else if (!statement->allocated) {
      qxlog::Error(where + "no statement handle");
      failure = qx::kWordSqlError;
    } else if (statement->rc == SQL_SUCCESS || statement->rc == SQL_SUCCESS_WITH_INFO ||
               statement->rc == SQL_NO_DATA) {
      executed = true;
    } else if (watched.cancelling) {
      qxlog::Info(where + "statement ended while a cancel of it was still running");
      failure = qx::kWordNoCompletion;
    } else {
      // A cancel may have reached nothing (sent before the statement started): it was
      // cut off only when its diagnostic says so, or when it has none after a cancel (a
      // driver that reports none, or a cancel that came as it ended and cleared it).
      // The database's words for a cancel do not say whose it was: only the probe's own
      // (its watch's, or the driver's query time-out, which ends it past the time-out)
      // cut the statement off; a cancel within the time-out came from someone else.
      const Diagnostic& error = statement->error;
      const bool ours = watched.cancelled || Tick() - t0 > timeout_ms;
      const bool cut_off =
          ours && (statement->saysCutOff || (error.state.empty() && watched.cancelled));
      qxlog::Info(where + (cut_off ? "statement cut off: [" : "statement failed: [") + error.state +
                  "] " + error.message);
      failure = cut_off ? qx::kWordNoCompletion : qx::kWordSqlError;
    }
    // A cancel still in the driver keeps the connection, and closes it when it returns.
    if (returned && watched.cancelling) {
      driver.Leave();
      closing = false;
    }
  }
  if (closing) {
    auto close = std::make_shared<CloseOutcome>();
    const bool closed = driver.Run(
        [close](const std::shared_ptr<OdbcHandles>& h) {
          h->statement.reset();
          close->closed = h->connected->Disconnect();
          if (!close->closed) close->error = DiagnosticOf(SQL_HANDLE_DBC, h->connection->get());
        },
        last_wait);
    if (!closed) {
      qxlog::Info(where + "the close did not end in time; left in its driver");
    } else if (!close->closed && failure.empty()) {
      qxlog::Info(where + "disconnect failed: [" + close->error.state + "] " +
                  close->error.message);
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
