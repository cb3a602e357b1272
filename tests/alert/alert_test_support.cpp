#include "tests/alert/alert_test_support.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/com/class_registry.h"
#include "platform/registry/registry.h"
#include "platform/registry/settings.h"

namespace alerttest {

SmtpPeer::SmtpPeer(const std::vector<std::string>& options)
    : process([&] {
        std::vector<std::string> argv{"/usr/bin/python3",
                                      qxtest::SourceDir() + "/tests/peers/smtp_peer.py", "--dir",
                                      dir.path()};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
      }()) {
  std::optional<std::string> ready = process.WaitForLine("READY ");
  EXPECT_TRUE(ready) << "the SMTP peer did not start";
  if (ready) port = std::stoi(ready->substr(6));
}

TrapReceiver::TrapReceiver(const std::string& community)
    : port(qxtest::FreeUdpPort()),
      process(
          [&] {
            qxtest::WriteFile(dir.File("snmptrapd.conf"), "authCommunity log " + community + "\n");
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

SilentServer::SilentServer() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, 8) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "no silent server";
    return;
  }
  port_ = ntohs(address.sin_port);
}

bool SilentServer::Connected(std::chrono::milliseconds patience) const {
  // A listening socket is readable once a connection waits in its queue.
  pollfd waiting{fd_, POLLIN, 0};
  return ::poll(&waiting, 1, static_cast<int>(patience.count())) > 0;
}

SilentServer::~SilentServer() {
  if (fd_ >= 0) ::close(fd_);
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
