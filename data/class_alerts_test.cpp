/*
 * Exercises the alert policy class through its interface on a test database with two profiles.
 * Rows are added by the class itself and checked by reading them back as texts of the form "status
 * method name", or by counting them through folder_. The failure tests look at the exception, at
 * the method names that GetLastError ends with, and then at the rows, to see that nothing was half
 * written.
 */
#include "data/class_alerts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/codes.h"
#include "common/data/class_alerts.h"
#include "data/common_function.h"
#include "data/data_test_support.h"
#include "platform/com/error.h"

namespace qxdata {
namespace {

using qxdata_test::Create;
using qxdata_test::Rows;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// The interface takes std::string, hence these copies. In the expected rows they appear as status
// numbers, 1 for the slow response and 3 for no response.
const std::string kSlow(qx::kWordSlowResponse);
const std::string kNoResponse(qx::kWordNoResponse);

class ClassAlertsTest : public qxdata_test::DataClassTest {
 protected:
  // The fixture adds no ALERTS rows, so each test starts with an empty policy and adds what it
  // needs.
  ClassAlertsTest() {
    // Two profiles: a web page with its parameter, and a ping profile without alerts.
    folder_.Execute(
        "insert into SERVICE (SVRFNBR,STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values "
        "(1,65537,'Shop',30000,1,1)");
    folder_.Execute(
        "insert into SERVICE (SVRFNBR,STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values "
        "(2,65544,'Router',30000,1,0)");
    folder_.Execute("insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) values (1,1,'shop.example')");
    folder_.Execute("insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) values (2,1,'10.0.0.1')");
  }

  // "status method name" of every ALERTS row of a profile.
  std::vector<std::string> Policy(int32_t profile = 1) {
    return Rows(alerts_->ReadAlert(std::to_string(profile)), {"SSRFNBR", "ALMETHOD", "ALPARA"});
  }

  // Makes every insert of the parameter "Bad" fail, as a full disk or a lock would.
  void RefuseBadNames() {
    // In SQLite raise(abort) undoes only the failing statement and leaves an open transaction
    // open. Earlier statements of the same save are therefore taken back only if the class rolls
    // back.
    folder_.Execute(
        "create trigger refuse_bad before insert on ALERTS when NEW.ALPARA='Bad' "
        "begin select raise(abort, 'refused'); end");
  }

