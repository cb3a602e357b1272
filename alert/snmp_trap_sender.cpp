#include "alert/snmp_trap_sender.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on
#include <sys/sysinfo.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "alert/plain_host.h"
#include "platform/net/address.h"
#include "platform/snmp/snmp_library.h"

namespace qxalert {
namespace {

// sysUpTime.0 and snmpTrapOID.0, which every SNMPv2 trap begins with: receivers drop a
// trap without them.
constexpr char kSysUpTimeOid[] = "1.3.6.1.2.1.1.3.0";
constexpr char kSnmpTrapOidOid[] = "1.3.6.1.6.3.1.1.4.1.0";

// The host's time since start in hundredths of a second, as sysUpTime counts.
u_long UpTimeTicks() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return 0;
  return static_cast<u_long>((static_cast<uint64_t>(info.uptime) * 100) & 0xFFFFFFFFu);
}

}  // namespace

std::string_view CutText(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t length = limit;
  // Step back over continuation bytes (10xxxxxx) to the lead byte of the cut character.
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return text.substr(0, length);
}

SnmpTrapSender::SnmpTrapSender(bool enabled, SnmpTrapSettings settings)
    : enabled_(enabled), settings_(std::move(settings)) {
  if (enabled_) Initialise();
}

void SnmpTrapSender::Initialise() {
  qxsnmp::Initialise();
  ready_ = true;
}

int SnmpTrapSender::SendTrap(const std::string& host, const std::string& message,
                             std::string* error) {
  auto fail = [error](std::string text) {
    if (error != nullptr) *error = std::move(text);
    return 0;
  };
  if (!ready_) return fail("traps are not sent on this host");
  if (!IsPlainHost(host)) return fail("\"" + host + "\" is not a plain host name or address");

  std::string peer;
  if (host.find(':') != std::string::npos) {
    peer = "udp6:[" + host + "]:" + std::to_string(settings_.port);
  } else {
    // Looked up here: the library would look a name up holding its lock, and keep every
    // SNMP user of the process waiting for the resolver.
    std::optional<in_addr> address = net::ResolveHost(host);
    if (!address) return fail("unknown host \"" + host + "\"");
    peer = "udp:" + net::FormatAddress(*address) + ":" + std::to_string(settings_.port);
  }
  std::string community(CutText(settings_.community, kMaxTrapTextLength));
  std::string_view text = CutText(message, kMaxTrapTextLength);
  std::vector<unsigned long> up_time_oid = qxsnmp::ParseOid(kSysUpTimeOid);
  std::vector<unsigned long> trap_oid_oid = qxsnmp::ParseOid(kSnmpTrapOidOid);
  std::vector<unsigned long> trap_oid = qxsnmp::ParseOid(kTrapObjectId);

  std::string open_error;
  // A trap waits for no answer, so the session's time-out and retries are never used.
  void* session = qxsnmp::OpenV2cSession(peer, community, std::chrono::seconds(1), 0, &open_error);
  if (session == nullptr) return fail(open_error);

  // Sending does not wait for the network; the library's counters are shared by every
  // server of the process.
  std::lock_guard<std::mutex> lock(qxsnmp::LibraryMutex());
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_TRAP2);
  u_long up_time = UpTimeTicks();
  snmp_pdu_add_variable(pdu, up_time_oid.data(), up_time_oid.size(), ASN_TIMETICKS, &up_time,
                        sizeof up_time);
  snmp_pdu_add_variable(pdu, trap_oid_oid.data(), trap_oid_oid.size(), ASN_OBJECT_ID,
                        trap_oid.data(), trap_oid.size() * sizeof(oid));
  snmp_pdu_add_variable(pdu, trap_oid.data(), trap_oid.size(), ASN_OCTET_STR, text.data(),
                        text.size());
  int sent = snmp_sess_send(session, pdu);
  std::string reason;
  if (sent == 0) {
    reason = qxsnmp::SessionError(session);
    snmp_free_pdu(pdu);
  }
  snmp_sess_close(session);
  if (sent == 0) return fail("trap to " + host + " not sent: " + reason);
  return 1;
}

}  // namespace qxalert
