// FieldPath on shaped recordsets of the recordset layer: profiles with their
// parameters, thresholds and service type as chapters, and an alert policy.
#include "engine/field_path.h"

#include <gtest/gtest.h>

#include "platform/ado/connection.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

// The rows are chosen for their edge cases. Profile 1 has its parameters inserted out of number
// order (3, 2, 5), so a read of the first row shows whether the chapter is sorted. Profile 2 holds
// both the text 'NULL' and a real Null, and profile 3 has no parameters or thresholds. Among the
// alerts there is an empty text, a Null and a method in lower case.
constexpr char kSchema[] = R"(
CREATE TABLE SERVICE (SVRFNBR LONG, STRFNBR LONG, SVNAME TEXT(255), SVPOLL LONG);
CREATE TABLE SERVPARA (SVRFNBR LONG, PDRFNBR LONG, PDDESC TEXT(255), SPVALUE TEXT(255));
CREATE TABLE SERVMETR (SVRFNBR LONG, MTDESC TEXT(255), SMVAL LONG);
CREATE TABLE SERVTYPE (STRFNBR LONG, STSERV TEXT(255), STPORT TEXT(255));
CREATE TABLE ALERTS (ALRFNBR LONG, SVRFNBR LONG, SSRFNBR LONG, ALMETHOD TEXT(255), ALPARA TEXT(255));
INSERT INTO SERVTYPE VALUES (65536, 'SQL Query', '');
INSERT INTO SERVTYPE VALUES (65539, 'Windows Event Log', '');
INSERT INTO SERVICE VALUES (1, 65536, 'Orders', 60000);
INSERT INTO SERVICE VALUES (2, 65539, 'App events', 30000);
INSERT INTO SERVICE VALUES (3, 65539, 'Bare', 1000);
INSERT INTO SERVPARA VALUES (1, 3, 'Login', 'sa');
INSERT INTO SERVPARA VALUES (1, 2, 'Data Source', 'orders.db');
INSERT INTO SERVPARA VALUES (1, 5, 'SQL Statement', 'select 1');
INSERT INTO SERVPARA VALUES (2, 8, 'Event Server', 'NULL');
INSERT INTO SERVPARA VALUES (2, 9, 'Log Type', NULL);
INSERT INTO SERVPARA VALUES (2, 10, 'Source Name', 'a.b');
INSERT INTO SERVMETR VALUES (1, 'Response Time', 30000);
INSERT INTO SERVMETR VALUES (1, 'Timeout', 120000);
INSERT INTO ALERTS VALUES (1, 1, 1, 'TO', 'Alice');
INSERT INTO ALERTS VALUES (2, 1, 1, 'TO', '');
INSERT INTO ALERTS VALUES (3, 1, 3, 'TO', 'Carol');
INSERT INTO ALERTS VALUES (4, 1, 1, 'to', 'Bob');
INSERT INTO ALERTS VALUES (5, 1, 1, 'CC', NULL);
INSERT INTO ALERTS VALUES (6, 1, 1, 'CC', 'Dave');
INSERT INTO ALERTS VALUES (7, 1, 2, 'PROGRAM', 'run.sh+x');
)";

// The ORDER BY clauses carry the tests: by SVRFNBR the profiles come as Orders, App events, Bare,
// and by PDRFNBR the first parameter of Orders is 'Data Source' (2), although 'Login' (3) was
// inserted before it.
constexpr char kProfiles[] =
    "SHAPE {SELECT * FROM SERVICE ORDER BY SVRFNBR} "
    "APPEND ({SELECT * FROM SERVMETR} AS rsData RELATE SVRFNBR TO SVRFNBR), "
    "({SELECT * FROM SERVPARA ORDER BY PDRFNBR} AS rsUrl RELATE SVRFNBR TO SVRFNBR), "
    "({SELECT * FROM SERVTYPE} AS rsPort RELATE STRFNBR TO STRFNBR)";

// One parent row with its alerts as the chapter; sorting by ALRFNBR fixes the order of joined
// values, so Alice (row 1) comes before Bob (row 4).
constexpr char kPolicy[] =
    "SHAPE {SELECT * FROM SERVICE WHERE SVRFNBR = 1} "
    "APPEND ({SELECT * FROM ALERTS ORDER BY ALRFNBR} AS rsData RELATE SVRFNBR TO SVRFNBR)";

// Each test gets a fixture of its own with a new database and newly opened recordsets. Tests may
// therefore move the cursor or leave a filter set without affecting one another.
class FieldPath : public ::testing::Test {
 protected:
  void SetUp() override {
    ado::Connection::Options create;
    create.create = true;
    db_.Open(dir_.File("paths.db"), create);
    db_.ExecuteScript(kSchema);
    // The tests count on both recordsets standing on their first row once opened: they read
    // "Orders" without a MoveFirst.
    profiles_ = db_.OpenRecordset(kProfiles);
    policy_ = db_.OpenRecordset(kPolicy);
  }

  // Members are destroyed in reverse order, so the recordsets go first, then the connection, and
  // the folder holding the database file last.
  qxtest::TempDir dir_;
  ado::Connection db_;
  com::ComPtr<ado::Recordset> profiles_, policy_;
};

