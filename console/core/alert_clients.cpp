/*
 * Wraps three data-server objects so that the console calls plain methods and gets back a
 * recordset or 0/1. Apart from FindRecipients, each operation first ensures its object, then works
 * through proxy_ inside a try block whose catch turns an exception into an error box and a failure
 * value. Alert edits go through ForEachStatus, which splits the status list, while recipient
 * inserts and updates share SaveRecipient. FindRecipients filters the list that an earlier
 * ReadRecipients kept, so that read must come first.
 */
#include "console/core/alert_clients.h"

#include "common/list_tokenizer.h"
#include "common/sql_text.h"
#include "console/core/data_util.h"
#include "console/core/message_box.h"

namespace console {

namespace {

constexpr char kScaleWhole[] = "";

// Several statuses: a comma after the list's first character.
bool HoldsSeveralStatuses(const std::string& statuses) {
  // The search starts at index 1, so "Up,Down" (comma at 2) gives true, while "Up", ",Up" and an
  // empty string give false.
  return statuses.find(',', 1) != std::string::npos;
}

}  // namespace

// --- CAlertsClient ---

CAlertsClient::CAlertsClient() : ServerClient(qx::kProgIdClassAlerts) {}

qx::RecordsetPtr CAlertsClient::ReadAlerts(const std::string& key) {
  if (!EnsureAlertsClient()) return policy_;
  try {
    // The assignment happens only once Read has returned. If it throws, the caller gets null but
    // policy_ still holds the earlier policy, which a later call hands out when its ensure step
    // fails.
    policy_ = proxy_.get()->Read(key);
    return policy_;
  } catch (...) {
    ShowDataAccessError();
    return nullptr;
  }
}

template <class Call>
int CAlertsClient::ForEachStatus(const std::string& statuses, Call call) {
  if (!EnsureAlertsClient()) return 0;
  try {
    int result = 0;
    qx::ListTokenizer list;
    list.SetText(statuses);
    while (!list.AtEnd()) {
      // One answer of 1 is enough: 0, 1, 0 gives 1. An exception at a later status still answers
      // 0, although the calls made before it are not undone here.
      if (call(*proxy_.get(), list.NextToken()) == 1) result = 1;
    }
    return result;
  } catch (...) {
    ShowDataAccessError();
    return 0;
  }
}

int CAlertsClient::AddAlert(int32_t profile, const std::string& statuses, const std::string& method,
                            const std::string& parameter) {
  if (!EnsureAlertsClient()) return 0;
  // The removal's answer is dropped, as an entry may not exist yet under some status; only the
  // adds decide the result.
  if (HoldsSeveralStatuses(statuses)) RemoveAlert(profile, statuses, method, parameter);
  return ForEachStatus(statuses, [&](qx::IClassAlerts& alerts, const std::string& status) {
    return alerts.AddNew(profile, status, method, parameter);
  });
}

int CAlertsClient::RemoveAlert(int32_t profile, const std::string& statuses,
                               const std::string& method, const std::string& parameter) {
  return ForEachStatus(statuses, [&](qx::IClassAlerts& alerts, const std::string& status) {
    return alerts.Delete(profile, status, method, parameter);
  });
}

int CAlertsClient::ModifyAlert(int32_t profile, const std::string& statuses,
                               const std::string& method, const std::string& old_parameter,
                               const std::string& new_parameter) {
  return ForEachStatus(statuses, [&](qx::IClassAlerts& alerts, const std::string& status) {
    return alerts.Modify(profile, status, method, old_parameter, new_parameter);
  });
}

qx::RecordsetPtr CAlertsClient::ReadAllAlerts(int32_t profile, const std::string& method,
                                              const std::string& statuses) {
  if (!EnsureAlertsClient()) return nullptr;
  try {
    return proxy_.get()->ReadAllWin(std::to_string(profile), method, statuses);
  } catch (...) {
    ShowDataAccessError();
    return nullptr;
  }
}

// --- CAlertRecipientClient ---

CAlertRecipientClient::CAlertRecipientClient() : ServerClient(qx::kProgIdClassAlertRecipient) {}

qx::RecordsetPtr CAlertRecipientClient::ReadRecipients(const std::string& key) {
  if (!EnsureAlertRecipientClient()) return recipients_;
  try {
    recipients_ = proxy_.get()->Read(key);
    return recipients_;
  } catch (...) {
    recipients_ = nullptr;
    ShowDataAccessError();
    return nullptr;
  }
}

int CAlertRecipientClient::SaveRecipient(const RecipientRecord& record, bool insert) {
  if (!EnsureAlertRecipientClient()) return 0;
  try {
    qx::IClassAlertRecipient& recipient = *proxy_.get();
    // An insert sends -1 and ignores record.recipientId. The record is const, so a new number is
    // not written back to the caller.
    if (insert) recipient.put_ARRFNBR(-1);
    recipient.put_ARNAME(record.name);
    recipient.put_AREMAIL(record.email);
    recipient.put_ARICQ(record.icq);
    // Any nonzero value is sent as 1, so 5 becomes 1.
    recipient.put_ARENABLE(record.enabled != 0 ? 1 : 0);
    recipient.put_ARMOBILE(record.mobile);
    if (!insert) recipient.put_ARRFNBR(record.recipientId);
    return recipient.Save() == 1 ? 1 : 0;
  } catch (...) {
    ShowDataAccessError();
    return 0;
  }
}

int CAlertRecipientClient::AddRecipient(const RecipientRecord& record) {
  return SaveRecipient(record, true);
}

int CAlertRecipientClient::ModifyRecipient(const RecipientRecord& record) {
  return SaveRecipient(record, false);
}

int CAlertRecipientClient::FindRecipients(RecipientRecord& record, const std::string& name) {
  try {
    // This throw is caught by the method's own catch, so a missing list ends in the error box and
    // 0, not in an exception for the caller.
    if (!recipients_)
      throw com::Error(com::E_POINTER, kProductName, "No recipients have been read");
    // QuoteSQL keeps a quote inside the name from ending the literal early. Callers that hold the
    // recordset from ReadRecipients see the filtered rows too.
    recipients_->SetFilter("ARNAME=" + qx::QuoteSQL(name));
    if (recipients_->IsEof()) return 0;
    record.recipientId = VariantToScaledInt(recipients_->Value("ARRFNBR"), kScaleWhole);
    record.enabled = VariantToBool(recipients_->Value("ARENABLE"));
    return 1;
  } catch (...) {
    ShowDataAccessError();
    return 0;
  }
}

int CAlertRecipientClient::DeleteRecipient(const std::string& key) {
  if (!EnsureAlertRecipientClient()) return 0;
  try {
    // recipients_ is not reassigned here or after a save; call ReadRecipients to fetch the list
    // anew.
    return proxy_.get()->Delete(key) == 1 ? 1 : 0;
  } catch (...) {
    ShowDataAccessError();
    return 0;
  }
}

// --- CEmailServerClient ---

CEmailServerClient::CEmailServerClient() : ServerClient(qx::kProgIdClassEmailServer) {}

qx::RecordsetPtr CEmailServerClient::ReadEmailServer(const std::string& key) {
  if (!EnsureEmailServerClient()) return servers_;
  try {
    servers_ = proxy_.get()->Read(key);
    return servers_;
  } catch (...) {
    ShowDataAccessError();
    return nullptr;
  }
}

int CEmailServerClient::SaveEmailServer(int32_t number, const std::string& server,
                                        const std::string& sender, const std::string& name,
                                        const std::string& type) {
  if (!EnsureEmailServerClient()) return 0;
  try {
    qx::IClassEmailServer& servers = *proxy_.get();
    servers.put_ESRFNBR(number);
    // The comparison is by content, and only "-1" skips a field. An empty text is put like any
    // other, so it does not mean "leave as stored".
    if (server != kKeepStored) servers.put_ESSEADD(server);
    if (sender != kKeepStored) servers.put_ESORIGIN(sender);
    if (name != kKeepStored) servers.put_ESNAME(name);
    if (type != kKeepStored) servers.put_ESSETYP(type);
    return servers.Save() == 1 ? 1 : 0;
  } catch (...) {
    ShowDataAccessError();
    return 0;
  }
}

}  // namespace console
