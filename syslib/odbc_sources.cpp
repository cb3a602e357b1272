/*
 * Walks the driver manager's list of data sources and joins their names. One environment handle
 * carries the position of the walk, so it is allocated first, told its ODBC version, stepped until
 * the list ends or a call fails, and freed once after the loop. A failure midway is logged and
 * still returns the names gathered so far.
 */
#include "syslib/odbc_sources.h"

#include <sql.h>
#include <sqlext.h>

#include "platform/log/log.h"

namespace qxlib {

std::optional<std::string> DataSourceNames() {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    qxlog::Error("ODBC data sources: the driver manager gives no environment");
    return std::nullopt;
  }
  // The version must be set before SQLDataSources, which otherwise answers with a function
  // sequence error.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  std::string names;
  for (;;) {
    // A 30-byte name buffer: longer names arrive cut to 29 bytes.
    SQLCHAR name[30] = {};
    SQLCHAR description[300] = {};
    SQLSMALLINT name_length = 0, description_length = 0;
    SQLRETURN rc = SQLDataSources(env, SQL_FETCH_NEXT, name, sizeof name, &name_length, description,
                                  sizeof description, &description_length);
    if (rc == SQL_NO_DATA) break;
    // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, the code for a name cut to fit, so a long
    // name does not end the loop.
    if (!SQL_SUCCEEDED(rc)) {
      SQLCHAR state[6] = {}, message[512] = {};
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      SQLGetDiagRec(SQL_HANDLE_ENV, env, 1, state, &native, message, sizeof message, &length);
      qxlog::Warning(std::string("ODBC data sources: listing ended early: ") +
                     reinterpret_cast<const char*>(message));
      break;
    }
    if (!names.empty()) names += ',';
    names += reinterpret_cast<const char*>(name);
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return names;
}

}  // namespace qxlib
