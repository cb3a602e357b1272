#include "data/database_check.h"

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
  return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace qxdata
