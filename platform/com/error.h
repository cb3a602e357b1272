// Failure reports of components: the error information of the calling thread, and the
// exception that automation classes raise. Error information is kept per thread.
#ifndef QX_PLATFORM_COM_ERROR_H_
#define QX_PLATFORM_COM_ERROR_H_

#include <exception>
#include <optional>
#include <string>

#include "platform/com/export.h"
#include "platform/com/hresult.h"

namespace com {

struct ErrorInfo {
  HRESULT number = 0;
  std::string source;
  std::string description;
};

// Replaces the calling thread's error information.
QX_EXPORT void SetErrorInfo(ErrorInfo info);
// Takes the calling thread's error information, leaving none.
QX_EXPORT std::optional<ErrorInfo> GetErrorInfo();
// Forgets the calling thread's error information.
QX_EXPORT void ClearErrorInfo();

// Raised by automation methods: an error number (an HRESULT or an application number),
// the raising component and a description.
class QX_EXPORT Error : public std::exception {
 public:
  Error(HRESULT number, std::string source, std::string description);
  ~Error() override;

  HRESULT number() const { return info_.number; }
  const std::string& source() const { return info_.source; }
  const std::string& description() const { return info_.description; }
  const ErrorInfo& info() const { return info_; }
  const char* what() const noexcept override { return info_.description.c_str(); }

 private:
  ErrorInfo info_;
};

}  // namespace com

#endif  // QX_PLATFORM_COM_ERROR_H_
