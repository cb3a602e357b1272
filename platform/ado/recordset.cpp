#include "platform/ado/recordset.h"

#include "platform/ado/errors.h"
#include "platform/com/error.h"

namespace ado {

com::ComPtr<Recordset> CreateRecordset() {
  throw com::Error(com::E_NOTIMPL, kObjectSource, "not implemented");
}

}  // namespace ado
