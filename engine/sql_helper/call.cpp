#include "engine/sql_helper/call.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/codes.h"
#include "common/mutex.h"
#include "platform/log/log.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the watch reads the resident memory while a statement runs (a result is what
// grows a helper; while it connects, it waits without waking, bounded by its address space).
constexpr milliseconds kMemoryCheckInterval{20};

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

}  // namespace

std::vector<std::string> PinLoadedLibraries() {
  static std::set<std::string> pinned;  // the main thread's
  std::vector<std::string> loaded;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* names) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          static_cast<std::vector<std::string>*>(names)->push_back(info->dlpi_name);
        }
        return 0;
      },
      &loaded);
  std::vector<std::string> added;
  for (const std::string& name : loaded) {
    if (!pinned.insert(name).second) continue;
    ::dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
    added.push_back(name);
  }
  return added;
}

void LoadLibraries(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // Bound now, so that no call pays for it; one that needs symbols of a library loaded
    // later is bound as it is used.
    if (::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr &&
        ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL) == nullptr) {
      qxlog::Info(std::string("SQL helper: a driver's library is not loaded ahead: ") +
                  ::dlerror());
    }
  }
  PinLoadedLibraries();
}

namespace {

// Watches the calls from a thread of its own, one call at a time (Begin to End): reads
// the probe's cancels and the channel's end, the resident memory, and cancels the
// statement (once) at the deadline or at the probe's cancel, as ODBC allows for a
// statement that runs on another thread. Between calls it leaves the channel to the main
// thread. Made, and called, on the helper's main thread; lives as long as the helper.
class CallWatch {
 public:
  explicit CallWatch(int channel) : channel_(channel) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
      qxlog::Error("SQL helper: no pipe for its watch");
      ::_exit(kSqlHelperExitOrphan);
    }
    std::thread([this] { Watch(); }).detach();
  }
  CallWatch(const CallWatch&) = delete;
  CallWatch& operator=(const CallWatch&) = delete;

  // A call starts: its statement is to end by `deadline`.
  void Begin(Clock::time_point deadline, bool cancel_asked) {
    qx::MutexLock lock(mutex_);
    deadline_ = deadline;
    asked_ = cancel_asked;
    cancelled_ = false;
    active_ = true;
    changed_.NotifyAll();
  }
  // The call has ended: once this returns, the watch reads nothing of the channel.
  void End() {
    qx::MutexLock lock(mutex_);
    active_ = false;
    Wake();
    while (polling_) changed_.Wait(mutex_);
  }
  // Whether the probe has asked for a cancel.
  bool CancelAsked() {
    qx::MutexLock lock(mutex_);
    return asked_;
  }
  // The statement runs from now on: cancel it when the time comes.
  void Running(SQLHSTMT statement) {
    qx::MutexLock lock(mutex_);
    statement_ = statement;
    Wake();
  }
  // The statement has returned; waits until no cancel of it is in the driver. Whether
  // the watch cancelled it.
  bool Returned() {
    qx::MutexLock lock(mutex_);
    statement_ = SQL_NULL_HSTMT;
    while (cancelling_) changed_.Wait(mutex_);
    return cancelled_;
  }

 private:
  void Wake() {
    char byte = 0;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
  }

  void Watch() {
    qx::MutexLock lock(mutex_);
    for (;;) {
      while (!active_) changed_.Wait(mutex_);
      if (statement_ != SQL_NULL_HSTMT && !cancelled_ && (asked_ || Clock::now() >= deadline_)) {
        SQLHSTMT statement = statement_;
        cancelled_ = cancelling_ = true;
        lock.Unlock();
        SQLCancel(statement);
        lock.Lock();
        cancelling_ = false;
        changed_.NotifyAll();
        continue;
      }
      // Without a statement running, the watch sleeps until woken or asked.
      const bool statement_runs = statement_ != SQL_NULL_HSTMT;
      int wait_ms = -1;
      if (statement_runs) {
        milliseconds wait = kMemoryCheckInterval;
        if (!cancelled_) {
          wait = std::clamp(std::chrono::ceil<milliseconds>(deadline_ - Clock::now()),
                            milliseconds(0), wait);
        }
        wait_ms = static_cast<int>(wait.count());
      }
      polling_ = true;
      lock.Unlock();
      pollfd fds[2] = {{channel_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int ready = ::poll(fds, 2, wait_ms);
      if (statement_runs && ResidentBytes() > kSqlHelperMemoryLimit) {
        qxlog::Error("SQL helper: its memory passed " +
                     std::to_string(kSqlHelperMemoryLimit >> 20) + " MB; it ends");
        ::_exit(kSqlHelperExitMemory);
      }
      if (ready > 0 && (fds[1].revents & POLLIN)) {
        char drain[64];
        [[maybe_unused]] ssize_t n = ::read(wake_[0], drain, sizeof drain);
      }
      bool asked = false;
      if (ready > 0 && fds[0].revents != 0) {
        char byte = 0;
        ssize_t n = ::read(channel_, &byte, 1);
        // The probe's process is gone: nobody waits for the call.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) ::_exit(kSqlHelperExitOrphan);
        asked = n == 1 && byte == 'X';
      }
      lock.Lock();
      polling_ = false;
      changed_.NotifyAll();
      if (asked && active_) asked_ = true;
    }
  }

  const int channel_;
  int wake_[2] = {-1, -1};
  qx::Mutex mutex_;
  qx::CondVar changed_;
  Clock::time_point deadline_ QX_GUARDED_BY(mutex_);
  SQLHSTMT statement_ QX_GUARDED_BY(mutex_) = SQL_NULL_HSTMT;  // while it runs
  bool active_ QX_GUARDED_BY(mutex_) = false;                  // a call runs
  bool polling_ QX_GUARDED_BY(mutex_) = false;                 // the watch waits on the channel
  bool asked_ QX_GUARDED_BY(mutex_) = false;                   // the probe asked for a cancel
  bool cancelled_ QX_GUARDED_BY(mutex_) = false;               // the watch cancelled the statement
  bool cancelling_ QX_GUARDED_BY(mutex_) = false;              // a cancel is in the driver
};

}  // namespace

