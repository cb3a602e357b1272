// The engine's clients of other servers hold their objects in com::ComProxy; CheckCall
// turns a failed call on such an object into com::Error.
#ifndef QX_ENGINE_COM_PROXY_H_
#define QX_ENGINE_COM_PROXY_H_

#include <string_view>

#include "platform/com/com_proxy.h"
#include "platform/com/error.h"

namespace engine {

using com::ComProxy;

// Throws com::Error for a failed call on a created object: the result code with the
// object's error information, or `what` when it left none.
void CheckCall(com::HRESULT hr, std::string_view what);

}  // namespace engine

#endif  // QX_ENGINE_COM_PROXY_H_
