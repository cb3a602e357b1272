/*
 * Turns a failed COM result into com::Error, preferring the error information left behind over a
 * generic text.
 */
#include "engine/com_proxy.h"

#include <optional>

namespace engine {

void CheckCall(com::HRESULT hr, std::string_view what) {
  if (com::Succeeded(hr)) return;
  if (std::optional<com::ErrorInfo> info = com::GetErrorInfo())
    throw com::Error(hr, info->source, info->description);
  throw com::Error(hr, "QXMonitor", std::string(what) + " failed");
}

}  // namespace engine
