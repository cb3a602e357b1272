// What the database check finds in real files: a good copy of the shipped database, and
// each fault made for real (a missing file, a folder, an empty file, foreign bytes,
// damaged pages, a lock held by another connection), and file identities.
#include "data/database_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "data/data_test_support.h"
#include "platform/ado/connection.h"
#include "tests/support/test_support.h"

namespace qxdata {
namespace {

// Writes `bytes` over the file at `offset`.
void Overwrite(const std::string& path, long offset, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fseek(file, offset, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
}

TEST(DatabaseFault, NamesWhatIsWrongWithTheFile) {
  const std::string shipped = qxdata_test::ShippedDatabase();
  auto copy = [&](const std::string& path) { std::filesystem::copy_file(shipped, path); };
  // The other program's connection in exclusive mode, holding the write lock.
  ado::Connection other;
  const struct {
    const char* how;
    std::function<void(const std::string&)> make;
    const char* fault;
  } cases[] = {
      {"a good database", copy, ""},
      {"missing", [](const std::string&) {}, "it is missing"},
      {"a folder", [](const std::string& path) { ::mkdir(path.c_str(), 0700); },
       "it is not a database"},
      {"an empty file", [](const std::string& path) { qxtest::WriteFile(path, ""); },
       "it is not a database"},
      {"foreign bytes",
       [](const std::string& path) { qxtest::WriteFile(path, std::string(8192, 'Z')); },
       "it is not a database"},
      {"damaged pages",
       [&](const std::string& path) {
         copy(path);
         Overwrite(path, 100, std::string(3996, '\xa5'));
       },
       "it is damaged (database disk image is malformed)"},
      {"locked by another program",
       [&](const std::string& path) {
         copy(path);
         other.Open(path);
         other.Execute("PRAGMA locking_mode=EXCLUSIVE");
         other.BeginTrans();
         other.Execute("delete from SYSLOG");
       },
       "it is locked by another program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    qxtest::TempDir dir;
    const std::string path = dir.File("Quolvanix.mdb");
    c.make(path);
    EXPECT_EQ(DatabaseFault(path), c.fault);
  }
}

TEST(FileIdentity, TellsAFileFromItsReplacement) {
  qxtest::TempDir dir;
  const std::string path = dir.File("Quolvanix.mdb");
  EXPECT_FALSE(IdentityOf(path));
  qxtest::WriteFile(path, "first");
  const std::optional<FileIdentity> first = IdentityOf(path);
  ASSERT_TRUE(first);
  qxtest::WriteFile(path, "rewritten in place");
  EXPECT_EQ(IdentityOf(path), first);
  qxtest::WriteFile(dir.File("new"), "replacement");
  std::filesystem::rename(dir.File("new"), path);
  const std::optional<FileIdentity> renamed = IdentityOf(path);
  EXPECT_NE(renamed, first);
  // Deleted and made again: the file system may give the freed inode number to the new
  // file (ext4 nearly always does), which is still another file.
  std::filesystem::remove(path);
  qxtest::WriteFile(path, "made again");
  const std::optional<FileIdentity> made_again = IdentityOf(path);
  EXPECT_NE(made_again, renamed);
  EXPECT_NE(made_again, first);
}

}  // namespace
}  // namespace qxdata
