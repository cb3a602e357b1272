// The date pattern, the fixed lists and the drive kinds read from captured mounts files.
#include "web/common/date_drive_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  // A container's files bound into place from the host's disk.
  std::filesystem::create_directories(dir.path() + "/tree/etc");
  std::ofstream(dir.path() + "/tree/etc/hosts") << "127.0.0.1 localhost\n";
  std::ofstream(dir.File("mounts")) << "sysfs /sys sysfs rw,nosuid 0 0\n"
                                       "proc /proc proc rw 0 0\n"
                                       "/dev/sda2 / ext4 rw,relatime 0 0\n"
                                       "devtmpfs /dev devtmpfs rw 0 0\n"
                                       "tmpfs /dev/shm tmpfs rw 0 0\n"
                                       "devpts /dev/pts devpts rw 0 0\n"
                                       "tmpfs /run tmpfs rw 0 0\n"
                                       "tmpfs /run/netns tmpfs rw 0 0\n"
                                       "nsfs /run/netns/blue nsfs rw 0 0\n"
                                       "tmpfs /tmp tmpfs rw,nosuid 0 0\n"
                                       "server:/export /mnt/share nfs4 rw 0 0\n"
                                       "/dev/sr0 /media/cd iso9660 ro 0 0\n"
                                       "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
                                       "//nas/files /mnt/files cifs rw 0 0\n"
                                       "tmpfs /sys/fs/cgroup tmpfs rw 0 0\n"
                                       "cgroup /sys/fs/cgroup/cpu cgroup rw 0 0\n"
                                       "cgroup2 /sys/fs/cgroup/unified cgroup2 rw 0 0\n"
                                       "tmpfs /dev/shm tmpfs rw 0 0\n"
                                       "/dev/sda2 /etc/hosts ext4 rw 0 0\n"
                                       "/dev/loop3 /snap/tool/12 squashfs ro 0 0\n"
                                       "overlay /var/lib/containers/a1/merged overlay rw 0 0\n"
                                       "tools /mnt/plumbing tmpfs ro,nosuid 0 0\n"
                                       "/dev/sda3 /home ext4 rw 0 0\n"
                                       "/dev/sda3 /home ext4 rw 0 0\n";
  // sda2 has no folder of its own: it is a fixed disk.
  DriveSources sources{dir.File("mounts"), dir.path() + "/block", dir.path() + "/tree"};
  EXPECT_EQ(GetLogicalDriveList(sources),
            (std::vector<std::string>{"/", "/tmp", "/mnt/share", "/media/cd", "/media/usb stick",
                                      "/mnt/files", "/home"}));
  EXPECT_EQ(CountLogicalDrives(sources), 7);
  struct Case {
    const char* root;
    const char* kind;
  };
  const Case cases[] = {
      {"/", "DRIVE_FIXED"},
      {"/tmp", "DRIVE_RAMDISK"},
      {"/mnt/share", "DRIVE_REMOTE"},
      {"/media/cd", "DRIVE_CDROM"},
      {"/media/usb stick", "DRIVE_REMOVABLIE"},
      {"/mnt/files", "DRIVE_REMOTE"},
      {"/home", "DRIVE_FIXED"},
      {"/run", "UNKNOWN"},
      {"/dev/shm", "UNKNOWN"},
      {"/etc/hosts", "UNKNOWN"},
      {"/proc", "UNKNOWN"},
      {"C:\\", "UNKNOWN"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetDriveTypeName(c.root, sources), c.kind) << c.root;
  EXPECT_EQ(CountLogicalDrives({dir.File("no such file"), dir.path()}), 0);
}

TEST(DriveListsTest, AContainersRootAndTheHostsOwnMounts) {
  qxtest::TempDir dir;
  std::ofstream(dir.File("mounts")) << "overlay / overlay rw,lowerdir=/l,upperdir=/u 0 0\n"
                                       "proc /proc proc rw 0 0\n"
                                       "tmpfs /dev tmpfs rw 0 0\n"
                                       "shm /dev/shm tmpfs rw 0 0\n"
                                       "mqueue /dev/mqueue mqueue rw 0 0\n"
                                       "rpool/data /data zfs rw 0 0\n";
  DriveSources sources{dir.File("mounts"), dir.path(), dir.path() + "/tree"};
  EXPECT_EQ(GetLogicalDriveList(sources), (std::vector<std::string>{"/", "/data"}));
  EXPECT_EQ(GetDriveTypeName("/", sources), "DRIVE_FIXED");
  // The host's own table: every mount point once, the root among them.
  std::vector<std::string> own = GetLogicalDriveList();
  EXPECT_NE(std::find(own.begin(), own.end(), "/"), own.end());
  for (const std::string& root : own) {
    EXPECT_EQ(std::count(own.begin(), own.end(), root), 1) << root;
    EXPECT_FALSE(root.starts_with("/sys") || root.starts_with("/proc") || root == "/dev/shm")
        << root;
  }
}

}  // namespace
}  // namespace qxweb
