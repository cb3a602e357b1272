/*
 * Holds one utility object per thread, made when first asked for; a question goes through
 * EnsureCreated, and a failure on the way becomes the answer 0.
 */
#include "alert/system_lib_client.h"

#include <cstdio>
#include <string>

#include "platform/com/class_registry.h"
#include "platform/log/log.h"

namespace qxalert {
namespace {

std::string HresultText(com::HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

SystemLibClient& SystemLibClient::ForThisThread() {
  thread_local SystemLibClient client;
  return client;
}

bool SystemLibClient::EnsureCreated() {
  // created_ starts as E_FAIL, so the first call goes on to the creation.
  if (com::Succeeded(created_)) return true;
  com::ComPtr<com::IUnknown> object;
  created_ = com::CoCreateInstance(qx::kClsidQXSystem, nullptr, com::CLSCTX_ALL,
                                   com::IUnknown::kIid, object.PutVoid());
  // Each step runs only if the one before succeeded, so created_ ends up holding the first
  // failure, which the warning prints.
  if (com::Succeeded(created_)) created_ = com::OleRun(object.get());
  if (com::Succeeded(created_)) created_ = object.As(&system_);
  if (com::Failed(created_)) {
    system_.Reset();
    qxlog::Warning("the utility server " + std::string(qx::kProgIdQXSystem) +
                   " cannot be created (" + HresultText(created_) + ")");
  }
  return com::Succeeded(created_);
}

int SystemLibClient::IsWinNT() {
  if (!EnsureCreated()) return 0;
  int32_t answer = 0;
  if (com::Failed(system_->IsWinNT(&answer))) return 0;
  return answer;
}

}  // namespace qxalert
