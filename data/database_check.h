// Why the database file cannot be used, for the messages of its users (the console's
// start-up, the engine's writer): looked at from outside first (missing, unreadable, not
// a database, read-only), then opened and read once. The identity of a file (device and
// inode) tells whether the file at a path is still the one a connection opened. Safe
// from any thread.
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

// The device and inode of the file at `path`; none when there is no file.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::string& path);

}  // namespace qxdata

#endif  // QX_DATA_DATABASE_CHECK_H_
