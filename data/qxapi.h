// Where the data layer finds the install folder, and so the database file, and how it
// opens that file. Safe from any thread.
#ifndef QX_DATA_QXAPI_H_
#define QX_DATA_QXAPI_H_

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

// The options every opener of DataSource() passes: the setting DatabasePassword (the
// database file has none; see ado::Connection::Options).
ado::Connection::Options DatabaseOptions();

// Folds the WAL journal of DataSource() into the file (ado::Connection::FoldJournal) on
// a connection of its own, which also removes the journal files when it is the last one
// to close: after a program's end the file alone is the whole database. Nothing when
// the file is missing; a failure is logged.
void FoldJournal();

}  // namespace qxdata

#endif  // QX_DATA_QXAPI_H_
