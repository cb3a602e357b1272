// The QXLib server as its callers reach it: created by ProgID through the registry.
#include "common/qx_system.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/com/class_registry.h"
#include "platform/com/error.h"
#include "platform/com/variant.h"
#include "platform/registry/settings.h"
#include "tests/support/peers.h"
#include "tests/support/private_bus.h"
#include "tests/support/private_hosts.h"
#include "tests/support/test_support.h"

namespace {

using com::ComPtr;
using com::S_OK;
using qx::IQXSystem;

// A failed creation is recorded, but the empty pointer is still returned, so a test has to assert
// the pointer before it calls through it.
ComPtr<IQXSystem> Create() {
  ComPtr<IQXSystem> system;
  EXPECT_EQ(com::CreateInstance(qx::kProgIdQXSystem, &system), S_OK);
  return system;
}

// The plain ProgID, the one with a version and the class id as text must each create the object.
// OleRun and the query for IUnknown then show that it answers as a COM object.
TEST(QXSystem, IsCreatedByEitherProgIdAndByClassId) {
  for (const std::string& id : {std::string("QXLib.QXSystem"), std::string("QXLib.QXSystem.1"),
                                qx::kClsidQXSystem.ToString()}) {
    ComPtr<IQXSystem> system;
    // Stops the test on failure, since the next lines use the pointer.
    ASSERT_EQ(com::CreateInstance(id, &system), S_OK) << id;
    EXPECT_EQ(com::OleRun(system.get()), S_OK);
    ComPtr<com::IUnknown> unknown;
    EXPECT_EQ(system.As(&unknown), S_OK);
  }
}

TEST(QXSystem, AddressesAndTheHostFamily) {
  ComPtr<IQXSystem> system = Create();
  ASSERT_TRUE(system);
  std::string ip;
  // The path is dropped before the lookup. A dotted address comes back as it is, while localhost
  // below has to be resolved.
  EXPECT_EQ(system->URLToIP("127.0.0.5/path", &ip), S_OK);
  EXPECT_EQ(ip, "127.0.0.5");
  EXPECT_EQ(system->URLToIP("localhost/index.html", &ip), S_OK);
  EXPECT_EQ(ip, "127.0.0.1");
  // Only the return code is checked, because the address depends on the host that runs the test.
  EXPECT_EQ(system->GetSelfIP(&ip), S_OK);
  int32_t result = 0;
  EXPECT_EQ(system->IsWinNT(&result), S_OK);
  EXPECT_EQ(result, 1);
}

TEST(QXSystem, ChecksEmailAddressesUpToAZeroByte) {
  ComPtr<IQXSystem> system = Create();
  ASSERT_TRUE(system);
  // Starts at a value that CheckEmail does not give, so the first check also proves that the
  // result was written.
  int32_t result = -1;
  EXPECT_EQ(system->CheckEmail("ops@example.org", &result), S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(system->CheckEmail("@example.org", &result), S_OK);
  EXPECT_EQ(result, 0);
  // A text argument ends at its first zero byte, as a C string does.
  EXPECT_EQ(system->CheckEmail(std::string("ops@example.org\0 bad", 20), &result), S_OK);
  // The 20 bytes are the 15 of the address, the zero byte and " bad". The call before left 0 here,
  // so the 1 comes from this call.
  EXPECT_EQ(result, 1);
}

TEST(QXSystem, CurrentTimeText) {
  ComPtr<IQXSystem> system = Create();
  ASSERT_TRUE(system);
  std::string time;
  EXPECT_EQ(system->GetCurTime(&time), S_OK);
  // Fixes the form of the text, leading zeros included; whether the time is right is checked after
  // parsing it back.
  EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})"))) << time;
  std::optional<com::Date> parsed = com::Date::Parse(time);
  ASSERT_TRUE(parsed);
  // A minute of slack covers the time between the two readings of the clock, while a text in
  // another time zone would still fail.
  EXPECT_LT(std::abs(parsed->seconds() - com::Date::Now().seconds()), 60);
}

TEST(QXSystem, ReturnsTheConfiguredText) {
  // Made before the object, so that the first answer comes from a registry without the setting and
  // shows the default.
  qxtest::ScopedRegistry registry;
  ComPtr<IQXSystem> system = Create();
  ASSERT_TRUE(system);
  std::string text = "ignored";
  int32_t result = 0;
  EXPECT_EQ(system->ReturnAString(&text, &result), S_OK);
  EXPECT_EQ(text, "WOLBEK");
  EXPECT_EQ(result, 1);
  // The same object must give the new text, unlike the encoder key, which stays as it was at
  // creation.
  registry::SetSetting("ReturnText", "ZEPHYR");
  text = "something else";
  EXPECT_EQ(system->ReturnAString(&text, &result), S_OK);
  EXPECT_EQ(text, "ZEPHYR");
}

