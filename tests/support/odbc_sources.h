// The driver manager's configuration of a test: data sources (of the SQLite ODBC driver,
// or of any driver) that a test adds while its cases run in one process, in any order.
// unixODBC takes the folder of its system files (ODBCSYSINI) once per process and keeps
// the entries it has read for 20 s, but reads the user file that ODBCINI names at every
// call; so the system folder is one empty folder for the whole process, each OdbcSources
// has a user file of its own, and its sources are written through the installer's calls,
// which also empty the driver manager's cache of entries. Main thread only.
#ifndef QX_TESTS_SUPPORT_ODBC_SOURCES_H_
#define QX_TESTS_SUPPORT_ODBC_SOURCES_H_

#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace qxtest {

// Attributes of a data source, in the order they are written.
using OdbcAttributes = std::vector<std::pair<std::string, std::string>>;

class OdbcSources {
 public:
  // Points ODBCINI at an empty user file of this object's folder (ODBCSYSINI at the
  // process's system folder).
  OdbcSources();
  ~OdbcSources();
  OdbcSources(const OdbcSources&) = delete;
  OdbcSources& operator=(const OdbcSources&) = delete;

  // Adds data source `name` on the SQLite database file `database` to the user file.
  void Add(const std::string& name, const std::string& database);
  // Adds data source `name` with `attributes` (the first one its "Driver") to the user file.
  void Add(const std::string& name, const OdbcAttributes& attributes);
  // The file `name` in this object's folder.
  std::string File(const std::string& name) const { return dir_.File(name); }
  std::string user_file() const { return dir_.File("user.ini"); }
  // The process's system folder: its odbc.ini lists the system data sources.
  static std::string SystemFolder();

 private:
  TempDir dir_;
  ScopedEnv user_;
};

}  // namespace qxtest

#endif  // QX_TESTS_SUPPORT_ODBC_SOURCES_H_
