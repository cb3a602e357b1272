// The purges of the logs: the rows of one day deleted in short steps, each its own write
// that holds the database briefly, with a pause after each in which other connections'
// writers (sign-ins and their system-log entries, the engine's poll rows) take their
// turn; then the room the rows held given back to the file system. Used on the thread of
// the connection they are given.
#ifndef QX_DATA_LOG_PURGE_H_
#define QX_DATA_LOG_PURGE_H_

#include <string>
#include <string_view>

#include "platform/ado/connection.h"

namespace qxdata {

// One step of PurgeRows: "Delete from <table> where <key_column> in (select top
// kPurgeStepRows <key_column> from <table> where <condition>)".
std::string PurgeStepStatement(std::string_view table, std::string_view key_column,
                               std::string_view condition);

// Deletes the rows of `table` that `condition` (a where condition of the Jet dialect)
// selects, at most kPurgeStepRows at a time chosen by the table's counter key
// `key_column`, pausing after each step; then GiveBackFreeRoom. Nothing is written when
// no row is selected. A failing step throws com::Error; the steps before it stay done.
void PurgeRows(ado::Connection& connection, std::string_view table, std::string_view key_column,
               std::string_view condition);

// The first calendar day from the day of `first` through the day of `last` (times as
// "%Y/%m/%d %H:%M:%S", or dates alone) that holds a row of `table` whose `time_column`
// lies in that day (DayCondition) and that `condition` (a where condition of the Jet
// dialect; empty for every row) selects: that day's midnight as "%Y/%m/%d 00:00:00", or
// "" when no day of the range holds one. One read through the column's index, however
// many days the range names, so that a purge over a range purges only the days that hold
// rows, each with its own call, and passes the empty ones at the cost of a read: the same
// rows go as when every day of the range is purged in turn. A time that is not a date and
// time, or a failing read, throws com::Error.
std::string FirstDayWithRows(ado::Connection& connection, std::string_view table,
                             std::string_view time_column, std::string_view condition,
                             std::string_view first, std::string_view last);

// Gives the pages that deleted rows left free inside the database file back to the file
// system (incremental vacuum), in steps of kVacuumStepPages with a pause after each, once
// at least one step's worth is free. A database in another mode (one made by an older
// build that could not be converted) keeps them for its later rows. Throws com::Error
// when a step fails.
void GiveBackFreeRoom(ado::Connection& connection);

// Whether the database is in incremental auto-vacuum mode, in which GiveBackFreeRoom
// can give free pages back (tools/makedb makes it so; qxdata::RebuildOlderDatabase brings
// an older build's database to it).
bool GivesRoomBack(ado::Connection& connection);

// Rows per delete step and pages per vacuum step: each holds the database some ten
// milliseconds.
inline constexpr int kPurgeStepRows = 5000;
inline constexpr int kVacuumStepPages = 256;

}  // namespace qxdata

#endif  // QX_DATA_LOG_PURGE_H_
