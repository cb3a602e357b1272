// What the date and drive select boxes of the pages are filled from: the host's date
// separator and short-date pattern (from LC_TIME), tests of a pattern's pieces, the
// lists of years, months and days, and the host's mounted file systems with their kinds.
// Safe on any thread once the host has set its locale.
#ifndef QX_WEB_COMMON_DATE_DRIVE_LISTS_H_
#define QX_WEB_COMMON_DATE_DRIVE_LISTS_H_

#include <string>
#include <string_view>
#include <vector>

namespace qxweb {

// The locale information types the pages ask for.
inline constexpr int kLocaleDateSeparator = 29;
inline constexpr int kLocaleShortDate = 31;

// The host's date separator (type 29) or short-date pattern (type 31) from LC_TIME;
// "" for any other type.
std::string WinLocaleInfo(int type);

// A strftime date format as a pattern of "yyyy", "yy", "MM", "dd" and "d" pieces
// ("%d.%m.%Y" -> "dd.MM.yyyy"); other conversions are left out.
std::string ShortDatePatternOf(std::string_view date_format);
// The first character of a pattern that belongs to no piece ("dd.MM.yyyy" -> ".");
// "" when there is none.
std::string DateSeparatorOf(std::string_view pattern);

// Whether a pattern piece is the year, month or day: its first letter in upper case.
bool IsYearPart(std::string_view piece);
bool IsMonthPart(std::string_view piece);
bool IsDayPart(std::string_view piece);

// Comma-separated lists: the years 2001 to `last_year`, or to the current year.
std::string YearList(int last_year);
std::string YearList();
std::string MonthNumberList();
std::string MonthNameList();
std::string DayNumberList();
std::string DayList();

// The paths the drive routines read, so that a test can give captured copies: the
// mount table (in the format of /proc/<pid>/mountinfo), the block devices' folder, and
// the folder the mount points are looked up under ("" for the host's own; a mount point
// that is not found there counts as a folder).
struct DriveSources {
  std::string mountinfo = "/proc/self/mountinfo";
  std::string sys_block = "/sys/class/block";
  std::string file_tree;
};

// The mount points of the host's file systems that hold files a user stores: no kernel
// or service-manager file systems, no memory file systems under /dev or /run or mounted
// read-only, no package images, no container layers below the root, no single files
// bound into place. A mount point counts with the file system in sight there (mounted
// last on it). A file system mounted at several places (a folder of it bound elsewhere)
// is one drive with one free space: it is listed once, at its shortest mount point (the
// first of equal length), in the order in which the file systems first appear.
std::vector<std::string> GetLogicalDriveList(const DriveSources& sources = {});
int CountLogicalDrives(const DriveSources& sources = {});
// The kind of the file system mounted at `root`: "DRIVE_REMOTE", "DRIVE_CDROM",
// "DRIVE_RAMDISK", "DRIVE_REMOVABLIE", "DRIVE_FIXED", or "UNKNOWN" for no such drive.
std::string GetDriveTypeName(std::string_view root, const DriveSources& sources = {});

}  // namespace qxweb

#endif  // QX_WEB_COMMON_DATE_DRIVE_LISTS_H_
