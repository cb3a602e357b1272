// The console's clients of the alert-policy data classes: CAlertsClient (the ALERTS rows:
// which method alerts whom for a profile and status), CAlertRecipientClient (the
// recipients) and CEmailServerClient (the SMTP server and sender). Each follows the
// ServerClient pattern and keeps the last recordset its read gave, handing out that very
// recordset.
//
// Status lists are status words joined by "," without blanks; CAlertsClient makes one
// data call per word. Failures: a class object that cannot be created makes an operation
// answer its failure value (the reads: what they kept) without a message; any error
// raised inside an operation shows the data-access error box once and answers the
// failure value (an error inside a per-status loop ends the loop there). User-interface
// thread only.
#ifndef QX_CONSOLE_CORE_ALERT_CLIENTS_H_
#define QX_CONSOLE_CORE_ALERT_CLIENTS_H_

#include <cstdint>
#include <string>

#include "common/data/class_alert_recipient.h"
#include "common/data/class_alerts.h"
#include "common/data/class_email_server.h"
#include "console/core/server_client.h"

namespace console {

// The recipient that the Recipients page and the e-mail and ICQ pages hand to the
// recipient dialog and the recipient client.
struct RecipientRecord {
  // The page's recipient list, for the dialog's check of a new name.
  qx::RecordsetPtr rsRecipients;
  int32_t recipientId = -1;  // ARRFNBR
  std::string name;          // ARNAME
  std::string email;         // AREMAIL
  std::string icq;           // ARICQ
  std::string mobile;        // ARMOBILE
  int32_t enabled = 0;       // ARENABLE, 0 or 1
};

class CAlertsClient : public ServerClient<qx::IClassAlerts> {
 public:
  CAlertsClient();
  int EnsureAlertsClient() { return Ensure(); }

  // The policy of profile `key` (a number as text): its row with the chapter rsData
  // (ALMETHOD, ALPARA, SSDESC, ...). Kept.
  qx::RecordsetPtr ReadAlerts(const std::string& key);
  // One entry of `method` under each status of `statuses`; with several statuses the
  // entry is first removed under each, so that it stands once. 1 when any was added.
  int AddAlert(int32_t profile, const std::string& statuses, const std::string& method,
               const std::string& parameter);
  // 1 when any status's delete answered 1.
  int RemoveAlert(int32_t profile, const std::string& statuses, const std::string& method,
                  const std::string& parameter);
  // 1 when any status's change answered 1.
  int ModifyAlert(int32_t profile, const std::string& statuses, const std::string& method,
                  const std::string& old_parameter, const std::string& new_parameter);
  // The entries (field ALPARA) that `method` has under every status of `statuses`. Not
  // kept; null on failure.
  qx::RecordsetPtr ReadAllAlerts(int32_t profile, const std::string& method,
                                 const std::string& statuses);

 private:
  // Runs `call(object, status)` for each status of the list in order; 1 when any
  // answered 1. An error ends the loop and answers 0.
  template <class Call>
  int ForEachStatus(const std::string& statuses, Call call);

  qx::RecordsetPtr policy_;
};

class CAlertRecipientClient : public ServerClient<qx::IClassAlertRecipient> {
 public:
  CAlertRecipientClient();
  int EnsureAlertRecipientClient() { return Ensure(); }

  // "ALL" or a recipient number. Kept; a failed read also forgets the kept list.
  qx::RecordsetPtr ReadRecipients(const std::string& key);
  // Inserts the record's recipient; 1 when saved.
  int AddRecipient(const RecipientRecord& record);
  // Updates recipient record.recipientId; 1 when saved.
  int ModifyRecipient(const RecipientRecord& record);
  // Sets the record's recipientId and enabled from the kept list's recipient `name`
  // (the filter stays on the list): 1 when one bears the name; 0 when none does (the
  // record unchanged) or the list cannot be filtered (shown).
  int FindRecipients(RecipientRecord& record, const std::string& name);
  // Deletes recipient `key` (its number) and the alert entries that name it; 1 when
  // deleted.
  int DeleteRecipient(const std::string& key);

 private:
  int SaveRecipient(const RecipientRecord& record, bool insert);

  qx::RecordsetPtr recipients_;
};

// The SaveEmailServer text that leaves a field as stored, and the row number that
// makes a new row.
inline constexpr char kKeepStored[] = "-1";
inline constexpr int32_t kNewEmailServer = -1;

class CEmailServerClient : public ServerClient<qx::IClassEmailServer> {
 public:
  CEmailServerClient();
  int EnsureEmailServerClient() { return Ensure(); }

  // "ALL" or a row number. Kept.
  qx::RecordsetPtr ReadEmailServer(const std::string& key);
  // Row `number` (kNewEmailServer: a new row); each text that is kKeepStored is left as
  // stored (a new row's is empty). 1 when saved.
  int SaveEmailServer(int32_t number, const std::string& server, const std::string& sender,
                      const std::string& name, const std::string& type);

 private:
  qx::RecordsetPtr servers_;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_ALERT_CLIENTS_H_
