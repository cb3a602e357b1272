// makedb: builds the shipped database Quolvanix.mdb from the schema folder (tables.sql,
// then rows.sql) and stores the hash of the default Administrator password (the
// setting DefaultAdminPassword) in the Administrator account, made by the system
// utility server QXLib found through the registry.
//
//   makedb --schema <folder> --output <file>
//
// The file is built beside its target and renamed into place only when complete, so a
// failed run leaves no half-built database.
#include <stdio.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/qx_system.h"
#include "common/sql_text.h"
#include "platform/ado/connection.h"
#include "platform/com/class_registry.h"
#include "platform/com/error.h"
#include "platform/registry/settings.h"

namespace {

namespace fs = std::filesystem;

std::string ReadScript(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in || text.str().empty()) throw std::runtime_error("cannot read " + path.string());
  return text.str();
}

std::string HashOfDefaultPassword() {
  com::ComPtr<qx::IQXSystem> system;
  com::HRESULT hr = com::CreateInstance<qx::IQXSystem>(qx::kProgIdQXSystem, &system);
  if (com::Failed(hr)) {
    throw std::runtime_error("cannot create " + std::string(qx::kProgIdQXSystem) + " (error " +
                             std::to_string(hr) + ")");
  }
  std::string stored;
  std::string password =
      registry::Setting(qx::kSettingDefaultAdminPassword, qx::kDefaultAdminPassword);
  hr = system->HashPassword(password, &stored);
  if (com::Failed(hr) || stored.empty()) {
    throw std::runtime_error("hashing the default Administrator password failed");
  }
  return stored;
}

void Build(const fs::path& schema, const fs::path& file) {
  ado::Connection connection;
  ado::Connection::Options options;
  options.create = true;
  connection.Open(file.string(), options);
  connection.BeginTrans();
  connection.ExecuteScript(ReadScript(schema / "tables.sql"));
  connection.ExecuteScript(ReadScript(schema / "rows.sql"));
  int64_t changed =
      connection.Execute("update QXUSER set URPASS=" + qx::QuoteSQL(HashOfDefaultPassword()) +
                         " where URLOGIN='Administrator'");
  if (changed != 1) throw std::runtime_error("rows.sql holds no single Administrator account");
  connection.CommitTrans();
  // Incremental auto-vacuum, so that the room purged rows held can be given back to the
  // file system (data/log_purge.h). The journal made the file before the first table, so
  // the mode takes effect by a rebuild, at once on a file this small.
  connection.Execute("PRAGMA auto_vacuum=INCREMENTAL");
  connection.Execute("VACUUM");
  connection.Close();
}

void RemoveDatabase(const fs::path& file) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    fs::remove(file.string() + suffix, ec);
  }
}

int Usage() {
  fprintf(stderr, "usage: makedb --schema <folder> --output <file>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path schema, output;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--schema" && i + 1 < argc) {
      schema = argv[++i];
    } else if (arg == "--output" && i + 1 < argc) {
      output = argv[++i];
    } else {
      return Usage();
    }
  }
  if (schema.empty() || output.empty()) return Usage();

  fs::path partial = output;
  partial += ".partial";
  RemoveDatabase(partial);
  try {
    Build(schema, partial);
    RemoveDatabase(output);
    fs::rename(partial, output);
  } catch (const com::Error& e) {
    fprintf(stderr, "makedb: %s (%s)\n", e.description().c_str(), e.source().c_str());
    RemoveDatabase(partial);
    return 1;
  } catch (const std::exception& e) {
    fprintf(stderr, "makedb: %s\n", e.what());
    RemoveDatabase(partial);
    return 1;
  }
  return 0;
}
