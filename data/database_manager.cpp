#include "data/database_manager.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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
#include "data/log_purge.h"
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

// The free bytes of the file system that holds `path` (0 when that cannot be told).
uintmax_t FreeBytesAt(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::space_info space = std::filesystem::space(path, error);
  return error ? 0 : space.available;
}

// The folder in which the database makes its temporary files: the first of
// $SQLITE_TMPDIR, $TMPDIR, /var/tmp, /usr/tmp and /tmp that is a folder, else the
// current one.
std::filesystem::path TemporaryFolder() {
  std::vector<std::string> candidates;
  for (const char* name : {"SQLITE_TMPDIR", "TMPDIR"})
    if (const char* value = std::getenv(name)) candidates.emplace_back(value);
  for (const char* folder : {"/var/tmp", "/usr/tmp", "/tmp"}) candidates.emplace_back(folder);
  std::error_code error;
  for (const std::string& folder : candidates)
    if (std::filesystem::is_directory(folder, error)) return folder;
  return ".";
}

constexpr uintmax_t kMegabyte = uintmax_t{1} << 20;

std::string Megabytes(uintmax_t bytes) {
  return std::to_string((bytes + kMegabyte - 1) / kMegabyte) + " MB";
}

// Why there is no room to rebuild the database file at `path` of `size` bytes, or the
// empty text when there is. A rebuild writes a copy of the file into the temporary
// folder and then every page into the journal beside the file.
std::string NoRoomToRebuild(const std::string& path, uintmax_t size) {
  const std::filesystem::path folder =
      std::filesystem::absolute(std::filesystem::path(path)).parent_path();
  const std::filesystem::path temporary = TemporaryFolder();
  const std::optional<FileIdentity> here = IdentityOf(folder.string());
  const std::optional<FileIdentity> there = IdentityOf(temporary.string());
  const bool one_file_system = here && there && here->device == there->device;
  // A tenth more for what the file system and the journal's frames add.
  const uintmax_t need = size + size / 10;
  if (one_file_system) {
    const uintmax_t free = FreeBytesAt(folder);
    if (free < 2 * need)
      return "it needs about " + Megabytes(2 * need) + " free in " + folder.string() +
             " (the journal beside it and a temporary copy), which has " + Megabytes(free);
    return "";
  }
  for (const std::filesystem::path& place : {folder, temporary}) {
    const uintmax_t free = FreeBytesAt(place);
    if (free < need)
      return "it needs about " + Megabytes(need) + " free in " + place.string() +
             (place == folder ? " (for the journal beside it)" : " (for a temporary copy)") +
             ", which has " + Megabytes(free);
  }
  return "";
}

// A database made by an older build keeps the room of purged rows inside its file. Its
// first opening in a process rebuilds it once in incremental auto-vacuum mode, in which
// purges give that room back (data/log_purge.h): a full copy of the file, which other
// connections' writers wait for (their busy time-out) and which needs room for two
// more copies of the file for a while. Without the room, or when the rebuild fails, the
// database works on as it is, the log says why with its path, and the next process to
// open it tries again.
void BringToIncrementalVacuum(ado::Connection& connection) {
  const std::string& path = connection.path();
  const std::string kept = "the database " + path +
                           " keeps the room of purged rows inside the file (it was made by an "
                           "older build) and is not rebuilt to give it back: ";
  try {
    if (GivesRoomBack(connection)) return;
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
      qxlog::Warning(kept + "its size cannot be read: " + error.message());
      return;
    }
    if (std::string no_room = NoRoomToRebuild(path, size); !no_room.empty()) {
      qxlog::Warning(kept + no_room + ". Make the room and start again.");
      return;
    }
    qxlog::Info("rebuilding the database " + path + " (" + Megabytes(size) +
                ") once, so that purges give the room of their rows back to the file system; "
                "other writers wait until it is done");
    connection.Execute("PRAGMA auto_vacuum=INCREMENTAL");
    connection.Execute("VACUUM");
    qxlog::Info("the database " + path + " is rebuilt");
  } catch (const com::Error& e) {
    qxlog::Warning(kept + "the rebuild failed: " + e.description() +
                   ". It is tried again at the next start.");
  }
}

}  // namespace

std::unique_ptr<ado::Connection> CreatConnection() {
  try {
    auto connection = std::make_unique<ado::Connection>();
    connection->Open(DataSource(), DatabaseOptions());
    if (FirstOpeningOf(connection->path())) {
      AddLaterIndexes(*connection);
      BringToIncrementalVacuum(*connection);
    }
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
