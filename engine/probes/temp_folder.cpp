/*
 * Lists, empties, measures and creates directories through open descriptors. A folder's path is
 * opened once, refusing a link as its last component, and the entries below it are examined,
 * opened and unlinked relative to the descriptor of the folder that holds them. One recursive
 * removal serves EmptyFolder and OpenEmptiedFolder, and one recursive sum serves both size
 * functions. Path strings travel along the removal only to word its log lines. OpenEmptiedFolder
 * hands its open descriptor to the caller, who must close it; the other functions close what they
 * open.
 */
#include "engine/probes/temp_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "common/safe_file_name.h"
#include "engine/host_folder.h"
#include "engine/probes/poll_shortage.h"
#include "platform/log/log.h"

namespace engine {
namespace {

// The folder of the one-shot tests in `Tmp/`; no safe name begins with ".".
constexpr std::string_view kTestFolder = ".test";

// Folders nest this deep at most under a folder we empty; deeper ones are left alone
// rather than run out of file descriptors.
constexpr int kDeepestFolder = 64;

std::string ErrnoText(int error) { return std::strerror(error); }

// The names in an open folder, without "." and "..".
std::vector<std::string> EntryNames(int dir_fd) {
  // The full list is taken and the directory stream closed before the caller acts on it, so
  // removing entries cannot disturb a read in progress, and recursion holds no stream open per
  // level.
  std::vector<std::string> names;
  // closedir() also closes the descriptor given to fdopendir(), so a duplicate is used up and the
  // caller's stays open. The two share one read position, hence the rewind before reading.
  int fd = ::dup(dir_fd);
  if (fd < 0) return names;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  ::rewinddir(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

// Opens the folder `name` of `parent_fd` only when it is a real folder, not a link.
int OpenFolderAt(int parent_fd, const char* name) {
  return ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Goes on after a failure and reports it at the end, so one stubborn entry does not save the
// others. `path` must end in "/". `keep` is not passed down: it spares an entry of the top folder
// only, not one of the same name further below.
bool EmptyFolderAt(int dir_fd, const std::string& path, int depth, std::string_view keep = {}) {
  bool ok = true;
  for (const std::string& name : EntryNames(dir_fd)) {
    if (!keep.empty() && name == keep) continue;
    struct stat info;
    // Without following, a link is reported as a link even when it points to a folder, so it takes
    // the plain unlink branch below and its target is not entered.
    if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile
      qxlog::Error("Cannot read " + path + name + ": " + ErrnoText(errno));
      ok = false;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      // The top folder has depth 0, so a folder found at depth 63 is still entered and one found
      // at depth 64 is not. The folders above a skipped one then stay too, since they are not
      // empty.
      if (depth >= kDeepestFolder) {
        qxlog::Error("Folder nested too deep to empty: " + path + name);
        ok = false;
        continue;
      }
      // If the entry was exchanged for a link since fstatat(), this open fails instead of entering
      // the link's target.
      int child = OpenFolderAt(dir_fd, name.c_str());
      if (child < 0) {
        qxlog::Error("Cannot open folder " + path + name + ": " + ErrnoText(errno));
        ok = false;
        continue;
      }
      // The call stands before `&& ok` so that it runs even when an earlier entry has failed.
      ok = EmptyFolderAt(child, path + name + "/", depth + 1) && ok;
      ::close(child);
      if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        qxlog::Error("Cannot remove folder " + path + name + ": " + ErrnoText(errno));
        ok = false;
      }
    } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      qxlog::Error("Cannot remove " + path + name + ": " + ErrnoText(errno));
      ok = false;
    }
  }
  return ok;
}

// Entries that cannot be examined or opened add nothing, and neither do folders below the depth
// limit. The sum is of file lengths, not of disk blocks used.
int64_t SizeAt(int dir_fd, int depth) {
  int64_t total = 0;
  for (const std::string& name : EntryNames(dir_fd)) {
    struct stat info;
    if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      total += info.st_size;
    } else if (S_ISDIR(info.st_mode) && depth < kDeepestFolder) {
      int child = OpenFolderAt(dir_fd, name.c_str());
      if (child < 0) continue;
      total += SizeAt(child, depth + 1);
      ::close(child);
    }
  }
  return total;
}

// With a trailing slash the system would resolve a link to its target despite O_NOFOLLOW, so every
// open of a whole path strips it first. The root "/" stays as it is.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string TempFolder() { return HostFolder() + "Tmp/"; }

std::string ProfileTempFolder(WebProbeUse use, std::string_view profile_name) {
  std::string folder = TempFolder();
  // Added outside SafeFolderName(), which would change the leading dot.
  if (use == WebProbeUse::kTest) folder += std::string(kTestFolder) + "/";
  return folder + qx::SafeFolderName(profile_name) + "/";
}

bool EmptyFolder(const std::string& folder, std::string_view keep) {
  std::string path = WithoutTrailingSlash(folder);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    qxlog::Error("Cannot open folder " + path + ": " + ErrnoText(errno));
    return false;
  }
  bool ok = EmptyFolderAt(fd, path + "/", 0, keep);
  ::close(fd);
  return ok;
}

int OpenEmptiedFolder(const std::string& folder) {
  const std::string path = WithoutTrailingSlash(folder);
  // Made when missing, and a link removed before that: three opens at most, and one more
  // for a folder that another probe of the profile removed meanwhile.
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = OpenFolderAt(AT_FDCWD, path.c_str());
    if (fd >= 0) {
      EmptyFolderAt(fd, path + "/", 0);
      return fd;
    }
    // Kept because lstat() and unlink() below overwrite errno. A link takes three rounds: the
    // first removes it, the second finds nothing and makes the folder, the third opens it.
    const int error = errno;
    struct stat info;
    if (error == ENOENT) {
      std::error_code made;
      std::filesystem::create_directories(path, made);
      if (made) {
        // Comes before the log line, so a shortage leaves as an exception and not as -1.
        ThrowIfShortage(made.value());
        qxlog::Error("Cannot make the folder " + path + ": " + made.message());
        return -1;
      }
    } else if ((error == ELOOP || error == ENOTDIR) && ::lstat(path.c_str(), &info) == 0 &&
               !S_ISDIR(info.st_mode)) {
      // A link (or file) where the folder should be: removed, its target left alone.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        qxlog::Error("Cannot remove " + path + ": " + ErrnoText(errno));
        return -1;
      }
    } else {
      ThrowIfShortage(error);
      qxlog::Error("Cannot open the folder " + path + ": " + ErrnoText(error));
      return -1;
    }
  }
  qxlog::Error("Cannot open the folder " + path + ": it is removed as often as it is made");
  return -1;
}

bool PurgeTempFolder() { return EmptyFolder(TempFolder(), kTestFolder); }

int64_t FolderSize(const std::string& folder) {
  int fd =
      ::open(WithoutTrailingSlash(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  int64_t total = SizeAt(fd, 0);
  ::close(fd);
  return total;
}

int64_t FolderSizeAt(int dir_fd) { return SizeAt(dir_fd, 0); }

}  // namespace engine
