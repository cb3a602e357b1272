#include "tests/support/snmp_agent.h"

#include <gtest/gtest.h>

namespace qxtest {

SnmpAgentPeer::SnmpAgentPeer(const SnmpAgentOptions& options)
    : address_(options.address), port_(options.port != 0 ? options.port : FreeUdpPort()) {
  std::string config = "rocommunity " + options.community + "\n";
  // Only the table's program and the access control answer when the test gives a table;
  // smux would listen on a fixed TCP port that other agents may hold.
  std::string modules = "-smux";
  if (!options.table.empty()) {
    WriteFile(dir_.File("table"), options.table);
    config += "pass_persist .1.3.6.1 /usr/bin/python3 " + SourceDir() +
              "/tests/support/snmp_pass_table.py " + dir_.File("table") + "\n";
    modules = "pass_persist,vacm_conf";
  }
  WriteFile(dir_.File("snmpd.conf"), config);
  process_ = std::make_unique<PeerProcess>(
      std::vector<std::string>{"/usr/sbin/snmpd", "-f", "-Lo", "-C", "-c", dir_.File("snmpd.conf"),
                               "-I", modules, "udp:" + address_ + ":" + std::to_string(port_)},
      // No MIB files (numeric names only) and no state written outside the folder.
      std::vector<std::string>{"MIBS=", "SNMP_PERSISTENT_DIR=" + dir_.path()});
  EXPECT_TRUE(process_->WaitForLine("NET-SNMP version")) << "snmpd did not start";
  if (!options.table.empty()) {
    // snmpd starts the table's program at the first request: one read of an object that
    // is not in any table starts it now, with all the time the machine needs, so that
    // the test's own requests never wait for it.
    PeerProcess first({"/usr/bin/snmpget", "-v2c", "-c", options.community, "-t", "60", "-r", "0",
                       "udp:" + address_ + ":" + std::to_string(port_), ".1.3.6.1.0"},
                      {"MIBS="});
    std::optional<std::string> answer = first.ReadLine(70s);
    EXPECT_TRUE(answer && answer->find("No Such") != std::string::npos)
        << "the table's program did not answer: " << answer.value_or("(nothing)");
  }
}

}  // namespace qxtest
