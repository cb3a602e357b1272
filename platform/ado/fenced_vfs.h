// Internal: the file system layer (SQLite's VFS) of the connections opened with a write
// fence. Over the process's default VFS, whichever it is when the database opens (its
// journals go through the same one), it fails every write of a connection's files once
// the connection's fence is raised, before the write starts and when a write under way
// returns.
#ifndef QX_PLATFORM_ADO_FENCED_VFS_H_
#define QX_PLATFORM_ADO_FENCED_VFS_H_

#include <sqlite3.h>

#include <memory>

#include "platform/ado/connection.h"

namespace ado::internal {

// The name of the layer, registered with SQLite at the first call; each module that links
// this library registers its own.
const char* FencedVfsName();

// Gives `fence` to the files of `db`, just opened through the layer: false when its
// database file is not one of the layer's.
bool FenceFiles(sqlite3* db, std::shared_ptr<const WriteFence> fence);

}  // namespace ado::internal

#endif  // QX_PLATFORM_ADO_FENCED_VFS_H_
