/*
 * Checks TranslateJet purely as text, without a database. A table of input and output pairs runs
 * through one parameterised test, and separate tests cover the inputs that must be refused with
 * com::Error. Outputs are compared exactly, so a change in spacing alone makes a case fail.
 */
#include "platform/ado/jet_dialect.h"

#include <gtest/gtest.h>

#include "platform/ado/errors.h"
#include "platform/com/error.h"

namespace ado {
namespace {

struct Case {
  const char* jet;
  const char* sqlite;
};

// GoogleTest finds this by argument-dependent lookup and prints the input statement for a failing
// case; without it the struct would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.jet; }

class TranslateTest : public testing::TestWithParam<Case> {};

// One body serves every Case, so new behaviour is covered by adding a pair to the list below.
TEST_P(TranslateTest, Translates) { EXPECT_EQ(TranslateJet(GetParam().jet), GetParam().sqlite); }

// Expected texts include the blanks that removed words leave behind, such as the two after select
// once TOP 1 is gone, or the one before the comma where PRIMARY KEY stood. In table L the dropped
// constraint must also take its comma with it.
INSTANTIATE_TEST_SUITE_P(
    Statements, TranslateTest,
    testing::Values(
        Case{"insert into SYSLOG (SLTIME) values (#2002/11/01 09:50:42#)",
             "insert into SYSLOG (SLTIME) values ('2002-11-01 09:50:42')"},
        Case{"select * from T where D>=#2002/1/2# and D<=#2002/11/01 23:59#",
             "select * from T where D>='2002-01-02 00:00:00' and D<='2002-11-01 23:59:00'"},
        // Quoted texts and quoted names keep their # marks and functions.
        Case{"select * from T where A='#x# year(1)' and [B#]=\"#y#\"",
             "select * from T where A='#x# year(1)' and [B#]=\"#y#\""},
        Case{"select 'it''s #1#'", "select 'it''s #1#'"},
        Case{"select top 1 * from SERVTYPE where STENABLE=1",
             "select  * from SERVTYPE where STENABLE=1 LIMIT 1"},
        Case{"SELECT DISTINCT TOP 5 A FROM T ORDER BY A -- first five\n",
             "SELECT DISTINCT  A FROM T ORDER BY A LIMIT 5 -- first five\n"},
        Case{"select * from T where A in (select top 2 A from U)",
             "select * from T where A in (select  A from U LIMIT 2)"},
        Case{"select * from SYSLOG  where year(SLTIME)=2002 and Month(SLTIME)=11 and Day(SLTIME)=1",
             "select * from SYSLOG  where CAST(strftime('%Y',SLTIME) AS INTEGER)=2002 and "
             "CAST(strftime('%m',SLTIME) AS INTEGER)=11 and CAST(strftime('%d',SLTIME) AS "
             "INTEGER)=1"},
        // A column named like a function stays a column.
        Case{"select Day from T", "select Day from T"},
        Case{"select year (max(D)) from T", "select CAST(strftime('%Y',max(D)) AS INTEGER) from T"},
        Case{"create table SERVICE (SVRFNBR COUNTER, SVNAME TEXT(255), SVPOLL LONG)",
             "create table SERVICE (SVRFNBR INTEGER PRIMARY KEY AUTOINCREMENT, SVNAME VARCHAR(255) "
             "COLLATE NOCASE, SVPOLL INTEGER CHECK (typeof(SVPOLL) IN ('integer','null')))"},
        Case{"CREATE TABLE L (ID AUTOINCREMENT PRIMARY KEY, T DATETIME NOT NULL, M MEMO, A SHORT,"
             " F DOUBLE, CONSTRAINT PK PRIMARY KEY (ID))",
             "CREATE TABLE L (ID INTEGER PRIMARY KEY AUTOINCREMENT , T DATETIME NOT NULL CHECK (T "
             "IS NULL OR T GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
             "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]'), M TEXT COLLATE NOCASE, A SMALLINT CHECK "
             "(typeof(A) IN ('integer','null')), F DOUBLE CHECK (typeof(F) IN "
             "('integer','real','null')))"},
        Case{"create table P (A long, B long, V varchar, primary key (A, B)); "
             "insert into P values (1, 2, 'x')",
             "create table P (A INTEGER CHECK (typeof(A) IN ('integer','null')), B INTEGER CHECK "
             "(typeof(B) IN ('integer','null')), V VARCHAR(255) COLLATE NOCASE, primary key (A, "
             "B)); insert into P values (1, 2, 'x')"}));

// Five inputs are closed literals that must not parse: month 13, 30 February, a word, hour 24 and
// a two-digit year. The last two leave a date and a quoted text unclosed, which Tokenize refuses
// before any translation starts.
TEST(TranslateJetTest, RefusesBadDateLiterals) {
  for (const char* jet :
       {"select #2002/13/01#", "select #2002/02/30 00:00:00#", "select #yesterday#",
        "select #2002/11/01 24:00:00#", "select #02/11/01#", "select #2002/11/01", "select 'a"}) {
    // A plain try is used because EXPECT_THROW would check the type only, while the error's number
    // and source matter here as well.
    try {
      TranslateJet(jet);
      // This does not end the test, so the remaining inputs are still tried; the streamed text
      // tells which one was accepted.
      ADD_FAILURE() << jet << " was accepted";
    } catch (const com::Error& e) {
      EXPECT_EQ(e.number(), kErrEngine) << jet;
      EXPECT_STREQ(e.source().c_str(), kEngineSource) << jet;
    }
  }
}

// The two inputs reach different throws: x is a word where a number is required, while 10 is a
// valid count that the following percent rules out.
TEST(TranslateJetTest, RefusesTopWithoutWholeNumber) {
  EXPECT_THROW(TranslateJet("select top x * from T"), com::Error);
  EXPECT_THROW(TranslateJet("select top 10 percent * from T"), com::Error);
}

}  // namespace
}  // namespace ado
