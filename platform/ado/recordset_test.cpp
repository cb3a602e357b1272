/*
 * Checks filtering, sorting, cursor moves, value conversion and error numbers through the
 * Recordset interface alone. One group of tests reads tables of a fixture database that is created
 * anew for each test; the other builds rowsets in memory and needs no connection. Results are
 * mostly compared as one comma-joined text of a field over the visible rows, so a single
 * expectation covers both which rows show and in what order. The expected texts rest on the
 * fixture's rows, so a change to those rows means a change here.
 */
#include "platform/ado/recordset.h"

#include <gtest/gtest.h>

#include "platform/ado/ado_test_fixture.h"
#include "platform/ado/connection.h"
#include "platform/ado/errors.h"
#include "platform/com/error.h"
#include "tests/support/test_support.h"

namespace ado {
namespace {

using testing::Column;
using testing::ErrorOf;

class FixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CreateFixtureDatabase(dir_.File("Quolvanix.mdb"));
    db_.Open(dir_.File("Quolvanix.mdb"));
  }
  qxtest::TempDir dir_;
  // Members are destroyed in reverse order, so the connection goes before the directory that holds
  // its file.
  Connection db_;
};

// One filter run. The values are joined with commas in row order, so "Alice,,Bob,Carol" stands for
// four rows, the second with an empty text, and "" for no match.
struct FilterCase {
  const char* select;
  const char* filter;
  const char* field;
  const char* expected;  // the field over the matching rows
};

// googletest finds this by argument-dependent lookup, so it stays in the namespace of FilterCase;
// without it a failed case would be shown as raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.select << " / " << c.filter; }

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test beside the one from FixtureTest.
class FilterTest : public FixtureTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTest, ShowsMatchingRows) {
  const FilterCase& c = GetParam();
  com::ComPtr<Recordset> rs = db_.OpenRecordset(c.select);
  rs->SetFilter(c.filter);
  EXPECT_EQ(rs->Filter(), c.filter);
  EXPECT_EQ(Column(*rs, c.field), c.expected);
}

// Several cases work in pairs. SSRFNBR=-1 and SSRFNBR<>-1 split the six alerts into one and five.
// AREMAIL<>'' finds Alice and AREMAIL='' finds Bob, while O'Neil appears in neither because a Null
// matches no comparison. SLTIME> with <= leaves out the row at midnight and takes the one at the
// next midnight; >= with < does the opposite. NOTE<0 passes over "ten", whose text is no number.
INSTANTIATE_TEST_SUITE_P(
    Texts, FilterTest,
    ::testing::Values(
        FilterCase{"select * from SERVICE", "SVNAME='Shop''s page'", "SVRFNBR", "1"},
        FilterCase{"select * from SERVICE", "svname = 'SHOP''S PAGE'", "SVRFNBR", "1"},
        FilterCase{"select * from SERVICE", "SVNAME='Shop'", "SVRFNBR", ""},
        FilterCase{"select * from SERVICE", "[SVNAME]<>'Mail'", "SVNAME",
                   "Shop's page,Orders,Orphan"},
        // Methods are compared without regard to case: 'to' matches 'TO'.
        FilterCase{"select * from ALERTS", "ALMETHOD='TO' and SSRFNBR=1", "ALPARA",
                   "Alice,,Bob,Carol"},
        FilterCase{"select * from ALERTS", "ALMETHOD='TO' AND  SSRFNBR=1 and SVRFNBR=3", "ALPARA",
                   "Carol"},
        FilterCase{"select * from ALERTS", "SSRFNBR=-1", "ALPARA", "run.sh"},
        FilterCase{"select * from ALERTS", "SSRFNBR<>-1", "ALRFNBR", "1,2,3,4,5"},
        FilterCase{"select * from ALERTS", "SSRFNBR>=3", "ALPARA", "O'Neil"},
        FilterCase{"select * from ALERTS", "SSRFNBR='3'", "ALPARA", "O'Neil"},
        FilterCase{"select * from ALERTS", "ALPARA='O''Neil'", "ALMETHOD", "CC"},
        FilterCase{"select * from ALERTRCPT", "AREMAIL<>''", "ARNAME", "Alice"},
        FilterCase{"select * from ALERTRCPT", "AREMAIL=''", "ARNAME", "Bob"},
        FilterCase{"select * from ALERTRCPT", "ARENABLE=1", "ARNAME", "Alice,O'Neil"},
        FilterCase{"select * from SYSLOG",
                   "SLTIME>'2002/11/01 00:00:00' and SLTIME <='2002/11/02 00:00:00'", "SLEVENT",
                   "Login successfully,next day"},
        FilterCase{"select * from SYSLOG", "SLTIME>=#2002/11/01# and SLTIME<#2002/11/02#",
                   "SLEVENT", "midnight,Login successfully"},
        FilterCase{"select * from SYSLOG", "SLTIME='2002/11/01 09:50:42'", "SLEVENT",
                   "Login successfully"},
        // Text fields compare with numbers as numbers when their text is one.
        FilterCase{"select * from NOTES", "NOTE<0", "NOTE", "-5"},
        FilterCase{"select * from NOTES", "NOTE=10", "NOTE", "10"},
        FilterCase{"select * from NOTES", "WEIGHT>-5.5 and WEIGHT<10.5", "NOTE", "-5"},
        FilterCase{"select * from NOTES", "WEIGHT<>0", "NOTE", "-5,10"},
        FilterCase{"select * from NOTES", "", "NOTE", "-5,10,ten"}));

