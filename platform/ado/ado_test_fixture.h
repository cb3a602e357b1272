// Test support: a small database in the system's Jet-dialect schema, made in a test's
// temporary folder. Used from the test's main thread.
#ifndef QX_PLATFORM_ADO_ADO_TEST_FIXTURE_H_
#define QX_PLATFORM_ADO_ADO_TEST_FIXTURE_H_

#include <string>
#include <vector>

#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/com/error.h"

namespace ado::testing {

// Creates `path` with the fixture's tables and rows:
//  SERVICE 1 "Shop's page" (type 65537), 2 "Mail" (type 25, no parameters or alerts),
//          3 "Orders" (type 65536, four parameters), 4 "Orphan" (type 99, no SERVTYPE row);
//  ALERTS of services 1 and 3; SYSLOG entries on 2002/10/31 to 2002/11/02; ALERTRCPT
//  rows with an empty and a Null e-mail address.
void CreateFixtureDatabase(const std::string& path);

// The text of one field over the visible rows from the current one to the end, joined by
// "," (Null as "<null>").
std::string Column(Recordset& rs, const std::string& field);

// The error number that a call throws, or 0.
template <class F>
com::HRESULT ErrorOf(F&& call) {
  try {
    call();
  } catch (const com::Error& e) {
    return e.number();
  }
  return 0;
}

}  // namespace ado::testing

#endif  // QX_PLATFORM_ADO_ADO_TEST_FIXTURE_H_
