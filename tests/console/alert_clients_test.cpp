// The alert-policy, recipient and SMTP server clients on a scratch install folder's
// database, through the QXData server's registration.
#include <gtest/gtest.h>

#include <string>

#include "common/sql_text.h"
#include "console/core/alert_clients.h"
#include "console/core/message_box.h"
#include "tests/console/alert_page_support.h"

namespace {

using console::RecipientRecord;

// The references point into globals(), so the tests drive the shared clients and not copies of
// them.
class AlertClientsTest : public qxconsole_test::AlertPageFixture {
 protected:
  console::CAlertsClient& alerts_ = globals().alerts;
  console::CAlertRecipientClient& recipients_ = globals().alert_recipient;
  console::CEmailServerClient& servers_ = globals().email_server;
};

// The entries build up over the whole test: two equal "TO" rows under OK, then "HTTP" rows under
// two statuses, so each count below depends on the steps before it.
TEST_F(AlertClientsTest, StatusListsActOncePerStatus) {
  const int32_t p = AddProfile("web", "http");
  EXPECT_EQ(alerts_.AddAlert(p, "OK", "TO", "Ann"), 1);
  EXPECT_EQ(alerts_.AddAlert(p, "OK", "TO", "Ann"), 1);  // one status: nothing removed first
  EXPECT_EQ(Entries(p, "TO"), "OK=Ann|OK=Ann");
  // Several statuses: the entry stands once under each, however often it is added.
  const std::string both = "SLOW RESPONSE,NO RESPONSE";
  EXPECT_EQ(alerts_.AddAlert(p, both, "HTTP", "http://a/+x=1"), 1);
  EXPECT_EQ(alerts_.AddAlert(p, both, "HTTP", "http://a/+x=1"), 1);
  // Entries sorts its parts, so NO RESPONSE comes first although the status list names SLOW
  // RESPONSE first.
  EXPECT_EQ(Entries(p, "HTTP"), "NO RESPONSE=http://a/+x=1|SLOW RESPONSE=http://a/+x=1");

  // Only values that stand under every listed status are answered. The one address is under both
  // statuses, which gives 1; adding NO COMPLETION, which has no entry, gives 0.
  qx::RecordsetPtr every = alerts_.ReadAllAlerts(p, "HTTP", both);
  ASSERT_TRUE(every);
  EXPECT_EQ(every->RecordCount(), 1);
  EXPECT_EQ(alerts_.ReadAllAlerts(p, "HTTP", both + ",NO COMPLETION")->RecordCount(), 0);

  EXPECT_EQ(alerts_.ModifyAlert(p, both, "HTTP", "http://a/+x=1", "http://b/"), 1);
  EXPECT_EQ(Entries(p, "HTTP"), "NO RESPONSE=http://b/|SLOW RESPONSE=http://b/");
  EXPECT_EQ(alerts_.RemoveAlert(p, "", "HTTP", "http://b/"), 0);  // no status: no call
  EXPECT_EQ(alerts_.RemoveAlert(p, "NO RESPONSE", "HTTP", "http://b/"), 1);
  EXPECT_EQ(Entries(p, "HTTP"), "SLOW RESPONSE=http://b/");

  qx::RecordsetPtr policy = alerts_.ReadAlerts(std::to_string(p));
  ASSERT_TRUE(policy);
  // The policy spans all methods of the profile: the two "TO" rows and the one "HTTP" row left
  // after the removal make 3.
  EXPECT_EQ(policy->Chapter("rsData")->RecordCount(), 3);
  EXPECT_TRUE(driver_.boxes().empty());
}

TEST_F(AlertClientsTest, RecipientsAreFoundByNameWithQuotes) {
  RecipientRecord record;
  record.name = "O'Neil";
  record.email = "oneil@x.org";
  record.enabled = 1;
  ASSERT_EQ(recipients_.AddRecipient(record), 1);
  // The record is reused, so the email has to be cleared here or Bea would be saved with O'Neil's
  // address.
  record.name = "Bea";
  record.email = "";
  record.icq = "1234";
  record.enabled = 0;
  ASSERT_EQ(recipients_.AddRecipient(record), 1);
  ASSERT_TRUE(recipients_.ReadRecipients("ALL"));

  RecipientRecord found;
  ASSERT_EQ(recipients_.FindRecipients(found, "O'Neil"), 1);
  // The quote is doubled only in the SQL text; the client is given the plain name.
  EXPECT_EQ(found.recipientId, Number("select ARRFNBR from ALERTRCPT where ARNAME='O''Neil'"));
  EXPECT_EQ(found.enabled, 1);
  // A name no recipient bears leaves the record as it was.
  found.enabled = 7;
  // The number and the odd value 7 serve as markers: a failed find that touched the record would
  // change one of them.
  const int32_t id = found.recipientId;
  EXPECT_EQ(recipients_.FindRecipients(found, "Nobody"), 0);
  EXPECT_EQ(found.recipientId, id);
  EXPECT_EQ(found.enabled, 7);

  ASSERT_EQ(recipients_.FindRecipients(found, "bea"), 1);  // names compare without case
  EXPECT_EQ(found.enabled, 0);
  found.name = "Bea";
  found.email = "bea@x.org";
  found.icq = "";
  found.mobile = "555";
  found.enabled = 1;
  ASSERT_EQ(recipients_.ModifyRecipient(found), 1);
  // The cleared ICQ shows as the two slashes in a row. In standard SQL a null operand makes the
  // whole || result null, so the match also shows that empty text was stored.
  EXPECT_EQ(folder_
                .Scalar("select AREMAIL||'/'||ARICQ||'/'||ARMOBILE||'/'||ARENABLE from "
                        "ALERTRCPT where ARNAME='Bea'")
                .ToText(),
            "bea@x.org//555/1");
  // Still two rows: the change went to Bea's existing row and added none.
  EXPECT_EQ(folder_.Count("ALERTRCPT"), 2);
  EXPECT_TRUE(driver_.boxes().empty());
}

TEST_F(AlertClientsTest, DeletingARecipientDropsItsAssignments) {
  const int32_t p = AddProfile("web", "http");
  AddRecipient("Ann", "ann@x.org");
  AddRecipient("Bob", "bob@x.org");
  AddEntry(p, "NO RESPONSE", "TO", "Ann");
  AddEntry(p, "NO RESPONSE", "CC", "Bob");
  // The recipients were written past the client, so it has to read them before it can find one.
  ASSERT_TRUE(recipients_.ReadRecipients("ALL"));
  RecipientRecord ann;
  ASSERT_EQ(recipients_.FindRecipients(ann, "Ann"), 1);
  EXPECT_EQ(recipients_.DeleteRecipient(std::to_string(ann.recipientId)), 1);
  // Both entries share the profile and the status, so only the recipient decides which one goes.
  EXPECT_EQ(Entries(p, "TO"), "");
  EXPECT_EQ(Entries(p, "CC"), "NO RESPONSE=Bob");
  EXPECT_EQ(folder_.Count("ALERTRCPT"), 1);
  EXPECT_TRUE(driver_.boxes().empty());

  // Every recipient at once is refused by the data class: the box, 0, nothing deleted.
  driver_.AnswerBoxes({QMessageBox::Ok});
  // "ALL" is a valid argument for ReadRecipients but not here.
  EXPECT_EQ(recipients_.DeleteRecipient("ALL"), 0);
  EXPECT_EQ(driver_.texts(), std::vector<std::string>{console::kDataAccessError});
  EXPECT_EQ(folder_.Count("ALERTRCPT"), 1);
}

TEST_F(AlertClientsTest, FindBeforeAnyReadShowsTheErrorBox) {
  // A new client is needed because the shared one in globals() may already have read its
  // recipients.
  console::CAlertRecipientClient fresh;
  RecipientRecord record;
  // The answer is queued before the call that raises the box.
  driver_.AnswerBoxes({QMessageBox::Ok});
  EXPECT_EQ(fresh.FindRecipients(record, "Ann"), 0);
  EXPECT_EQ(driver_.texts(), std::vector<std::string>{console::kDataAccessError});
}

TEST_F(AlertClientsTest, SmtpServerKeepsWhatIsNotGiven) {
  qx::RecordsetPtr rows = servers_.ReadEmailServer("ALL");
  ASSERT_TRUE(rows);
  // The test changes a server row that is already in the database, so it stops here when there is
  // none.
  ASSERT_FALSE(rows->IsEof());
  const int32_t number = static_cast<int32_t>(rows->Value("ESRFNBR").ToInt64());
  const std::string name = rows->Value("ESNAME").ToText();
  const std::string type = rows->Value("ESSETYP").ToText();
  // "-1" in the last two places leaves name and type alone; they are compared below with the
  // values read before the save.
  ASSERT_EQ(servers_.SaveEmailServer(number, "mail.x.org", "qx@x.org", "-1", "-1"), 1);
  const std::string where = " from EMAILSERVER where ESRFNBR=" + std::to_string(number);
  EXPECT_EQ(folder_.Scalar("select ESSEADD||'/'||ESORIGIN" + where).ToText(),
            "mail.x.org/qx@x.org");
  EXPECT_EQ(folder_.Scalar("select ESNAME" + where).ToText(), name);
  EXPECT_EQ(folder_.Scalar("select ESSETYP" + where).ToText(), type);
  // An empty text is a value: only "-1" keeps the stored one.
  ASSERT_EQ(servers_.SaveEmailServer(number, "", "-1", "-1", "-1"), 1);
  // The address is now empty while the origin from the first save stays, so the joined text starts
  // with the slash.
  EXPECT_EQ(folder_.Scalar("select ESSEADD||'/'||ESORIGIN" + where).ToText(), "/qx@x.org");
  EXPECT_TRUE(driver_.boxes().empty());
}

TEST_F(AlertClientsTest, ReadsAnswerTheirKeptSetWhenTheClassIsMissing) {
  // Takes the data server's registration away, so that creating its classes fails from here on.
  qxconsole_test::RunRegsvr("QXData.so", true);
  // Clients made here have no earlier set to fall back on, unlike shared ones that may have read
  // before.
  console::CEmailServerClient servers;
  console::CAlertsClient alerts;
  EXPECT_FALSE(servers.ReadEmailServer("ALL"));  // nothing kept yet
  EXPECT_EQ(alerts.AddAlert(1, "OK", "TO", "Ann"), 0);
  EXPECT_EQ(alerts.ReadAllAlerts(1, "TO", "OK"), nullptr);
  EXPECT_EQ(servers.SaveEmailServer(1, "a", "b", "-1", "-1"), 0);
  EXPECT_TRUE(driver_.boxes().empty());  // a missing class shows nothing
  // Registers the server again. The checks above are EXPECTs, which do not leave the test when
  // they fail, so this line is still reached.
  qxconsole_test::RunRegsvr("QXData.so", false);
}

}  // namespace