// x^e mod m, computed by Python's pow.
std::string PythonPower(const std::string& x, const std::string& e, const std::string& m) {
  // Python's integers have no size limit, so pow gives an independent answer even for a modulus
  // above 64 bits. The numbers travel as decimal arguments and the result comes back as one line.
  qxtest::PeerProcess python({"/usr/bin/python3", "-c",
                              "import sys\nprint(pow(*(int(a) for a in sys.argv[1:4])))", x, e, m});
  // Without a line from Python the text returned equals no number, so the comparison fails and
  // shows why.
  return python.ReadLine().value_or("no answer");
}

TEST(QXSystem, EncodesWithTheKeyReadAtCreation) {
  // With no encoder settings in this registry, the two long numbers below are the default exponent
  // and modulus that the encoder must use.
  qxtest::ScopedRegistry registry;
  ComPtr<IQXSystem> system = Create();
  ASSERT_TRUE(system);
  std::string encoded;
  // Each byte is encoded by itself: 'A' goes in as 65 and 'B' as 66, and the nonzero insert_space
  // puts a blank between the two numbers.
  ASSERT_EQ(system->QXENCRYPTRsa("AB", 1, &encoded), S_OK);
  EXPECT_EQ(encoded, PythonPower("65", "4061837295026481739", "73914062858130276495") + " " +
                         PythonPower("66", "4061837295026481739", "73914062858130276495"));
  ASSERT_EQ(system->QXENCRYPTRsa("", 1, &encoded), S_OK);
  EXPECT_EQ(encoded, "");

  // A key changed later reaches only objects made later.
  registry::SetSetting("EncoderModulus", "1000003");
  registry::SetSetting("EncoderExponent", "65537");
  std::string before, after;
  // Both settings have changed by now, yet this object must still encode 65 with the key it read
  // at its creation.
  ASSERT_EQ(system->QXENCRYPTRsa("A", 0, &before), S_OK);
  ComPtr<IQXSystem> later = Create();
  ASSERT_EQ(later->QXENCRYPTRsa("A", 0, &after), S_OK);
  EXPECT_EQ(before, PythonPower("65", "4061837295026481739", "73914062858130276495"));
  EXPECT_EQ(after, PythonPower("65", "65537", "1000003"));
}

TEST(QXSystem, AnUnusableKeyFailsTheEncoderWithItsReason) {
  qxtest::ScopedRegistry registry;
  // 1000002 is all digits and large enough, so it is refused only for being even. The exponent
  // stays at its default and cannot be the cause.
  registry::SetSetting("EncoderModulus", "1000002");
  ComPtr<IQXSystem> system = Create();
  ASSERT_TRUE(system);
  // The old text shows that a failing call clears its output.
  std::string encoded = "old";
  // Error info left by earlier code could otherwise pass for the reason of this failure.
  com::ClearErrorInfo();
  EXPECT_EQ(system->QXENCRYPTRsa("secret", 0, &encoded), com::E_FAIL);
  EXPECT_EQ(encoded, "");
  std::optional<com::ErrorInfo> info = com::GetErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->source, "QXLib.QXSystem");
  EXPECT_NE(info->description.find("EncoderModulus must be an odd number"), std::string::npos)
      << info->description;
  int32_t result = 0;  // the rest of the object works
  EXPECT_EQ(system->CheckEmail("a@b.c", &result), S_OK);
  EXPECT_EQ(result, 1);
}

