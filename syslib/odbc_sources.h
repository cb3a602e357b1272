// The ODBC data sources of this host (user and system sources of the driver manager).
// Safe from any thread.
#ifndef QX_SYSLIB_ODBC_SOURCES_H_
#define QX_SYSLIB_ODBC_SOURCES_H_

#include <optional>
#include <string>

namespace qxlib {

// The data-source names in the driver manager's order, joined by "," (each cut to 29
// bytes); "" when there is none; nullopt when the driver manager gives no environment.
std::optional<std::string> DataSourceNames();

}  // namespace qxlib

#endif  // QX_SYSLIB_ODBC_SOURCES_H_
