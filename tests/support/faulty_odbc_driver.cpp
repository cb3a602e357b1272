// A small ODBC driver of the tests' own, loaded by the driver manager from a data source
// whose "Driver" is this library's path: it connects to nothing, and acts on what the
// login and the statement say, so that a test can make a driver call crash, abort, hang
// or grow. The login "crash" crashes the connect (SIGSEGV), "abort" aborts it, and
// "sleep <ms>" makes it take that long, "babble" writes onto the SQL helper's channel the
// start of a message longer than any the channel takes; any other login connects. The statement
// "crash" and "abort" do the same in the execution, "sleep <ms>" takes that long (a
// cancel ends it early, as cancelled), "grow <MB>" takes that much memory and keeps it,
// and any other statement succeeds at once. With QX_FAULTY_DRIVER_LOAD_MS set in its
// process's environment, loading the driver takes that long. Only what the SQL probe's
// helper calls is here.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/sql_helper/channel.h"

namespace {

struct Statement {
  std::atomic<bool> cancelled{false};
  bool wasCancelled = false;
};

// What a text asks for: its first word, and the number after it.
struct Ask {
  std::string word;
  long number = 0;
};

Ask Read(const SQLCHAR* text, SQLINTEGER length) {
  std::string s = text == nullptr     ? ""
                  : length == SQL_NTS ? reinterpret_cast<const char*>(text)
                                      : std::string(reinterpret_cast<const char*>(text), length);
  Ask ask;
  const size_t space = s.find(' ');
  ask.word = s.substr(0, space);
  if (space != std::string::npos) ask.number = std::atol(s.c_str() + space + 1);
  return ask;
}

void Crash() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

// Does what `ask` says; false when cancelled.
bool Act(const Ask& ask, Statement* statement) {
  if (ask.word == "crash") Crash();
  if (ask.word == "abort") std::abort();
  if (ask.word == "babble") {
    char start[1 + sizeof(int64_t)] = {'A'};
    const int64_t length = engine::kSqlMessageLimit + 1;
    std::memcpy(start + 1, &length, sizeof length);
    [[maybe_unused]] ssize_t n = ::write(engine::kSqlHelperChannelFd, start, sizeof start);
  }
  if (ask.word == "sleep") {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ask.number);
    while (std::chrono::steady_clock::now() < end) {
      if (statement != nullptr && statement->cancelled) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (ask.word == "grow") {
    static std::vector<char*> kept;
    for (long mb = 0; mb < ask.number; ++mb) {
      char* block = static_cast<char*>(std::malloc(1 << 20));
      if (block == nullptr) return true;
      std::memset(block, 1, 1 << 20);
      kept.push_back(block);
    }
  }
  return true;
}

// A driver slow to load, when asked.
__attribute__((constructor)) void LoadSlowly() {
  if (const char* ms = std::getenv("QX_FAULTY_DRIVER_LOAD_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(ms)));
  }
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE, SQLHANDLE* out) {
  if (type == SQL_HANDLE_STMT) {
    *out = new Statement;
  } else {
    *out = new int(type);
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  if (type == SQL_HANDLE_STMT) {
    delete static_cast<Statement*>(handle);
  } else {
    delete static_cast<int*>(handle);
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR* login, SQLSMALLINT length,
                             SQLCHAR*, SQLSMALLINT) {
  Act(Read(login, length), nullptr);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) {
  auto* statement = static_cast<Statement*>(handle);
  statement->wasCancelled = !Act(Read(text, length), statement);
  return statement->wasCancelled ? SQL_ERROR : SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT handle) {
  static_cast<Statement*>(handle)->cancelled = true;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                SQLCHAR* state, SQLINTEGER* native, SQLCHAR* message,
                                SQLSMALLINT size, SQLSMALLINT* length) {
  if (type != SQL_HANDLE_STMT || record != 1 || !static_cast<Statement*>(handle)->wasCancelled) {
    return SQL_NO_DATA;
  }
  std::strcpy(reinterpret_cast<char*>(state), "HY008");
  *native = 0;
  const char text[] = "cancelled";
  if (message != nullptr && size > 0) {
    std::strncpy(reinterpret_cast<char*>(message), text, size - 1);
    message[size - 1] = '\0';
  }
  if (length != nullptr) *length = sizeof text - 1;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC, SQLUSMALLINT, SQLPOINTER value, SQLSMALLINT size,
                             SQLSMALLINT* length) {
  if (value != nullptr && size > 0) static_cast<char*>(value)[0] = '\0';
  if (length != nullptr) *length = 0;
  return SQL_SUCCESS;
}

}  // extern "C"
