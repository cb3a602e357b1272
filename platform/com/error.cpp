/*
 * Keeps one optional ErrorInfo per thread: SetErrorInfo overwrites it, and GetErrorInfo moves it
 * out and empties the slot, so a second read finds nothing.
 */
#include "platform/com/error.h"

#include <utility>

namespace com {
namespace {
thread_local std::optional<ErrorInfo> t_error_info;
}

void SetErrorInfo(ErrorInfo info) { t_error_info = std::move(info); }

std::optional<ErrorInfo> GetErrorInfo() { return std::exchange(t_error_info, std::nullopt); }

void ClearErrorInfo() { t_error_info.reset(); }

Error::Error(HRESULT number, std::string source, std::string description)
    : info_{number, std::move(source), std::move(description)} {}

Error::~Error() = default;

}  // namespace com
