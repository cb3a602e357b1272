// AlertSlotLoader: what the profile loader needs to fill alert slots: clearing slots and
// records, the SMTP server, sender and subject of alert mails, and turning recipient
// names into e-mail addresses and ICQ numbers. Used on the engine's master thread only,
// where it creates its data objects.
#ifndef QX_ENGINE_SCHEDULER_ALERT_SLOT_LOADER_H_
#define QX_ENGINE_SCHEDULER_ALERT_SLOT_LOADER_H_

#include <string>
#include <string_view>

#include "common/list_tokenizer.h"
#include "engine/data_proxies.h"
#include "engine/scheduler/profile_records.h"

namespace engine {

class AlertSlotLoader {
 public:
  AlertSlotLoader() = default;
  virtual ~AlertSlotLoader() = default;
  AlertSlotLoader(const AlertSlotLoader&) = delete;
  AlertSlotLoader& operator=(const AlertSlotLoader&) = delete;

  // The e-mail addresses of the named recipients (a comma list of names), joined by ",".
  // Recipients are read anew; a name is found in any letter case, the first enabled
  // recipient of that name counts, and a name without one adds nothing. Empty when the
  // recipients cannot be read (logged).
  std::string ResolveEmailRecipients(const std::string& names);
  // The ICQ numbers of the named recipients, as ResolveEmailRecipients, on the
  // recipients read last (read first when none were).
  std::string ResolveIcqRecipients(const std::string& names);

  // The SMTP server of the first settings row; empty without one. With `reread` the
  // settings are read anew first (a failed read is logged and counts as no rows).
  std::string ReadSmtpServer(bool reread);
  // The sender address of the first settings row; "Quolvanix" without one.
  std::string ReadSender(bool reread);
  static std::string AlertSubject() { return "Quolvanix Alert Email"; }

  // Empties the slot's method lists and message; with `mail` also sets its sender and
  // SMTP server from the settings (read anew) and the subject. Body and short text stay.
  void ClearAlertSlot(AlertSlot& slot, bool mail);
  // Clears every slot of the record (ClearAlertSlot with `mail`), every other field as
  // in a new record, and resets its row.
  void LoadAlertSlots(HttpProfileRecord& record, bool mail);
  void LoadAlertSlots(SqlProfileRecord& record, bool mail);
  void LoadAlertSlots(EventLogProfileRecord& record, bool mail);
  void LoadAlertSlots(ServiceProfileRecord& record, bool mail);
  void LoadAlertSlots(UtilizationProfileRecord& record, bool mail);

 private:
  void ReadRecipients();
  std::string Resolve(const std::string& names, std::string_view column);
  template <class Record>
  void Load(Record& record, bool mail);

  CEmailServerProxy email_server_;
  qx::RecordsetPtr email_rows_;
  qx::ListTokenizer names_;
  qx::RecordsetPtr recipient_rows_;
  CAlertRecipientProxy recipients_;
};

}  // namespace engine

#endif  // QX_ENGINE_SCHEDULER_ALERT_SLOT_LOADER_H_
