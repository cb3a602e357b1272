// CSystemUtilProxy: the engine's client of the system utility server (QXLib.QXSystem),
// for the host family test and the current time text. Belongs to the thread that first
// used it; each engine thread has its own.
#ifndef QX_ENGINE_SYSTEM_UTIL_PROXY_H_
#define QX_ENGINE_SYSTEM_UTIL_PROXY_H_

#include <cstdint>
#include <string>

#include "common/qx_system.h"
#include "engine/com_proxy.h"

namespace engine {

class CSystemUtilProxy {
 public:
  CSystemUtilProxy();

  // Creates the utility object unless it exists; false when it cannot be created.
  bool EnsureCreated();
  // 1 on a host that offers every monitored service; 0 when the utility object cannot
  // be created. A failing call on the object throws com::Error.
  int32_t IsWinNT();
  // The local time "%Y/%m/%d %H:%M:%S"; the empty text when the utility object cannot
  // be created. A failing call on the object throws com::Error.
  std::string GetCurTime();
  // IsWinNT, and 0 when the call fails (logged): whether this host can measure CPU and
  // memory.
  int32_t CanMeasure();

 private:
  ComProxy<qx::IQXSystem> system_;
};

}  // namespace engine

#endif  // QX_ENGINE_SYSTEM_UTIL_PROXY_H_