int64_t ResidentBytes() {
  // Read anew from its start at each call, through one descriptor kept open.
  static const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  text[n] = '\0';
  long size = 0, resident = 0;
  if (std::sscanf(text, "%ld %ld", &size, &resident) != 2) return 0;
  return static_cast<int64_t>(resident) * ::sysconf(_SC_PAGESIZE);
}

namespace {

// The call from its connect to its disconnect, between the watch's Begin and End; it
// started at `t0` and is to end by `deadline`.
SqlAnswer CallUnderWatch(const SqlCall& call, int channel, CallWatch& watch, int64_t t0,
                         Clock::time_point deadline) {
  SqlAnswer answer;
  const int64_t timeout_ms = call.timeoutMs;
  Handle environment(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
  if (!environment) {
    answer.fault = "the ODBC driver manager cannot start";
    answer.status = qx::kWordNoResponse;
    return answer;
  }
  SQLSetEnvAttr(environment.get(), SQL_ATTR_ODBC_VERSION,
                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  Handle connection(SQL_HANDLE_DBC, environment.get());
  if (!connection) {
    answer.fault = "no connection handle";
    answer.status = qx::kWordNoResponse;
    return answer;
  }
  // The probe ends the helper at the time-out; a driver that counts whole seconds of the
  // clock (one may give up up to a second early) is given one more, so that its own
  // give-up never comes before the time-out.
  SQLSetConnectAttr(connection.get(), SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(SecondsFor(timeout_ms) + 1), 0);
  // Never a prompt: SQLConnect asks for nothing, unlike a driver connect.
  const SQLRETURN connected = SQLConnect(connection.get(), Text(call.dataSource), SQL_NTS,
                                         Text(call.login), SQL_NTS, Text(call.password), SQL_NTS);
  answer.loaded = PinLoadedLibraries();
  if (connected == SQL_ERROR) {
    const Diagnostic error = DiagnosticOf(SQL_HANDLE_DBC, connection.get());
    answer.fault = "connect failed: [" + error.state + "] " + error.message;
    // A refusal that came after the time-out is no response, whatever the driver calls it
    // (its own login time-out ends in an error of its choice).
    const bool late = error.IsTimeout() || Tick() - t0 > timeout_ms;
    answer.status = late ? qx::kWordNoResponse : qx::kWordSqlError;
    return answer;
  }
  if (!SQL_SUCCEEDED(connected)) {
    answer.status = qx::kWordNoResponse;
    return answer;
  }
  const int64_t t1 = Tick();
  answer.responseMs = t1 - t0;

  bool executed = false;
  std::string failure;  // the status when the statement or the close failed
  if (t1 - t0 > timeout_ms) {
    // A response past the time-out is no response; the statement is not run. The words
    // stay the same from poll to poll, so that a server that stays slow is said once.
    answer.fault = "connected only after the time-out of " + std::to_string(timeout_ms) + " ms";
    failure = qx::kWordNoResponse;
  } else if (!WriteSqlConnected(channel, t1 - t0)) {
    ::_exit(kSqlHelperExitOrphan);
  } else if (watch.CancelAsked()) {
    answer.fault = "stopped before its statement";
    failure = qx::kWordNoCompletion;
  } else {
    Handle statement(SQL_HANDLE_STMT, connection.get());
    if (!statement) {
      answer.fault = "no statement handle";
      failure = qx::kWordSqlError;
    } else {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      SQLSetStmtAttr(statement.get(), SQL_ATTR_QUERY_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(SecondsFor(left)), 0);
      watch.Running(statement.get());
      const SQLRETURN rc = SQLExecDirect(statement.get(), Text(call.statement), SQL_NTS);
      const bool cancelled = watch.Returned();
      if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) {
        executed = true;
      } else {
        // A cancel may have reached nothing (sent before the statement started): it was
        // cut off only when its diagnostic says so, or when it has none after a cancel
        // (a driver that reports none, or a cancel that came as it ended and cleared it).
        // The database's words for a cancel do not say whose it was: only the helper's
        // own (at the time-out or the probe's stop, or the driver's query time-out, which
        // ends it past the time-out) cut the statement off; a cancel within the time-out
        // came from someone else.
        const Diagnostic error = DiagnosticOf(SQL_HANDLE_STMT, statement.get());
        const bool ours = cancelled || Tick() - t0 > timeout_ms;
        const bool cut_off =
            ours && (SaysCutOff(error, connection.get()) || (error.state.empty() && cancelled));
        answer.fault = std::string(cut_off ? "statement cut off: [" : "statement failed: [") +
                       error.state + "] " + error.message;
        failure = cut_off ? qx::kWordNoCompletion : qx::kWordSqlError;
      }
    }
  }
  if (!SQL_SUCCEEDED(SQLDisconnect(connection.get())) && failure.empty()) {
    const Diagnostic error = DiagnosticOf(SQL_HANDLE_DBC, connection.get());
    answer.fault = "disconnect failed: [" + error.state + "] " + error.message;
    failure = qx::kWordNoResponse;
  }
  if (!executed || !failure.empty()) {
    answer.status = failure;
    return answer;
  }
  answer.completionMs = Tick() - t0;
  return answer;
}

}  // namespace

SqlAnswer RunSqlCall(const SqlCall& call, int channel, bool cancel_asked) {
  const int64_t t0 = Tick();
  // Just past the time-out, so that a statement done exactly at it still counts.
  const Clock::time_point deadline = Clock::now() + milliseconds(call.timeoutMs + 1);
  static CallWatch watch(channel);  // the helper serves one channel
  // End is called here rather than by a guard's destructor, so that no destructor takes
  // the watch's lock; an exception ends the helper anyway (nothing catches one).
  watch.Begin(deadline, cancel_asked);
  SqlAnswer answer = CallUnderWatch(call, channel, watch, t0, deadline);
  watch.End();
  return answer;
}

}  // namespace engine
