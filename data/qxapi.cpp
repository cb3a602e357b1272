#include "data/qxapi.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "data/common_function.h"
#include "data/database_check.h"
#include "platform/com/error.h"
#include "platform/log/log.h"
#include "platform/registry/registry.h"
#include "platform/registry/settings.h"

namespace qxdata {
namespace {

constexpr char kDatabaseFile[] = "Quolvanix.mdb";
// The database password setting and the password of the database as shipped.
constexpr char kSettingDatabasePassword[] = "DatabasePassword";
constexpr char kDefaultDatabasePassword[] = "5081qzt46";

// The database's own text for a lock that another connection holds.
constexpr char kLocked[] = "database is locked";

// What a program tells its user while it waits for the one-time rebuild.
constexpr char kRebuildingNote[] =
    "Quolvanix rebuilds its database once (it was made by an older build), so that purges "
    "give the room of their rows back to the disk. This takes about 30 to 40 s per GB.";
constexpr char kWaitingNote[] =
    "Another Quolvanix program rebuilds the database once (it was made by an older build). "
    "This program starts when that is done.";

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

// Whether `connection` now holds its database alone, which it then keeps until it closes:
// no other connection of this process or another has the database open (each open WAL
// connection keeps a shared lock on the file, so the file's exclusive lock is taken only
// when there is none), and none can open it meanwhile. Tried once, without waiting.
bool TakeAlone(ado::Connection& connection) {
  connection.Execute("PRAGMA locking_mode=EXCLUSIVE");
  try {
    connection.BeginTrans();
  } catch (const com::Error& e) {
    if (e.description().find(kLocked) != std::string::npos) return false;
    throw;
  }
  connection.CommitTrans();
  return true;
}

// Whether the database is in incremental auto-vacuum mode (auto_vacuum answers 2), in which
// purges give the room of their rows back.
bool InIncrementalVacuum(ado::Connection& connection) {
  std::vector<com::Variant> mode = connection.Prepare("PRAGMA auto_vacuum")->FirstColumn({});
  return !mode.empty() && mode.front().ToInt64() == 2;
}

// Opens `path` on `connection` (whose busy time-out is 0), waiting meanwhile while another
// program holds the database alone (its one-time rebuild); says so once, to the log and
// to `tell`, when that lasts.
void OpenWhenNotHeldAlone(ado::Connection& connection, const std::string& path,
                          const ado::Connection::Options& options,
                          const std::function<void(const std::string&)>& tell) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point began = Clock::now();
  bool said = false;
  for (;;) {
    try {
      connection.Open(path, options);
      if (said) qxlog::Info("the database " + path + " is free again");
      return;
    } catch (const com::Error& e) {
      if (e.description().find(kLocked) == std::string::npos) throw;
    }
    if (!said && Clock::now() - began >= std::chrono::seconds(1)) {
      qxlog::Info("the database " + path +
                  " is held by another program (its one-time rebuild, which that program's "
                  "output tells of); this program waits for it before it starts");
      if (tell) tell(kWaitingNote);
      said = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

std::string GetXMLPath() {
  try {
    std::optional<std::string> path =
        registry::Store::Default().GetString(registry::kSettingsKey, "Path");
    if (!path) return {};
    return path->substr(0, path->find('\0'));
  } catch (const registry::Error& e) {
    qxlog::Error(std::string("reading the install folder from the registry: ") + e.what());
    return {};
  }
}

std::string DataSource() { return DataSourceIn(GetXMLPath()); }

std::string DataSourceIn(const std::string& folder) { return AddBackslash(folder) + kDatabaseFile; }

ado::Connection::Options DatabaseOptions() {
  ado::Connection::Options options;
  options.password = registry::Setting(kSettingDatabasePassword, kDefaultDatabasePassword);
  return options;
}

void FoldJournal() {
  const std::string path = DataSource();
  std::error_code missing;
  if (!std::filesystem::is_regular_file(path, missing)) return;
  try {
    ado::Connection connection;
    ado::Connection::Options options = DatabaseOptions();
    // A stop waits no longer for a program that holds the database alone (its rebuild).
    options.busy_timeout_ms = 1000;
    connection.Open(path, options);
    if (!connection.FoldJournal())
      qxlog::Info("the journal of the database " + path +
                  " is in use by another program; the last program to close the database "
                  "folds it into the file");
  } catch (const com::Error& e) {
    qxlog::Error("folding the database journal: " + e.description());
  }
}

RebuildOutcome RebuildOlderDatabase(const std::string& path,
                                    const std::function<void(const std::string&)>& tell) {
  std::error_code missing;
  if (!std::filesystem::is_regular_file(path, missing)) return RebuildOutcome::kNotNeeded;
  const std::string kept = "the database " + path +
                           " keeps the room of purged rows inside the file (it was made by an "
                           "older build) and is not rebuilt to give it back: ";
  ado::Connection::Options options = DatabaseOptions();
  options.busy_timeout_ms = 0;
  // Programs that start together may each see the other's connection; each lets go and
  // tries again a moment later, at a moment of its own, so that one of them gets it.
  std::minstd_rand pause(static_cast<unsigned>(::getpid()));
  constexpr int kTries = 10;
  try {
    for (int attempt = 1;; ++attempt) {
      ado::Connection connection;
      OpenWhenNotHeldAlone(connection, path, options, tell);
      if (InIncrementalVacuum(connection)) return RebuildOutcome::kNotNeeded;
      if (TakeAlone(connection)) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(path, error);
        if (error) {
          qxlog::Warning(kept + "its size cannot be read: " + error.message());
          return RebuildOutcome::kLeft;
        }
        if (std::string no_room = NoRoomToRebuild(path, size); !no_room.empty()) {
          qxlog::Warning(kept + no_room + ". Make the room and start again.");
          return RebuildOutcome::kLeft;
        }
        qxlog::Info("rebuilding the database " + path + " (" + Megabytes(size) +
                    ") once, so that purges give the room of their rows back to the file "
                    "system; other programs that start meanwhile wait for it");
        if (tell) tell(kRebuildingNote);
        connection.Execute("PRAGMA auto_vacuum=INCREMENTAL");
        connection.Execute("VACUUM");
        qxlog::Info("the database " + path + " is rebuilt");
        return RebuildOutcome::kRebuilt;
      }
      if (attempt == kTries) break;
      connection.Close();
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + pause() % 100));
    }
  } catch (const com::Error& e) {
    qxlog::Warning(kept + "the rebuild failed: " + e.description() +
                   ". It is tried again at the next start.");
    return RebuildOutcome::kLeft;
  } catch (const std::exception& e) {
    qxlog::Warning(kept + "the rebuild failed: " + e.what() +
                   ". It is tried again at the next start.");
    return RebuildOutcome::kLeft;
  }
  qxlog::Info(kept +
              "other programs have it open. It is rebuilt at a start of this build "
              "while no other program has it open.");
  return RebuildOutcome::kLeft;
}

std::unique_ptr<ado::Connection> KeepDatabaseOpen(const std::string& path) {
  std::error_code missing;
  if (!std::filesystem::is_regular_file(path, missing)) return nullptr;
  auto connection = std::make_unique<ado::Connection>();
  try {
    connection->Open(path, DatabaseOptions());
    return connection;
  } catch (const com::Error& e) {
    qxlog::Error("opening the database: " + e.description());
    return nullptr;
  }
}

}  // namespace qxdata
