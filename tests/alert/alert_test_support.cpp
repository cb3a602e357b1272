/*
 * Starts real servers as child processes and gives the tests the ports to reach them on. Each
 * constructor sets up a private directory, starts its process and then waits for a first known
 * line, so a test can send as soon as the object exists. A start that fails is recorded as a test
 * failure, but the constructor still returns.
 */
#include "tests/alert/alert_test_support.h"

#include <gtest/gtest.h>

#include "platform/com/class_registry.h"
#include "platform/registry/registry.h"
#include "platform/registry/settings.h"

namespace alerttest {

SmtpPeer::SmtpPeer(const std::vector<std::string>& options)
    : process([&] {
        // Runs while the members are initialized: dir is declared before process, so its path
        // already exists here.
        std::vector<std::string> argv{"/usr/bin/python3",
                                      qxtest::SourceDir() + "/tests/peers/smtp_peer.py", "--dir",
                                      dir.path()};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
      }()) {
  std::optional<std::string> ready = process.WaitForLine("READY ");
  EXPECT_TRUE(ready) << "the SMTP peer did not start";
  // From "READY 2525" substr(6) leaves 2525; without the line port stays 0.
  if (ready) port = std::stoi(ready->substr(6));
}

TrapReceiver::TrapReceiver(const std::string& community)
    : port(qxtest::FreeUdpPort()),
      process(
          [&] {
            qxtest::WriteFile(dir.File("snmptrapd.conf"), "authCommunity log " + community + "\n");
            // -C with -c reads only the file written above, -Lo logs to standard output, and -On
            // with no MIBs loaded prints the numeric ids the tests compare.
            return std::vector<std::string>{"/usr/sbin/snmptrapd",
                                            "-f",
                                            "-Lo",
                                            "-C",
                                            "-c",
                                            dir.File("snmptrapd.conf"),
                                            "-m",
                                            "",
                                            "-On",
                                            "-F",
                                            "TRAP %P|%V~%v\n",
                                            "udp:127.0.0.1:" + std::to_string(port)};
          }(),
          {"SNMP_PERSISTENT_DIR=" + dir.path()}) {
  EXPECT_TRUE(process.WaitForLine("NET-SNMP version")) << "snmptrapd did not start";
}

void SetNumberSetting(std::string_view name, int64_t value) {
  registry::Store::Default().SetNumber(registry::kSettingsKey, name, value);
}

com::ComPtr<qx::IAlert> CreateAlert() {
  com::ComPtr<qx::IAlert> alert;
  EXPECT_EQ(com::CreateInstance(qx::kProgIdAlert, &alert), com::S_OK);
  return alert;
}

}  // namespace alerttest
