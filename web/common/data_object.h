// Making the data objects of the QXData server that a page method uses. A data object
// belongs to the method (and so the thread) that made it.
#ifndef QX_WEB_COMMON_DATA_OBJECT_H_
#define QX_WEB_COMMON_DATA_OBJECT_H_

#include "platform/com/class_registry.h"
#include "platform/com/error.h"

namespace qxweb {

// A new object of the data class `prog_id`, queried for T. Throws com::Error when it
// cannot be made, which ends the page with the host's error answer.
template <class T>
com::ComPtr<T> CreateDataObject(const char* prog_id) {
  com::ComPtr<T> object;
  com::HRESULT hr = com::CreateInstance<T>(prog_id, &object);
  if (com::Failed(hr)) throw com::Error(hr, prog_id, "cannot be created");
  return object;
}

}  // namespace qxweb

#endif  // QX_WEB_COMMON_DATA_OBJECT_H_
