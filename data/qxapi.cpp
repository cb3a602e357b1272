#include "data/qxapi.h"

#include "platform/log/log.h"
#include "platform/registry/registry.h"
#include "platform/registry/settings.h"

namespace qxdata {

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

}  // namespace qxdata
