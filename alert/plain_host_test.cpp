/*
 * Tests the checks on texts bound for a command or a trap: which hosts IsPlainHost accepts, where
 * CutText cuts, and that a disabled SnmpTrapSender refuses to send.
 */
#include "alert/plain_host.h"

#include <gtest/gtest.h>

#include <string>

#include "alert/snmp_trap_sender.h"

namespace qxalert {
namespace {

TEST(IsPlainHost, AcceptsNamesAndAddressesOnly) {
  for (const char* host : {"localhost", "mail.example.org", "127.0.0.1", "host_1", "WS-07", "::1",
                           "fe80::1", "2001:db8::42"}) {
    EXPECT_TRUE(IsPlainHost(host)) << host;
  }
  // The texts with a colon, "[::1]" among them, are judged as IPv6 addresses and fail there.
  for (const char* host :
       {"", "-x", "--help", ".host", "tcp:127.0.0.1", "udp:host:162", "unix:/tmp/socket",
        "host:162", "[::1]", "a b", "host;reboot", "$(id)", "h`id`", "host/../x", "x\ny"}) {
    EXPECT_FALSE(IsPlainHost(host)) << host;
  }
  // One character over the limit of 253.
  EXPECT_FALSE(IsPlainHost(std::string(254, 'a')));
  using std::string_literals::operator""s;
  // The s suffix keeps the zero bytes; as a C string "::1\0 --help" would arrive as "::1" and be
  // accepted.
  for (const std::string& host : {"::1\0 --help"s, "fe80::1\0"s, "host\0x"s, "\0"s}) {
    EXPECT_FALSE(IsPlainHost(host)) << host.size();
  }
}

TEST(CutText, CutsBytesButNoCharacter) {
  EXPECT_EQ(CutText("short", 99), "short");
  EXPECT_EQ(CutText(std::string(150, 'm'), 99), std::string(99, 'm'));
  // "é" is two bytes: a cut between them leaves the whole character out.
  std::string text = std::string(98, 'a') + "\xC3\xA9" + "b";
  EXPECT_EQ(CutText(text, 99), std::string(98, 'a'));
  // The character fills bytes 98 and 99, so a limit of 100 just holds it.
  EXPECT_EQ(CutText(text, 100), std::string(98, 'a') + "\xC3\xA9");
}

TEST(SnmpTrapSender, ADisabledSenderSendsNothing) {
  SnmpTrapSender sender(false, {});
  EXPECT_FALSE(sender.ready());
  std::string error;
  EXPECT_EQ(sender.SendTrap("127.0.0.1", "message", &error), 0);
  // Alert logs this text as the reason.
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qxalert