TEST_F(FixtureTest, EmptyFilterShowsEveryRowAgain) {
  com::ComPtr<Recordset> rs = db_.OpenRecordset("select * from ALERTS");
  rs->SetFilter("ALMETHOD='CC'");
  EXPECT_EQ(rs->RecordCount(), 1);
  rs->SetFilter("ALMETHOD='nothing'");
  EXPECT_TRUE(rs->IsEof());
  EXPECT_TRUE(rs->IsBof());
  EXPECT_EQ(rs->RecordCount(), 0);
  rs->SetFilter("");
  EXPECT_EQ(rs->RecordCount(), 6);
  // Clearing the filter also moves the cursor, here from EOF back to the first row.
  EXPECT_EQ(rs->Value("ALRFNBR").ToLong(), 1);
}

TEST_F(FixtureTest, BadFilterKeepsTheFormerOne) {
  com::ComPtr<Recordset> rs = db_.OpenRecordset("select * from SYSLOG");
  rs->SetFilter("SLLOGIN='web'");
  // A text that cannot be parsed, including a date that no calendar has (November 31), is an
  // invalid argument; a well-formed value that the field's type cannot take, such as 'yesterday'
  // or 5 for a date, is a type mismatch.
  struct {
    const char* filter;
    com::HRESULT number;
  } cases[] = {
      {"SLLOGIN", kErrInvalidArgument},
      {"SLLOGIN=", kErrInvalidArgument},
      {"SLLOGIN='web", kErrInvalidArgument},
      {"SLLOGIN=web", kErrInvalidArgument},
      {"SLLOGIN='web' or SLRFNBR=1", kErrInvalidArgument},
      {"SLLOGIN=='web'", kErrInvalidArgument},
      {"SLTIME=#2002/11/31#", kErrInvalidArgument},
      {"NOSUCH=1", kErrItemNotFound},
      {"SLTIME='yesterday'", kErrTypeMismatch},
      {"SLTIME=5", kErrTypeMismatch},
      {"SLRFNBR='one'", kErrTypeMismatch},
  };
  for (const auto& c : cases) {
    try {
      rs->SetFilter(c.filter);
      // Recorded without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.filter << " was accepted";
    } catch (const com::Error& e) {
      EXPECT_EQ(e.number(), c.number) << c.filter;
      // Values may be secrets: the message never repeats them.
      EXPECT_EQ(e.description().find("web"), std::string::npos) << e.description();
      // This is a plain substring search, so the wording of these errors cannot contain "none" or
      // "one of" either.
      EXPECT_EQ(e.description().find("one"), std::string::npos) << e.description();
    }
    // A rejected text must change neither the reported filter nor the two rows it left visible.
    EXPECT_EQ(rs->Filter(), "SLLOGIN='web'");
    EXPECT_EQ(rs->RecordCount(), 2);
  }
}

