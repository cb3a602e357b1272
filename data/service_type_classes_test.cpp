/*
 * Checks the three service type classes against a SERVTYPE table: adding, changing, deleting,
 * switching and listing types. The fixture makes one object of each class by its program id; tests
 * drive these through their interfaces and use folder_ to prepare rows or to look at the table
 * directly. Properties are state of the object: Add keeps them, while a successful Modify of a
 * user type unsets STENABLE, so the order of puts and calls within a test matters. Failures are
 * checked by the text a ClassUser object hands back.
 */
#include "data/service_type_classes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "common/codes.h"
#include "common/data/class_user.h"
#include "common/data/service_type_classes.h"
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

// Field order of the strings below: "WEB http 65537 80 1" is AppType WEB, Type http, STRFNBR
// 65537, Port 80 and Enable 1.
const std::vector<std::string> kListFields = {"AppType", "Type", "STRFNBR", "Port", "Enable"};
// These seven rows open the list in a fixed order that follows neither number nor name. ReadQX
// finds eight built-in rows, so the list is not a plain copy of class T.
const std::vector<std::string> kBuiltInList = {
    "WIN CPU Utilization 65540 0 1", "WIN Memory Usage 65541 0 1",
    "WIN Windows Service 65538 0 1", "WIN Windows Event Log 65539 0 1",
    "WEB http 65537 80 1",           "WEB https(SSL) 65543 443 1",
    "SQL SQL Query 65536 0 1"};

// The base class is constructed before the member objects, whose constructors throw when the
// database cannot be opened. Each test gets a new fixture and so starts with untouched properties.
class ServiceTypeTest : public qxdata_test::DataClassTest {
 protected:
  // Leaves STRFNBR alone, because Add picks the number itself. Gives 1 for an added row and 0 for
  // a refused name; a database failure arrives as com::Error.
  int32_t Add(const std::string& name, const std::string& port, int32_t enable = 1) {
    user_types_->put_STSERV(name);
    user_types_->put_STPORT(port);
    user_types_->put_STENABLE(enable);
    return user_types_->Add();
  }

  std::vector<std::string> UserTypes() {
    return Rows(user_types_->ReadUserST(), {"STRFNBR", "STPORT", "STSERV", "STENABLE"});
  }

  // Remembers the name in the row the list came back on, then expects it in the last row read. The
  // spaces around the name make it match a whole field: "ftp" would not pass for "tftp".
  std::vector<std::string> List() {
    auto list = user_types_->GetPort();
    // Handed back on its last row: callers move to the first one.
    std::string current = list->Value("Type").ToText();
    list->MoveFirst();
    std::vector<std::string> rows = Rows(list, kListFields);
    EXPECT_THAT(rows.back(), HasSubstr(" " + current + " "));
    return rows;
  }

  com::ComPtr<qx::IClassUserServiceType> user_types_ =
      Create<qx::IClassUserServiceType>(qx::kProgIdClassUserServiceType);
  com::ComPtr<qx::IClassQXServiceType> built_ins_ =
      Create<qx::IClassQXServiceType>(qx::kProgIdClassQXServiceType);
  com::ComPtr<qx::IClassWellKnownServiceType> well_known_ =
      Create<qx::IClassWellKnownServiceType>(qx::kProgIdClassWellKnownServiceType);
};

// The built-in part does not depend on its rows being there: https, whose row is deleted, is still
// listed with number 65543 and port 443 but Enable 0, the same value a disabled row such as 65538
// shows.
TEST_F(ServiceTypeTest, ListOfBuiltInTypesAlone) {
  folder_.Execute("delete from SERVTYPE where STCLASS='I'");
  folder_.Execute("delete from SERVTYPE where STRFNBR=65543");
  folder_.Execute("update SERVTYPE set STENABLE=0 where STRFNBR=65538");
  std::vector<std::string> expected = kBuiltInList;
  expected[2] = "WIN Windows Service 65538 0 0";
  expected[5] = "WEB https(SSL) 65543 443 0";
  EXPECT_EQ(List(), expected);
}

