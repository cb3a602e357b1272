// Where the data layer finds the install folder, and so the database file. Safe from
// any thread.
#ifndef QX_DATA_QXAPI_H_
#define QX_DATA_QXAPI_H_

#include <string>

namespace qxdata {

// The install folder: the text of the registry value "Path" under the product's
// Settings key, up to its first NUL character. The empty text when the key or the
// value is missing, is not a text, or the registry cannot be read (that is logged).
std::string GetXMLPath();

}  // namespace qxdata

#endif  // QX_DATA_QXAPI_H_
