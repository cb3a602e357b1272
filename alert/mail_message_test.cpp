/*
 * Tests the text handling of mails without a mail server: reading recipients, building header and
 * body, finding line breaks and doubling dots. Most tests run a table of inputs and expected
 * results, with a new MailMessage for each case that needs one. The only SmtpConnection object is
 * never connected, so its address and timeout play no part.
 */
#include "alert/mail_message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alert/smtp_connection.h"

namespace qxalert {
namespace {

using ::testing::ContainsRegex;

// Joins each recipient as "name|address", so that a comparison also shows a text that landed in
// the wrong field. A recipient without a name starts with the bar.
std::vector<std::string> Entries(const MailMessage& message, RecipientKind kind) {
  std::vector<std::string> entries;
  for (int i = 0; i < message.GetRecipientCount(kind); ++i) {
    const MailRecipient& r = message.GetRecipient(i, kind);
    entries.push_back(r.name + "|" + r.address);
  }
  return entries;
}

TEST(MailMessage, AddRecipientListReadsNamesAddressesAndSemicolons) {
  struct Case {
    std::string text;
    bool ok;
    std::vector<std::string> entries;  // "name|address"
  };
  const Case cases[] = {
      {"a@x.org", true, {"|a@x.org"}},
      {"Alice<a@x.org>", true, {"Alice|a@x.org"}},
      {"<a@x.org>", true, {"|a@x.org"}},
      {"a@x.org;b@y.org", true, {"|a@x.org", "|b@y.org"}},
      {"Alice <a@x.org>;b@y.org", true, {"Alice |a@x.org", "|b@y.org"}},
      {"a@x.org;Bob<b@y.org;c@z.org", false, {"|a@x.org"}},
      {"a@x.org;>b@y.org<", false, {"|a@x.org"}},
      {"a@x.org;;<>; ", true, {"|a@x.org", "| "}},
      {"", true, {}},
  };
  for (const Case& c : cases) {
    MailMessage message;
    EXPECT_EQ(message.AddRecipientList(c.text, kCc), c.ok) << c.text;
    EXPECT_EQ(Entries(message, kCc), c.entries) << c.text;
    // All entries went to Cc, so a count in To would mean that the kind was ignored.
    EXPECT_EQ(message.GetRecipientCount(kTo), 0);
  }
}

TEST(MailMessage, AddRecipientItemSkipsEmptyAddressesAndKeepsKinds) {
  MailMessage message;
  message.AddRecipientItem("a@x.org", "", kTo);
  message.AddRecipientItem("b@y.org", "Bob", kBcc);
  message.AddRecipientItem("", "Nobody", kTo);
  EXPECT_TRUE(message.AddRecipient("c@z.org", "", 7));  // another kind is ignored
  EXPECT_EQ(Entries(message, kTo), std::vector<std::string>{"|a@x.org"});
  EXPECT_EQ(Entries(message, kBcc), std::vector<std::string>{"Bob|b@y.org"});
  EXPECT_EQ(message.GetRecipientCount(kCc), 0);
  // Asking for the count of an unknown kind gives 0 instead of reading outside the lists.
  EXPECT_EQ(message.GetRecipientCount(7), 0);

  // A recipient that cannot be read is not lost without a word.
  testing::internal::CaptureStderr();
  message.AddRecipientItem("<c@z.org;d@z.org", "", kCc);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(message.GetRecipientCount(kCc), 0);
  EXPECT_NE(log.find("<c@z.org;d@z.org"), std::string::npos) << log;
}

TEST(MailMessage, HeaderHoldsTheFieldsInOrderAndNoBcc) {
  MailMessage message;
  message.AddRecipientList("a@x.org;Bob<b@y.org>", kTo);
  message.AddRecipientList("c@z.org", kBcc);
  message.set_from("monitor@x.org");
  message.set_subject("web1 NO RESPONSE");
  message.FormatMessage();
  // The date comes from the clock, so it is matched by shape, and the zone may be any text without
  // a line break. The pattern spans the header from start to end, so a Bcc line would make it
  // fail.
  EXPECT_THAT(message.header(),
              ContainsRegex("^From: monitor@x\\.org\r\n"
                            "To: <a@x\\.org>,Bob<b@y\\.org>\r\n"
                            "Cc: \r\n"
                            "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
                            "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{2} "
                            "[0-9]{2}:[0-9]{2}:[0-9]{2} [^\r\n]*\r\n"
                            "Subject: web1 NO RESPONSE\r\n"
                            "X-Mailer: AlertMailer\r\n"
                            "\r\n$"));
  // The time starts at 0, so another value shows that FormatMessage stored the one it used.
  EXPECT_NE(message.time(), 0);
}

TEST(MailMessage, BodyGetsCrlfLineEndsAndOneFinalCrlf) {
  struct Case {
    std::string body;
    std::string prepared;
  };
  // Even an empty body becomes one line end. The last row mixes a lone CR, a CRLF and a lone LF:
  // the CRLF counts once, and the LF after it makes an empty line.
  const Case cases[] = {
      {"", "\r\n"},
      {"one", "one\r\n"},
      {"one\r\n", "one\r\n"},
      {"one\ntwo\n", "one\r\ntwo\r\n"},
      {"one\rtwo\r\n\nthree", "one\r\ntwo\r\n\r\nthree\r\n"},
  };
  for (const Case& c : cases) {
    MailMessage message;
    message.set_body(c.body);
    message.FormatMessage();
    EXPECT_EQ(message.body(), c.prepared) << c.body;
  }
}

TEST(MailMessage, FindsLineBreaksInEveryHeaderText) {
  MailMessage clean;
  clean.set_from("a@x.org");
  clean.set_subject("fine");
  clean.AddRecipient("b@y.org", "Bob", kTo);
  // Line breaks in the body must not be reported, as they are ordinary text there.
  clean.set_body("line one\r\nline two\n");
  EXPECT_EQ(clean.FindLineBreakInHeader(), std::nullopt);

  struct Case {
    std::string from, subject, address, name;
    std::string field;
  };
  // Each row spoils one text, and the expected word names the field at fault. The third would
  // close the RCPT command early and add one of its own; the last holds only a lone CR.
  const Case cases[] = {
      {"a@x.org\r\nBcc: c@z.org", "s", "b@y.org", "", "sender"},
      {"a@x.org", "s\nBcc: c@z.org", "b@y.org", "", "subject"},
      {"a@x.org", "s", "b@y.org>\r\nDATA", "", "recipient"},
      {"a@x.org", "s", "b@y.org", "Bob\r", "recipient"},
  };
  for (const Case& c : cases) {
    MailMessage message;
    message.set_from(c.from);
    message.set_subject(c.subject);
    // Bcc is used because its recipients are missing from the header but still have to be checked.
    message.AddRecipient(c.address, c.name, kBcc);
    EXPECT_EQ(message.FindLineBreakInHeader(), c.field);
  }
}

TEST(SmtpConnection, StuffBodyDoublesTheDotThatBeginsAnyLine) {
  struct Case {
    std::string body;
    std::string stuffed;
  };
  // One dot is added however many begin the line, so ".." becomes "...", while the dot inside
  // "a.b" stays single.
  const Case cases[] = {
      {".\r\n", "..\r\n"},    {"a\r\n.\r\nb\r\n", "a\r\n..\r\nb\r\n"},
      {".x\r\n", "..x\r\n"},  {"a\r\n.x\r\n..\r\n", "a\r\n..x\r\n...\r\n"},
      {"a.b\r\n", "a.b\r\n"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SmtpConnection::StuffBody(c.body), c.stuffed) << c.body;
}

TEST(SmtpConnection, RefusesToSendWithoutAConnection) {
  SmtpConnection connection("127.0.0.1", 25, std::chrono::seconds(1));
  EXPECT_EQ(connection.lastError(), "OK");
  MailMessage message;
  // With a To recipient present, the missing connection is the only reason left for the refusal.
  message.AddRecipient("a@x.org", "", kTo);
  EXPECT_FALSE(connection.SendMessage(message));
  EXPECT_EQ(connection.lastError(), "Must be connected");
  // Ending a session that was never opened counts as success.
  EXPECT_TRUE(connection.Disconnect());
}

}  // namespace
}  // namespace qxalert
