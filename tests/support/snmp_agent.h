// An SNMP agent for tests: snmpd started by the test, with a configuration of its own,
// answering SNMPv2c requests of one community. Either the agent's own figures of this
// machine, or a table of objects that the test writes. Ends with its object. Used from
// the test's main thread (or a thread that runs inside a network namespace: the agent
// then lives there).
#ifndef QX_TESTS_SUPPORT_SNMP_AGENT_H_
#define QX_TESTS_SUPPORT_SNMP_AGENT_H_

#include <memory>
#include <string>

#include "tests/support/peers.h"
#include "tests/support/test_support.h"

namespace qxtest {

struct SnmpAgentOptions {
  std::string community = "public";
  // Empty: the agent's own modules answer with this machine's figures. Otherwise the
  // agent serves only these objects, one a line: numeric OID, snmpd pass type and one
  // or more values; the nth read of an object gives its nth value, the last after that
  // (tests/support/snmp_pass_table.py). Example: "1.3.6.1.4.1.2021.11.50.0 counter 10 20".
  std::string table;
  std::string address = "127.0.0.1";
  int port = 0;  // 0: a free port
};

class SnmpAgentPeer {
 public:
  // Starts snmpd and waits for its ready line; a failure is a test failure.
  explicit SnmpAgentPeer(const SnmpAgentOptions& options);
  const std::string& address() const { return address_; }
  int port() const { return port_; }

 private:
  TempDir dir_;
  std::string address_;
  int port_;
  std::unique_ptr<PeerProcess> process_;
};

}  // namespace qxtest

#endif  // QX_TESTS_SUPPORT_SNMP_AGENT_H_