TEST_F(FixtureTest, SortsByOneOrMoreFields) {
  com::ComPtr<Recordset> rs = db_.OpenRecordset("select * from ALERTS");
  rs->SetSort("ALMETHOD, ALPARA DESC");
  // CC (4) comes first, then the method of row 6, then the TO rows with ALPARA descending: Carol
  // (5), Bob (3), Alice (1) and the empty text (2).
  EXPECT_EQ(Column(*rs, "ALRFNBR"), "4,6,5,3,1,2");
  rs->SetSort("SVRFNBR Asc,ALRFNBR desc");
  EXPECT_EQ(Column(*rs, "ALRFNBR"), "4,3,2,1,6,5");
  // The filter applies to the sorted rows; a sort of "" brings back the base order.
  rs->SetFilter("SSRFNBR=1");
  // Rows 4 and 6 drop out of 4,3,2,1,6,5 and the rest keep their sorted order.
  EXPECT_EQ(Column(*rs, "ALRFNBR"), "3,2,1,5");
  rs->SetSort("");
  // The filter outlives the sort: four rows, not six, return to base order.
  EXPECT_EQ(Column(*rs, "ALRFNBR"), "1,2,3,5");
  EXPECT_EQ(ErrorOf([&] { rs->SetSort("ALPARA DOWN"); }), kErrInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { rs->SetSort("NOSUCH"); }), kErrItemNotFound);
}

TEST_F(FixtureTest, SortPutsNullFirst) {
  com::ComPtr<Recordset> rs = db_.OpenRecordset("select * from ALERTRCPT");
  rs->SetSort("AREMAIL");
  // O'Neil's Null address sorts before Bob's empty one, so the two are kept apart.
  EXPECT_EQ(Column(*rs, "ARNAME"), "O'Neil,Bob,Alice");
}

TEST(BuiltRecordsetTest, AppendsFieldsAddsRowsSortsAndFilters) {
  com::ComPtr<Recordset> rs = CreateRecordset();
  EXPECT_FALSE(rs->IsOpen());
  rs->AppendField("NUM", DataType::kVarChar, 255);
  rs->AppendField("Name", DataType::kVarChar, 255);
  rs->AppendField("Port", DataType::kBigInt, 0);
  rs->AppendField("Enable", DataType::kInteger, 0);
  // Clashes with "Name", since field names are unique without regard to case.
  EXPECT_EQ(ErrorOf([&] { rs->AppendField("name", DataType::kInteger, 0); }), kErrInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { rs->AppendField("X", DataType::kChapter, 0); }), kErrInvalidArgument);
  rs->Open();
  EXPECT_TRUE(rs->IsEof());
  EXPECT_TRUE(rs->IsBof());
  EXPECT_EQ(rs->FieldCount(), 4);
  EXPECT_EQ(rs->Field(0).defined_size, 255);
  EXPECT_EQ(rs->Field(2).type, DataType::kBigInt);
  EXPECT_EQ(ErrorOf([&] { rs->AppendField("Late", DataType::kInteger, 0); }), kErrObjectOpen);

  // The ports exceed 16 and 32 bits: cut to those widths, 65537 would read back as 1 and
  // 5000000000 as 705032704.
  const struct {
    int num;
    const char* name;
    int64_t port;
  } rows[] = {{1, "zeta", 65537}, {2, "Alpha", 25}, {3, "beta", 5000000000}};
  for (const auto& row : rows) {
    rs->AddNew();
    EXPECT_TRUE(rs->Value("Enable").IsNull());
    rs->SetValue("NUM", com::Variant(row.num));  // converted to the field's text
    rs->SetValue("name", row.name);
    rs->SetValue("Port", com::Variant(row.port));
    // A text goes into an integer field here, the reverse of NUM; the type checks below show that
    // the field's type wins both ways.
    rs->SetValueAt(3, "1");
  }
  // Left on the last row added.
  EXPECT_EQ(rs->Value("Name").ToText(), "beta");
  EXPECT_EQ(rs->RecordCount(), 3);
  rs->MoveFirst();
  EXPECT_EQ(rs->Value("NUM").type(), com::Variant::Type::kText);
  EXPECT_EQ(rs->Value("Enable").type(), com::Variant::Type::kI4);
  EXPECT_EQ(Column(*rs, "Port"), "65537,25,5000000000");

  rs->SetSort("Name");
  EXPECT_EQ(Column(*rs, "Name"), "Alpha,beta,zeta");
  rs->SetFilter("Name='ZETA'");
  EXPECT_EQ(Column(*rs, "NUM"), "1");
  // NUM holds text but is compared as a number: 2 and 3 pass NUM>1, and only port 25 is below 100.
  rs->SetFilter("NUM>1 and Port<100");
  EXPECT_EQ(Column(*rs, "Name"), "Alpha");

  rs->SetFilter("");
  EXPECT_EQ(ErrorOf([&] { rs->SetValue("Enable", "many"); }), kErrTypeMismatch);
  // The failed conversion left the earlier value in place.
  EXPECT_EQ(rs->Value("Enable").ToLong(), 1);
  rs->SetValue("Enable", com::Variant::Null());
  EXPECT_TRUE(rs->Value("Enable").IsNull());
}

