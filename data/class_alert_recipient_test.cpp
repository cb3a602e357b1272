/*
 * Tests the recipient data class through its interface, on a test database that the tests also
 * reach directly through folder_. Recipients are saved and read by the class, while policy rows in
 * ALERTS are put in by plain SQL and refer to a recipient by name, not by key. The main concern is
 * what Delete does to those rows: it takes them along with the recipient, or leaves both when it
 * fails.
 */
#include "data/class_alert_recipient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/data/class_alert_recipient.h"
#include "data/common_function.h"
#include "data/data_test_support.h"
#include "platform/com/error.h"

namespace qxdata {
namespace {

using qxdata_test::Create;
using qxdata_test::Rows;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::UnorderedElementsAre;

class ClassAlertRecipientTest : public qxdata_test::DataClassTest {
 protected:
  // Save returns 1 and not the new key, so the key is looked up by name afterwards. A test must
  // therefore not add the same name twice.
  int32_t Add(const std::string& name, const std::string& email) {
    recipient_->put_ARNAME(name);
    recipient_->put_AREMAIL(email);
    EXPECT_EQ(recipient_->Save(), 1);
    auto rs = recipient_->Read("ALL");
    rs->SetFilter("ARNAME=" + QuoteSQL(name));
    return rs->Value("ARRFNBR").ToLong();
  }

  void AddPolicyRow(int32_t profile, int32_t status, const char* method, const std::string& para) {
    folder_.Execute("insert into ALERTS (SVRFNBR,SSRFNBR,ALMETHOD,ALPARA) values (" +
                    std::to_string(profile) + "," + std::to_string(status) + ",'" + method + "'," +
                    QuoteSQL(para) + ")");
  }

  std::vector<std::string> Policy() {
    return Rows(folder_.Open("select SVRFNBR,ALMETHOD,ALPARA from ALERTS"),
                {"SVRFNBR", "ALMETHOD", "ALPARA"});
  }

  com::ComPtr<qx::IClassAlertRecipient> recipient_ =
      Create<qx::IClassAlertRecipient>(qx::kProgIdClassAlertRecipient);
};

TEST_F(ClassAlertRecipientTest, InsertTakesTheInsertValuesOfUnsetProperties) {
  int32_t key = Add("Ann", "ann@example.com");
  // The five properties left unset between AREMAIL and ARENABLE read as empty, which gives six
  // blanks in a row; ESRFNBR and ARENABLE become 1.
  EXPECT_THAT(Rows(recipient_->Read(std::to_string(key)),
                   {"ARNAME", "ESRFNBR", "AREMAIL", "ARICQ", "ARMOBILE", "ARPAGER", "ARTEL",
                    "ARFAX", "ARENABLE"}),
              ElementsAre("Ann 1 ann@example.com      1"));
  // The name is unset again after Add, so it cannot slip into the next Save.
  EXPECT_EQ(recipient_->ARNAME(), qx::kUnsetText);
  for (const char* key_text : {"ALL", " all ", ""}) {
    EXPECT_EQ(recipient_->Read(key_text)->RecordCount(), 1) << key_text;
  }
}

TEST_F(ClassAlertRecipientTest, UpdateOfEnableAloneChangesNothingElse) {
  int32_t key = Add("Ann", "ann@example.com");
  // A set key turns Save into an update. Name and address are still unset from Add, so their
  // stored values stay.
  recipient_->put_ARRFNBR(key);
  recipient_->put_ARENABLE(0);
  ASSERT_EQ(recipient_->Save(), 1);
  EXPECT_THAT(Rows(recipient_->Read(std::to_string(key)), {"ARNAME", "AREMAIL", "ARENABLE"}),
              ElementsAre("Ann ann@example.com 0"));
}

TEST_F(ClassAlertRecipientTest, DeleteRemovesEveryPolicyRowNamingTheRecipient) {
  int32_t ann = Add("Ann", "ann@example.com");
  Add("Bob", "bob@example.com");
  AddPolicyRow(1, 1, "TO", "Ann");
  AddPolicyRow(1, 3, "CC", "Ann");
  AddPolicyRow(2, 1, "BCC", "Ann");
  AddPolicyRow(2, 8, "ICQ", "Ann");
  // Delete matches the parameter whatever the method is, so even a PROGRAM row with this text
  // goes.
  AddPolicyRow(2, 8, "PROGRAM", "Ann");
  AddPolicyRow(1, 1, "TO", "Bob");
  ASSERT_EQ(recipient_->Delete(std::to_string(ann)), 1);
  EXPECT_THAT(Policy(), ElementsAre("1 TO Bob"));
  EXPECT_THAT(Rows(recipient_->Read("ALL"), {"ARNAME"}), ElementsAre("Bob"));
  // A key without a row changes nothing.
  EXPECT_EQ(recipient_->Delete("4711"), 1);
  EXPECT_THAT(Policy(), ElementsAre("1 TO Bob"));
}

// Delete finds policy rows by the name the recipient has now, "Anna", so the row that still says
// "Ann" is not matched.
TEST_F(ClassAlertRecipientTest, RenamingLeavesThePolicyRowsUnderTheOldName) {
  int32_t key = Add("Ann", "ann@example.com");
  AddPolicyRow(1, 1, "TO", "Ann");
  recipient_->put_ARRFNBR(key);
  recipient_->put_ARNAME("Anna");
  ASSERT_EQ(recipient_->Save(), 1);
  ASSERT_EQ(recipient_->Delete(std::to_string(key)), 1);
  EXPECT_THAT(Policy(), ElementsAre("1 TO Ann"));
}

TEST_F(ClassAlertRecipientTest, NameWithASingleQuote) {
  int32_t key = Add("O'Neil", "oneil@example.com");
  auto rs = recipient_->Read("ALL");
  rs->SetFilter("ARNAME='O''Neil'");
  EXPECT_EQ(rs->Value("ARRFNBR").ToLong(), key);
  AddPolicyRow(1, 1, "TO", "O'Neil");
  ASSERT_EQ(recipient_->Delete(std::to_string(key)), 1);
  EXPECT_THAT(Policy(), ::testing::IsEmpty());
}

TEST_F(ClassAlertRecipientTest, DeleteTakesOneWholeNumberOnly) {
  Add("Ann", "ann@example.com");
  AddPolicyRow(1, 1, "TO", "Ann");
  // Unlike in Read, neither "ALL" nor an empty key stands for every row here.
  for (const char* key : {"ALL", "", "1 or 1=1"}) {
    EXPECT_THROW(recipient_->Delete(key), com::Error) << '"' << key << '"';
    EXPECT_THAT(recipient_->GetLastError(), EndsWith(" Error in ClassAlertRecipient.Delete"));
  }
  EXPECT_EQ(folder_.Count("ALERTRCPT"), 1);
  EXPECT_EQ(folder_.Count("ALERTS"), 1);
}

TEST_F(ClassAlertRecipientTest, DeleteKeepsThePolicyRowsWhenTheRecipientStays) {
  int32_t key = Add("Ann", "ann@example.com");
  AddPolicyRow(1, 1, "TO", "Ann");
  // Only the delete of the recipient's own row is refused, so the policy rows survive only if
  // their removal is undone or never ran.
  folder_.Execute(
      "create trigger keep_recipients before delete on ALERTRCPT "
      "begin select raise(abort, 'recipients are kept'); end");
  EXPECT_THROW(recipient_->Delete(std::to_string(key)), com::Error);
  EXPECT_THAT(Policy(), ElementsAre("1 TO Ann"));
  EXPECT_EQ(folder_.Count("ALERTRCPT"), 1);
}

}  // namespace
}  // namespace qxdata
