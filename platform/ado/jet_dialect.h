// The Jet dialect that the data layer's statements and schema files are written in,
// turned into SQLite's. Pure functions; usable from any thread.
#ifndef QX_PLATFORM_ADO_JET_DIALECT_H_
#define QX_PLATFORM_ADO_JET_DIALECT_H_

#include <string>
#include <string_view>

namespace ado {

// Translates a statement or a script (statements separated by ";"); Connection does it
// for every command, so callers need it only to look at the result. What changes:
//  - #Y/M/D[ H:M[:S]]# date literals become quoted stored dates 'YYYY-MM-DD HH:MM:SS';
//    a literal that is not a real date and time throws com::Error (kErrEngine,
//    kEngineSource), so a bad date fails its statement.
//  - SELECT [DISTINCT] TOP n ... becomes SELECT [DISTINCT] ... LIMIT n (at the end of
//    that select, inside parentheses too); TOP n PERCENT is refused.
//  - year(x), Month(x), Day(x) (any case) become the whole-number year, month and day
//    of the stored date x.
//  - In CREATE TABLE, the column types: COUNTER and AUTOINCREMENT become INTEGER
//    PRIMARY KEY AUTOINCREMENT (a PRIMARY KEY given for that column beside it is
//    dropped); LONG, INT and INTEGER become INTEGER; SHORT and SMALLINT SMALLINT;
//    BYTE TINYINT; DOUBLE, FLOAT, REAL and SINGLE DOUBLE; DATETIME, DATE and TIME
//    DATETIME; YESNO, BIT and LOGICAL BOOLEAN; TEXT(n), VARCHAR(n), CHAR(n) VARCHAR(n),
//    and TEXT, MEMO, LONGTEXT TEXT, every text type with COLLATE NOCASE so that texts
//    compare without regard to case as they always have. Whole-number, number and date
//    columns also get a CHECK that refuses a value of another kind (a text that is not a
//    number, a date not in the stored form), as the Jet engine refused it, instead of
//    storing it silently; a number in quotes ('5') is still taken as the number.
// Quoted texts ('...', with doubled quotes inside) and comments are never changed.
std::string TranslateJet(std::string_view jet);

}  // namespace ado

#endif  // QX_PLATFORM_ADO_JET_DIALECT_H_
