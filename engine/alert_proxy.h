// CAlertProxy: the engine's client of the alert server (QXAlert.Alert), created on first
// use and again after a failed creation. Belongs to the thread that uses it; each worker
// has its own.
#ifndef QX_ENGINE_ALERT_PROXY_H_
#define QX_ENGINE_ALERT_PROXY_H_

#include <cstdint>
#include <string>

#include "common/alert.h"
#include "engine/com_proxy.h"

namespace engine {

// Every operation answers the alert method's result (1 sent, 0 not), and 0 when the
// alert object cannot be created or the call itself fails (logged). Never raises.
class CAlertProxy {
 public:
  CAlertProxy();

  bool EnsureCreated();
  int32_t SendEmail(const std::string& server, const std::string& from, const std::string& subject,
                    const std::string& body, const std::string& to, const std::string& cc,
                    const std::string& bcc);
  // ICQ pager mail with `sender` (the SMTP settings' originator) as envelope sender.
  int32_t AlertByIcq(const std::string& numbers, const std::string& server,
                     const std::string& sender, const std::string& subject);
  int32_t RUNProgram(const std::string& program, const std::string& parameters);
  int32_t NTPopupMessage(const std::string& host, const std::string& message);
  int32_t SendSnmpTrap(const std::string& host, const std::string& message);

 private:
  // Calls `method` on the created object; its result, or 0.
  template <class Method>
  int32_t Call(const char* name, Method method);

  ComProxy<qx::IAlert> alert_;
};

}  // namespace engine

#endif  // QX_ENGINE_ALERT_PROXY_H_
