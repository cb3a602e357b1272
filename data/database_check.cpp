#include "data/database_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "data/qxapi.h"
#include "platform/ado/connection.h"
#include "platform/com/error.h"

namespace qxdata {
namespace {

// How long the check waits for another program's lock before it calls the file locked.
constexpr int kLockWaitMs = 1000;

std::string WithErrno(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

std::string DatabaseFault(const std::string& path) {
  // Only stat and access look at the file from outside: a descriptor of this process
  // closed on a database file drops the locks that its connections hold on it.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return errno == ENOENT ? "it is missing" : WithErrno("it cannot be reached");
  if (!S_ISREG(info.st_mode) || info.st_size == 0) return "it is not a database";
  if (::access(path.c_str(), R_OK) != 0) return WithErrno("it cannot be read");
  if (::access(path.c_str(), W_OK) != 0) return WithErrno("it is read-only");
  // The journal files are made beside the database, so its folder is written too.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0)
    return WithErrno("its folder is read-only");
  ado::Connection::Options options = DatabaseOptions();
  options.busy_timeout_ms = kLockWaitMs;
  try {
    ado::Connection connection;
    connection.Open(path, options);
    connection.OpenRecordset("select count(*) from sqlite_master");
    connection.OpenRecordset("select count(*) from QXUSER");
  } catch (const com::Error& error) {
    const std::string& why = error.description();
    if (Contains(why, "locked") || Contains(why, "busy")) return "it is locked by another program";
    if (Contains(why, "not a database")) return "it is not a database";
    if (Contains(why, "malformed")) return "it is damaged (database disk image is malformed)";
    if (Contains(why, "readonly") || Contains(why, "read-only")) return "it is read-only";
    return "it cannot be opened: " + why;
  }
  return {};
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileIdentity identity{info.st_dev, info.st_ino, {}};
  struct {
    file_handle head;
    unsigned char bytes[MAX_HANDLE_SZ];
  } handle{};
  handle.head.handle_bytes = MAX_HANDLE_SZ;
  int mount_id = 0;
  if (::name_to_handle_at(AT_FDCWD, path.c_str(), &handle.head, &mount_id, 0) == 0) {
    identity.handle.assign(reinterpret_cast<const char*>(&handle.head.handle_type),
                           sizeof handle.head.handle_type);
    identity.handle.append(reinterpret_cast<const char*>(handle.head.f_handle),
                           handle.head.handle_bytes);
  }
  return identity;
}

}  // namespace qxdata
