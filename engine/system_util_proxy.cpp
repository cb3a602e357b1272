#include "engine/system_util_proxy.h"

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

}  // namespace engine
