// Test fixture of the data classes: a private install folder holding a copy of the
// database that the build made, named by the registry value Path of a private registry.
// InstallFolder is used from the test's main thread; Create and Rows from any thread.
#ifndef QX_DATA_DATA_TEST_SUPPORT_H_
#define QX_DATA_DATA_TEST_SUPPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/data/data_class.h"
#include "platform/com/class_registry.h"
#include "platform/com/error.h"
#include "platform/com/variant.h"
#include "tests/support/test_support.h"

namespace qxdata_test {

// "field field ..." of each row of `rs` from the current one to the end, the values as
// text separated by one blank; Null reads "<null>".
std::vector<std::string> Rows(const qx::RecordsetPtr& rs, const std::vector<std::string>& fields);

// A data object made through the QXData server's registration, by ProgID; null (and
// a test failure) when it cannot be made.
template <typename T>
com::ComPtr<T> Create(std::string_view prog_id) {
  com::ComPtr<T> object;
  EXPECT_EQ(com::CreateInstance<T>(prog_id, &object), com::S_OK) << prog_id;
  return object;
}

// The description of the com::Error that `call` throws; the empty text when it throws
// none.
template <typename F>
std::string FailureOf(F&& call) {
  try {
    call();
  } catch (const com::Error& e) {
    return e.description();
  }
  return "";
}

// The database that tools/makedb built for this build tree.
std::string ShippedDatabase();

class InstallFolder {
 public:
  // Copies the shipped database into a new folder and points the registry at it. Also
  // clears the calling thread's last-error text of the data layer linked into the test,
  // so a test reads only the failures it caused itself, whatever ran before it in the
  // same process. (Objects made through the registry keep theirs in the server's copy.)
  InstallFolder();

  const std::string& path() const { return dir_.path(); }
  std::string database() const { return dir_.File("Quolvanix.mdb"); }

  // A SERVICE row numbered `number` (period 60 s, data kept, enabled), written past
  // the data classes.
  void AddProfile(int32_t number, int32_t service_type, std::string_view name) const;
  // Runs one statement on a connection of its own; answers the rows changed.
  int64_t Execute(std::string_view sql) const;
  // Every row of a select, read on a connection of its own.
  qx::RecordsetPtr Open(std::string_view sql) const;
  // The first column of the first row of a select (Empty when there is no row).
  com::Variant Scalar(std::string_view sql) const;
  // "select count(*) from <table> [where ...]".
  int64_t Count(std::string_view table, std::string_view where = "") const;
  // "ok" when the database is whole (its integrity check), else what the check found.
  std::string Integrity() const;

 private:
  qxtest::ScopedRegistry registry_;
  qxtest::TempDir dir_;
};

// Base of the data class tests: each test has an install folder of its own.
class DataClassTest : public ::testing::Test {
 protected:
  InstallFolder folder_;
};

// A data class test whose folder holds the two profiles that the log rows refer to:
// 5, a web page named `page_name`, and 7 "Orders", an SQL query.
class TwoProfilesTest : public DataClassTest {
 protected:
  explicit TwoProfilesTest(std::string_view page_name = "Shop");
};

}  // namespace qxdata_test

#endif  // QX_DATA_DATA_TEST_SUPPORT_H_
