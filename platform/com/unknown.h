// The component object model of the system: reference-counted objects reached through
// interfaces, each interface named by an id. An object is used on the thread that made
// it (its apartment); AddRef and Release alone may be called from any thread.
#ifndef QX_PLATFORM_COM_UNKNOWN_H_
#define QX_PLATFORM_COM_UNKNOWN_H_

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace com {

// Every interface derives from IUnknown and names its id as `kIid`.
class IUnknown {
 public:
  static constexpr IID kIid = MakeGuid("{00000000-0000-0000-C000-000000000046}");

  // On success stores an added reference to the asked interface in *out; otherwise
  // stores null and answers E_NOINTERFACE (or E_POINTER for a null out).
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

// Made by a server for each of its classes; creates the class's objects.
class IClassFactory : public IUnknown {
 public:
  static constexpr IID kIid = MakeGuid("{00000001-0000-0000-C000-000000000046}");
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
  virtual HRESULT LockServer(bool lock) = 0;
};

// Answers S_OK for the interfaces whose failures carry error information.
class ISupportErrorInfo : public IUnknown {
 public:
  static constexpr IID kIid = MakeGuid("{DF0B3D60-548F-101B-8E65-08002B2BC5DC}");
  virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;
};

// Owns one reference to an interface. Not safe to share between threads.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes an added reference of its own.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.get())) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Adopts a reference that the caller already holds.
  static ComPtr Adopt(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Gives up the reference without releasing it.
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // For out-parameters: releases the current reference and exposes the slot.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  // QueryInterface into another smart pointer.
  template <class U>
  HRESULT As(ComPtr<U>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(U::kIid, out->PutVoid());
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

// Counts the live objects of the module (server library) that includes this header;
// a server may be unloaded when it is zero.
inline std::atomic<long>& ModuleObjectCount() {
  static std::atomic<long> count{0};
  return count;
}

// The implementation of IUnknown for a class `Derived` that implements `Interfaces`.
// Objects are made with Create and live until their last reference is released.
template <class Derived, class... Interfaces>
class Object : public Interfaces... {
  template <class A, class...>
  struct FirstOf {
    using type = A;
  };

 public:
  // The interface that stands for the object's IUnknown.
  using DefaultInterface = typename FirstOf<Interfaces...>::type;

  template <class... Args>
  static ComPtr<Derived> Create(Args&&... args) {
    return ComPtr<Derived>::Adopt(new Derived(std::forward<Args>(args)...));
  }

  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IUnknown::kIid) {
      *out = static_cast<IUnknown*>(static_cast<DefaultInterface*>(this));
    } else {
      (void)((iid == Interfaces::kIid ? (*out = static_cast<Interfaces*>(this), true) : false) ||
             ...);
    }
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  Object() { ModuleObjectCount().fetch_add(1); }
  ~Object() override { ModuleObjectCount().fetch_sub(1); }

 private:
  std::atomic<uint32_t> refs_{1};
};

}  // namespace com

#endif  // QX_PLATFORM_COM_UNKNOWN_H_
