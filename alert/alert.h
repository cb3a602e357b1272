// Alert: the one class of the QXAlert server, sending alerts by mail, ICQ pager mail,
// program start or web request, pop-up message and SNMP trap (common/alert.h). It keeps
// nothing between calls; an object is used on the thread that created it.
#ifndef QX_ALERT_ALERT_H_
#define QX_ALERT_ALERT_H_

#include <cstdint>
#include <string>

#include "common/alert.h"
#include "platform/com/unknown.h"

namespace qxalert {

class Alert : public com::Object<Alert, qx::IAlert, com::ISupportErrorInfo> {
 public:
  Alert() = default;

  // Mails through `server`. Each of the To, Cc and Bcc lists is a comma list
  // (qx::ListTokenizer) of items "address", "address<name>" or "<address>"; an item may
  // hold several entries joined by ";". 1 when the server accepted the mail; 0 for an
  // empty server, no To recipient, a line break in the sender, subject or a recipient,
  // or any SMTP failure (logged).
  com::HRESULT SendEmail(const std::string& server, const std::string& from,
                         const std::string& subject, const std::string& body, const std::string& to,
                         const std::string& cc, const std::string& bcc, int32_t* result) override;
  // Mails `subject` from "Quolvanix" to each ICQ number of the comma list at the pager
  // gateway's domain (setting IcqPagerDomain); empty items are skipped. 0 without
  // contacting the server when no number is left.
  com::HRESULT AlertByIcq(const std::string& icq_numbers, const std::string& server,
                          const std::string& subject, int32_t* result) override;
  // Opens `program` with `param` (shell::Open): 1 when the program started or the web
  // address answered.
  com::HRESULT RUNProgram(const std::string& program, const std::string& param,
                          int32_t* result) override;
  // Starts the messenger command (setting PopupCommand) for `host` with `message` on its
  // standard input: 1 when the command started. `host` must be a plain host name or
  // address.
  com::HRESULT NTPopupMessage(const std::string& host, const std::string& message,
                              int32_t* result) override;
  // Sends `message` as an SNMPv2c trap to `host`: 1 when it went out, 0 when the utility
  // server does not vouch for this host's services or the trap cannot be sent.
  com::HRESULT SendSnmpTrap(const std::string& host, const std::string& message,
                            int32_t* result) override;

  // AlertByIcq with `envelope_sender` as the envelope sender (MAIL From).
  com::HRESULT AlertByIcqFrom(const std::string& icq_numbers, const std::string& server,
                              const std::string& envelope_sender, const std::string& subject,
                              int32_t* result) override;

  com::HRESULT InterfaceSupportsErrorInfo(const com::IID& iid) override;

 private:
  // SendEmail, with `envelope_sender` given to the server in place of `from` when not
  // empty.
  void Mail(const std::string& server, const std::string& from, const std::string& envelope_sender,
            const std::string& subject, const std::string& body, const std::string& to,
            const std::string& cc, const std::string& bcc, int32_t* result);
};

}  // namespace qxalert

#endif  // QX_ALERT_ALERT_H_
