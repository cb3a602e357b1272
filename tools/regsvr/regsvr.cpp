// regsvr: registers (or with -u unregisters) an in-process server library by calling its
// registration entry point.
//
//   regsvr [--registry FILE] [-u] LIBRARY
//
// --registry names the registry file to write (default: the process's registry).
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/hresult.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: regsvr [--registry FILE] [-u] LIBRARY\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  const char* library = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0) {
      unregister = true;
    } else if (std::strcmp(argv[i], "--registry") == 0 && i + 1 < argc) {
      ::setenv("QUOLVANIX_REGISTRY", argv[++i], 1);
    } else if (argv[i][0] == '-' || library != nullptr) {
      return Usage();
    } else {
      library = argv[i];
    }
  }
  if (library == nullptr) return Usage();

  // A bare file name would make dlopen search the library path; name it as a file.
  std::string path = std::strchr(library, '/') ? library : std::string("./") + library;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "regsvr: cannot load %s: %s\n", library, ::dlerror());
    return 1;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto fn = reinterpret_cast<com::HRESULT (*)()>(::dlsym(handle, entry));
  if (fn == nullptr) {
    std::fprintf(stderr, "regsvr: %s has no %s\n", library, entry);
    return 1;
  }
  com::HRESULT hr = fn();
  if (com::Failed(hr)) {
    std::fprintf(stderr, "regsvr: %s of %s failed (0x%08X)\n", entry, library,
                 static_cast<unsigned>(hr));
    return 1;
  }
  return 0;
}
