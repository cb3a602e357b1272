/*
 * Turns registry settings into typed values for one alert call. Numbers pass a range check that
 * falls back to the default, while texts are handed on as they were read. For the two settings
 * structs the defaults are the member initializers, so changing one there changes the fallback
 * here too.
 */
#include "alert/alert_settings.h"

#include <cstdint>
#include <string_view>

#include "platform/log/log.h"
#include "platform/registry/settings.h"

namespace qxalert {
namespace {

// A number setting within [low, high]; a value outside is logged and the default used.
int64_t BoundedSetting(std::string_view name, int64_t default_value, int64_t low, int64_t high) {
  int64_t value = registry::NumberSetting(name, default_value);
  // An outside value is replaced, not clamped: SmtpPort 70000 gives 25, not 65535.
  if (value < low || value > high) {
    qxlog::Warning("setting " + std::string(name) + " = " + std::to_string(value) +
                   " is out of range; using " + std::to_string(default_value));
    return default_value;
  }
  return value;
}

// Keeps the port within 16 bits, as SmtpConnection casts it to uint16_t.
constexpr int64_t kMaxPort = 65535;
constexpr int64_t kMaxTimeoutSeconds = 3600;

}  // namespace

std::string IcqPagerDomain() { return registry::Setting("IcqPagerDomain", "pager.invalid"); }

SmtpSettings SmtpSettingsFromRegistry() {
  SmtpSettings settings;
  settings.port = static_cast<int>(BoundedSetting("SmtpPort", settings.port, 1, kMaxPort));
  // The field holds milliseconds but the setting counts seconds: the default 30000 ms is offered
  // as 30, and the result is widened back on assignment.
  settings.timeout = std::chrono::seconds(BoundedSetting(
      "SmtpTimeout", std::chrono::duration_cast<std::chrono::seconds>(settings.timeout).count(), 1,
      kMaxTimeoutSeconds));
  return settings;
}

SnmpTrapSettings SnmpTrapSettingsFromRegistry() {
  SnmpTrapSettings settings;
  settings.community = registry::Setting("SnmpCommunity", settings.community);
  settings.port = static_cast<int>(BoundedSetting("SnmpTrapPort", settings.port, 1, kMaxPort));
  return settings;
}

std::string PopupCommand() { return registry::Setting("PopupCommand", "smbclient -M {host}"); }

std::chrono::milliseconds UrlTimeout() {
  // The lower bound of 1 rules out a zero or negative timeout.
  return std::chrono::seconds(BoundedSetting("UrlTimeout", 30, 1, kMaxTimeoutSeconds));
}

}  // namespace qxalert
