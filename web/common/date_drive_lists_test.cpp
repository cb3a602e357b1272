// The date pattern, the fixed lists and the drive kinds read from captured mounts files.
#include "web/common/date_drive_lists.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"

namespace qxweb {
namespace {

TEST(DateListsTest, PatternAndSeparatorFromTheDateFormat) {
  struct Case {
    const char* date_format;
    const char* pattern;
    const char* separator;
  };
  const Case cases[] = {
      {"%m/%d/%y", "MM/dd/yy", "/"},   {"%d.%m.%Y", "dd.MM.yyyy", "."},
      {"%Y-%m-%d", "yyyy-MM-dd", "-"}, {"%F", "yyyy-MM-dd", "-"},
      {"%D", "MM/dd/yy", "/"},         {"%e/%m/%Ey", "d/MM/yy", "/"},
      {"%Y%m%d", "yyyyMMdd", ""},      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string pattern = ShortDatePatternOf(c.date_format);
    EXPECT_EQ(pattern, c.pattern) << c.date_format;
    EXPECT_EQ(DateSeparatorOf(pattern), c.separator) << c.date_format;
  }
  // The C locale's "%m/%d/%y" unless the test's environment sets another.
  EXPECT_EQ(WinLocaleInfo(kLocaleShortDate), "MM/dd/yy");
  EXPECT_EQ(WinLocaleInfo(kLocaleDateSeparator), "/");
  EXPECT_EQ(WinLocaleInfo(30), "");
}

TEST(DateListsTest, PiecesAndLists) {
  EXPECT_TRUE(IsYearPart("yyyy"));
  EXPECT_TRUE(IsMonthPart("MM"));
  EXPECT_TRUE(IsDayPart("d"));
  EXPECT_FALSE(IsYearPart(""));
  EXPECT_FALSE(IsDayPart("MM"));
  EXPECT_EQ(YearList(2003), "2001,2002,2003");
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  std::string years = YearList();
  EXPECT_TRUE(years.starts_with("2001,2002,"));
  EXPECT_TRUE(years.ends_with("," + std::to_string(local.tm_year + 1900))) << years;
  EXPECT_EQ(MonthNumberList(), "01,02,03,04,05,06,07,08,09,10,11,12");
  EXPECT_TRUE(MonthNameList().starts_with("January,February,"));
  EXPECT_TRUE(MonthNameList().ends_with(",November,December"));
  EXPECT_EQ(DayNumberList().substr(0, 12), "01,02,03,04,");
  EXPECT_TRUE(DayNumberList().ends_with(",30,31"));
  EXPECT_EQ(DayList().substr(0, 8), "1,2,3,4,");
  EXPECT_TRUE(DayList().ends_with(",30,31"));
}

TEST(DriveListsTest, KindsFromACapturedMountsFile) {
  qxtest::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/block/sda");
  std::filesystem::create_directories(dir.path() + "/block/sdb");
  std::filesystem::create_directories(dir.path() + "/block/sdb/sdb1");
  // As in sysfs, a partition's entry links into its disk's folder.
  std::filesystem::create_directory_symlink("sdb/sdb1", dir.path() + "/block/sdb1");
  std::ofstream(dir.path() + "/block/sda/removable") << "0\n";
  std::ofstream(dir.path() + "/block/sdb/removable") << "1\n";
  std::ofstream(dir.File("mounts")) << "sysfs /sys sysfs rw,nosuid 0 0\n"
                                       "proc /proc proc rw 0 0\n"
                                       "/dev/sda2 / ext4 rw,relatime 0 0\n"
                                       "tmpfs /run tmpfs rw 0 0\n"
                                       "server:/export /mnt/share nfs4 rw 0 0\n"
                                       "/dev/sr0 /media/cd iso9660 ro 0 0\n"
                                       "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
                                       "//nas/files /mnt/files cifs rw 0 0\n"
                                       "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n";
  // sda2 has no folder of its own: it is a fixed disk.
  DriveSources sources{dir.File("mounts"), dir.path() + "/block"};
  EXPECT_EQ(GetLogicalDriveList(sources),
            (std::vector<std::string>{"/", "/run", "/mnt/share", "/media/cd", "/media/usb stick",
                                      "/mnt/files"}));
  EXPECT_EQ(CountLogicalDrives(sources), 6);
  struct Case {
    const char* root;
    const char* kind;
  };
  const Case cases[] = {
      {"/", "DRIVE_FIXED"},
      {"/run", "DRIVE_RAMDISK"},
      {"/mnt/share", "DRIVE_REMOTE"},
      {"/media/cd", "DRIVE_CDROM"},
      {"/media/usb stick", "DRIVE_REMOVABLIE"},
      {"/mnt/files", "DRIVE_REMOTE"},
      {"/proc", "UNKNOWN"},
      {"C:\\", "UNKNOWN"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetDriveTypeName(c.root, sources), c.kind) << c.root;
  EXPECT_EQ(CountLogicalDrives({dir.File("no such file"), dir.path()}), 0);
}

}  // namespace
}  // namespace qxweb
