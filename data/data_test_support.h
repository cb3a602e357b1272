// Test fixture of the data classes: a private install folder holding a copy of the
// database that the build made, named by the registry value Path of a private registry.
// Used from the test's main thread.
#ifndef QX_DATA_DATA_TEST_SUPPORT_H_
#define QX_DATA_DATA_TEST_SUPPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/data/data_class.h"
#include "platform/com/variant.h"
#include "tests/support/test_support.h"

namespace qxdata_test {

// "field field ..." of each row of `rs` from the current one to the end, the values as
// text separated by one blank; Null reads "<null>".
std::vector<std::string> Rows(const qx::RecordsetPtr& rs, const std::vector<std::string>& fields);

// The database that tools/makedb built for this build tree.
std::string ShippedDatabase();

class InstallFolder {
 public:
  // Copies the shipped database into a new folder and points the registry at it.
  InstallFolder();

  const std::string& path() const { return dir_.path(); }
  std::string database() const { return dir_.File("Quolvanix.mdb"); }

  // Runs one statement on a connection of its own; answers the rows changed.
  int64_t Execute(std::string_view sql) const;
  // The first column of the first row of a select (Empty when there is no row).
  com::Variant Scalar(std::string_view sql) const;
  // "select count(*) from <table> [where ...]".
  int64_t Count(std::string_view table, std::string_view where = "") const;

 private:
  qxtest::ScopedRegistry registry_;
  qxtest::TempDir dir_;
};

}  // namespace qxdata_test

#endif  // QX_DATA_DATA_TEST_SUPPORT_H_