// Two well-known types are kept so that the expected tail stays short. User types come first,
// marked with "*", and are sorted by name, not number: Alpha (100002) precedes Zeta (100001). A
// disabled type is listed too.
TEST_F(ServiceTypeTest, ListContinuesWithUserThenWellKnownTypesByName) {
  folder_.Execute("delete from SERVTYPE where STCLASS='I' and STSERV not in ('telnet','ftp')");
  ASSERT_EQ(Add("Zeta", "9000"), 1);
  ASSERT_EQ(Add("Alpha", "9001", 0), 1);
  std::vector<std::string> expected = kBuiltInList;
  for (const char* row : {"NET *Alpha 100002 9001 0", "NET *Zeta 100001 9000 1", "NET ftp 21 21 1",
                          "NET telnet 23 23 1"}) {
    expected.push_back(row);
  }
  EXPECT_EQ(List(), expected);
  auto list = user_types_->GetPort();
  // The filter must include the "*", which is part of the Type value. Setting it also moves to the
  // first match, so Value can be read at once.
  list->SetFilter("Type='*Zeta'");
  EXPECT_EQ(list->Value("Port").ToText(), "9000");
}

TEST_F(ServiceTypeTest, AddNumbersUserTypesFrom100001) {
  // max() over no user-defined row is Null: the first type gets the first number.
  EXPECT_TRUE(folder_.Scalar("select max(STRFNBR) from SERVTYPE where STCLASS='U'").IsNull());
  ASSERT_EQ(Add("web-alt", "8080"), 1);
  ASSERT_EQ(Add("Bob's port", "8081"), 1);
  EXPECT_THAT(UserTypes(), ElementsAre("100001 8080 web-alt 1", "100002 8081 Bob's port 1"));
  // The properties stay as they were.
  EXPECT_EQ(user_types_->STSERV(), "Bob's port");
  // The next number is one above the highest user number present, so deleting the highest, 100002,
  // frees it for the next Add.
  ASSERT_EQ(user_types_->Delete("100002"), 1);
  ASSERT_EQ(Add("web-alt2", "8082"), 1);
  EXPECT_THAT(UserTypes(), ElementsAre("100001 8080 web-alt 1", "100002 8082 web-alt2 1"));
}

// Names are compared without regard to letter case and across all classes: http is built in, ftp
// and ping are well known, "mine" is the user's own. A refusal is the result 0, not an exception,
// and leaves the row count as it was.
TEST_F(ServiceTypeTest, AddRefusesANameThatAnyTypeHas) {
  int64_t rows = folder_.Count("SERVTYPE");
  for (const char* name : {"http", "HTTP", "ftp", "ping"}) {
    EXPECT_EQ(Add(name, "1"), 0) << name;
  }
  ASSERT_EQ(Add("mine", "1"), 1);
  EXPECT_EQ(Add("Mine", "2"), 0);
  EXPECT_EQ(folder_.Count("SERVTYPE"), rows + 1);
}

// Choosing the number and inserting the row must act as one step across connections; otherwise two
// threads could read the same maximum and both try 100001. Each thread creates its own object,
// since an object is used on the thread that made it.
TEST_F(ServiceTypeTest, AddsOnTwoThreadsAtOnceTakeTwoNumbers) {
  auto add_on_own_thread = [](const char* name, int32_t* result) {
    auto types = Create<qx::IClassUserServiceType>(qx::kProgIdClassUserServiceType);
    types->put_STSERV(name);
    types->put_STPORT("1");
    types->put_STENABLE(1);
    // An exception leaving a thread's function would end the whole process, so it is turned into a
    // test failure here.
    try {
      *result = types->Add();
    } catch (const com::Error& e) {
      ADD_FAILURE() << name << ": " << e.description();
    }
  };
  int32_t first = 0, second = 0, again = 0;
  std::thread a(add_on_own_thread, "one", &first);
  std::thread b(add_on_own_thread, "two", &second);
  std::thread c(add_on_own_thread, "one", &again);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(first + again, 1);  // one of the two "one" types is refused
  EXPECT_EQ(second, 1);
  EXPECT_EQ(folder_.Count("SERVTYPE", "STCLASS='U'"), 2);
  // The numbers are consecutive whichever thread wins, so the refused "one" uses up no number.
  EXPECT_EQ(folder_
                .Scalar("select min(STRFNBR)||' '||max(STRFNBR) from SERVTYPE where "
                        "STCLASS='U'")
                .ToText(),
            "100001 100002");
}

