// The interface of a small server that makes and reads recordsets in a module of its
// own, for the tests of recordsets that cross module boundaries.
#ifndef QX_PLATFORM_ADO_TEST_SERVER_H_
#define QX_PLATFORM_ADO_TEST_SERVER_H_

#include <string>

#include "platform/ado/recordset.h"
#include "platform/com/unknown.h"

namespace adotest {

class IRecordsetSource : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{2F6A8C31-5D4E-4B7A-9E12-6C0B3A9D7E51}");
  // Opens the database file (once) and a recordset of the command on it.
  virtual com::HRESULT Read(const std::string& path, const std::string& command,
                            com::ComPtr<ado::Recordset>* out) = 0;
  // A recordset built in this module: one text field "Name" with the rows "b" and "a".
  virtual com::HRESULT Build(com::ComPtr<ado::Recordset>* out) = 0;
  // Sorts a recordset made elsewhere by its field "Name" and answers the names.
  virtual com::HRESULT SortedNames(ado::Recordset* rs, std::string* names) = 0;
};

}  // namespace adotest

#endif  // QX_PLATFORM_ADO_TEST_SERVER_H_