// Paths that lead nowhere, whether by an unknown chapter, field or row or by bad syntax, must give
// empty text rather than an exception.
TEST_F(FieldPath, ReadsFieldsChaptersAndCriteria) {
  struct Case {
    const char* path;
    const char* text;
  };
  const Case on_first_profile[] = {
      {"SVNAME", "Orders"},
      {"svname", "Orders"},
      {"SVPOLL", "60000"},
      {"rsPort.STSERV", "SQL Query"},
      {"rsUrl.SPVALUE", "orders.db"},  // the first parameter row
      {"rsUrl.SPVALUE:PDDESC='Login'", "sa"},
      {"rsUrl.SPVALUE:PDDESC='data source'", "orders.db"},  // any case
      {"rsUrl.SPVALUE:PDDESC='Log Type'", ""},              // no such row
      {"rsData.SMVAL:MTDESC='Response Time'", "30000"},     // no thousands separator
      {"rsData.SMVAL:MTDESC='Throughput'", ""},
      {"rsNone.SPVALUE", ""},
      {"rsUrl.NOFIELD", ""},
      {"NOFIELD", ""},
      {"rsUrl.SPVALUE:PDDESC=", ""},  // bad criteria
      {"SVNAME.X", ""},               // not a chapter
      {".SVNAME", ""},                // a "." in front makes no chapter step
      {":SVNAME", ""},
      {"", ""},
  };
  // The cursor is not reset between cases, so a path that moved the parent row would upset the
  // cases after it.
  for (const Case& c : on_first_profile)
    EXPECT_EQ(QueryRecordsetPath(profiles_, c.path), c.text) << c.path;
  EXPECT_EQ(QueryRecordsetPath(nullptr, "SVNAME"), "");
}

// For 'TO' with SSRFNBR=1 the rows 1, 2 and 4 match, because 'to' equals 'TO' in the criteria.
// Their values are Alice, an empty text and Bob; the empty one is dropped without leaving a second
// comma, which gives "Alice,Bob". For 'CC' the rows are a Null and Dave, and the Null makes the
// whole answer empty.
TEST_F(FieldPath, JoinsTheNonEmptyValuesOfMatchingRows) {
  const std::pair<const char*, const char*> cases[] = {
      {"rsData.ALPARA:ALMETHOD='TO' and SSRFNBR=1", "Alice,Bob"},
      {"rsData.ALPARA:ALMETHOD='TO' and SSRFNBR=3", "Carol"},
      {"rsData.ALPARA:ALMETHOD='PROGRAM' and SSRFNBR=2", "run.sh+x"},
      {"rsData.ALPARA:ALMETHOD='TO' and SSRFNBR=9", ""},
      {"rsData.ALPARA:ALMETHOD='CC' and SSRFNBR=1", ""},  // a Null among them empties all
  };
  for (const auto& [path, text] : cases) EXPECT_EQ(QueryRecordsetPath(policy_, path), text) << path;
}

TEST_F(FieldPath, NullsDotsAndEmptyChaptersGiveEmptyText) {
  profiles_->MoveNext();  // "App events"
  EXPECT_EQ(QueryRecordsetPath(profiles_, "SVNAME"), "App events");
  EXPECT_EQ(QueryRecordsetPath(profiles_, "rsUrl.SPVALUE"), "NULL");  // the text, not a Null
  EXPECT_EQ(QueryRecordsetPath(profiles_, "rsUrl.SPVALUE:PDDESC='Log Type'"), "");
  // A row with the value 'a.b' does exist, so the empty text comes from the dot in the criteria
  // and not from a failed match. The next read shows that a dot in the value itself does no harm.
  EXPECT_EQ(QueryRecordsetPath(profiles_, "rsUrl.PDDESC:SPVALUE='a.b'"), "");
  EXPECT_EQ(QueryRecordsetPath(profiles_, "rsUrl.SPVALUE:PDDESC='Source Name'"), "a.b");
  EXPECT_EQ(QueryRecordsetPath(profiles_, "rsData.SMVAL"), "");  // no thresholds
  // On to "Bare", which has no parameter rows: its chapter is there but empty.
  profiles_->MoveNext();
  EXPECT_EQ(QueryRecordsetPath(profiles_, "rsUrl.SPVALUE"), "");
}

TEST_F(FieldPath, ChapterReadsLeaveTheParentAndLaterReadsAlone) {
  EXPECT_EQ(QueryRecordsetPath(profiles_, "rsUrl.SPVALUE:PDDESC='SQL Statement'"), "select 1");
  // The filter set on that chapter does not narrow the next read through the parent.
  EXPECT_EQ(QueryRecordsetPath(profiles_, "rsUrl.SPVALUE"), "orders.db");
  // The two chapter reads before this must have left the parent cursor on the first profile.
  EXPECT_EQ(QueryRecordsetPath(profiles_, "SVNAME"), "Orders");
  // A filtered read of the recordset itself keeps its filter and ends after its last row.
  EXPECT_EQ(QueryRecordsetPath(profiles_, "SVNAME:SVPOLL>1000"), "Orders,App events");
  // Of the polls 60000, 30000 and 1000, only the first two exceed 1000, so "Bare" drops out. Code
  // that reads the recordset this way has to clear the filter and move the cursor before it uses
  // the rows again.
  EXPECT_EQ(profiles_->Filter(), "SVPOLL>1000");
  EXPECT_TRUE(profiles_->IsEof());
}

}  // namespace
}  // namespace engine
