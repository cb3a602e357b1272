// Creation of components by class id or ProgID through the registry. A class is
// registered under HKEY_CLASSES_ROOT with the path of the library that serves it; the
// library is loaded on first use and kept loaded. Safe to call from any thread; the
// created object belongs to the calling thread.
#ifndef QX_PLATFORM_COM_CLASS_REGISTRY_H_
#define QX_PLATFORM_COM_CLASS_REGISTRY_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/export.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

namespace com {

// What registering a class writes.
struct ClassInfo {
  CLSID clsid;
  std::string prog_id;      // version-independent, e.g. "QXLib.QXSystem"
  int version = 1;          // the versioned ProgID is prog_id + "." + version
  std::string description;  // e.g. "QXSystem Class"
  std::string threading_model = "Apartment";
  std::optional<Guid> type_library;
};

// Writes the class key (replaced whole) and both ProgIDs into the process's registry.
// Throws registry::Error when the registry cannot be written.
QX_EXPORT void RegisterClass(const ClassInfo& info, const std::string& library_path);
// Removes the class key and both ProgIDs; the CLSID key itself stays.
QX_EXPORT void UnregisterClass(const ClassInfo& info);

// Looks a ProgID up (versioned, or version-independent through CurVer). A text that is
// itself a braced class id is accepted as such. CO_E_CLASSSTRING when unknown.
QX_EXPORT HRESULT CLSIDFromProgID(std::string_view prog_id, CLSID* clsid);

// Creates an object of a registered class and queries `iid` on it. REGDB_E_CLASSNOTREG
// when the class is not registered, CO_E_DLLNOTFOUND when its library cannot be
// loaded, CLASS_E_CLASSNOTAVAILABLE when the library does not serve it. When the
// object's constructor throws com::Error, answers its number (E_FAIL for a success
// code or another exception) and leaves the error for GetErrorInfo.
QX_EXPORT HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context,
                                   const IID& iid, void** out);

// Puts an object into its running state. In-process objects here always are.
QX_EXPORT HRESULT OleRun(IUnknown* object);

// Creates by ProgID or braced class id and queries T.
template <class T>
HRESULT CreateInstance(std::string_view prog_id_or_clsid, ComPtr<T>* out) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(prog_id_or_clsid, &clsid);
  if (Failed(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, T::kIid, out->PutVoid());
}

}  // namespace com

#endif  // QX_PLATFORM_COM_CLASS_REGISTRY_H_
