// ComProxy: a client's hold on one object of another server. It creates the object on
// first use (by ProgID or braced class id, CLSCTX_ALL, run, then queried for T), keeps
// the outcome, and after a failed creation tries again at the next use; a created object
// is never created again until ReleaseObject. A proxy and its object belong to the
// thread that created the object.
#ifndef QX_PLATFORM_COM_COM_PROXY_H_
#define QX_PLATFORM_COM_COM_PROXY_H_

#include <string>
#include <utility>

#include "platform/com/class_registry.h"
#include "platform/com/unknown.h"

namespace com {

template <class T>
class ComProxy {
 public:
  explicit ComProxy(std::string class_name) : class_name_(std::move(class_name)) {}

  // Creates the object unless an earlier creation succeeded; false when it fails.
  bool EnsureCreated() {
    if (Succeeded(kept_)) return true;
    object_.Reset();
    CLSID clsid;
    kept_ = CLSIDFromProgID(class_name_, &clsid);
    if (Failed(kept_)) return false;
    ComPtr<IUnknown> unknown;
    kept_ = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IUnknown::kIid, unknown.PutVoid());
    if (Failed(kept_)) return false;
    kept_ = OleRun(unknown.get());
    if (Succeeded(kept_)) kept_ = unknown.As(&object_);
    return Succeeded(kept_);
  }

  // Releases the object; the next use creates it anew on the calling thread.
  void ReleaseObject() {
    object_.Reset();
    kept_ = kNotCreated;
  }

  // The object after a successful EnsureCreated, else null.
  T* get() const { return object_.get(); }
  // The outcome of the last creation attempt; kNotCreated before the first.
  HRESULT creation_result() const { return kept_; }

  static constexpr HRESULT kNotCreated = -1;

 private:
  std::string class_name_;
  HRESULT kept_ = kNotCreated;
  ComPtr<T> object_;
};

}  // namespace com

#endif  // QX_PLATFORM_COM_COM_PROXY_H_