TEST(QXSystem, BlowfishOnNumbersAndOnTexts) {
  ComPtr<IQXSystem> system = Create();
  ASSERT_TRUE(system);
  int32_t l1 = 0, l2 = 0, result = 0;
  // The empty key, and a key text that starts with a zero byte, are the all-zero key.
  for (const std::string& key : {std::string(), std::string("\0abc", 4)}) {
    // ENCRYPTBf writes its result over both halves, so they are reset for each key.
    l1 = 0;
    l2 = 0;
    ASSERT_EQ(system->ENCRYPTBf(key, &l1, &l2, &result), S_OK);
    EXPECT_EQ(static_cast<uint32_t>(l1), 0x4EF99745u);
    EXPECT_EQ(static_cast<uint32_t>(l2), 0x6198DD78u);
    EXPECT_EQ(result, 1);
  }
  const std::string key = "\x01\x23\x45\x67\x89\xAB\xCD\xEF";
  l1 = 0x11111111;
  l2 = 0x11111111;
  ASSERT_EQ(system->ENCRYPTBf(key, &l1, &l2, &result), S_OK);
  EXPECT_EQ(static_cast<uint32_t>(l1), 0x61F9C380u);
  EXPECT_EQ(static_cast<uint32_t>(l2), 0x2281B096u);
  // The halves still hold the enciphered block, so deciphering with the same key must lead back to
  // the values set above.
  ASSERT_EQ(system->DECRYPTBf(key, &l1, &l2, &result), S_OK);
  EXPECT_EQ(l1, 0x11111111);
  EXPECT_EQ(l2, 0x11111111);
  EXPECT_EQ(result, 1);

  std::string s1 = "0", s2 = "0";
  ASSERT_EQ(system->ENCRYPTBfStr("", &s1, &s2, &result), S_OK);
  EXPECT_EQ(s1, std::to_string(0x4EF99745u));
  EXPECT_EQ(s2, std::to_string(0x6198DD78u));

  // Texts read as decimal integers modulo 2^32; no digits read as 0.
  struct Case {
    const char* text;
    uint32_t value;
  };
  // The last rows go past 32 bits: 99999999999 less 23 times 4294967296 leaves 1215752191. The
  // rows at 2147483648 and 4294967295 are out of range for a signed half but must be read in full.
  const Case halves[] = {{"0", 0},
                         {"abc", 0},
                         {"", 0},
                         {"  17", 17},
                         {"+12abc", 12},
                         {"-1", 4294967295u},
                         {"2147483648", 2147483648u},
                         {"4294967295", 4294967295u},
                         {"4294967296", 0},
                         {"99999999999", 1215752191u}};
  // The text goes through the text method and the number it should stand for through the number
  // method, with the same key and second half. Equal results show that the text was read as that
  // number.
  for (const Case& c : halves) {
    std::string a = c.text, b = "5";
    ASSERT_EQ(system->ENCRYPTBfStr("pass phrase", &a, &b, &result), S_OK);
    // Values above 2147483647 become negative here with the same bits, which is how a caller of
    // the number method passes them.
    int32_t n1 = static_cast<int32_t>(c.value), n2 = 5;
    ASSERT_EQ(system->ENCRYPTBf("pass phrase", &n1, &n2, &result), S_OK);
    EXPECT_EQ(a, std::to_string(static_cast<uint32_t>(n1))) << c.text;
    EXPECT_EQ(b, std::to_string(static_cast<uint32_t>(n2))) << c.text;
    ASSERT_EQ(system->DECRYPTBfStr("pass phrase", &a, &b, &result), S_OK);
    // Deciphering gives back the number that was read and not the text: "+12abc" returns as "12"
    // and "-1" as "4294967295".
    EXPECT_EQ(a, std::to_string(c.value)) << c.text;
    EXPECT_EQ(b, "5");
    EXPECT_EQ(result, 1);
  }
}

