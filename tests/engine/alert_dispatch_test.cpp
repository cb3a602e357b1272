// Alert dispatch through the real alert server (QXAlert) to peers on loopback: the test
// SMTP server, snmptrapd, recording programs and an HTTP server; the sound goes to a
// recording stand-in, since the test host has no sound device.
#include "engine/alert_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/settings.h"
#include "platform/sync/event.h"
#include "tests/alert/alert_test_support.h"

namespace engine {
namespace {

using alerttest::SetNumberSetting;

class AlertDispatch : public ::testing::Test {
 protected:
  AlertDispatch() {
    registry::SetSetting("IcqPagerDomain", "pager.test");
    slot_.smtpServer = "127.0.0.1";
    slot_.sender = "monitor@x.org";
    slot_.subject = "Quolvanix Alert Email";
    record_.serviceType = "http";
    record_.profileName = "shop";
    record_.target = "shop.example.org/index.html";
    qx::MonitorResultRow& row = record_.resultRow;
    row.statusWord = "NO RESPONSE";
    row.lastUpdate = "2024/03/05 07:08:09";
    slot_.body = ComposeAlertBody(record_);
    slot_.shortText = ComposeAlertSummary(record_);
    slot_.message = "Quolvanix Alert  Service Name: shop Status: NO RESPONSE";
  }

  int32_t Dispatch() { return DispatchAlert(slot_, alert_, util_, stop_, sound_); }
  size_t Sounds() const { return player_.Played().size(); }

