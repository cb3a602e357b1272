// SnmpTrapSender: sends an alert text as an SNMPv2c trap to a management station over
// UDP. Made for one IAlert::SendSnmpTrap call and used on one thread; senders on
// several threads may send at the same time.
#ifndef QX_ALERT_SNMP_TRAP_SENDER_H_
#define QX_ALERT_SNMP_TRAP_SENDER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "alert/alert_settings.h"

namespace qxalert {

// The object identifier of the trap and of the binding that carries the message.
inline constexpr char kTrapObjectId[] = "1.3.6.1.2.1.2.2.1.0.2";
// The message and the community are cut to this many bytes.
inline constexpr size_t kMaxTrapTextLength = 99;

class SnmpTrapSender {
 public:
  // A sender that is not enabled (a host without the services the trap needs) stays
  // idle and never sets up the SNMP library.
  SnmpTrapSender(bool enabled, SnmpTrapSettings settings);

  // Sends one trap to `host` (a plain host name or address) with the bindings
  // sysUpTime.0, snmpTrapOID.0 = kTrapObjectId and kTrapObjectId = `message` (an octet
  // string, cut to kMaxTrapTextLength bytes). 1 when the trap went out, else 0 with the
  // reason in `error` (may be null).
  int SendTrap(const std::string& host, const std::string& message, std::string* error = nullptr);

  bool ready() const { return ready_; }

 private:
  void Initialise();

  bool enabled_;
  bool ready_ = false;
  SnmpTrapSettings settings_;
};

// The first `limit` bytes of `text`, shortened further so that no UTF-8 character is cut.
std::string_view CutText(std::string_view text, size_t limit);

}  // namespace qxalert

#endif  // QX_ALERT_SNMP_TRAP_SENDER_H_
