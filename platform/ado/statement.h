// Internal: what a connection and the recordsets it opens share: the connection's state,
// one prepared statement, the bounds of a fetch, and the reading of a row's cells. Used
// on the connection's thread.
#ifndef QX_PLATFORM_ADO_STATEMENT_H_
#define QX_PLATFORM_ADO_STATEMENT_H_

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/ado/values.h"
#include "platform/com/error.h"
#include "platform/com/variant.h"

namespace ado::internal {

struct ConnectionState {
  sqlite3* db = nullptr;
  std::string path;
  Connection::FetchLimits fetch_limits;
  // The lock wait: how long a statement waits for another connection's lock, and since
  // when the current wait runs.
  int busy_timeout_ms = 0;
  std::chrono::steady_clock::time_point busy_since;
  std::shared_ptr<WriteFence> fence;  // Options::write_fence
};

[[noreturn]] inline void ThrowDatabaseError(sqlite3* db) { ThrowEngineError(sqlite3_errmsg(db)); }

// One prepared statement, finalized on destruction.
class Statement {
 public:
  // Prepares the first statement of `sql`. With `only` the text must hold nothing else.
  Statement(sqlite3* db, std::string_view sql, bool only) : db_(db) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail) !=
        SQLITE_OK)
      ThrowDatabaseError(db);
    rest_ = sql.substr(static_cast<size_t>(tail - sql.data()));
    if (only) {
      if (!stmt_) ThrowEngineError("The command text holds no statement.");
      sqlite3_stmt* next = nullptr;
      const char* ignored = nullptr;
      int rc =
          sqlite3_prepare_v2(db, rest_.data(), static_cast<int>(rest_.size()), &next, &ignored);
      sqlite3_finalize(next);
      if (rc != SQLITE_OK || next) {
        // No destructor runs for a constructor that throws; a statement left unfinalized
        // would keep the connection, and its file, open after Close.
        sqlite3_finalize(std::exchange(stmt_, nullptr));
        ThrowEngineError("The command text holds more than one statement; it was not run.");
      }
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }
  // The text after the prepared statement.
  std::string_view rest() const { return rest_; }

  // Steps once: true for a row, false when done; throws on failure.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    ThrowDatabaseError(db_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string_view rest_;
};

// The bounds of one OpenRecordset: while it lives the database's progress handler ends
// a statement past the time limit, and it counts the rows and bytes that the fetches
// keep.
class FetchBudget {
 public:
  explicit FetchBudget(const ConnectionState& state)
      : db_(state.db),
        limits_(state.fetch_limits),
        deadline_(std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(limits_.time_limit_ms)) {
    sqlite3_progress_handler(db_, kOpsPerCheck, PastDeadline, this);
    // The database makes a value whole before a row is handed over, so a value past the
    // byte limit is refused while it is made.
    int longest = static_cast<int>(std::min<int64_t>(limits_.max_bytes, INT32_MAX));
    length_limit_ = sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, std::min(longest, length_limit_));
  }
  ~FetchBudget() {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, length_limit_);
  }
  FetchBudget(const FetchBudget&) = delete;
  FetchBudget& operator=(const FetchBudget&) = delete;

  // Steps the statement once (true for a row); a statement the handler ended throws the
  // time limit's error.
  bool Step(Statement& statement) {
    try {
      return statement.Step();
    } catch (const com::Error&) {
      if (timed_out_) {
        ThrowEngineError("The statement ran longer than the " +
                         std::to_string(limits_.time_limit_ms) +
                         " ms a recordset may take; it was ended.");
      }
      if (sqlite3_errcode(db_) == SQLITE_TOOBIG) {
        ThrowEngineError("The statement makes a value of more than " +
                         std::to_string(limits_.max_bytes) +
                         " bytes, more than a recordset holds; it was ended.");
      }
      throw;
    }
  }

  // Counts the current row of `stmt` before its values are read; throws when keeping it
  // would pass the row or byte limit. Text and blob sizes are taken without reading them.
  // Answers the storage class of each value (sqlite3_column_type) in `storage`.
  void Keep(sqlite3_stmt* stmt, int count, std::vector<int>& storage) {
    if (++rows_ > limits_.max_rows)
      ThrowEngineError("The statement returns more than " + std::to_string(limits_.max_rows) +
                       " rows, more than a recordset holds; it was ended.");
    bytes_ += static_cast<int64_t>(sizeof(com::Variant)) * count;
    for (int i = 0; i < count; ++i) {
      int type = sqlite3_column_type(stmt, i);
      storage[static_cast<size_t>(i)] = type;
      if (type == SQLITE_TEXT || type == SQLITE_BLOB) bytes_ += sqlite3_column_bytes(stmt, i);
    }
    if (bytes_ > limits_.max_bytes)
      ThrowEngineError("The statement returns more than " + std::to_string(limits_.max_bytes) +
                       " bytes, more than a recordset holds; it was ended.");
  }

 private:
  // Virtual machine steps between two looks at the clock.
  static constexpr int kOpsPerCheck = 1000;

  static int PastDeadline(void* context) {
    auto* budget = static_cast<FetchBudget*>(context);
    if (std::chrono::steady_clock::now() < budget->deadline_) return 0;
    budget->timed_out_ = true;
    return 1;
  }

  sqlite3* db_;
  Connection::FetchLimits limits_;
  std::chrono::steady_clock::time_point deadline_;
  int length_limit_;  // the connection's own, given back when the budget ends
  bool timed_out_ = false;
  int64_t rows_ = 0;
  int64_t bytes_ = 0;
};

// What a declared column type stands for; kChapter marks a column without one.
FieldInfo DeclaredField(const char* name, const char* declared);

// A cell of a column of the given type, whose value the database holds as `storage`
// (sqlite3_column_type). Values that do not fit the type (which the checks of our own
// schema keep out) are kept as the database holds them; kChapter (no declared type)
// keeps every value so.
com::Variant ReadCell(sqlite3_stmt* stmt, int i, DataType type, int storage);

// Prepares the one select of the translated `sql` under an authorizer and answers the
// tables it reads. Throws kErrEngine for anything but one select that only reads, and
// for a WITH query that takes the name of a table of the database, so that a name the
// statement reads is always the table it names.
std::vector<std::string> PrepareRead(sqlite3* db, std::string_view sql,
                                     std::optional<Statement>* prepared);

// A forward-only, read-only recordset of the translated select `sql`, whose tables
// `check` sees first (see Connection::OpenForwardOnly).
com::ComPtr<Recordset> OpenForwardOnly(std::shared_ptr<ConnectionState> state, std::string_view sql,
                                       const Connection::ReadCheck& check);

}  // namespace ado::internal

#endif  // QX_PLATFORM_ADO_STATEMENT_H_
