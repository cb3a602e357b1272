// Mail and ICQ alerts against a real SMTP server (aiosmtpd) started by each test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "alert/mail_message.h"
#include "platform/registry/settings.h"
#include "tests/alert/alert_test_support.h"

namespace alerttest {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Gives each test an alert object of its own. registry_ is declared before alert_, so it is in
// place when the object is created and goes away after it.
class AlertMail : public ::testing::Test {
 protected:
  // Points the alert server at `peer`.
  void Use(const SmtpPeer& peer) { SetNumberSetting("SmtpPort", peer.port); }
  int32_t Send(const std::string& to, const std::string& cc = "", const std::string& bcc = "",
               const std::string& subject = "web1 NO RESPONSE", const std::string& body = "down",
               const std::string& server = "127.0.0.1", const std::string& from = "monitor@x.org") {
    // Neither 0 nor 1, so a call that returns S_OK without writing its result fails the test.
    int32_t result = -1;
    EXPECT_EQ(alert_->SendEmail(server, from, subject, body, to, cc, bcc, &result), com::S_OK);
    return result;
  }

  qxtest::ScopedRegistry registry_;
  com::ComPtr<qx::IAlert> alert_ = CreateAlert();
};

TEST_F(AlertMail, DeliversTheHeaderTheBodyAndEveryRecipient) {
  SmtpPeer peer;
  Use(peer);
  // The list mixes commas and semicolons, and a name in angle brackets may follow its address. A
  // line holding only "." ends the mail in SMTP, so a line that starts with a dot travels with one
  // more: "." as "..", ".dotted" as "..dotted" and "..two" as "...two".
  ASSERT_EQ(Send("a@x.org,b@y.org<Bob>,<c@z.org>,d@w.org;e@v.org", "cc@x.org", "hidden@x.org",
                 "web1 NO RESPONSE", "first line\n.\n.dotted\n..two\nlast"),
            1);
  EXPECT_EQ(peer.process.ReadLine(), "CONNECT");
  EXPECT_EQ(peer.process.ReadLine(), "MESSAGE 1");
  EXPECT_EQ(peer.From(1), "monitor@x.org");
  // The envelope lists To, Cc, then Bcc. The Bcc address must appear here but not in the headers,
  // or the other recipients would see it.
  EXPECT_EQ(peer.Recipients(1),
            "a@x.org\nb@y.org\nc@z.org\nd@w.org\ne@v.org\ncc@x.org\nhidden@x.org\n");
  std::string data = peer.Data(1);
  EXPECT_THAT(data,
              ContainsRegex("^From: monitor@x\\.org\r\n"
                            "To: <a@x\\.org>,Bob<b@y\\.org>,<c@z\\.org>,<d@w\\.org>,<e@v\\.org>\r\n"
                            "Cc: <cc@x\\.org>\r\n"
                            "Date: [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{2} "
                            "[0-9]{2}:[0-9]{2}:[0-9]{2} [^\r\n]*\r\n"
                            "Subject: web1 NO RESPONSE\r\n"
                            "X-Mailer: AlertMailer\r\n"
                            "\r\n"));
  EXPECT_THAT(data, Not(HasSubstr("hidden")));
  // Dot-stuffing is undone by the server: every line arrives as it was written.
  EXPECT_THAT(data, HasSubstr("\r\n\r\nfirst line\r\n.\r\n.dotted\r\n..two\r\nlast\r\n\r\n"));
}

TEST_F(AlertMail, ARefusedRecipientDoesNotStopTheMail) {
  SmtpPeer peer({"--refuse", "gone@x.org"});
  Use(peer);
  EXPECT_EQ(Send("gone@x.org,here@x.org"), 1);
  EXPECT_EQ(peer.process.ReadLine(), "CONNECT");
  // The refusal falls between the connection and the delivery: the sender goes on with the next
  // recipient in the same session, and one accepted recipient is enough for 1.
  EXPECT_EQ(peer.process.ReadLine(), "REFUSED gone@x.org");
  EXPECT_EQ(peer.process.ReadLine(), "MESSAGE 1");
  EXPECT_EQ(peer.Recipients(1), "here@x.org\n");
}

TEST_F(AlertMail, SendsNothingWithoutServerOrToRecipient) {
  SmtpPeer peer;
  Use(peer);
  EXPECT_EQ(Send("a@x.org", "", "", "s", "b", /*server=*/""), 0);
  EXPECT_EQ(Send("", "cc@x.org", "bcc@x.org"), 0);  // "No Recipients"
  EXPECT_EQ(Send("", ""), 0);
  EXPECT_EQ(Send(";"), 0);  // entries without an address
  EXPECT_EQ(Send("a@x.org"), 1);
  EXPECT_EQ(peer.process.WaitForLine("MESSAGE"), "MESSAGE 1");
}

TEST_F(AlertMail, RefusesLineBreaksInHeaderTextsBeforeConnecting) {
  SmtpPeer peer;
  Use(peer);
  // A line break would end the Subject line and make the rest a header of its own; a bare "\n"
  // counts as well. In a recipient or sender it would end the RCPT or MAIL command and start
  // another.
  EXPECT_EQ(Send("a@x.org", "", "", "subject\r\nBcc: spy@x.org"), 0);
  EXPECT_EQ(Send("a@x.org", "", "", "subject\nX-Injected: 1"), 0);
  EXPECT_EQ(Send("a@x.org>\r\nRCPT TO: <spy@x.org"), 0);
  EXPECT_EQ(Send("a@x.org", "", "", "s", "b", "127.0.0.1", "m@x.org\r\nRCPT TO:<spy@x.org>"), 0);
  // The first connection the server sees is the one of the next good mail.
  EXPECT_EQ(Send("a@x.org"), 1);
  EXPECT_EQ(peer.process.ReadLine(), "CONNECT");
  // ReadLine takes the next line whatever it is, so a connection made by a refused mail would
  // leave a second CONNECT here.
  EXPECT_EQ(peer.process.ReadLine(), "MESSAGE 1");
  EXPECT_EQ(peer.Recipients(1), "a@x.org\n");
}

TEST_F(AlertMail, GivesUpOnAServerThatNeverAnswers) {
  qxtest::SilentServer silent;
  SetNumberSetting("SmtpPort", silent.port());
  // The peer accepts the connection and stays silent, so only the timeout ends the wait; the low
  // value keeps the test short.
  SetNumberSetting("SmtpTimeout", 1);
  EXPECT_EQ(Send("a@x.org"), 0);
}

TEST_F(AlertMail, CountsAnAcceptedMailAlthoughQuitIsNotAnswered221) {
  // The mail is the server's once it has accepted the data. The reply to QUIT comes after that,
  // and reporting a failure for it could make a caller send the same mail twice.
  SmtpPeer peer({"--quit-reply", "500 not today"});
  Use(peer);
  EXPECT_EQ(Send("a@x.org"), 1);
  EXPECT_EQ(peer.process.WaitForLine("MESSAGE"), "MESSAGE 1");
}

TEST_F(AlertMail, ReadsMultiLineRepliesAndRepliesInPieces) {
  // In SMTP "250-" marks a reply line with more to follow and "250 " the last one. A sender that
  // stopped at the first line would take the rest as the answer to its next command.
  SmtpPeer peer({"--multiline"});
  Use(peer);
  EXPECT_EQ(Send("a@x.org,b@x.org"), 1);
  EXPECT_EQ(peer.process.WaitForLine("MESSAGE"), "MESSAGE 1");
  EXPECT_EQ(peer.Recipients(1), "a@x.org\nb@x.org\n");
}

// The reasons a mail fails, as the mailer reports them.
TEST(MailMessageSend, ReportsWhyAMailFailed) {
  struct Case {
    std::vector<std::string> peer_options;
    std::string error;
  };
  // A refusal in the greeting is reported as no response, although the server did answer. After
  // the data, the error keeps the code 550 but not the server's own words.
  const Case cases[] = {
      {{"--greeting", "554 no service"}, "Server didn't respond."},
      {{"--data-reply", "550 content rejected"}, "550:SMTP server error"},
  };
  for (const Case& c : cases) {
    SmtpPeer peer(c.peer_options);
    qxalert::MailMessage message;
    message.AddRecipientList("a@x.org", qxalert::kTo);
    qxalert::SmtpSettings settings;
    settings.port = peer.port;
    std::string error;
    EXPECT_EQ(message.Send("127.0.0.1", "m@x.org", "s", "b", settings, &error), 0);
    EXPECT_EQ(error, c.error);
  }
  qxalert::MailMessage message;
  message.AddRecipientList("a@x.org", qxalert::kTo);
  qxalert::SmtpSettings settings;
  settings.port = qxtest::FreeTcpPort();  // nothing listens there
  std::string error;
  EXPECT_EQ(message.Send("127.0.0.1", "m@x.org", "s", "b", settings, &error), 0);
  EXPECT_EQ(error, "Unable to connect to server");
  // Names under .invalid are reserved and never resolve. A name that cannot be looked up gives the
  // same error as a port where nobody listens.
  EXPECT_EQ(message.Send("no-such-host.invalid", "m@x.org", "s", "b", settings, &error), 0);
  EXPECT_EQ(error, "Unable to connect to server");

  SmtpPeer peer;
  settings.port = peer.port;
  qxalert::MailMessage cc_only;
  cc_only.AddRecipientList("cc@x.org", qxalert::kCc);
  EXPECT_EQ(cc_only.Send("127.0.0.1", "m@x.org", "s", "b", settings, &error), 0);
  EXPECT_EQ(error, "No Recipients");
}

TEST_F(AlertMail, IcqMailsEveryNumberAtThePagerDomain) {
  SmtpPeer peer;
  Use(peer);
  registry::SetSetting("IcqPagerDomain", "pager.test");
  int32_t result = -1;
  // The trailing comma adds no third recipient. Each number is put in front of "@" and the domain
  // setting. The text becomes the subject, and the body stays empty.
  ASSERT_EQ(alert_->AlertByIcq("12345,67890,", "127.0.0.1", "web1 NO RESPONSE 120 msec", &result),
            com::S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(peer.process.WaitForLine("MESSAGE"), "MESSAGE 1");
  EXPECT_EQ(peer.From(1), "Quolvanix");
  EXPECT_EQ(peer.Recipients(1), "12345@pager.test\n67890@pager.test\n");
  EXPECT_THAT(peer.Data(1), ContainsRegex("^From: Quolvanix\r\n"
                                          "To: <12345@pager\\.test>,<67890@pager\\.test>\r\n"
                                          "Cc: \r\n"
                                          "Date: [^\r\n]+\r\n"
                                          "Subject: web1 NO RESPONSE 120 msec\r\n"
                                          "X-Mailer: AlertMailer\r\n"
                                          "\r\n"
                                          "\r\n\r\n$"));
}

TEST_F(AlertMail, IcqMailGivesTheOriginatorAsEnvelopeSender) {
  SmtpPeer peer({"--address-senders"});
  Use(peer);
  int32_t result = -1;
  // A server that takes only addresses as senders refuses the product's name.
  ASSERT_EQ(alert_->AlertByIcq("4711", "127.0.0.1", "s", &result), com::S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(peer.process.WaitForLine("REFUSED SENDER"), "REFUSED SENDER Quolvanix");
  // The given address replaces only the envelope sender; the From header keeps the fixed name. The
  // refused mail was not counted, so this one is number 1.
  ASSERT_EQ(alert_->AlertByIcqFrom("4711", "127.0.0.1", "monitor@x.org", "s", &result), com::S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(peer.process.WaitForLine("MESSAGE"), "MESSAGE 1");
  EXPECT_EQ(peer.From(1), "monitor@x.org");
  EXPECT_EQ(peer.Recipients(1), "4711@pager.invalid\n");
  EXPECT_THAT(peer.Data(1), ContainsRegex("^From: Quolvanix\r\n"));
}

TEST_F(AlertMail, EnvelopeAddressesCarryNoParameters) {
  SmtpPeer peer;
  Use(peer);
  // A sender that would add to the command refuses the mail before connecting.
  for (const char* from : {"me@x.org> SIZE=1", "me@x.org SIZE=1", "<me@x.org>", "me\t@x.org"}) {
    EXPECT_EQ(Send("a@x.org", "", "", "s", "b", "127.0.0.1", from), 0) << from;
  }
  // Such a recipient is left out; the others get the mail.
  EXPECT_EQ(Send("a@x.org> NOTIFY=NEVER,b@x.org", "c@x.org NOTIFY=NEVER", "d @x.org"), 1);
  EXPECT_EQ(peer.process.ReadLine(), "CONNECT");
  EXPECT_EQ(peer.process.ReadLine(), "MESSAGE 1");
  EXPECT_EQ(peer.From(1), "monitor@x.org");
  EXPECT_EQ(peer.Recipients(1), "b@x.org\n");
}

TEST_F(AlertMail, IcqWithoutNumbersContactsNoServer) {
  SmtpPeer peer;
  Use(peer);
  int32_t result = -1;
  EXPECT_EQ(alert_->AlertByIcq("", "127.0.0.1", "s", &result), com::S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(alert_->AlertByIcq("4711", "", "s", &result), com::S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Send("a@x.org"), 1);
  EXPECT_EQ(peer.process.ReadLine(), "CONNECT");
  EXPECT_EQ(peer.process.ReadLine(), "MESSAGE 1");
}

TEST(IcqPagerDomain, HasANeutralDefault) {
  qxtest::ScopedRegistry registry;
  SmtpPeer peer;
  SetNumberSetting("SmtpPort", peer.port);
  int32_t result = -1;
  // No domain is set, so the number goes to pager.invalid, a name under which no real mailbox can
  // exist.
  ASSERT_EQ(CreateAlert()->AlertByIcq("4711", "127.0.0.1", "s", &result), com::S_OK);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(peer.process.WaitForLine("MESSAGE"), "MESSAGE 1");
  EXPECT_EQ(peer.Recipients(1), "4711@pager.invalid\n");
}

}  // namespace
}  // namespace alerttest
