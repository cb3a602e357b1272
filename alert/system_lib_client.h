// SystemLibClient: the alert server's client of the utility server (QXSystem), which it
// asks whether this host offers the services a trap needs. Objects belong to the thread
// that created them, so each calling thread has a client of its own (ForThisThread).
#ifndef QX_ALERT_SYSTEM_LIB_CLIENT_H_
#define QX_ALERT_SYSTEM_LIB_CLIENT_H_

#include "common/qx_system.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace qxalert {

class SystemLibClient {
 public:
  // The client of the calling thread; released when the thread ends.
  static SystemLibClient& ForThisThread();

  // True when a QXSystem object exists; otherwise creates one (by its class id, for
  // IUnknown, run, then queried for IQXSystem) and keeps the result. A failed creation
  // is logged and tried again at the next call.
  bool EnsureCreated();
  // The utility server's answer (1 on a host that offers every service), or 0 when it
  // cannot be created or asked.
  int IsWinNT();

 private:
  com::ComPtr<qx::IQXSystem> system_;
  com::HRESULT created_ = com::E_FAIL;
};

}  // namespace qxalert

#endif  // QX_ALERT_SYSTEM_LIB_CLIENT_H_
