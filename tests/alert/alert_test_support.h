// Peers and helpers of the alert server's tests: the test SMTP server, an SNMP trap
// receiver, a server that accepts connections and never answers, and the alert object
// created the way its callers create it. Used from the test's main thread.
#ifndef QX_TESTS_ALERT_ALERT_TEST_SUPPORT_H_
#define QX_TESTS_ALERT_ALERT_TEST_SUPPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/alert.h"
#include "platform/com/unknown.h"
#include "tests/support/peers.h"
#include "tests/support/test_support.h"

namespace alerttest {

// tests/peers/smtp_peer.py with `options`; process.ReadLine() gives its event lines.
struct SmtpPeer {
  explicit SmtpPeer(const std::vector<std::string>& options = {});
  std::string From(int n) const { return qxtest::ReadFile(dir.File(std::to_string(n) + ".from")); }
  std::string Recipients(int n) const {
    return qxtest::ReadFile(dir.File(std::to_string(n) + ".rcpt"));
  }
  std::string Data(int n) const { return qxtest::ReadFile(dir.File(std::to_string(n) + ".data")); }

  qxtest::TempDir dir;
  qxtest::PeerProcess process;
  int port = 0;
};

// snmptrapd on 127.0.0.1, logging the traps of `community` one a line:
// "TRAP <security>|<oid> = <value>~<oid> = <value>...".
struct TrapReceiver {
  explicit TrapReceiver(const std::string& community);
  qxtest::TempDir dir;
  int port = 0;
  qxtest::PeerProcess process;
};

// Writes a number setting into the test's registry.
void SetNumberSetting(std::string_view name, int64_t value);

// An Alert object created by its ProgID, as the engine and the console create it.
com::ComPtr<qx::IAlert> CreateAlert();

}  // namespace alerttest

#endif  // QX_TESTS_ALERT_ALERT_TEST_SUPPORT_H_
