#include "engine/probes/sql_probe.h"

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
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

// The first diagnostic record of a handle: its state and message.
struct Diagnostic {
  std::string state;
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
    return {"", "no diagnostic"};
  }
  return {reinterpret_cast<char*>(state), reinterpret_cast<char*>(message)};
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
// again once per stop-check interval until the statement returns. A cancel that reaches
// the driver before it has started the statement interrupts nothing, and a statement
// may start late (a connect that used up the time-out, a stop just before it was sent).
class StatementWatch {
 public:
  // `on_cancel` runs after each cancel; empty, nothing.
  StatementWatch(SQLHSTMT statement, Clock::time_point deadline, const StopSignal& stop,
                 const std::function<void()>& on_cancel)
      : thread_([this, statement, deadline, stop, &on_cancel] {
          Watch(statement, deadline, stop, on_cancel);
        }) {}
  // Ends the watch; true when it cancelled the statement.
  bool Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    changed_.notify_one();
    thread_.join();
    return cancelled_;
  }

 private:
  void Watch(SQLHSTMT statement, Clock::time_point deadline, const StopSignal& stop,
             const std::function<void()>& on_cancel) {
    auto finished = [this] { return finished_; };
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Clock::time_point wake = deadline;
      if (stop != nullptr) wake = std::min(wake, Clock::now() + net::kStopCheckInterval);
      if (changed_.wait_until(lock, wake, finished)) return;
      if (Clock::now() >= deadline || IsStopRequested(stop)) break;
    }
    cancelled_ = true;
    do {
      SQLCancel(statement);
      if (on_cancel) on_cancel();
    } while (!changed_.wait_for(lock, net::kStopCheckInterval, finished));
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool finished_ = false;
  bool cancelled_ = false;
  std::thread thread_;
};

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

  Handle environment(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
  if (!environment) {
    qxlog::Error(where + "the ODBC driver manager cannot start");
    return finish(qx::kWordNoResponse);
  }
  SQLSetEnvAttr(environment.get(), SQL_ATTR_ODBC_VERSION,
                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  Handle connection(SQL_HANDLE_DBC, environment.get());
  if (!connection) {
    qxlog::Error(where + "no connection handle");
    return finish(qx::kWordNoResponse);
  }
  SQLSetConnectAttr(connection.get(), SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(SecondsFor(timeout_ms)), 0);
  // Never a prompt: SQLConnect asks for nothing, unlike a driver connect.
  SQLRETURN rc = SQLConnect(connection.get(), Text(input.dataSource), SQL_NTS, Text(input.login),
                            SQL_NTS, Text(input.password), SQL_NTS);
  if (rc == SQL_ERROR) {
    Diagnostic error = DiagnosticOf(SQL_HANDLE_DBC, connection.get());
    qxlog::Info(where + "connect failed: [" + error.state + "] " + error.message);
    return finish(error.IsTimeout() ? qx::kWordNoResponse : qx::kWordSqlError);
  }
  if (!SQL_SUCCEEDED(rc)) return finish(qx::kWordNoResponse);
  Connected connected(connection.get());
  const int64_t t1 = Tick();
  result.responseTime = std::to_string(t1 - t0);

  bool executed = false;
  std::string_view failure;  // the status when the statement or the close failed
  {
    Handle statement(SQL_HANDLE_STMT, connection.get());
    if (!statement) {
      qxlog::Error(where + "no statement handle");
      failure = qx::kWordSqlError;
    } else {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      SQLSetStmtAttr(statement.get(), SQL_ATTR_QUERY_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(SecondsFor(left)), 0);
      StatementWatch watch(statement.get(), deadline, stop_, steps_.cancelled);
      if (steps_.beforeStatement) steps_.beforeStatement();
      rc = SQLExecDirect(statement.get(), Text(input.statement), SQL_NTS);
      bool cancelled = watch.Finish();
      if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) {
        executed = true;
      } else {
        Diagnostic error = DiagnosticOf(SQL_HANDLE_STMT, statement.get());
        bool timed_out = cancelled || error.IsTimeout();
        qxlog::Info(where +
                    (timed_out ? "statement cut off at the time-out: [" : "statement failed: [") +
                    error.state + "] " + error.message);
        failure = timed_out ? qx::kWordNoCompletion : qx::kWordSqlError;
      }
    }
  }
  if (!connected.Disconnect() && failure.empty()) {
    Diagnostic error = DiagnosticOf(SQL_HANDLE_DBC, connection.get());
    qxlog::Info(where + "disconnect failed: [" + error.state + "] " + error.message);
    failure = qx::kWordNoResponse;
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
