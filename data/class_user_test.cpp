/*
 * Checks the login accounts' data class together with the password hashing it is used with, on a
 * test database that starts with one account, Administrator. The tests put properties, call Save
 * and look at the rows: without a key Save inserts, with URRFNBR set it updates just the columns
 * that were put. Others hold Read to one login whatever its text, and check that a failed Save or
 * Delete leaves the rows alone and its tag in the last error.
 */
#include "data/class_user.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/data/class_user.h"
#include "common/qx_system.h"
#include "data/data_test_support.h"
#include "platform/com/error.h"

namespace qxdata {
namespace {

using qxdata_test::Create;
using qxdata_test::Rows;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;

// Rows joins the values in this order, so the expected row texts depend on it.
const std::vector<std::string> kColumns = {"URTYPE", "URLOGIN", "URPASS", "URREFRSH", "USSORTORD"};

class ClassUserTest : public qxdata_test::DataClassTest {
 protected:
  // Adds an account with every column set, its password hashed as the front ends store it.
  void AddAccount(const std::string& login, const std::string& password) {
    user_->put_URTYPE("Operator");
    user_->put_URLOGIN(login);
    user_->put_URPASS(Hash(password));
    user_->put_URREFRSH(60);
    user_->put_USSORTORD("Type");
    ASSERT_EQ(user_->Save(), 1);
  }

  std::string Hash(const std::string& password) {
    std::string stored;
    // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_EQ(system_->HashPassword(password, &stored), com::S_OK);
    return stored;
  }

  // The sign-in check of the front ends: the login's own row, its hash verified.
  bool SignIn(const std::string& login, const std::string& password) {
    qx::RecordsetPtr account = user_->Read(login);
    // An unknown login gives no row, and the sign-in ends before any password is compared.
    if (account->IsEof()) return false;
    // The verdict comes back through this variable; the returned code only says whether the check
    // could run, so a wrong password still gives S_OK.
    int32_t matches = 0;
    EXPECT_EQ(system_->VerifyPassword(password, account->Value("URPASS").ToText(), &matches),
              com::S_OK);
    return matches == 1;
  }

