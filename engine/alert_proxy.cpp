/*
 * Forwards alert requests to the alert COM object and reduces each outcome to a number the
 * dispatcher can test. Each sender wraps its server method in a lambda and hands it to Call. Call
 * creates the object when needed, runs the lambda with a result slot, and turns a com::Error into
 * a log line and 0.
 */
#include "engine/alert_proxy.h"

#include "platform/com/error.h"
#include "platform/log/log.h"

namespace engine {

CAlertProxy::CAlertProxy() : alert_(qx::kProgIdAlert) {}

bool CAlertProxy::EnsureCreated() { return alert_.EnsureCreated(); }

template <class Method>
int32_t CAlertProxy::Call(const char* name, Method method) {
  if (!EnsureCreated() || alert_.get() == nullptr) return 0;
  // Starts at 0, so a method that succeeds without writing its result counts as not sent.
  int32_t result = 0;
  try {
    // CheckCall throws for a failed HRESULT, so a returned failure and a thrown com::Error end in
    // the same handler.
    CheckCall(method(*alert_.get(), &result), name);
  } catch (const com::Error& error) {
    qxlog::Warning(std::string("alert ") + name + " failed: " + error.description());
    return 0;
  }
  return result;
}

int32_t CAlertProxy::SendEmail(const std::string& server, const std::string& from,
                               const std::string& subject, const std::string& body,
                               const std::string& to, const std::string& cc,
                               const std::string& bcc) {
  return Call("SendEmail", [&](qx::IAlert& alert, int32_t* result) {
    return alert.SendEmail(server, from, subject, body, to, cc, bcc, result);
  });
}

int32_t CAlertProxy::AlertByIcq(const std::string& numbers, const std::string& server,
                                const std::string& sender, const std::string& subject) {
  // The log names the server method, AlertByIcqFrom, not this operation.
  return Call("AlertByIcqFrom", [&](qx::IAlert& alert, int32_t* result) {
    return alert.AlertByIcqFrom(numbers, server, sender, subject, result);
  });
}

int32_t CAlertProxy::RUNProgram(const std::string& program, const std::string& parameters) {
  return Call("RUNProgram", [&](qx::IAlert& alert, int32_t* result) {
    return alert.RUNProgram(program, parameters, result);
  });
}

int32_t CAlertProxy::NTPopupMessage(const std::string& host, const std::string& message) {
  return Call("NTPopupMessage", [&](qx::IAlert& alert, int32_t* result) {
    return alert.NTPopupMessage(host, message, result);
  });
}

int32_t CAlertProxy::SendSnmpTrap(const std::string& host, const std::string& message) {
  return Call("SendSnmpTrap", [&](qx::IAlert& alert, int32_t* result) {
    return alert.SendSnmpTrap(host, message, result);
  });
}

}  // namespace engine
