// The date pattern, the fixed lists and the drives read from captured mount tables.
#include "web/common/date_drive_lists.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/read_only_path.h"
#include "tests/support/test_support.h"

namespace qxweb {
namespace {

using ::testing::Contains;
using ::testing::Not;

// Each format goes through ShortDatePatternOf and the result, not the expected text, goes on to
// DateSeparatorOf, the same chain WinLocaleInfo uses. A wrong pattern can therefore fail both
// checks of its row.
TEST(DateListsTest, PatternAndSeparatorFromTheDateFormat) {
  struct Case {
    const char* date_format;
    const char* pattern;
    const char* separator;
  };
  // In "%e/%m/%Ey" the %e gives a single "d", %m gives "MM", and the modifier E is skipped so that
  // y gives "yy"; the slashes are copied as they stand. "%F" and "%D" each expand to a whole
  // pattern with its separators. "%Y%m%d" leaves nothing but piece letters, so its separator is
  // "".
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
  // 30 lies between the two known types, so this also shows that they are matched singly and not
  // as a range.
  EXPECT_EQ(WinLocaleInfo(30), "");
}

TEST(DateListsTest, PiecesAndLists) {
  EXPECT_TRUE(IsYearPart("yyyy"));
  EXPECT_TRUE(IsMonthPart("MM"));
  EXPECT_TRUE(IsDayPart("d"));
  // An empty piece has no first letter; the emptiness test must come before piece[0] is read.
  EXPECT_FALSE(IsYearPart(""));
  EXPECT_FALSE(IsDayPart("MM"));
  EXPECT_EQ(YearList(2003), "2001,2002,2003");
  // The year is taken in local time, as YearList() does; in UTC the two could differ for some
  // hours around New Year. tm_year counts from 1900.
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  std::string years = YearList();
  EXPECT_TRUE(years.starts_with("2001,2002,"));
  EXPECT_TRUE(years.ends_with("," + std::to_string(local.tm_year + 1900))) << years;
  EXPECT_EQ(MonthNumberList(), "01,02,03,04,05,06,07,08,09,10,11,12");
  EXPECT_TRUE(MonthNameList().starts_with("January,February,"));
  EXPECT_TRUE(MonthNameList().ends_with(",November,December"));
  // Twelve characters are four padded entries of three ("01,"); the eight of DayList below are
  // four entries of two ("1,"), which tells the two lists apart.
  EXPECT_EQ(DayNumberList().substr(0, 12), "01,02,03,04,");
  EXPECT_TRUE(DayNumberList().ends_with(",30,31"));
  EXPECT_EQ(DayList().substr(0, 8), "1,2,3,4,");
  EXPECT_TRUE(DayList().ends_with(",30,31"));
}

// Block devices, file tree and mount table are all built in a temporary folder, so the result does
// not depend on the disks of the machine that runs the test.
TEST(DriveListsTest, KindsFromACapturedMountsFile) {
  qxtest::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/block/sda");
  std::filesystem::create_directories(dir.path() + "/block/sdb");
  std::filesystem::create_directories(dir.path() + "/block/sdb/sdb1");
  // As in sysfs, a partition's entry links into its disk's folder.
  std::filesystem::create_directory_symlink("sdb/sdb1", dir.path() + "/block/sdb1");
  std::ofstream(dir.path() + "/block/sda/removable") << "0\n";
  // The partition has no flag of its own. For /dev/sdb1, Removable finds no block/sdb1/removable
  // and then opens block/sdb1/../removable; the link is followed before the "..", which leads to
  // this file in sdb, and its "1" makes the stick removable.
  std::ofstream(dir.path() + "/block/sdb/removable") << "1\n";
  // A container's files bound into place from the host's disk.
  std::filesystem::create_directories(dir.path() + "/tree/etc");
  // KindOf looks up file_tree + "/etc/hosts", finds something that is no folder and gives the
  // mount no kind. The other mount points do not exist under tree and so count as folders.
  std::ofstream(dir.path() + "/tree/etc/hosts") << "127.0.0.1 localhost\n";
  // Fields: mount id, parent id, device number, folder of the file system, mount point,
  // mount options, optional fields up to "-", type, source, the file system's options.
  std::ofstream(dir.File("mountinfo"))
      << "22 27 0:21 / /sys rw,nosuid shared:7 - sysfs sysfs rw\n"
         "21 27 0:20 / /proc rw shared:12 - proc proc rw\n"
         "27 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
         "23 27 0:6 / /dev rw shared:2 - devtmpfs devtmpfs rw,size=8k\n"
         "25 23 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
         "26 23 0:24 / /dev/pts rw - devpts devpts rw,mode=600\n"
         "30 27 0:25 / /run rw - tmpfs tmpfs rw,mode=755\n"
         "31 30 0:26 / /run/netns rw - tmpfs tmpfs rw\n"
         "32 31 0:4 net:[4026532] /run/netns/blue rw - nsfs nsfs rw\n"
         "33 27 0:27 / /tmp rw,nosuid - tmpfs tmpfs rw\n"
         "34 27 0:28 / /mnt/share rw - nfs4 server:/export rw,vers=4.2\n"
         "35 27 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
         "36 27 8:17 / /media/usb\\040stick rw - vfat /dev/sdb1 rw\n"
         "37 27 0:29 / /mnt/files rw - cifs //nas/files rw\n"
         "38 22 0:30 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
         "39 38 0:31 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
         "40 38 0:32 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
         "41 25 0:33 / /dev/shm rw - tmpfs tmpfs rw\n"
         "42 27 8:2 /var/lib/containers/a1/hosts /etc/hosts rw - ext4 /dev/sda2 rw\n"
         "43 27 7:3 / /snap/tool/12 ro - squashfs /dev/loop3 ro\n"
         "44 27 0:34 / /var/lib/containers/a1/merged rw - overlay overlay rw,lowerdir=/l\n"
         "45 27 0:35 / /mnt/plumbing ro,nosuid - tmpfs tools ro\n"
         "46 27 8:3 / /home rw - ext4 /dev/sda3 rw\n"
         "47 46 8:3 / /home rw - ext4 /dev/sda3 rw\n";
  // sda2 has no folder of its own: it is a fixed disk.
  DriveSources sources{dir.File("mountinfo"), dir.path() + "/block", dir.path() + "/tree"};
  // The blank in "/media/usb stick" comes from the escape \040, octal for 32. The squashfs image
  // and the CD both have a source under /dev/, so KindOf must test their types before the source,
  // or both would pass for disks. Being read-only drops a memory file system such as
  // /mnt/plumbing, but not the CD. The two mounts on /home share one mount point and give one
  // entry.
  EXPECT_EQ(GetLogicalDriveList(sources),
            (std::vector<std::string>{"/", "/tmp", "/mnt/share", "/media/cd", "/media/usb stick",
                                      "/mnt/files", "/home"}));
  EXPECT_EQ(CountLogicalDrives(sources), 7);
  struct Case {
    const char* root;
    const char* kind;
  };
  // Apart from "C:\\", the UNKNOWN rows are mount points that the table does hold: the lookup runs
  // over the filtered drives, not over the table.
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
  // A mount table that cannot be opened yields no lines, so the answer is zero drives and no
  // exception.
  EXPECT_EQ(CountLogicalDrives({dir.File("no such file"), dir.path()}), 0);
}

TEST(DriveListsTest, AContainersRootAndTheHostsOwnMounts) {
  qxtest::TempDir dir;
  std::ofstream(dir.File("mountinfo"))
      << "540 470 0:51 / / rw,relatime - overlay overlay rw,lowerdir=/l,upperdir=/u\n"
         "541 540 0:53 / /proc rw - proc proc rw\n"
         "542 540 0:54 / /dev rw - tmpfs tmpfs rw,size=65536k\n"
         "543 542 0:55 / /dev/shm rw - tmpfs shm rw,size=65536k\n"
         "544 542 0:52 / /dev/mqueue rw - mqueue mqueue rw\n"
         "545 540 0:57 / /data rw - zfs rpool/data rw\n";
  DriveSources sources{dir.File("mountinfo"), dir.path(), dir.path() + "/tree"};
  // An overlay counts because it is mounted at "/". The zfs source "rpool/data" is no path under
  // /dev/, so its type alone makes it a fixed drive.
  EXPECT_EQ(GetLogicalDriveList(sources), (std::vector<std::string>{"/", "/data"}));
  EXPECT_EQ(GetDriveTypeName("/", sources), "DRIVE_FIXED");
  // The host's own table: every mount point once, the root among them.
  std::vector<std::string> own = GetLogicalDriveList();
  // This relies on the running machine: its root must be of a type that KindOf gives a kind.
  EXPECT_NE(std::find(own.begin(), own.end(), "/"), own.end());
  for (const std::string& root : own) {
    EXPECT_EQ(std::count(own.begin(), own.end(), root), 1) << root;
    EXPECT_FALSE(root.starts_with("/sys") || root.starts_with("/proc") || root == "/dev/shm")
        << root;
  }
}

// A file system mounted at several places (a folder of it bound elsewhere, subvolumes, a
// container's volumes) is one drive with one free space: listed once, at its shortest
// mount point (the first of equal length), where the file system first appears.
TEST(DriveListsTest, AFileSystemMountedAtSeveralPlacesIsOneDrive) {
  // `drives` is compared in order; `not_a_drive` is a mount point that the table holds but the
  // list must leave out.
  struct Case {
    const char* name;
    const char* mountinfo;
    std::vector<std::string> drives;
    const char* not_a_drive;
  };
  // In the second case 8:17 is first listed at /srv/disks/second (17 characters), gives way in the
  // same slot to /d2 (3), and keeps it against /home/photos (12). In the third, /logs and /data
  // are equally long, and only a strictly shorter path replaces, so the first stays. In the last,
  // the device numbers keep mounts of one source name apart, and "ro" is found in the mount
  // options of /ro1 but in the file system options of /ro2.
  const Case cases[] = {
      {"a folder of the root disk bound onto itself",
       "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
       "21 27 0:20 / /proc rw - proc proc rw\n"
       "30 27 0:25 / /run rw - tmpfs tmpfs rw\n"
       "48 30 254:0 /run/netns /run/netns rw shared:1 - ext4 /dev/vda rw,discard\n"
       "49 48 0:4 net:[4026532] /run/netns/blue rw - nsfs nsfs rw\n",
       {"/"},
       "/run/netns"},
      {"a disk mounted deep, then at a shorter place and in part",
       "27 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
       "50 27 8:17 / /srv/disks/second rw - ext4 /dev/sdb1 rw\n"
       "51 27 8:17 / /d2 rw - ext4 /dev/sdb1 rw\n"
       "52 27 8:17 /photos /home/photos rw - ext4 /dev/sdb1 rw\n",
       {"/", "/d2"},
       "/srv/disks/second"},
      {"a container's volumes, folders of one disk of its host",
       "540 470 0:51 / / rw - overlay overlay rw,lowerdir=/l\n"
       "546 540 8:1 /var/lib/volumes/b /logs rw - ext4 /dev/sda1 rw\n"
       "547 540 8:1 /var/lib/volumes/a /data rw - ext4 /dev/sda1 rw\n",
       {"/", "/logs"},
       "/data"},
      {"subvolumes of one file system",
       "27 1 0:27 /@ / rw - btrfs /dev/nvme0n1p2 rw,subvol=/@\n"
       "60 27 0:27 /@home /home rw - btrfs /dev/nvme0n1p2 rw,subvol=/@home\n",
       {"/"},
       "/home"},
      {"the file system in sight at a mount point counts",
       "27 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
       "70 27 8:17 / /mnt rw - ext4 /dev/sdb1 rw\n"
       "71 27 8:2 /srv /mnt rw - ext4 /dev/sda2 rw\n"
       "72 27 8:17 / /media/b rw - ext4 /dev/sdb1 rw\n",
       {"/", "/media/b"},
       "/mnt"},
      {"memory file systems and shares of one source name are file systems apart",
       "27 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
       "33 27 0:27 / /tmp rw - tmpfs tmpfs rw\n"
       "34 27 0:28 / /scratch rw - tmpfs tmpfs rw\n"
       "35 27 0:29 / /mnt/a rw - nfs4 server:/export rw\n"
       "36 27 0:30 / /mnt/b rw - nfs4 server:/export rw\n"
       "37 27 0:31 / /ro1 ro - tmpfs tmpfs rw\n"
       "38 27 0:32 / /ro2 rw - tmpfs tmpfs ro\n",
       {"/", "/tmp", "/scratch", "/mnt/a", "/mnt/b"},
       "/ro1"},
  };
  qxtest::TempDir dir;
  DriveSources sources{dir.File("mountinfo"), dir.path(), dir.path() + "/tree"};
  for (const Case& c : cases) {
    // The cases share one path, so the rows of the case before must be cut off. The temporary
    // stream closes at the end of the statement, which puts the text in the file before it is
    // read.
    std::ofstream(sources.mountinfo, std::ios::trunc) << c.mountinfo;
    // In the case of the covered mount, the later 8:2 replaces 8:17 at /mnt before file systems
    // are compared. Otherwise 8:17 would be listed at /mnt, its shorter path, where its files are
    // out of sight, and not at /media/b.
    EXPECT_EQ(GetLogicalDriveList(sources), c.drives) << c.name;
    EXPECT_EQ(CountLogicalDrives(sources), static_cast<int>(c.drives.size())) << c.name;
    for (const std::string& root : c.drives)
      EXPECT_NE(GetDriveTypeName(root, sources), "UNKNOWN") << c.name << ": " << root;
    EXPECT_EQ(GetDriveTypeName(c.not_a_drive, sources), "UNKNOWN") << c.name;
  }
}

// A folder of a disk bound onto itself in the test's own mount table is that disk again:
// it is no drive of its own, and no file system is listed twice.
TEST(DriveListsTest, AFolderBoundOntoItselfIsNoDriveOfItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding a folder needs root";
  qxtest::TempDir dir;
  // The mount table holds resolved paths. With a symbolic link left in the name, the search below
  // could miss the folder and pass without testing anything.
  const std::string folder = std::filesystem::canonical(dir.path());
  qxtest::ReadOnlyPath bound(folder);
  // Without the mount the folder would be missing from the list anyway, and the next check would
  // prove nothing.
  ASSERT_TRUE(bound.mounted());
  std::vector<std::string> own = GetLogicalDriveList();
  EXPECT_THAT(own, Not(Contains(folder)));
  // The device number comes from stat on each listed root, a check independent of the table's own
  // numbers. emplace keeps the first root of a device and reports a second as not added, so the
  // message can name both.
  std::map<dev_t, std::string> roots_of_devices;
  for (const std::string& root : own) {
    struct stat info {};
    ASSERT_EQ(::stat(root.c_str(), &info), 0) << root;
    auto [listed, added] = roots_of_devices.emplace(info.st_dev, root);
    EXPECT_TRUE(added) << root << " is the file system of " << listed->second;
  }
}

}  // namespace
}  // namespace qxweb
