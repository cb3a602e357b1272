#include "data/qxapi.h"

#include "data/common_function.h"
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

}  // namespace qxdata