  com::ComPtr<qx::IClassAlerts> alerts_ = Create<qx::IClassAlerts>(qx::kProgIdClassAlerts);
};

TEST_F(ClassAlertsTest, ReadShapesEveryProfileWithItsPolicy) {
  ASSERT_EQ(alerts_->AddNew(1, kSlow, "TO", "Ann"), 1);
  ASSERT_EQ(alerts_->AddNew(1, kNoResponse, "HTTP", "http://hook.example/?a=1"), 1);
  // Case and surrounding blanks do not matter in "ALL", and an empty key means the same.
  for (const char* key : {"ALL", " all ", ""}) {
    EXPECT_THAT(Rows(alerts_->Read(key), {"SVRFNBR", "STRFNBR", "SVNAME", "SVENABLE"}),
                ElementsAre("1 65537 Shop 1", "2 65544 Router 0"))
        << '"' << key << '"';
  }
  auto rs = alerts_->Read("1");
  ASSERT_EQ(rs->RecordCount(), 1);
  auto policy = rs->Chapter("rsData");
  EXPECT_THAT(Rows(policy, {"SVRFNBR", "SSRFNBR", "ALMETHOD", "ALPARA", "SSDESC"}),
              UnorderedElementsAre("1 1 TO Ann SLOW RESPONSE",
                                   "1 3 HTTP http://hook.example/?a=1 NO RESPONSE"));
  policy = rs->Chapter("rsData");
  // The filter works on the child rows alone: of the profile's two policy rows only "TO Ann"
  // passes.
  policy->SetFilter("ALMETHOD='TO' and SSRFNBR=1");
  EXPECT_EQ(policy->Value("ALPARA").ToText(), "Ann");
  EXPECT_THAT(Rows(rs->Chapter("rsUrl"), {"SVRFNBR", "SPVALUE"}), ElementsAre("1 shop.example"));
  EXPECT_THAT(Rows(rs->Chapter("rsPort"), {"STRFNBR", "STPORT", "STSERV", "STENABLE"}),
              ElementsAre("65537 80 http 1"));

  // A profile without alerts still has its chapter, with no rows in it, and an unknown profile
  // number gives an empty recordset. Only a key that is not a number is an error.
  auto router = alerts_->Read("2");
  EXPECT_EQ(router->Chapter("rsData")->RecordCount(), 0);
  EXPECT_EQ(alerts_->Read("99")->RecordCount(), 0);
  EXPECT_THROW(alerts_->Read("1 or 1=1"), com::Error);
  EXPECT_THAT(alerts_->GetLastError(), EndsWith(" Error in ClassAlerts.Read"));
}

// A read of one profile gives its chapters as the read of every profile does, the
// policy in the order its rows were added.
TEST_F(ClassAlertsTest, ReadOfOneProfileMatchesItsPartOfReadAll) {
  // Bob's row for profile 2 goes in between those of profile 1, so a chapter that mixed up
  // profiles would show it.
  ASSERT_EQ(alerts_->AddNew(1, kNoResponse, "TO", "Ann"), 1);
  ASSERT_EQ(alerts_->AddNew(2, kSlow, "TO", "Bob"), 1);
  ASSERT_EQ(alerts_->AddNew(1, kSlow, "CC", "Cy"), 1);
  ASSERT_EQ(alerts_->AddNew(1, kNoResponse, "TO", "Al"), 1);
  const std::vector<std::pair<const char*, std::vector<std::string>>> chapters = {
      {"rsData", {"SVRFNBR", "SSRFNBR", "ALMETHOD", "ALPARA", "SSDESC"}},
      {"rsUrl", {"SVRFNBR", "SPVALUE"}},
      {"rsPort", {"SVRFNBR", "STRFNBR", "STSERV"}}};
  for (int32_t profile : {1, 2}) {
    auto one = alerts_->Read(std::to_string(profile));
    auto all = alerts_->Read("ALL");
    // The filter puts the parent cursor on this profile, and the chapters taken from it then
    // belong to that row.
    all->SetFilter("SVRFNBR=" + std::to_string(profile));
    for (const auto& [chapter, fields] : chapters) {
      EXPECT_EQ(Rows(one->Chapter(chapter), fields), Rows(all->Chapter(chapter), fields))
          << profile << " " << chapter;
    }
  }
  // The statuses are 3, 1, 3 and the names Ann, Cy, Al, so sorting by status or by name would give
  // another order than the one of adding.
  EXPECT_THAT(Rows(alerts_->Read("1")->Chapter("rsData"), {"ALMETHOD", "ALPARA"}),
              ElementsAre("TO Ann", "CC Cy", "TO Al"));
}

TEST_F(ClassAlertsTest, UnknownStatusWordIsStoredAsMinusOne) {
  ASSERT_EQ(alerts_->AddNew(1, "NO SUCH STATUS", "TO", "Ann"), 1);
  EXPECT_THAT(Policy(), ElementsAre("-1 TO Ann"));
  // Read joins the policy with STATUS, where -1 has no row, so the entry is missing there;
  // ReadByAlert reads ALERTS alone and finds it.
  EXPECT_EQ(alerts_->Read("1")->Chapter("rsData")->RecordCount(), 0);
  EXPECT_EQ(alerts_->ReadByAlert("1", "-1")->RecordCount(), 1);
}

// Profile 1 gets two rows under the same status and profile 2 gets one, so the expected counts are
// 2 for profile and status, 3 for all and 1 for profile 2.
TEST_F(ClassAlertsTest, ReadByAlertAndReadAlertKeys) {
  alerts_->AddNew(1, kSlow, "PROGRAM", "/usr/bin/true");
  alerts_->AddNew(1, kSlow, "TO", "Ann");
  alerts_->AddNew(2, kSlow, "TO", "Bob");
  auto rs = alerts_->ReadByAlert("1", "1");
  EXPECT_EQ(rs->RecordCount(), 2);
  rs->SetFilter("ALMETHOD='PROGRAM'");
  EXPECT_EQ(rs->Value("ALPARA").ToText(), "/usr/bin/true");
  EXPECT_EQ(alerts_->ReadAlert("ALL")->RecordCount(), 3);
  EXPECT_EQ(alerts_->ReadAlert("")->RecordCount(), 3);
  EXPECT_EQ(alerts_->ReadAlert("2")->RecordCount(), 1);
  EXPECT_THROW(alerts_->ReadByAlert("1", "1 or 1=1"), com::Error);
  EXPECT_THAT(alerts_->GetLastError(), EndsWith(" Error in ClassAlerts.ReadByAlert"));
}

TEST_F(ClassAlertsTest, DeleteAndDeleteMethod) {
  alerts_->AddNew(1, kSlow, "TO", "Ann");
  alerts_->AddNew(1, kSlow, "CC", "Ann");
  alerts_->AddNew(2, kNoResponse, "TO", "Bob");
  alerts_->AddNew(2, kNoResponse, "BCC", "Bob");
  // A name without a row: nothing changes, still done.
  EXPECT_EQ(alerts_->Delete(1, kSlow, "TO", "Nobody"), 1);
  EXPECT_EQ(folder_.Count("ALERTS"), 4);
  // Names compare without regard to case, so "ann" removes Ann's CC row. Her TO row stays because
  // the method has to match too.
  EXPECT_EQ(alerts_->Delete(1, kSlow, "CC", "ann"), 1);
  EXPECT_THAT(Policy(1), ElementsAre("1 TO Ann"));
  // This reaches both profiles: Ann's and Bob's TO rows go, and only Bob's BCC row is left.
  EXPECT_EQ(alerts_->DeleteMethod("TO"), 1);
  EXPECT_THAT(Policy(1), IsEmpty());
  EXPECT_THAT(Policy(2), ElementsAre("3 BCC Bob"));
}

TEST_F(ClassAlertsTest, ModifyReplacesTheRowAndAddsWhenTheOldOneIsMissing) {
  alerts_->AddNew(1, kSlow, "TO", "Ann");
  ASSERT_EQ(alerts_->Modify(1, kSlow, "TO", "Ann", "Bob"), 1);
  EXPECT_THAT(Policy(), ElementsAre("1 TO Bob"));
  // The delete of "Nobody" matches no row, yet the insert runs, so Cy is added beside Bob.
  ASSERT_EQ(alerts_->Modify(1, kSlow, "TO", "Nobody", "Cy"), 1);
  EXPECT_THAT(Policy(), ElementsAre("1 TO Bob", "1 TO Cy"));
}

TEST_F(ClassAlertsTest, ModifyWebKeepsTheRowsKey) {
  alerts_->AddNew(1, kSlow, "NTMESSAGE", "host1");
  // The number is read before the change, since Modify in place of ModifyWeb would delete this row
  // and insert another one.
  int32_t key = alerts_->ReadAlert("1")->Value("ALRFNBR").ToLong();
  ASSERT_EQ(alerts_->ModifyWeb(1, kSlow, "NTMESSAGE", "host1", "host2"), 1);
  EXPECT_THAT(Rows(alerts_->ReadAlert("1"), {"ALRFNBR", "ALPARA"}),
              ElementsAre(std::to_string(key) + " host2"));
}

// Adding, changing and deleting keep the policy whole when a statement fails.
TEST_F(ClassAlertsTest, FailedWritesLeaveThePolicyAsItWas) {
  alerts_->AddNew(1, kSlow, "TO", "Ann");
  RefuseBadNames();

  EXPECT_THROW(alerts_->AddNew(1, kSlow, "TO", "Bad"), com::Error);
  EXPECT_THAT(alerts_->GetLastError(), EndsWith(" Error in ClassAlerts.AddNew"));

  EXPECT_THROW(alerts_->Modify(1, kSlow, "TO", "Ann", "Bad"), com::Error);
  // The step that failed is named first and the method that was called last.
  EXPECT_THAT(alerts_->GetLastError(),
              EndsWith(" Error in ClassAlerts.AddNew Error in ClassAlerts.Modify"));
  EXPECT_THAT(Policy(), ElementsAre("1 TO Ann"));

  alerts_->put_SVRFNBR(1);
  alerts_->put_SSRFNBR(kSlow);
  // Ann's row is deleted and Bob's inserted before "Bad" is refused, so finding only Ann
  // afterwards shows that both steps were rolled back. The lists must still be set, as they are
  // unset only after a commit.
  alerts_->put_TORecipient("Bob,Bad");
  alerts_->put_CCRecipient("Cy");
  EXPECT_THROW(alerts_->SaveRecipientICQ(), com::Error);
  EXPECT_THAT(alerts_->GetLastError(), EndsWith(" Error in ClassAlerts.SaveRecipientICQ"));
  EXPECT_THAT(Policy(), ElementsAre("1 TO Ann"));
  EXPECT_EQ(alerts_->TORecipient(), "Bob,Bad");
  EXPECT_EQ(alerts_->CCRecipient(), "Cy");

  // No transaction stays open on the thread's connection: the next writes work.
  ASSERT_EQ(alerts_->Modify(1, kSlow, "TO", "Ann", "Bob"), 1);
  EXPECT_THAT(Policy(), ElementsAre("1 TO Bob"));
}

TEST_F(ClassAlertsTest, NamesUnderEveryStatus) {
  // For profile 1 only Ann has TO rows under both statuses. Bob's second row belongs to profile 2
  // and Cy's is a CC row, so neither may count.
  alerts_->AddNew(1, kSlow, "TO", "Ann");
  alerts_->AddNew(1, kNoResponse, "TO", "Ann");
  alerts_->AddNew(1, kSlow, "TO", "Bob");
  alerts_->AddNew(1, kNoResponse, "CC", "Cy");
  alerts_->AddNew(2, kNoResponse, "TO", "Bob");
  // Each case asks both methods for the same statuses: the web words end with "ALL", the comma
  // list does not. Both must give the same names.
  struct Case {
    std::vector<std::string> web_words;
    std::string win_list;
    std::vector<std::string> names;
  };
  // With no status left to test, which happens for "ALL" alone and for an empty list, every TO
  // name of the profile is expected.
  const Case cases[] = {
      {{kSlow, kNoResponse, "ALL"}, kSlow + "," + kNoResponse, {"Ann"}},
      {{kSlow, "ALL"}, kSlow, {"Ann", "Bob"}},
      {{"ALL"}, "", {"Ann", "Bob"}},
      {{}, "", {"Ann", "Bob"}},
      // A blank after the comma makes a word that no status has.
      {{kSlow, " " + kNoResponse, "ALL"}, kSlow + ", " + kNoResponse, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.win_list);
    auto web = alerts_->ReadALLWeb("1", "TO", c.web_words);
    // Handed back on its last row, at its end when it has none.
    EXPECT_EQ(web->IsEof(), c.names.empty());
    // Without this step the walk would begin at the last row and miss the names before it.
    web->MoveFirst();
    EXPECT_THAT(Rows(web, {"ALPARA"}), UnorderedElementsAreArray(c.names));
    auto win = alerts_->ReadAllWin("1", "TO", c.win_list);
    win->MoveFirst();
    EXPECT_THAT(Rows(win, {"ALPARA"}), UnorderedElementsAreArray(c.names));
  }
  EXPECT_THROW(alerts_->ReadALLWeb("x", "TO", {"ALL"}), com::Error);
  EXPECT_THAT(alerts_->GetLastError(), EndsWith(" Error in ClassAlerts.ReadALLWeb"));
}

TEST_F(ClassAlertsTest, Verify) {
  // Ann has an e-mail row under one status only, while Bob has ICQ rows under both, so each check
  // has a case that passes and one that fails.
  alerts_->AddNew(1, kSlow, "CC", "Ann");
  alerts_->AddNew(1, kSlow, "ICQ", "Bob");
  alerts_->AddNew(1, kNoResponse, "ICQ", "Bob");
  EXPECT_EQ(alerts_->VerifyEmailUser("1", kSlow, "Ann"), 1);
  EXPECT_EQ(alerts_->VerifyEmailUser("1", kSlow, "Bob"), -1);
  EXPECT_EQ(alerts_->VerifyEmailUser("1", kNoResponse, "Ann"), -1);
  EXPECT_EQ(alerts_->VerifyICQUser("1", kSlow, "Bob"), 1);
  EXPECT_EQ(alerts_->VerifyICQUser("1", kSlow, "Ann"), -1);
  const std::vector<std::string> both = {kSlow, kNoResponse, "ALL"};
  EXPECT_EQ(alerts_->VerifyALLEmailUser("1", {kSlow, "ALL"}, "Ann"), 1);
  // Ann has no row under the second status, so the same name that passes for one status fails for
  // both.
  EXPECT_EQ(alerts_->VerifyALLEmailUser("1", both, "Ann"), -1);
  EXPECT_EQ(alerts_->VerifyALLICQEmailUser("1", both, "Bob"), 1);
  EXPECT_EQ(alerts_->VerifyALLICQEmailUser("2", both, "Bob"), -1);
}

// Only the e-mail rows of the same profile and status are replaced. Old's CC row goes although no
// CC list was set, while the ICQ row and the row under the other status stay.
TEST_F(ClassAlertsTest, SaveRecipientListsReplacesTheEmailRows) {
  alerts_->AddNew(1, kSlow, "CC", "Old");
  alerts_->AddNew(1, kSlow, "ICQ", "Pager");
  alerts_->AddNew(1, kNoResponse, "TO", "Other status");
  alerts_->put_SVRFNBR(1);
  alerts_->put_SSRFNBR(kSlow);
  // The blank after the comma must not end up in the stored name.
  alerts_->put_TORecipient("Ann, Bob");
  ASSERT_EQ(alerts_->SaveRecipientICQ(), 1);
  EXPECT_THAT(Policy(), ElementsAre("1 ICQ Pager", "3 TO Other status", "1 TO Ann", "1 TO Bob"));
  EXPECT_EQ(alerts_->TORecipient(), qx::kUnsetText);
  EXPECT_EQ(alerts_->SVRFNBR(), 1);
  EXPECT_EQ(alerts_->SSRFNBR(), kSlow);
}

TEST_F(ClassAlertsTest, SaveRecipientListsWithIcqSetRewritesOnlyIcq) {
  alerts_->AddNew(1, kSlow, "TO", "Ann");
  alerts_->AddNew(1, kSlow, "ICQ", "Old");
  alerts_->put_SVRFNBR(1);
  alerts_->put_SSRFNBR(kSlow);
  alerts_->put_ICQ("Bob,Cy");
  // With ICQ set this list is not written, so Ann's TO row stays and Dan gets none.
  alerts_->put_TORecipient("Dan");
  ASSERT_EQ(alerts_->SaveRecipientICQ(), 1);
  EXPECT_THAT(Policy(), ElementsAre("1 TO Ann", "1 ICQ Bob", "1 ICQ Cy"));
  // Every list is unset now: a second call empties the e-mail lists.
  ASSERT_EQ(alerts_->SaveRecipientICQ(), 1);
  // Dan is missing here too, so the first call unset his list although it had not written it.
  EXPECT_THAT(Policy(), ElementsAre("1 ICQ Bob", "1 ICQ Cy"));
}

TEST_F(ClassAlertsTest, SaveSingleValueRows) {
  alerts_->put_SVRFNBR(1);
  alerts_->put_SSRFNBR(kSlow);
  // PROGRAM ranks before HTTP, so one row is written, with the outer blanks cut. HTTP is unset as
  // well and is not kept for the next save.
  alerts_->put_PROGRAM("  /usr/bin/logger+alert  ");
  alerts_->put_HTTP("http://hook.example");
  ASSERT_EQ(alerts_->SavePROGRAMHTTP(), 1);
  EXPECT_THAT(Policy(), ElementsAre("1 PROGRAM /usr/bin/logger+alert"));
  EXPECT_EQ(alerts_->PROGRAM(), qx::kUnsetText);
  EXPECT_EQ(alerts_->HTTP(), qx::kUnsetText);

  int32_t key = alerts_->ReadAlert("1")->Value("ALRFNBR").ToLong();
  // With the row's number set, the save updates that row. Only the parameter changes, so the
  // SNMPTRAP value is stored in a row whose method is still PROGRAM.
  alerts_->put_ALRFNBR(key);
  alerts_->put_SNMPTRAP("192.0.2.7");
  ASSERT_EQ(alerts_->SavePROGRAMHTTP(), 1);
  EXPECT_THAT(Policy(), ElementsAre("1 PROGRAM 192.0.2.7"));

  // Nothing set: nothing to write, a failure.
  EXPECT_THROW(alerts_->SavePROGRAMHTTP(), com::Error);
  EXPECT_THAT(alerts_->GetLastError(), EndsWith(" Error in ClassAlerts.SavePROGRAMHTTP"));

  // "ALL" is no key for this delete, and the count shows that the row is still there.
  EXPECT_THROW(alerts_->DeletePROGRAMHTTP("ALL"), com::Error);
  EXPECT_EQ(folder_.Count("ALERTS"), 1);
  ASSERT_EQ(alerts_->DeletePROGRAMHTTP(std::to_string(key)), 1);
  EXPECT_EQ(folder_.Count("ALERTS"), 0);
}

TEST_F(ClassAlertsTest, NameWithASingleQuote) {
  // The quote has to survive each way into SQL or a filter: the insert, the filter that tests the
  // statuses, the check and the delete.
  ASSERT_EQ(alerts_->AddNew(1, kSlow, "TO", "O'Neil"), 1);
  auto names = alerts_->ReadALLWeb("1", "TO", {kSlow, "ALL"});
  names->MoveFirst();
  EXPECT_THAT(Rows(names, {"ALPARA"}), ElementsAre("O'Neil"));
  EXPECT_EQ(alerts_->VerifyEmailUser("1", kSlow, "O'Neil"), 1);
  ASSERT_EQ(alerts_->Delete(1, kSlow, "TO", "O'Neil"), 1);
  EXPECT_EQ(folder_.Count("ALERTS"), 0);
}

}  // namespace
}  // namespace qxdata
