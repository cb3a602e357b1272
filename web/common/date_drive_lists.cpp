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

// A field of a mounts line with its octal escapes ("\040" for a blank) undone.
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

struct Drive {
  std::string root;
  std::string kind;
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

bool ReadOnly(const std::string& options) {
  std::istringstream list(options);
  std::string option;
  while (std::getline(list, option, ',')) {
    if (option == "ro") return true;
  }
  return false;
}

// The kind of one mounts line as a drive, or "" for a mount that holds no files a user
// stores: the kernel's and the service manager's own file systems, memory file systems
// under /dev and /run or mounted read-only, package images, the layers of containers
// below the root, and single files bound into place (a container's /etc/hosts).
std::string KindOf(const std::string& device, const std::string& root, const std::string& type,
                   const std::string& options, const DriveSources& sources) {
  if (IsAtOrUnder(root, "/proc") || IsAtOrUnder(root, "/sys")) return "";
  std::error_code error;
  const std::filesystem::file_status status =
      std::filesystem::status(sources.file_tree + root, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) return "";
  if (IsOneOf(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs"})) return "DRIVE_REMOTE";
  if (IsOneOf(type, {"iso9660", "udf"})) return "DRIVE_CDROM";
  if (IsOneOf(type, {"tmpfs", "ramfs"})) {
    if (IsAtOrUnder(root, "/dev") || IsAtOrUnder(root, "/run") || ReadOnly(options)) return "";
    return "DRIVE_RAMDISK";
  }
  if (type == "squashfs") return "";
  if (type == "overlay") return root == "/" ? "DRIVE_FIXED" : "";
  if (type == "zfs") return "DRIVE_FIXED";
  if (device.starts_with("/dev/"))
    return Removable(device, sources) ? "DRIVE_REMOVABLIE" : "DRIVE_FIXED";
  return "";  // a pseudo file system
}

// Each mount point once, where it first appears, with the kind of the file system
// mounted last on it (the one in sight).
std::vector<Drive> Drives(const DriveSources& sources) {
  std::vector<Drive> drives;
  std::ifstream mounts(sources.mounts);
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, root, type, options;
    if (!(fields >> device >> root >> type)) continue;
    fields >> options;
    device = Unescaped(device);
    root = Unescaped(root);
    std::string kind = KindOf(device, root, type, options, sources);
    auto same = std::find_if(drives.begin(), drives.end(),
                             [&](const Drive& drive) { return drive.root == root; });
    if (same == drives.end()) {
      drives.push_back({root, kind});
    } else {
      same->kind = kind;
    }
  }
  std::erase_if(drives, [](const Drive& drive) { return drive.kind.empty(); });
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
