#include "web/common/date_drive_lists.h"

#include <langinfo.h>

#include <ctime>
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

std::vector<Drive> Drives(const DriveSources& sources) {
  std::vector<Drive> drives;
  std::ifstream mounts(sources.mounts);
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, root, type;
    if (!(fields >> device >> root >> type)) continue;
    device = Unescaped(device);
    root = Unescaped(root);
    std::string kind;
    if (IsOneOf(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs"})) {
      kind = "DRIVE_REMOTE";
    } else if (IsOneOf(type, {"iso9660", "udf"})) {
      kind = "DRIVE_CDROM";
    } else if (IsOneOf(type, {"tmpfs", "ramfs"})) {
      kind = "DRIVE_RAMDISK";
    } else if (device.starts_with("/dev/")) {
      kind = Removable(device, sources) ? "DRIVE_REMOVABLIE" : "DRIVE_FIXED";
    } else {
      continue;  // a pseudo file system
    }
    drives.push_back({root, kind});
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
