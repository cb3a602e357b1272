#include "platform/snmp/snmp_library.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <charconv>
#include <mutex>
#include <string>
#include <type_traits>

#include "platform/log/log.h"

namespace qxsnmp {

static_assert(std::is_same_v<oid, unsigned long>, "ParseOid's answer must be usable as oid[]");

namespace {

int ForwardLogMessage(int, int, void* server_arg, void*) {
  const auto* message = static_cast<const snmp_log_message*>(server_arg);
  if (message == nullptr || message->msg == nullptr) return 0;
  std::string_view text = message->msg;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string line = "net-snmp: " + std::string(text);
  if (message->priority <= LOG_ERR) {
    qxlog::Error(line);
  } else if (message->priority == LOG_WARNING) {
    qxlog::Warning(line);
  }
  return 0;
}

}  // namespace

void Initialise() {
  static std::once_flag once;
  std::call_once(once, [] {
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    // Loads no MIB module: without one, the library prints a page of warnings.
    static char no_mibs[] = "mibs :";
    netsnmp_config_remember(no_mibs);
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_WARNING);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, &ForwardLogMessage,
                           nullptr);
    init_snmp("quolvanix");
  });
}

std::vector<unsigned long> ParseOid(std::string_view text) {
  std::vector<unsigned long> oid;
  if (!text.empty() && text.front() == '.') text.remove_prefix(1);
  if (text.empty()) return {};
  for (;;) {
    unsigned long part = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), part);
    if (ec != std::errc() || end == text.data() || part > 0xFFFFFFFFul) return {};
    oid.push_back(part);
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    if (text.empty()) break;
    if (text.front() != '.' || text.size() == 1) return {};
    text.remove_prefix(1);
  }
  if (oid.size() > MAX_OID_LEN) return {};
  return oid;
}

}  // namespace qxsnmp
