#include "platform/snmp/snmp_library.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>
#include <type_traits>

#include "platform/log/log.h"

namespace qxsnmp {

static_assert(std::is_same_v<oid, unsigned long>, "ParseOid's answer must be usable as oid[]");

namespace {

// Called by the library (C code, which an exception must not cross).
int ForwardLogMessage(int, int, void* server_arg, void*) noexcept {
  const auto* message = static_cast<const snmp_log_message*>(server_arg);
  if (message == nullptr || message->msg == nullptr) return 0;
  std::string_view text = message->msg;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  try {
    std::string line = "net-snmp: " + std::string(text);
    if (message->priority <= LOG_ERR) {
      qxlog::Error(line);
    } else if (message->priority == LOG_WARNING) {
      qxlog::Warning(line);
    }
  } catch (...) {
    // Out of memory for the line: the message is lost, the library goes on.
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

std::mutex& LibraryMutex() {
  static std::mutex mutex;
  return mutex;
}

void* OpenV2cSession(const std::string& peer, const std::string& community,
                     std::chrono::milliseconds timeout, int retries, std::string* error) {
  Initialise();
  std::string peer_name = peer;
  std::string community_text = community;
  netsnmp_session settings;
  snmp_sess_init(&settings);
  settings.version = SNMP_VERSION_2c;
  settings.peername = peer_name.data();
  settings.community = reinterpret_cast<u_char*>(community_text.data());
  settings.community_len = community_text.size();
  settings.timeout = static_cast<long>(std::chrono::microseconds(timeout).count());
  settings.retries = retries;
  std::lock_guard<std::mutex> lock(LibraryMutex());
  void* session = snmp_sess_open(&settings);
  if (session == nullptr) {
    int library_error = 0;
    int system_error = 0;
    char* text = nullptr;
    snmp_error(&settings, &library_error, &system_error, &text);
    *error = "no SNMP session with " + peer + ": " +
             (text != nullptr ? std::string(text) : std::string("unknown SNMP error"));
    std::free(text);
  }
  return session;
}

std::string SessionError(void* session) {
  int library_error = 0;
  int system_error = 0;
  char* text = nullptr;
  snmp_sess_error(session, &library_error, &system_error, &text);
  std::string result = text != nullptr ? text : "unknown SNMP error";
  std::free(text);
  return result;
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