TEST(BuiltRecordsetTest, KeepsLongTextsWhole) {
  com::ComPtr<Recordset> rs = CreateRecordset();
  rs->AppendField("URL", DataType::kVarChar, 10);
  rs->Open();
  rs->AddNew();
  rs->SetValue("URL", std::string(300, 'x'));
  EXPECT_EQ(rs->Value("URL").ToText().size(), 300u);
}

TEST(BuiltRecordsetTest, CursorAndStateErrors) {
  com::ComPtr<Recordset> rs = CreateRecordset();
  // The failed Open leaves the recordset closed, which is why a field can still be appended below.
  EXPECT_EQ(ErrorOf([&] { rs->Open(); }), kErrIllegalOperation);  // no field
  EXPECT_EQ(ErrorOf([&] { rs->IsEof(); }), kErrObjectClosed);
  rs->AppendField("A", DataType::kInteger, 0);
  rs->Open();
  EXPECT_EQ(ErrorOf([&] { rs->Open(); }), kErrObjectOpen);
  EXPECT_EQ(ErrorOf([&] { rs->Value("A"); }), kErrNoCurrentRecord);
  EXPECT_EQ(ErrorOf([&] { rs->MoveNext(); }), kErrNoCurrentRecord);
  rs->AddNew();
  // A row is current now, so these two errors concern the field and not the cursor; index 1 is the
  // first one past the single field.
  EXPECT_EQ(ErrorOf([&] { rs->Value("B"); }), kErrItemNotFound);
  EXPECT_EQ(ErrorOf([&] { rs->ValueAt(1); }), kErrItemNotFound);
  EXPECT_EQ(rs->FieldIndex("a"), 0);
  EXPECT_EQ(rs->FieldIndex("B"), -1);
  rs->MoveNext();
  EXPECT_TRUE(rs->IsEof());
  // At EOF with a row still visible BOF stays false, and MoveLast can return to that row.
  EXPECT_FALSE(rs->IsBof());
  rs->MoveLast();
  EXPECT_FALSE(rs->IsEof());
  rs->Close();
  rs->Close();
  EXPECT_EQ(ErrorOf([&] { rs->MoveFirst(); }), kErrObjectClosed);
  // A built recordset opens again, empty, with its fields.
  rs->Open();
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_EQ(rs->FieldCount(), 1);
}

}  // namespace
}  // namespace ado