// Delete gives 0 only for the type a SERVICE row still refers to. A built-in number (65537) and an
// unknown one (4711) give 1 although no row goes, so 1 does not prove that a row was removed.
// "ALL" is no valid key here, and blanks around a number are accepted, unlike in Read.
TEST_F(ServiceTypeTest, DeleteRefusesATypeInUseAndKeepsOtherClasses) {
  ASSERT_EQ(Add("web-alt", "8080"), 1);
  folder_.Execute(
      "insert into SERVICE (STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values (100001,'p',1,1,1)");
  EXPECT_EQ(user_types_->Delete("100001"), 0);
  EXPECT_EQ(user_types_->Delete("65537"), 1);
  EXPECT_EQ(user_types_->Delete("4711"), 1);
  EXPECT_EQ(folder_.Count("SERVTYPE", "STRFNBR in (100001,65537)"), 2);
  EXPECT_THROW(user_types_->Delete("ALL"), com::Error);
  folder_.Execute("delete from SERVICE");
  EXPECT_EQ(user_types_->Delete(" 100001 "), 1);
  EXPECT_THAT(UserTypes(), IsEmpty());
}

// Columns whose property is unset keep their stored value: with STENABLE alone set, port 8080 and
// name web-alt survive. Success then unsets STENABLE, so a value cannot leak into the next Modify.
TEST_F(ServiceTypeTest, ModifyOfAUserTypeChangesTheSetColumns) {
  ASSERT_EQ(Add("web-alt", "8080"), 1);
  user_types_->put_STENABLE(0);
  user_types_->put_STPORT(qx::kUnsetText);
  user_types_->put_STSERV(qx::kUnsetText);
  ASSERT_EQ(user_types_->Modify("100001"), 1);
  EXPECT_THAT(UserTypes(), ElementsAre("100001 8080 web-alt 0"));
  EXPECT_EQ(user_types_->STENABLE(), qx::kUnsetLong);

  user_types_->put_STRFNBR(65537);  // not used: the key names the row
  // With the other properties unset there is no column to change, which is an error. The failed
  // call leaves STRFNBR at 65537.
  EXPECT_THROW(user_types_->Modify("100001"), com::Error);
  EXPECT_EQ(user_types_->STRFNBR(), 65537);
  auto user = Create<qx::IClassUser>(qx::kProgIdClassUser);
  EXPECT_THAT(user->GetLastError(), EndsWith(" Error in ClassUserServiceType.Modify"));

  user_types_->put_STPORT("8443");
  user_types_->put_STSERV("web-alt s");
  ASSERT_EQ(user_types_->Modify("100001"), 1);
  EXPECT_THAT(UserTypes(), ElementsAre("100001 8443 web-alt s 0"));
}

TEST_F(ServiceTypeTest, SwitchingBuiltInAndWellKnownTypes) {
  // A new object holds STENABLE 1: STRFNBR alone enables.
  EXPECT_EQ(built_ins_->STENABLE(), 1);
  EXPECT_EQ(well_known_->STENABLE(), 1);
  folder_.Execute("update SERVTYPE set STENABLE=0 where STRFNBR in (65537,21)");
  // Port and name play no part in switching; these two classes write STENABLE to the row that
  // STRFNBR names.
  built_ins_->put_STRFNBR(qx::kServiceTypeHttp);
  ASSERT_EQ(built_ins_->Modify(), 1);
  EXPECT_EQ(folder_.Scalar("select STENABLE from SERVTYPE where STRFNBR=65537").ToLong(), 1);
  // Any class may be switched through either object.
  well_known_->put_STRFNBR(qx::kServiceTypeHttps);
  well_known_->put_STENABLE(0);
  ASSERT_EQ(well_known_->Modify(), 1);
  EXPECT_EQ(folder_.Scalar("select STENABLE from SERVTYPE where STRFNBR=65543").ToLong(), 0);
  // STRFNBR unset: no row has -1, nothing changes.
  int64_t enabled = folder_.Count("SERVTYPE", "STENABLE=1");
  // A new object is needed because built_ins_ has been given a number. The result is 1 even when
  // no row matches.
  auto fresh = Create<qx::IClassQXServiceType>(qx::kProgIdClassQXServiceType);
  EXPECT_EQ(fresh->Modify(), 1);
  EXPECT_EQ(folder_.Count("SERVTYPE", "STENABLE=1"), enabled);
}

