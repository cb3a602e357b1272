#include "data/database_manager.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "data/common_function.h"
#include "data/database_check.h"
#include "data/qxapi.h"
#include "platform/com/error.h"
#include "platform/log/log.h"

namespace qxdata {

// One thread's shared connection and the number of data objects that hold it.
struct ThreadConnection {
  std::unique_ptr<ado::Connection> connection;
  int32_t count = 0;
};

namespace {

constexpr char kSource[] = "QXData";

// Kept alive by the holds too, so an object released after its thread ended still
// finds its count.
std::shared_ptr<ThreadConnection>& ThisThread() {
  thread_local std::shared_ptr<ThreadConnection> state = std::make_shared<ThreadConnection>();
  return state;
}

std::string& LastError() {
  thread_local std::string text;
  return text;
}

// Whether the database file at `path` is opened for the first time in this process. A
// file is known by its identity, so two paths of one file are one database, and a file
// put in another's place (a restored copy) is another one.
bool FirstOpeningOf(const std::string& path) {
  std::optional<FileIdentity> file = IdentityOf(path);
  if (!file) return true;
  struct Opened {
    std::mutex mutex;
    std::vector<FileIdentity> files;
  };
  static auto* opened = new Opened();  // outlives every thread that still opens one
  std::lock_guard lock(opened->mutex);
  if (std::find(opened->files.begin(), opened->files.end(), *file) != opened->files.end())
    return false;
  opened->files.push_back(std::move(*file));
  return true;
}

// The indexes added to the schema after databases were shipped, and those dropped from
// it, tried at the first opening of a database file in the process. A database that cannot take one
// then (read-only, locked by a writer past the busy time-out) works without it, is said so once,
// and gets it when a later process opens it.
void AddLaterIndexes(ado::Connection& connection) {
  try {
    connection.Execute(
        "CREATE INDEX IF NOT EXISTS POLLRSLT_PLTIME ON POLLRSLT "
        "(PLTIME, PLRFNBR, SVRFNBR, MTRFNBR, SSRFNBR, PLVAL, PLACK)");
    connection.Execute("DROP INDEX IF EXISTS ALARMLOG_SVRFNBR");
    connection.Execute("DROP INDEX IF EXISTS ALARMLOG_SVRFNBR_ALTIME");
  } catch (const com::Error& e) {
    qxlog::Warning("adding an index to the database " + connection.path() +
                   " failed; it works without it until a later start adds it: " + e.description());
  }
}

}  // namespace

std::unique_ptr<ado::Connection> CreatConnection() {
  try {
    auto connection = std::make_unique<ado::Connection>();
    connection->Open(DataSource(), DatabaseOptions());
    if (FirstOpeningOf(connection->path())) AddLaterIndexes(*connection);
    return connection;
  } catch (...) {
    HandleError("DatabaseManager.CreatConnection");
  }
}

ConnectionHold::ConnectionHold(std::string_view class_name)
    : thread_(ThisThread()), class_name_(class_name) {
  try {
    if (!thread_->connection) {
      thread_->connection = CreatConnection();
      thread_->count = 1;
    } else {
      ++thread_->count;
    }
  } catch (...) {
    HandleError(class_name_ + ".Class_Initialize");
  }
}

ConnectionHold::~ConnectionHold() {
  // FreeConnection: the last hold closes the connection; a later hold opens a new one.
  if (thread_->count != 1) {
    --thread_->count;
    return;
  }
  std::unique_ptr<ado::Connection> connection = std::move(thread_->connection);
  thread_->count = 0;
  try {
    try {
      connection->Close();
    } catch (...) {
      HandleError("DatabaseManager.FreeConnection");
    }
  } catch (...) {
    // A destructor cannot raise: the failure stays recorded for GetLastError and logged.
    try {
      HandleError(class_name_ + ".Class_Terminate");
    } catch (const com::Error& recorded) {
      qxlog::Error("closing the database: " + recorded.description());
    }
  }
}

ado::Connection& ConnectionHold::connection() const { return *thread_->connection; }

int32_t ConnectionCount() { return ThisThread()->count; }

qx::RecordsetPtr RecordSetManager(ado::Connection& connection, std::string_view sql) {
  try {
    return connection.OpenRecordset(sql);
  } catch (...) {
    HandleError("DatabaseManager.RecordSetManager");
  }
}

int32_t GetStatusNumber(ado::Connection& connection, std::string_view word) {
  qx::RecordsetPtr rs = RecordSetManager(connection, "select * from STATUS");
  rs->SetFilter("SSDESC=" + QuoteSQL(word));
  int32_t number = rs->IsEof() ? -1 : rs->Value("SSRFNBR").ToLong();
  rs->Close();
  return number;
}

void HandleError(std::string_view tag) {
  com::ErrorInfo info;
  try {
    throw;
  } catch (const com::Error& e) {
    info = e.info();
  } catch (const std::bad_alloc&) {
    info = {com::E_OUTOFMEMORY, kSource, "Out of memory"};
  } catch (const std::exception& e) {
    info = {com::E_FAIL, kSource, e.what()};
  } catch (...) {
    info = {com::E_FAIL, kSource, "Unknown failure"};
  }
  std::string suffix = " Error in " + std::string(tag);
  LastError() = std::to_string(info.number) + info.source + info.description + suffix;
  throw com::Error(info.number, std::move(info.source), info.description + suffix);
}

std::string GetLastErrorText() { return std::exchange(LastError(), std::string()); }

Transaction::Transaction(ado::Connection& connection) : connection_(connection) {
  connection_.BeginTrans();
}

Transaction::~Transaction() {
  if (!open_ || !connection_.InTransaction()) return;
  try {
    connection_.RollbackTrans();
  } catch (const com::Error& e) {
    qxlog::Error("rolling back a transaction: " + e.description());
  }
}

void Transaction::Commit() {
  connection_.CommitTrans();
  open_ = false;
}

}  // namespace qxdata
