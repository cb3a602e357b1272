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

// Gives the pages that deleted rows left free inside the database file back to the file
// system (incremental vacuum), in steps of kVacuumStepPages with a pause after each, once
// at least one step's worth is free. A database in another mode (one made by an older
// build that could not be converted) keeps them for its later rows. Throws com::Error
// when a step fails.
void GiveBackFreeRoom(ado::Connection& connection);

// Whether the database is in incremental auto-vacuum mode, in which GiveBackFreeRoom
// can give free pages back (tools/makedb makes it so; data/database_manager.cpp brings an
// older build's database to it).
bool GivesRoomBack(ado::Connection& connection);

// Rows per delete step and pages per vacuum step: each holds the database some ten
// milliseconds.
inline constexpr int kPurgeStepRows = 5000;
inline constexpr int kVacuumStepPages = 256;

}  // namespace qxdata

#endif  // QX_DATA_LOG_PURGE_H_
