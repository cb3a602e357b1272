/*
 * Runs the e-mail server data class against a test database that starts with one row, named
 * Default. Values go in through the setters and Save, and come back through Read or direct queries
 * on folder_. Because Save clears the object, a test that updates twice has to set the key again.
 */
#include "data/class_email_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/data/class_email_server.h"
#include "data/data_test_support.h"
#include "platform/com/error.h"

namespace qxdata {
namespace {

using qxdata_test::Create;
using qxdata_test::Rows;
using ::testing::ElementsAre;
using ::testing::EndsWith;

class ClassEmailServerTest : public qxdata_test::DataClassTest {
 protected:
  std::vector<std::string> Servers() {
    return Rows(server_->Read("ALL"), {"ESNAME", "ESSETYP", "ESORIGIN", "ESSEADD"});
  }
  // Without a where clause this is sure to give the default row's key only while the table holds
  // no other row.
  int32_t DefaultKey() { return folder_.Scalar("select ESRFNBR from EMAILSERVER").ToLong(); }

  com::ComPtr<qx::IClassEmailServer> server_ =
      Create<qx::IClassEmailServer>(qx::kProgIdClassEmailServer);
};

TEST_F(ClassEmailServerTest, ReadsTheShippedDefaultRow) {
  // An empty key reads every row, as ALL does in small letters and with blanks around it.
  for (const char* key : {"ALL", " all ", ""}) {
    EXPECT_THAT(Rows(server_->Read(key), {"ESNAME"}), ElementsAre("Default")) << key;
  }
  EXPECT_EQ(server_->Read(std::to_string(DefaultKey()))->RecordCount(), 1);
  EXPECT_EQ(server_->Read("99")->RecordCount(), 0);
  EXPECT_THROW(server_->Read("1 or 1=1"), com::Error);
  EXPECT_THAT(server_->GetLastError(), EndsWith(" Error in ClassEmailServer.Read"));
}

TEST_F(ClassEmailServerTest, UpdateChangesOnlyTheSetColumns) {
  server_->put_ESRFNBR(DefaultKey());
  server_->put_ESORIGIN("monitor@example.com");
  server_->put_ESSEADD("mail.example.com");
  ASSERT_EQ(server_->Save(), 1);
  // The first Save unset the key; without it this Save would insert a second row. ESORIGIN stays
  // unset here, so the address saved before must survive.
  server_->put_ESRFNBR(DefaultKey());
  server_->put_ESSEADD("smtp.o'hare.example");
  ASSERT_EQ(server_->Save(), 1);
  EXPECT_THAT(Servers(), ElementsAre("Default SMTP monitor@example.com smtp.o'hare.example"));
  EXPECT_EQ(server_->ESRFNBR(), qx::kUnsetLong);
  EXPECT_EQ(server_->ESSEADD(), qx::kUnsetText);
}

TEST_F(ClassEmailServerTest, InsertWritesUnsetTextsAsEmptyTexts) {
  server_->put_ESORIGIN("second@example.com");
  ASSERT_EQ(server_->Save(), 1);
  EXPECT_EQ(folder_.Count("EMAILSERVER"), 2);
  // Empty texts, not Null: a Null column would make the whole text Null.
  EXPECT_EQ(folder_
                .Scalar("select ESNAME||'|'||ESSETYP||'|'||ESORIGIN||'|'||ESSEADD from EMAILSERVER "
                        "where ESORIGIN='second@example.com'")
                .ToText(),
            "||second@example.com|");
}

TEST_F(ClassEmailServerTest, UpdateWithNothingSetFailsAndKeepsTheKey) {
  server_->put_ESRFNBR(DefaultKey());
  // With no column set the update fails, and the exception leaves Save before it clears the
  // fields.
  EXPECT_THROW(server_->Save(), com::Error);
  EXPECT_THAT(server_->GetLastError(), EndsWith(" Error in ClassEmailServer.Save"));
  EXPECT_EQ(server_->ESRFNBR(), DefaultKey());
}

}  // namespace
}  // namespace qxdata