TEST(QXSystem, HashesAndVerifiesPasswords) {
  ComPtr<IQXSystem> system = Create();
  ASSERT_TRUE(system);
  std::string stored;
  ASSERT_EQ(system->HashPassword("admin pass", &stored), S_OK);
  EXPECT_EQ(stored.substr(0, 3), "$y$");
  int32_t result = -1;
  EXPECT_EQ(system->VerifyPassword("admin pass", stored, &result), S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(system->VerifyPassword("admin", stored, &result), S_OK);
  EXPECT_EQ(result, 0);
  std::string encoded;
  // The encoder's output for the same password is digits only, so VerifyPassword turns it away at
  // the missing "$y$" prefix.
  ASSERT_EQ(system->QXENCRYPTRsa("admin pass", 0, &encoded), S_OK);
  EXPECT_EQ(system->VerifyPassword("admin pass", encoded, &result), S_OK);
  EXPECT_EQ(result, 0) << "an encoded password is no stored hash";

  com::ClearErrorInfo();
  // The string still holds the hash made above, so finding it empty afterwards shows that the
  // failing call cleared it.
  EXPECT_EQ(system->HashPassword(std::string("a\0b", 3), &stored), com::E_FAIL);
  EXPECT_EQ(stored, "");
  std::optional<com::ErrorInfo> info = com::GetErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_NE(info->description.find("zero byte"), std::string::npos);
}

TEST(QXSystem, ListsOdbcDataSources) {
  // Both variables below take their values from this directory, so it is made before them and, as
  // a local, removed after them.
  qxtest::TempDir dir;
  qxtest::ScopedEnv system_ini("ODBCSYSINI", dir.path());
  qxtest::ScopedEnv user_ini("ODBCINI", dir.File("user.ini"));
  qxtest::WriteFile(dir.File("odbcinst.ini"),
                    "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
  qxtest::WriteFile(dir.File("odbc.ini"),
                    "[Sales]\nDriver=SQLite3\nDatabase=" + dir.File("sales.db") +
                        "\n\n[Stock]\nDriver=SQLite3\nDatabase=" + dir.File("stock.db") + "\n");
  // The empty file stands for a user without sources, which leaves just the two system sources, in
  // the order of their file.
  qxtest::WriteFile(dir.File("user.ini"), "");
  ComPtr<IQXSystem> system = Create();
  ASSERT_TRUE(system);
  std::optional<std::string> names;
  ASSERT_EQ(system->EnumODBCDsn(&names), S_OK);
  EXPECT_EQ(names, std::optional<std::string>("Sales,Stock"));
}

class QXSystemServicesTest : public ::testing::Test {
 protected:
  qxtest::PrivateBus bus_;
  qxtest::ServiceManagerStandIn manager_{
      bus_,
      {{"alpha.service", "Alpha Daemon", "active"},
       {"beta.service", "Beta Worker", "inactive", "", "loaded", "dead"},
       {"gamma.service", "Gamma Starting", "activating"},
       {"tick.timer", "Tick Timer", "active"}}};
  qxtest::ScopedEnv system_bus_{"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()};
  ComPtr<IQXSystem> system_ = Create();
};

TEST_F(QXSystemServicesTest, ListsTheServicesOfThisMachine) {
  ASSERT_TRUE(system_);
  struct Case {
    const char* server;
    int32_t active_only;
    const char* names;
  };
  // The timer is in no row, as it is not a service. "Gamma Starting" counts as active while it is
  // still activating, and "Beta Worker" drops out whenever active_only is not 0, be it 1 or 7. The
  // word NULL is matched in any case.
  const Case cases[] = {
      {"", 0, "Alpha Daemon,Beta Worker,Gamma Starting"},
      {"NULL", 0, "Alpha Daemon,Beta Worker,Gamma Starting"},
      {"null", 0, "Alpha Daemon,Beta Worker,Gamma Starting"},
      {"NuLl", 1, "Alpha Daemon,Gamma Starting"},
      {"", 7, "Alpha Daemon,Gamma Starting"},
  };
  for (const Case& c : cases) {
    // Filled beforehand, so that a call which wrote nothing would be noticed.
    std::string names = "stale";
    EXPECT_EQ(system_->EnumNTService(c.server, c.active_only, &names), S_OK);
    EXPECT_EQ(names, c.names) << c.server << " " << c.active_only;
  }
}

TEST_F(QXSystemServicesTest, ReachesAnotherMachineByNameOrAddress) {
  ASSERT_TRUE(system_);
  // Takes the place of ssh and leads to the same private bus, so the other machine lists the same
  // services. The arguments it records tell which host was asked for.
  qxtest::SshStandIn ssh(bus_);
  std::string names;
  EXPECT_EQ(system_->EnumNTService("far-host", 1, &names), S_OK);
  EXPECT_EQ(names, "Alpha Daemon,Gamma Starting");
  // The line breaks around the name demand a whole line, so a longer argument that merely contains
  // the name would not pass.
  EXPECT_NE(ssh.Arguments().find("\nfar-host\n"), std::string::npos) << ssh.Arguments();

  // A dotted address is replaced by its host name first.
  EXPECT_EQ(system_->EnumNTService("127.0.0.1", 0, &names), S_OK);
  EXPECT_EQ(names, "Alpha Daemon,Beta Worker,Gamma Starting");
  // The name and not the address must reach ssh, which shows that the lookup came before the
  // connection.
  EXPECT_NE(ssh.Arguments().find("\nlocalhost\n"), std::string::npos) << ssh.Arguments();
}

TEST_F(QXSystemServicesTest, AMachineThatCannotBeReachedGivesTheEmptyText) {
  ASSERT_TRUE(system_);
  std::string names = "stale";
  // The call itself succeeds; the failure shows only in the emptied text.
  EXPECT_EQ(system_->EnumNTService("no-such-host.invalid", 0, &names), S_OK);
  EXPECT_EQ(names, "");
  names = "stale";
  // A name with a leading dash would read as an option on an ssh command line. It must end like a
  // machine that cannot be reached.
  EXPECT_EQ(system_->EnumNTService("-oProxyCommand=x", 0, &names), S_OK);
  EXPECT_EQ(names, "");

  // An address without a name names no machine: nothing is asked.
  qxtest::SshStandIn ssh(bus_);
  std::string why_not;
  std::optional<std::string> got = qxtest::RunWithHosts(
      "127.0.0.1 localhost\n", "qxself",
      [this] {
        std::string found = "stale";
        system_->EnumNTService("127.0.0.99", 0, &found);
        return found;
      },
      &why_not);
  // Without a result there is nothing to compare, so the test is skipped with the reason given and
  // does not fail.
  if (!got) GTEST_SKIP() << why_not;
  EXPECT_EQ(*got, "");
  // Empty arguments show that ssh was not started for the nameless address.
  EXPECT_EQ(ssh.Arguments(), "");
}

}  // namespace
