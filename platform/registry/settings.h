// Typed reading of the product's settings: values under the Settings key of the
// registry, each with the default its user gives. Safe from any thread.
#ifndef QX_PLATFORM_REGISTRY_SETTINGS_H_
#define QX_PLATFORM_REGISTRY_SETTINGS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace registry {

inline constexpr std::string_view kSettingsKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\PRYL\\Quolvanix\\Settings";

// The text setting `name`, or `default_value` when it is missing, is not a text, or the
// registry cannot be read (that failure is logged).
std::string Setting(std::string_view name, std::string_view default_value);

// The number setting `name`, or `default_value` as above.
int64_t NumberSetting(std::string_view name, int64_t default_value);

// Writes a text setting into the process's registry; throws registry::Error.
void SetSetting(std::string_view name, std::string_view value);

}  // namespace registry

#endif  // QX_PLATFORM_REGISTRY_SETTINGS_H_
