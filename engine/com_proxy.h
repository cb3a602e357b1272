// ComProxy: the engine's client of one object of another server. It creates the object
// on first use (by ProgID or braced class id, CLSCTX_ALL, run, then queried for T),
// keeps the outcome, and after a failed creation tries again at the next use. A proxy
// and its object belong to the thread that created the object.
#ifndef QX_ENGINE_COM_PROXY_H_
#define QX_ENGINE_COM_PROXY_H_

#include <string>
#include <string_view>
#include <utility>

#include "platform/com/class_registry.h"
#include "platform/com/error.h"
#include "platform/com/unknown.h"

namespace engine {

// Throws com::Error for a failed call on a created object: the result code with the
// object's error information, or `what` when it left none.
void CheckCall(com::HRESULT hr, std::string_view what);

template <class T>
class ComProxy {
 public:
  explicit ComProxy(std::string class_name) : class_name_(std::move(class_name)) {}

  // Creates the object unless an earlier creation succeeded; false when it fails.
  bool EnsureCreated() {
    if (com::Succeeded(kept_)) return true;
    object_.Reset();
    com::CLSID clsid;
    kept_ = com::CLSIDFromProgID(class_name_, &clsid);
    if (com::Failed(kept_)) return false;
    com::ComPtr<com::IUnknown> unknown;
    kept_ = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_ALL, com::IUnknown::kIid,
                                  unknown.PutVoid());
    if (com::Failed(kept_)) return false;
    kept_ = com::OleRun(unknown.get());
    if (com::Succeeded(kept_)) kept_ = unknown.As(&object_);
    return com::Succeeded(kept_);
  }

  // Releases the object; the next use creates it anew on the calling thread.
  void ReleaseObject() {
    object_.Reset();
    kept_ = kNotCreated;
  }

  // The object after a successful EnsureCreated.
  T* get() const { return object_.get(); }

 private:
  static constexpr com::HRESULT kNotCreated = -1;
  std::string class_name_;
  com::HRESULT kept_ = kNotCreated;
  com::ComPtr<T> object_;
};

}  // namespace engine

#endif  // QX_ENGINE_COM_PROXY_H_
