// ServerClient<T>: the pattern of every console client object: it holds one object of
// a server (com::ComProxy: created on first use, kept for the run, tried again after a
// failed creation, released at the end) and runs each wrapper call through Call, which
// reports a failing call (the servers answer their outcome in result values, so this is
// only logged) as false. A client belongs to the thread that uses it: the user-interface
// thread's clients live in ConsoleGlobals; a worker thread makes clients of its own.
#ifndef QX_CONSOLE_CORE_SERVER_CLIENT_H_
#define QX_CONSOLE_CORE_SERVER_CLIENT_H_

#include <cstdio>
#include <string>
#include <utility>

#include "platform/com/com_proxy.h"
#include "platform/com/error.h"
#include "platform/log/log.h"

namespace console {

template <class T>
class ServerClient {
 public:
  // 1 when the client holds a server object, else 0 (the Ensure...Client operation).
  int Ensure() { return proxy_.EnsureCreated() ? 1 : 0; }
  // The outcome of the last creation attempt (-1 before the first).
  com::HRESULT creation_result() const { return proxy_.creation_result(); }

 protected:
  explicit ServerClient(std::string prog_id) : proxy_(std::move(prog_id)) {}
  ~ServerClient() = default;

  // Creates the object when needed and runs `call(object)`, which answers the method's
  // HRESULT. False when the object cannot be created or the call fails (logged with
  // `method`); `call` then may have left its outputs as they were.
  template <class Call>
  bool Invoke(const char* method, Call call) {
    if (!proxy_.EnsureCreated()) return false;
    com::HRESULT hr = call(*proxy_.get());
    if (com::Succeeded(hr)) return true;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    qxlog::Error(std::string("console: ") + method + " failed (" + code + ")");
    return false;
  }

  com::ComProxy<T> proxy_;
};

// The object that `proxy` holds. A missing one throws com::Error, as a failing call on
// it would, for the clients that report every failure of an operation in one place.
template <class T>
T& RequireObject(const com::ComProxy<T>& proxy) {
  if (proxy.get() == nullptr)
    throw com::Error(com::E_POINTER, "Quolvanix", "The server object could not be created");
  return *proxy.get();
}

}  // namespace console

#endif  // QX_CONSOLE_CORE_SERVER_CLIENT_H_
