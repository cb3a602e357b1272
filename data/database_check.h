// Why the database file cannot be used, for the messages of its users (the console's
// start-up, the engine's writer): looked at from outside first (missing, unreadable, not
// a database, read-only), then opened and read once. The identity of a file tells
// whether the file at a path is still the one a connection opened, or one met before.
// Safe from any thread.
#ifndef QX_DATA_DATABASE_CHECK_H_
#define QX_DATA_DATABASE_CHECK_H_

#include <sys/types.h>

#include <optional>
#include <string>

namespace qxdata {

// What is wrong with the database file at `path`, as the end of a sentence ("it is
// missing", "it is not a database", "it is read-only (Read-only file system)", "it is
// locked by another program", ...); empty when it opens and reads.
std::string DatabaseFault(const std::string& path);

// The identity of the file at `path`: its device and inode, and the file system's handle
// of it (which also holds the inode's generation: a file made after another was deleted
// often gets the freed inode number, never its handle). A file system that gives no
// handles leaves `handle` empty. None when there is no file.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string handle;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::string& path);

}  // namespace qxdata

#endif  // QX_DATA_DATABASE_CHECK_H_
