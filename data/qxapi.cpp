#include "data/qxapi.h"

#include <filesystem>
#include <system_error>

#include "data/common_function.h"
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

std::string DataSource() { return AddBackslash(GetXMLPath()) + kDatabaseFile; }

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
    connection.Open(path, DatabaseOptions());
    connection.FoldJournal();
  } catch (const com::Error& e) {
    qxlog::Error("folding the database journal: " + e.description());
  }
}

}  // namespace qxdata
