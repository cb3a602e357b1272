#include "data/database_manager.h"

#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "data/common_function.h"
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

// The indexes added to the schema after databases were shipped. A database that cannot
// take one now (read-only, locked by a writer) works without it and gets it on a later
// open.
void AddLaterIndexes(ado::Connection& connection) {
  try {
    connection.Execute(
        "CREATE INDEX IF NOT EXISTS POLLRSLT_PLTIME ON POLLRSLT "
        "(PLTIME, PLRFNBR, SVRFNBR, MTRFNBR, SSRFNBR, PLVAL, PLACK)");
  } catch (const com::Error& e) {
    qxlog::Warning("adding an index to the database: " + e.description());
  }
}

}  // namespace

std::unique_ptr<ado::Connection> CreatConnection() {
  try {
    auto connection = std::make_unique<ado::Connection>();
    connection->Open(DataSource(), DatabaseOptions());
    AddLaterIndexes(*connection);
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
