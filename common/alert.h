// IAlert: the alert dispatch server QXAlert (class Alert, ProgID "QXAlert.Alert"):
// mail through an SMTP server, ICQ pager mail, program start or URL request, pop-up
// message, SNMPv2 trap. Every method answers S_OK and gives its outcome in `result`
// (1 done, 0 not). An object is used on the thread that created it; it keeps nothing
// between calls.
#ifndef QX_COMMON_ALERT_H_
#define QX_COMMON_ALERT_H_

#include <cstdint>
#include <string>

#include "platform/com/unknown.h"

namespace qx {

inline constexpr com::CLSID kClsidAlert = com::MakeGuid("{EB50369C-17D5-4E2E-9072-0D3AD8E3E814}");
inline constexpr com::Guid kLibidQXAlert = com::MakeGuid("{ACA50F88-1D30-454E-AF94-2A4F34DBCB21}");
inline constexpr char kProgIdAlert[] = "QXAlert.Alert";

class IAlert : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{4F01D6A0-5328-48A8-951F-A1B1402947F2}");

  virtual com::HRESULT SendEmail(const std::string& server, const std::string& from,
                                 const std::string& subject, const std::string& body,
                                 const std::string& to, const std::string& cc,
                                 const std::string& bcc, int32_t* result) = 0;
  virtual com::HRESULT AlertByIcq(const std::string& icq_numbers, const std::string& server,
                                  const std::string& subject, int32_t* result) = 0;
  virtual com::HRESULT RUNProgram(const std::string& program, const std::string& param,
                                  int32_t* result) = 0;
  virtual com::HRESULT NTPopupMessage(const std::string& host, const std::string& message,
                                      int32_t* result) = 0;
  virtual com::HRESULT SendSnmpTrap(const std::string& host, const std::string& message,
                                    int32_t* result) = 0;

  // Added after the methods above, which keep their places.
  // AlertByIcq with `envelope_sender` (the SMTP settings' originator) as the mail's
  // envelope sender, which mail servers require to be an address; the header's sender
  // stays the product's name. AlertByIcq itself gives the product's name for both.
  virtual com::HRESULT AlertByIcqFrom(const std::string& icq_numbers, const std::string& server,
                                      const std::string& envelope_sender,
                                      const std::string& subject, int32_t* result) = 0;
};

}  // namespace qx

#endif  // QX_COMMON_ALERT_H_