// Row 0 is left out of the full lists, and of ReadQX although its class is T, yet Read("0") finds
// it. Its STENABLE of 1 matters below, where ReadEnableWeb does count it.
TEST_F(ServiceTypeTest, Reads) {
  folder_.Execute(
      "insert into SERVTYPE (STRFNBR,STCLASS,STPORT,STSERV,STENABLE) values (0,'T','0','none',1)");
  ASSERT_EQ(Add("web-alt", "8080", 0), 1);
  int64_t types = folder_.Count("SERVTYPE", "STRFNBR<>0");
  for (const char* key : {"ALL", "all", ""}) {
    EXPECT_EQ(user_types_->Read(key)->RecordCount(), types) << key;
    EXPECT_EQ(built_ins_->Read(key)->RecordCount(), types) << key;
    EXPECT_EQ(well_known_->Read(key)->RecordCount(), types) << key;
  }
  EXPECT_THAT(Rows(user_types_->Read("0"), {"STSERV"}), ElementsAre("none"));
  EXPECT_THAT(Rows(built_ins_->Read("65537"), {"STCLASS", "STPORT", "STSERV"}),
              ElementsAre("T 80 http"));
  // The key is not trimmed: " ALL " is no number.
  EXPECT_THROW(user_types_->Read(" ALL "), com::Error);

  EXPECT_EQ(built_ins_->ReadQX()->RecordCount(), 8);
  EXPECT_EQ(user_types_->ReadQX()->RecordCount(), 8);
  int64_t well_known = folder_.Count("SERVTYPE", "STCLASS='I'");
  EXPECT_EQ(well_known_->ReadWellKnown()->RecordCount(), well_known);
  EXPECT_EQ(user_types_->ReadWellKnown()->RecordCount(), well_known);
  // Empty because the one user type was added disabled; enabled built-in and well-known rows do
  // not count here.
  EXPECT_EQ(user_types_->ReadEnable()->RecordCount(), 0);
  EXPECT_EQ(user_types_->ReadEnableWeb()->RecordCount(), folder_.Count("SERVTYPE", "STENABLE=1"));
  EXPECT_THAT(Rows(user_types_->ReadMainEditProfile(), {"STENABLE"}), ElementsAre("1"));
  EXPECT_EQ(user_types_->ReadUserST()->RecordCount(), 1);
}

// Without the table each call fails in its own SQL. The last error is read after each throw,
// before the next failure replaces it, and its ending names both class and method.
TEST_F(ServiceTypeTest, FailuresAreTaggedWithTheirClass) {
  folder_.Execute("drop table SERVTYPE");
  auto user = Create<qx::IClassUser>(qx::kProgIdClassUser);
  EXPECT_THROW(well_known_->ReadWellKnown(), com::Error);
  EXPECT_THAT(user->GetLastError(), EndsWith(" Error in ClassWellKnownServiceType.ReadWellKnown"));
  EXPECT_THROW(user_types_->ReadQX(), com::Error);
  EXPECT_THAT(user->GetLastError(), EndsWith(" Error in ClassUserServiceType.ReadQX"));
  EXPECT_THROW(user_types_->GetPort(), com::Error);
  EXPECT_THAT(user->GetLastError(), EndsWith(" Error in ClassUserServiceType.GetPort"));
  EXPECT_THROW(built_ins_->Modify(), com::Error);
  EXPECT_THAT(user->GetLastError(), EndsWith(" Error in ClassQXServiceType.Modify"));
  EXPECT_THROW(Add("x", "1"), com::Error);
  EXPECT_THAT(user->GetLastError(), EndsWith(" Error in ClassUserServiceType.Add"));
}

}  // namespace
}  // namespace qxdata
