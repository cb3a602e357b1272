/*
 * Reads and writes values under one settings key of the default registry; a read that fails is
 * logged and gives the caller's default, while a failed write throws.
 */
#include "platform/registry/settings.h"

#include "platform/log/log.h"
#include "platform/registry/registry.h"

namespace registry {

std::string Setting(std::string_view name, std::string_view default_value) {
  try {
    // A stored empty string is returned as it is; the default stands in for a missing value or a
    // number.
    if (auto value = Store::Default().GetString(kSettingsKey, name)) return *value;
  } catch (const Error& e) {
    qxlog::Error(std::string("setting ") + std::string(name) + ": " + e.what());
  }
  return std::string(default_value);
}

int64_t NumberSetting(std::string_view name, int64_t default_value) {
  try {
    if (auto value = Store::Default().GetNumber(kSettingsKey, name)) return *value;
  } catch (const Error& e) {
    qxlog::Error(std::string("setting ") + std::string(name) + ": " + e.what());
  }
  return default_value;
}

void SetSetting(std::string_view name, std::string_view value) {
  Store::Default().SetString(kSettingsKey, name, value);
}

}  // namespace registry
