#include "web/common/date_drive_lists.h"

#include <langinfo.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qxweb {
namespace {

std::string JoinedNumbers(int first, int last, bool two_digits) {
  std::string list;
  for (int n = first; n <= last; ++n) {
    if (!list.empty()) list += ",";
    if (two_digits && n < 10) list += "0";
    list += std::to_string(n);
  }
  return list;
}

bool FirstLetterIs(std::string_view piece, char upper) {
  return !piece.empty() && (piece[0] == upper || piece[0] == upper - 'A' + 'a');
}

// A field of the mount table with its octal escapes ("\040" for a blank) undone.
std::string Unescaped(const std::string& field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        field.find_first_not_of("01234567", i + 1) >= i + 4) {
      text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// One line of the mount table.
struct Mount {
  std::string file_system;  // the device number "major:minor", one for every mount of it
  std::string mount_point;
  std::string type;
  std::string source;  // a device's path, a share, or a name such as "tmpfs"
  bool read_only = false;
};

bool ReadOnly(const std::string& options) {
  std::istringstream list(options);
  std::string option;
  while (std::getline(list, option, ',')) {
    if (option == "ro") return true;
  }
  return false;
}

// "<id> <parent id> <major:minor> <folder of the file system> <mount point> <mount
// options> [optional fields] - <type> <source> <file system options>"; false for a line
// of another shape.
bool ParseMount(const std::string& line, Mount& mount) {
  std::istringstream fields(line);
  std::string id, parent, folder, options, field, file_system_options;
  if (!(fields >> id >> parent >> mount.file_system >> folder >> mount.mount_point >> options))
    return false;
  while (fields >> field && field != "-") {
  }
  if (!(fields >> mount.type >> mount.source)) return false;
  fields >> file_system_options;
  mount.mount_point = Unescaped(mount.mount_point);
  mount.source = Unescaped(mount.source);
  mount.read_only = ReadOnly(options) || ReadOnly(file_system_options);
  return true;
}

struct Drive {
  std::string root;
  std::string kind;
  std::string file_system;
};

bool IsOneOf(const std::string& type, std::initializer_list<std::string_view> types) {
  for (std::string_view t : types) {
    if (type == t) return true;
  }
  return false;
}

// Whether the block device (a disk or its partition) says it is removable.
bool Removable(const std::string& device, const DriveSources& sources) {
  std::string name = device.substr(device.rfind('/') + 1);
  for (const std::string& path : {sources.sys_block + "/" + name + "/removable",
                                  sources.sys_block + "/" + name + "/../removable"}) {
    std::ifstream flag(path);
    char c = 0;
    if (flag >> c) return c == '1';
  }
  return false;
}

bool IsAtOrUnder(const std::string& path, std::string_view folder) {
  return path == folder ||
         (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// The kind of one mount as a drive, or "" for a mount that holds no files a user stores:
// the kernel's and the service manager's own file systems, memory file systems under
// /dev and /run or mounted read-only, package images, the layers of containers below
// the root, and single files bound into place (a container's /etc/hosts).
std::string KindOf(const Mount& mount, const DriveSources& sources) {
  const std::string& root = mount.mount_point;
  if (IsAtOrUnder(root, "/proc") || IsAtOrUnder(root, "/sys")) return "";
  std::error_code error;
  const std::filesystem::file_status status =
      std::filesystem::status(sources.file_tree + root, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) return "";
  const std::string& type = mount.type;
  if (IsOneOf(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs"})) return "DRIVE_REMOTE";
  if (IsOneOf(type, {"iso9660", "udf"})) return "DRIVE_CDROM";
  if (IsOneOf(type, {"tmpfs", "ramfs"})) {
    if (IsAtOrUnder(root, "/dev") || IsAtOrUnder(root, "/run") || mount.read_only) return "";
    return "DRIVE_RAMDISK";
  }
  if (type == "squashfs") return "";
  if (type == "overlay") return root == "/" ? "DRIVE_FIXED" : "";
  if (type == "zfs") return "DRIVE_FIXED";
  if (mount.source.starts_with("/dev/"))
    return Removable(mount.source, sources) ? "DRIVE_REMOVABLIE" : "DRIVE_FIXED";
  return "";  // a pseudo file system
}

// The drives as GetLogicalDriveList tells them, with their kinds.
std::vector<Drive> Drives(const DriveSources& sources) {
  // Each mount point once, where it first appears, with the file system in sight there.
  std::vector<Drive> in_sight;
  std::ifstream table(sources.mountinfo);
  std::string line;
  while (std::getline(table, line)) {
    Mount mount;
    if (!ParseMount(line, mount)) continue;
    Drive drive{mount.mount_point, KindOf(mount, sources), mount.file_system};
    auto same = std::find_if(in_sight.begin(), in_sight.end(),
                             [&](const Drive& seen) { return seen.root == drive.root; });
    if (same == in_sight.end()) {
      in_sight.push_back(std::move(drive));
    } else {
      *same = std::move(drive);
    }
  }
  // Each file system once, at its shortest mount point.
  std::vector<Drive> drives;
  for (Drive& drive : in_sight) {
    if (drive.kind.empty()) continue;
    auto same = std::find_if(drives.begin(), drives.end(), [&](const Drive& listed) {
      return listed.file_system == drive.file_system;
    });
    if (same == drives.end()) {
      drives.push_back(std::move(drive));
    } else if (drive.root.size() < same->root.size()) {
      *same = std::move(drive);
    }
  }
  return drives;
}

}  // namespace

std::string ShortDatePatternOf(std::string_view date_format) {
  std::string pattern;
  for (size_t i = 0; i < date_format.size(); ++i) {
    if (date_format[i] != '%' || i + 1 == date_format.size()) {
      pattern += date_format[i];
      continue;
    }
    char conversion = date_format[++i];
    if (conversion == 'E' || conversion == 'O') {  // modifiers
      if (i + 1 == date_format.size()) break;
      conversion = date_format[++i];
    }
    switch (conversion) {
      case 'Y':
        pattern += "yyyy";
        break;
      case 'y':
        pattern += "yy";
        break;
      case 'm':
        pattern += "MM";
        break;
      case 'd':
        pattern += "dd";
        break;
      case 'e':
        pattern += "d";
        break;
      case 'F':
        pattern += "yyyy-MM-dd";
        break;
      case 'D':
        pattern += "MM/dd/yy";
        break;
      case '%':
        pattern += "%";
        break;
      default:
        break;
    }
  }
  return pattern;
}

std::string DateSeparatorOf(std::string_view pattern) {
  for (char c : pattern) {
    if (c != 'y' && c != 'M' && c != 'd') return std::string(1, c);
  }
  return "";
}

std::string WinLocaleInfo(int type) {
  if (type != kLocaleDateSeparator && type != kLocaleShortDate) return "";
  std::string pattern = ShortDatePatternOf(nl_langinfo(D_FMT));
  return type == kLocaleShortDate ? pattern : DateSeparatorOf(pattern);
}

bool IsYearPart(std::string_view piece) { return FirstLetterIs(piece, 'Y'); }
bool IsMonthPart(std::string_view piece) { return FirstLetterIs(piece, 'M'); }
bool IsDayPart(std::string_view piece) { return FirstLetterIs(piece, 'D'); }

std::string YearList(int last_year) { return JoinedNumbers(2001, last_year, false); }

std::string YearList() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return YearList(local.tm_year + 1900);
}

std::string MonthNumberList() { return JoinedNumbers(1, 12, true); }

std::string MonthNameList() {
  return "January,February,March,April,May,June,July,August,September,October,November,"
         "December";
}

std::string DayNumberList() { return JoinedNumbers(1, 31, true); }
std::string DayList() { return JoinedNumbers(1, 31, false); }

std::vector<std::string> GetLogicalDriveList(const DriveSources& sources) {
  std::vector<std::string> roots;
  for (const Drive& drive : Drives(sources)) roots.push_back(drive.root);
  return roots;
}

int CountLogicalDrives(const DriveSources& sources) {
  return static_cast<int>(Drives(sources).size());
}

std::string GetDriveTypeName(std::string_view root, const DriveSources& sources) {
  for (const Drive& drive : Drives(sources)) {
    if (drive.root == root) return drive.kind;
  }
  return "UNKNOWN";
}

}  // namespace qxweb
