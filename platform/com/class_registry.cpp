/*
 * Turns a ProgID or class id into a live object by way of the registry. CLSIDFromProgID finds the
 * class id; CoCreateInstance reads the library path stored under it, loads the library and asks
 * its DllGetClassObject for a factory, which makes the object. On the server's side GetClassObject
 * builds a ClassFactory for the matching entry of the class table, while RegisterServer and
 * UnregisterServer write and remove what the look-ups read. RegisterClass and UnregisterClass let
 * registry errors through as exceptions; the server functions turn them into an HRESULT.
 */
#include "platform/com/class_registry.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <map>
#include <mutex>

#include "platform/com/error.h"
#include "platform/com/server.h"
#include "platform/log/log.h"
#include "platform/registry/registry.h"

namespace com {
namespace {

constexpr char kClassesRoot[] = "HKEY_CLASSES_ROOT";

std::string ClassKey(const CLSID& clsid) {
  return std::string(kClassesRoot) + "\\CLSID\\" + clsid.ToString();
}

std::string ProgIdKey(std::string_view prog_id) {
  return std::string(kClassesRoot) + "\\" + std::string(prog_id);
}

// Version 2 of "QXTest.Counter" gives "QXTest.Counter.2".
std::string VersionedProgId(const ClassInfo& info) {
  return info.prog_id + "." + std::to_string(info.version);
}

using GetClassObjectFn = HRESULT (*)(const CLSID&, const IID&, void**);

// Libraries stay loaded for the life of the process: objects and class factories
// they made may live anywhere in it.
GetClassObjectFn LoadServer(const std::string& path, HRESULT* hr) {
  static std::mutex mutex;
  static std::map<std::string, void*> loaded;
  // Held across dlopen as well, so two threads asking for one path load it once. Code that a
  // library runs while it is being loaded must therefore not create components through here.
  std::lock_guard<std::mutex> lock(mutex);
  void*& handle = loaded[path];
  if (handle == nullptr) {
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
    // the equally named exports of the servers apart.
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      qxlog::Error("cannot load server " + path + ": " + (why ? why : "unknown error"));
      loaded.erase(path);
      *hr = CO_E_DLLNOTFOUND;
      return nullptr;
    }
  }
  auto fn = reinterpret_cast<GetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
  if (fn == nullptr) {
    qxlog::Error("server " + path + " has no DllGetClassObject");
    *hr = CO_E_ERRORINDLL;
  }
  return fn;
}

// The factory handed out for one class of a server. Factories are not counted as the
// server's objects: the library is never unloaded, so they cannot outlive it.
class ClassFactory final : public IClassFactory {
 public:
  // The entry is not copied, so the class table must outlive the factory.
  explicit ClassFactory(const ClassEntry* entry) : entry_(entry) {}

  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IUnknown::kIid && iid != IClassFactory::kIid) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
  uint32_t Release() override {
    uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    IUnknown* object = nullptr;
    try {
      object = entry_->create();
    } catch (const Error& e) {
      // An object whose construction fails is not created: the caller gets the error's
      // number, and its description through GetErrorInfo.
      SetErrorInfo(e.info());
      // A success code here would tell the caller that out holds an object, so it is replaced by
      // E_FAIL.
      return Failed(e.number()) ? e.number() : E_FAIL;
    } catch (const std::exception& e) {
      SetErrorInfo({E_FAIL, "", e.what()});
      return E_FAIL;
    } catch (...) {
      // No exception crosses from a server into its caller.
      SetErrorInfo({E_FAIL, "", "the object's constructor failed"});
      return E_FAIL;
    }
    if (object == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(iid, out);
    // Gives up the reference that came from create(): after a successful query the caller's own
    // remains, after a failed one the object goes away.
    object->Release();
    return hr;
  }
  HRESULT LockServer(bool) override { return S_OK; }

 private:
  const ClassEntry* entry_;
  std::atomic<uint32_t> refs_{1};
};

}  // namespace

std::string Guid::ToString() const {
  // The braced form takes 38 characters, plus the terminator.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1,
                data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6],
                data4[7]);
  return buffer;
}

void RegisterClass(const ClassInfo& info, const std::string& library_path) {
  const std::string class_key = ClassKey(info.clsid);
  const std::string versioned = VersionedProgId(info);
  registry::Store::Default().Edit([&](registry::Tree& tree) {
    // Cleared first, so that values of an earlier registration, such as a TypeLib this one lacks,
    // do not linger.
    tree.DeleteKey(class_key);
    tree.Set(class_key, "", info.description);
    tree.Set(class_key + "\\InprocServer32", "", library_path);
    tree.Set(class_key + "\\InprocServer32", "ThreadingModel", info.threading_model);
    tree.Set(class_key + "\\ProgID", "", versioned);
    tree.Set(class_key + "\\VersionIndependentProgID", "", info.prog_id);
    if (info.type_library) tree.Set(class_key + "\\TypeLib", "", info.type_library->ToString());
    // Both ProgIDs get a CLSID of their own, so looking up either one does not depend on CurVer.
    for (const std::string& prog_id : {versioned, info.prog_id}) {
      tree.DeleteKey(ProgIdKey(prog_id));
      tree.Set(ProgIdKey(prog_id), "", info.description);
      tree.Set(ProgIdKey(prog_id) + "\\CLSID", "", info.clsid.ToString());
    }
    // Must follow the loop, whose DeleteKey would take CurVer away again.
    tree.Set(ProgIdKey(info.prog_id) + "\\CurVer", "", versioned);
  });
}

