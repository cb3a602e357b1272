// The interfaces of the small server that the component tests load by ProgID.
#ifndef QX_PLATFORM_COM_TEST_SERVER_H_
#define QX_PLATFORM_COM_TEST_SERVER_H_

#include <string>

#include "platform/com/unknown.h"

namespace comtest {

class IGreeter : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{7C1D3E54-2B0A-4F55-9E61-0A6C3B9D1E01}");
  virtual com::HRESULT Greet(const std::string& name, std::string* greeting) = 0;
  // Answers the number of this server's objects destroyed so far.
  virtual com::HRESULT Destroyed(long* count) = 0;
};

class ICounter : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{7C1D3E54-2B0A-4F55-9E61-0A6C3B9D1E02}");
  virtual com::HRESULT Next(long* value) = 0;
};

inline constexpr com::CLSID kGreeterClsid = com::MakeGuid("{7C1D3E54-2B0A-4F55-9E61-0A6C3B9D1E11}");
inline constexpr com::CLSID kCounterClsid = com::MakeGuid("{7C1D3E54-2B0A-4F55-9E61-0A6C3B9D1E12}");
// A class whose constructor fails: with com::Error(E_ACCESSDENIED, "QXTest", "refused")
// when the environment variable QXTEST_REFUSE is "error", else with an exception that
// is no std::exception.
inline constexpr com::CLSID kRefuserClsid = com::MakeGuid("{7C1D3E54-2B0A-4F55-9E61-0A6C3B9D1E13}");

}  // namespace comtest

#endif  // QX_PLATFORM_COM_TEST_SERVER_H_
