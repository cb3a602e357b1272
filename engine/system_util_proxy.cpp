/*
 * Asks the system utility server for the host family and the local time, making its object at the
 * first call that needs it and answering 0 or an empty text while it cannot be made.
 */
#include "engine/system_util_proxy.h"

#include "platform/com/error.h"
#include "platform/log/log.h"

namespace engine {

CSystemUtilProxy::CSystemUtilProxy() : system_(qx::kProgIdQXSystem) {}

bool CSystemUtilProxy::EnsureCreated() { return system_.EnsureCreated(); }

int32_t CSystemUtilProxy::IsWinNT() {
  if (!EnsureCreated()) return 0;
  int32_t result = 0;
  CheckCall(system_.get()->IsWinNT(&result), "IQXSystem::IsWinNT");
  return result;
}

std::string CSystemUtilProxy::GetCurTime() {
  if (!EnsureCreated()) return "";
  std::string time;
  CheckCall(system_.get()->GetCurTime(&time), "IQXSystem::GetCurTime");
  return time;
}

int32_t CSystemUtilProxy::CanMeasure() {
  try {
    return IsWinNT();
  } catch (const com::Error& e) {
    qxlog::Error("the utility server cannot tell the host family: " + e.description());
    return 0;
  }
}

}  // namespace engine
