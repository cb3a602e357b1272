// Where the data layer finds the install folder, and so the database file, and how it
// opens that file; what each program does to the database at its start and its end.
// Safe from any thread.
#ifndef QX_DATA_QXAPI_H_
#define QX_DATA_QXAPI_H_

#include <functional>
#include <memory>
#include <string>

#include "platform/ado/connection.h"

namespace qxdata {

// The install folder: the text of the registry value "Path" under the product's
// Settings key, up to its first NUL character. The empty text when the key or the
// value is missing, is not a text, or the registry cannot be read (that is logged).
std::string GetXMLPath();

// The database file: the install folder (GetXMLPath through AddBackslash) followed by
// "Quolvanix.mdb"; the bare file name, found in the current folder, when the install
// folder is unknown.
std::string DataSource();
// The database file of the install folder `folder` (with or without its final "/"), as
// DataSource() names it once the registry names that folder.
std::string DataSourceIn(const std::string& folder);

// The options every opener of DataSource() passes: the setting DatabasePassword (the
// database file has none; see ado::Connection::Options).
ado::Connection::Options DatabaseOptions();

// Folds the WAL journal of DataSource() into the file (ado::Connection::FoldJournal) on
// a connection of its own, waiting for no other connection, and removes the journal files
// when it is the last one to close: after the last program's end the file alone is the
// whole database. What other programs' reads still need stays in the journal for the last
// one to fold (that is logged). Nothing when the file is missing; a failure is logged.
void FoldJournal();

// What a program's start found of the one-time rebuild (RebuildOlderDatabase).
enum class RebuildOutcome {
  kNotNeeded,  // the database gives purged room back already (or there is no file)
  kRebuilt,
  kLeft,  // not rebuilt now (others have it open, no room, a failure: logged); a later start
};

// The one-time rebuild of a database made by an older build, which keeps the room of
// purged rows inside its file, in incremental auto-vacuum mode (purges then give that
// room back, data/log_purge.h): a full copy of the file. A program calls it once at its
// start, before it serves or shows anything and before any connection of its own is open.
// It rebuilds only while this program holds the database file `path` alone: no other connection of
// this or another process has it open, and none can open it until the rebuild is done (a
// program that starts meanwhile waits here, at its own start, and says so). When other
// programs have it open, when there is no room for the copy (about twice the file's size)
// or the rebuild fails, the database works on as it is, the standard error says why with
// the path, and a later start tries again. `tell` gets, on the calling thread, a sentence
// for the user as a rebuild begins, or as this program begins to wait for another's.
// Never throws.
RebuildOutcome RebuildOlderDatabase(const std::string& path,
                                    const std::function<void(const std::string&)>& tell = {});

// A connection to the database file `path` that a program keeps open for its whole life, after its
// start's RebuildOlderDatabase and until its end's FoldJournal: while a program runs, the
// database is open, even between its data calls, so that a program that starts meanwhile
// never takes it alone for a rebuild. Null when the file is missing or cannot be opened
// (that is logged; the data calls then say why as they fail).
std::unique_ptr<ado::Connection> KeepDatabaseOpen(const std::string& path);

}  // namespace qxdata

#endif  // QX_DATA_QXAPI_H_
