#include "tests/support/odbc_sources.h"

#include <gtest/gtest.h>
#include <odbcinst.h>
#include <stdlib.h>

namespace qxtest {
namespace {

constexpr char kSqliteDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

}  // namespace

std::string OdbcSources::SystemFolder() {
  // Made on first use and kept for the process: the driver manager never reads
  // ODBCSYSINI again.
  struct Folder {
    Folder() {
      WriteFile(dir.File("odbc.ini"), "");
      WriteFile(dir.File("odbcinst.ini"), "");
      setenv("ODBCSYSINI", dir.path().c_str(), 1);
    }
    TempDir dir;
  };
  static const Folder folder;
  return folder.dir.path();
}

OdbcSources::OdbcSources() : user_("ODBCINI", dir_.File("user.ini")) {
  SystemFolder();
  WriteFile(user_file(), "");
}

OdbcSources::~OdbcSources() = default;

void OdbcSources::Add(const std::string& name, const std::string& database) {
  Add(name, {{"Driver", kSqliteDriver}, {"Database", database}});
}

void OdbcSources::Add(const std::string& name, const OdbcAttributes& attributes) {
  // The user file, the one ODBCINI names.
  ASSERT_TRUE(SQLSetConfigMode(ODBC_USER_DSN));
  bool written = true;
  for (const auto& [key, value] : attributes) {
    written = written &&
              SQLWritePrivateProfileString(name.c_str(), key.c_str(), value.c_str(), "odbc.ini");
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  ASSERT_TRUE(written) << name;
}

}  // namespace qxtest