  qxtest::ScopedRegistry registry_;
  HttpProfileRecord record_;
  AlertSlot slot_;
  CAlertProxy alert_;
  CSystemUtilProxy util_;
  std::shared_ptr<qxsync::Event> stop_ = std::make_shared<qxsync::Event>(true, false);
  qxsound::RecordingTonePlayer player_;
  AlertSound sound_{player_};
};

TEST_F(AlertDispatch, SendsByEveryMethodAndSounds) {
  alerttest::SmtpPeer smtp({"--address-senders"});
  SetNumberSetting("SmtpPort", smtp.port);
  alerttest::TrapReceiver traps("public");
  SetNumberSetting("SnmpTrapPort", traps.port);
  qxtest::HttpPeer web;
  qxtest::RecordingProgram program;
  qxtest::RecordingProgram popup;
  registry::SetSetting("PopupCommand", popup.path + " {host}");
  sound_.SetOn(1);

  slot_.toList = "alice@x.org,bob@y.org";
  slot_.ccList = "carol@z.org";
  slot_.bccList = "hidden@x.org";
  slot_.icqList = "1111,2222";
  slot_.programList = program.path + "+shop down";
  slot_.httpList = web.base + "/hook+profile=shop";
  slot_.popupHosts = "desk1";
  slot_.trapHosts = "127.0.0.1";
  ASSERT_EQ(Dispatch(), 1);

  // The mail: every recipient, the long text as its body.
  ASSERT_EQ(smtp.process.WaitForLine("MESSAGE"), "MESSAGE 1");
  EXPECT_EQ(smtp.From(1), "monitor@x.org");
  EXPECT_EQ(smtp.Recipients(1), "alice@x.org\nbob@y.org\ncarol@z.org\nhidden@x.org\n");
  std::string mail = smtp.Data(1);
  EXPECT_NE(mail.find("Subject: Quolvanix Alert Email\r\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("\r\n\r\nService Informaiton:\r\nType:http\r\nName:shop\r\n"
                      "URL:shop.example.org/index.html\r\nStatus:NO RESPONSE\r\n"
                      "ResponseTime:NULL msec\r\nCompletionTime:NULL msec\r\n"
                      "Throughput:NULL kbps\r\nLast Update Time:2024/03/05 07:08:09\r\n"),
            std::string::npos)
      << mail;
  // The ICQ pages: one mail from the mail's originator, the short text as its subject.
  ASSERT_EQ(smtp.process.WaitForLine("MESSAGE"), "MESSAGE 2");
  EXPECT_EQ(smtp.From(2), "monitor@x.org");
  EXPECT_EQ(smtp.Recipients(2), "1111@pager.test\n2222@pager.test\n");
  EXPECT_NE(smtp.Data(2).find("Subject: 2024/03/05 07:08:09 shop NO RESPONSE NULL msec\r\n"),
            std::string::npos)
      << smtp.Data(2);
  // The program with its parameters, the URL with its query.
  EXPECT_EQ(program.fifo.ReadAll(), "[shop]\n[down]\nstdin:");
  EXPECT_EQ(web.process.ReadLine(), "REQUEST GET /hook?profile=shop");
  // The trap carries the message; the pop-up the long text.
  std::optional<std::string> trap = traps.process.WaitForLine("TRAP ");
  ASSERT_TRUE(trap);
  EXPECT_NE(trap->find(slot_.message), std::string::npos) << *trap;
  EXPECT_EQ(popup.fifo.ReadAll(), "[desk1]\nstdin:" + slot_.body);
  // Three tones of 3000 Hz.
  ASSERT_EQ(Sounds(), 1u);
  const std::vector<qxsound::Tone> tones = player_.Played()[0];
  ASSERT_EQ(tones.size(), 3u);
  for (const qxsound::Tone& tone : tones) EXPECT_EQ(tone.frequencyHz, 3000);
}

TEST_F(AlertDispatch, AnswersOneWhenAnyMethodSucceeded) {
  qxtest::RecordingProgram program;
  sound_.SetOn(1);
  // Mail without a server, a program that cannot start, and one that starts.
  slot_.smtpServer = "";
  slot_.toList = "alice@x.org";
  slot_.programList = "/no/such/program," + program.path + "+a";
  EXPECT_EQ(Dispatch(), 1);
  EXPECT_EQ(program.fifo.ReadAll(), "[a]\nstdin:");
  EXPECT_EQ(Sounds(), 1u);
}

TEST_F(AlertDispatch, AnswersMinusOneWhenNothingWentOut) {
  sound_.SetOn(1);
  EXPECT_EQ(Dispatch(), -1) << "a slot without methods";
  slot_.programList = "/no/such/program+x";
  EXPECT_EQ(Dispatch(), -1);
  EXPECT_EQ(Sounds(), 0u);
}

TEST_F(AlertDispatch, SoundsOnlyWhenOn) {
  qxtest::RecordingProgram program;
  slot_.programList = program.path;
  EXPECT_EQ(Dispatch(), 1);
  EXPECT_EQ(program.fifo.ReadAll(), "stdin:");
  EXPECT_EQ(Sounds(), 0u);
}

TEST_F(AlertDispatch, WhileStoppingSendsOnlyTraps) {
  alerttest::SmtpPeer smtp;
  SetNumberSetting("SmtpPort", smtp.port);
  alerttest::TrapReceiver traps("public");
  SetNumberSetting("SnmpTrapPort", traps.port);
  qxtest::RecordingProgram program;
  slot_.toList = "alice@x.org";
  slot_.programList = program.path + "+stopping";
  slot_.trapHosts = "127.0.0.1,localhost";
  stop_->Set();
  EXPECT_EQ(Dispatch(), 1);
  for (int i = 0; i < 2; ++i) {
    std::optional<std::string> trap = traps.process.WaitForLine("TRAP ");
    ASSERT_TRUE(trap) << i;
    EXPECT_NE(trap->find(slot_.message), std::string::npos) << *trap;
  }
  // Once the stop is over, the first mail and program start are the next dispatch's.
  stop_->Reset();
  slot_.toList = "bob@y.org";
  slot_.programList = program.path + "+running";
  slot_.trapHosts = "";
  EXPECT_EQ(Dispatch(), 1);
  EXPECT_EQ(program.fifo.ReadAll(), "[running]\nstdin:");
  EXPECT_EQ(smtp.process.WaitForLine("MESSAGE"), "MESSAGE 1");
  EXPECT_EQ(smtp.Recipients(1), "bob@y.org\n");
}

TEST_F(AlertDispatch, WithoutTheAlertServerNothingGoesOut) {
  qxtest::TempDir dir;  // a registry where no server is registered
  qxtest::ScopedEnv registry("QUOLVANIX_REGISTRY", dir.File("registry"));
  slot_.programList = "/bin/true";
  slot_.trapHosts = "127.0.0.1";
  EXPECT_EQ(Dispatch(), -1);
}

}  // namespace
}  // namespace engine