void UnregisterClass(const ClassInfo& info) {
  registry::Store::Default().Edit([&](registry::Tree& tree) {
    tree.DeleteKey(ClassKey(info.clsid));
    tree.DeleteKey(ProgIdKey(VersionedProgId(info)));
    tree.DeleteKey(ProgIdKey(info.prog_id));
  });
}

HRESULT CLSIDFromProgID(std::string_view prog_id, CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  // Guid::Parse also takes the form without braces. The length of 38 limits this path to the
  // braced form; the bare one is looked up as a ProgID.
  if (auto parsed = Guid::Parse(prog_id); parsed && prog_id.size() == 38) {
    *clsid = *parsed;
    return S_OK;
  }
  // A backslash would let the text reach a key below another one instead of naming a ProgID.
  if (prog_id.empty() || prog_id.find('\\') != std::string_view::npos) return CO_E_CLASSSTRING;
  try {
    std::shared_ptr<const registry::Tree> tree = registry::Store::Default().Read();
    std::string key = ProgIdKey(prog_id);
    const registry::Value* value = tree->Get(key + "\\CLSID", "");
    if (value == nullptr) {
      // A ProgID without a CLSID of its own is followed through CurVer, one step and no further.
      if (const registry::Value* current = tree->Get(key + "\\CurVer", "")) {
        if (const auto* text = std::get_if<std::string>(current))
          value = tree->Get(ProgIdKey(*text) + "\\CLSID", "");
      }
    }
    if (value != nullptr) {
      if (const auto* text = std::get_if<std::string>(value)) {
        if (auto parsed = Guid::Parse(*text)) {
          *clsid = *parsed;
          return S_OK;
        }
      }
    }
  } catch (const registry::Error& e) {
    qxlog::Error(std::string("ProgID look-up: ") + e.what());
  }
  // An unknown name, a value that is no class id and a registry that cannot be read all end in
  // this one code.
  return CO_E_CLASSSTRING;
}

// The context is ignored: the class is served from a library loaded into this process.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t, const IID& iid,
                         void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::optional<std::string> path;
  try {
    path = registry::Store::Default().GetString(ClassKey(clsid) + "\\InprocServer32", "");
  } catch (const registry::Error& e) {
    qxlog::Error(std::string("class look-up: ") + e.what());
  }
  // A registry that could not be read also ends here, as a class that is not registered; the log
  // tells the two apart.
  if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
  HRESULT hr = S_OK;
  GetClassObjectFn get_class_object = LoadServer(*path, &hr);
  if (get_class_object == nullptr) return hr;
  ComPtr<IClassFactory> factory;
  hr = get_class_object(clsid, IClassFactory::kIid, factory.PutVoid());
  if (Failed(hr)) return hr;
  return factory->CreateInstance(outer, iid, out);
}

HRESULT OleRun(IUnknown* object) { return object == nullptr ? E_POINTER : S_OK; }

namespace internal {

HRESULT RegisterServer(std::span<const ClassEntry> classes, const void* anchor) {
  Dl_info info{};
  // The anchor is an address inside the server's library; dladdr finds the file that was loaded
  // there.
  if (::dladdr(anchor, &info) == 0 || info.dli_fname == nullptr) return SELFREG_E_CLASS;
  char resolved[PATH_MAX];
  // An absolute path keeps the registration independent of the working directory; when realpath
  // fails, the loader's own name for the file is stored.
  std::string path = ::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  try {
    // Stops at the first failure; classes registered before it stay registered.
    for (const ClassEntry& entry : classes) RegisterClass(entry.info, path);
  } catch (const std::exception& e) {
    qxlog::Error(std::string("registering ") + path + ": " + e.what());
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT UnregisterServer(std::span<const ClassEntry> classes) {
  try {
    for (const ClassEntry& entry : classes) UnregisterClass(entry.info);
  } catch (const std::exception& e) {
    qxlog::Error(std::string("unregistering: ") + e.what());
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT GetClassObject(std::span<const ClassEntry> classes, const CLSID& clsid, const IID& iid,
                       void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  for (const ClassEntry& entry : classes) {
    if (entry.info.clsid != clsid) continue;
    // The factory starts with one reference. QueryInterface adds the caller's and Release drops
    // the first, so for an interface it lacks the factory is deleted here.
    auto* factory = new (std::nothrow) ClassFactory(&entry);
    if (factory == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace internal
}  // namespace com
