/*
 * Runs DataSourceNames against ini files in a temporary directory, so that the results do not
 * depend on the sources set up on the host. The fixture's environment variables point the driver
 * manager there; each test first calls Configure to write the files and then compares the whole
 * joined text.
 */
#include "syslib/odbc_sources.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace qxlib {
namespace {

// A driver manager configuration of the test's own: the SQLite driver, the system data
// sources in odbc.ini of ODBCSYSINI and the user data sources in the file ODBCINI names.
class OdbcSourcesTest : public ::testing::Test {
 protected:
  void Configure(const std::string& system_sources, const std::string& user_sources) {
    qxtest::WriteFile(dir_.File("odbcinst.ini"),
                      "[SQLite3]\n"
                      "Description=SQLite3 ODBC Driver\n"
                      "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
    qxtest::WriteFile(dir_.File("odbc.ini"), system_sources);
    qxtest::WriteFile(dir_.File("user.ini"), user_sources);
  }

  static std::string Source(const std::string& name) {
    return "[" + name + "]\nDriver=SQLite3\nDescription=test source\nDatabase=/tmp/" + name +
           ".db\n\n";
  }

  // The order of these members matters: both variables take their values from dir_, so it is built
  // first and destroyed last.
  qxtest::TempDir dir_;
  qxtest::ScopedEnv system_{"ODBCSYSINI", dir_.path()};
  qxtest::ScopedEnv user_{"ODBCINI", dir_.File("user.ini")};
};

TEST_F(OdbcSourcesTest, NoSourceGivesTheEmptyText) {
  Configure("", "");
  EXPECT_EQ(DataSourceNames(), std::optional<std::string>(""));
}

TEST_F(OdbcSourcesTest, OneSource) {
  Configure(Source("Inventory"), "");
  EXPECT_EQ(DataSourceNames(), std::optional<std::string>("Inventory"));
}

// The user source leads although it is passed second. The 33-byte name loses its last 4 bytes.
TEST_F(OdbcSourcesTest, SeveralSourcesUserFirstLongNamesCut) {
  const std::string long_name = "A-data-source-name-of-33-bytes-xy";
  ASSERT_EQ(long_name.size(), 33u);
  Configure(Source("Orders") + Source(long_name) + Source("Stock"), Source("Mine"));
  EXPECT_EQ(DataSourceNames(),
            std::optional<std::string>("Mine,Orders," + long_name.substr(0, 29) + ",Stock"));
}

}  // namespace
}  // namespace qxlib