  com::ComPtr<qx::IClassUser> user_ = Create<qx::IClassUser>(qx::kProgIdClassUser);
  com::ComPtr<qx::IQXSystem> system_ = Create<qx::IQXSystem>(qx::kProgIdQXSystem);
};

TEST_F(ClassUserTest, ReadReturnsOnlyTheRowsOfThatLogin) {
  AddAccount("operator", "op-secret");
  EXPECT_THAT(Rows(user_->Read("Administrator"), {"URLOGIN"}), ElementsAre("Administrator"));
  // Logins compare as the database compares texts, without regard to case.
  EXPECT_THAT(Rows(user_->Read("OPERATOR"), {"URLOGIN"}), ElementsAre("operator"));
  // "ALL" and the empty text are logins like any other: no sign-in reads every account.
  for (const char* login : {"ALL", "all", "", " ALL ", "' or ''='"}) {
    // The last login would make the condition true for every row if pasted in as it is. With its
    // quotes doubled it becomes '' or ''''='' inside the outer quotes, a single literal that
    // matches no login.
    EXPECT_THAT(Rows(user_->Read(login), {"URLOGIN"}), IsEmpty()) << '"' << login << '"';
  }
  AddAccount("all", "all-secret");
  EXPECT_THAT(Rows(user_->Read("ALL"), {"URLOGIN"}), ElementsAre("all"));
}

TEST_F(ClassUserTest, SignInVerifiesTheStoredHashOfThatLoginOnly) {
  AddAccount("operator", "op-secret");
  EXPECT_TRUE(SignIn("Administrator", qx::kDefaultAdminPassword));
  EXPECT_TRUE(SignIn("operator", "op-secret"));
  // A password that is right for another account must not open this one.
  EXPECT_FALSE(SignIn("Administrator", "op-secret"));
  EXPECT_FALSE(SignIn("all", "op-secret"));
  EXPECT_FALSE(SignIn("", qx::kDefaultAdminPassword));
  // The table holds no password in the clear.
  EXPECT_EQ(folder_.Count("QXUSER", "URPASS='op-secret' or URPASS='admin'"), 0);
}

TEST_F(ClassUserTest, PasswordChangeWritesOnlyThePassword) {
  qx::RecordsetPtr before = user_->Read("Administrator");
  // The key turns the next Save into an update, and with URPASS as the only other property put, no
  // other column enters the statement.
  user_->put_URRFNBR(before->Value("URRFNBR").ToLong());
  user_->put_URPASS(Hash("n3w pass"));
  ASSERT_EQ(user_->Save(), 1);
  EXPECT_TRUE(SignIn("Administrator", "n3w pass"));
  EXPECT_FALSE(SignIn("Administrator", qx::kDefaultAdminPassword));
  EXPECT_THAT(Rows(user_->Read("Administrator"), {"URTYPE", "URLOGIN", "URREFRSH", "USSORTORD"}),
              ElementsAre("Administrator Administrator 30 Name"));
  for (const std::string& text :
       {user_->URTYPE(), user_->URLOGIN(), user_->URPASS(), user_->USSORTORD()}) {
    EXPECT_EQ(text, qx::kUnsetText);
  }
  // The key has to be reset as well, or the next Save would update this row again instead of
  // inserting one.
  EXPECT_EQ(user_->URRFNBR(), qx::kUnsetLong);
}

TEST_F(ClassUserTest, InsertWithNothingSetStoresTheMarkers) {
  ASSERT_EQ(user_->Save(), 1);
  // The login was stored as its unset marker, so the marker finds the row. The type is the insert
  // default, and -1 is the unset refresh number written out.
  EXPECT_THAT(Rows(user_->Read(qx::kUnsetText), kColumns),
              ElementsAre("Administrator #@ #@ -1 #@"));
}

TEST_F(ClassUserTest, LoginWithASingleQuote) {
  AddAccount("O'Brien", "pw");
  qx::RecordsetPtr account = user_->Read("O'Brien");
  ASSERT_EQ(account->RecordCount(), 1);
  // Only the sort order and the refresh are put beside the key, so the update leaves the login and
  // its quote as inserted.
  user_->put_URRFNBR(account->Value("URRFNBR").ToLong());
  user_->put_USSORTORD("URL");
  user_->put_URREFRSH(15);
  ASSERT_EQ(user_->Save(), 1);
  EXPECT_THAT(Rows(user_->Read("O'Brien"), {"URLOGIN", "URREFRSH", "USSORTORD"}),
              ElementsAre("O'Brien 15 URL"));
}

TEST_F(ClassUserTest, LoginsAreUniqueWithoutRegardToCase) {
  AddAccount("eve", "pw");
  // A refused Save keeps the properties and the key is still unset, so each pass tries a fresh
  // insert. Save compares no logins itself: the refusal comes from the database.
  for (const char* login : {"eve", "EVE", "Eve"}) {
    user_->put_URLOGIN(login);
    EXPECT_THROW(user_->Save(), com::Error) << login;
    EXPECT_THAT(user_->GetLastError(), EndsWith(" Error in ClassUser.Save"));
  }
  // Renamed to another account's login in other letters.
  user_->put_URRFNBR(user_->Read("eve")->Value("URRFNBR").ToLong());
  // With the key of "eve" put, this Save is an update, so uniqueness is checked on renaming as
  // well as on inserting.
  user_->put_URLOGIN("administrator");
  EXPECT_THROW(user_->Save(), com::Error);
  EXPECT_THAT(Rows(folder_.Open("select URLOGIN from QXUSER order by URRFNBR"), {"URLOGIN"}),
              ElementsAre("Administrator", "eve"));
}

TEST_F(ClassUserTest, ATextWithAZeroByteIsRefusedAndNeverQuoted) {
  // The length is given because a plain C string would end at the zero byte: 6 characters, the
  // zero byte and 4 more make 11.
  const std::string password("s3cret\0tail", 11);
  user_->put_URLOGIN("mallory");
  user_->put_URPASS(password);
  EXPECT_THROW(user_->Save(), com::Error);
  std::string error = user_->GetLastError();
  EXPECT_THAT(error, ::testing::HasSubstr("zero byte"));
  EXPECT_THAT(error, ::testing::Not(::testing::HasSubstr("s3cret")));
  // Just the account the database started with: the refused insert added none.
  EXPECT_EQ(folder_.Count("QXUSER"), 1);
}

TEST_F(ClassUserTest, UpdateWithNothingSetFailsAndKeepsTheKey) {
  // The key alone gives UpdateStatement no assignment, so it throws before any SQL runs, whether
  // or not a row has this number.
  user_->put_URRFNBR(1);
  EXPECT_THROW(user_->Save(), com::Error);
  EXPECT_THAT(user_->GetLastError(), EndsWith(" Error in ClassUser.Save"));
  // Save resets the properties after Execute, a step this call never reaches.
  EXPECT_EQ(user_->URRFNBR(), 1);
}

TEST_F(ClassUserTest, DeleteKeys) {
  AddAccount("operator", "pw");
  int32_t key = user_->Read("operator")->Value("URRFNBR").ToLong();
  // The key has to be a whole number, so this text is refused before a delete statement exists.
  EXPECT_THROW(user_->Delete("1 or 1=1"), com::Error);
  EXPECT_THAT(user_->GetLastError(), EndsWith(" Error in ClassUser.Delete"));
  EXPECT_EQ(folder_.Count("QXUSER"), 2);
  ASSERT_EQ(user_->Delete(std::to_string(key)), 1);
  EXPECT_EQ(folder_.Count("QXUSER"), 1);
  // The empty text removes every account, as "ALL" does.
  ASSERT_EQ(user_->Delete(""), 1);
  EXPECT_EQ(folder_.Count("QXUSER"), 0);
}

TEST_F(ClassUserTest, ReadFailureCarriesOnlyTheRecordsetTag) {
  folder_.Execute("drop table QXUSER");
  EXPECT_THROW(user_->Read("Administrator"), com::Error);
  // Read catches nothing, so no tag of its own follows the one set where the recordset is opened.
  EXPECT_THAT(user_->GetLastError(), EndsWith(" Error in DatabaseManager.RecordSetManager"));
}

}  // namespace
}  // namespace qxdata
