/*
 * Turns recipient names into comma-separated address lists and resets the alert slots of profile
 * records. Two recordsets are kept between calls, one of recipients and one of mail server
 * settings, and a null one means that it was not read or could not be. Database errors are logged
 * here and lead to empty results or a default sender. Callers that reuse a recordset rely on an
 * earlier call having refreshed it.
 */
#include "engine/scheduler/alert_slot_loader.h"

#include "engine/field_path.h"
#include "engine/scheduler/result_rows.h"
#include "engine/text_convert.h"
#include "platform/com/error.h"
#include "platform/log/log.h"

namespace engine {

void AlertSlotLoader::ReadRecipients() {
  // Dropped first, so a failed read leaves null and not the rows of an earlier read.
  recipient_rows_ = nullptr;
  try {
    recipient_rows_ = recipients_.ReadRecipients("ALL");
  } catch (const com::Error& error) {
    qxlog::Error("alert recipients unreadable, alerts go to no recipient: " + error.description());
  }
}

// Each address is added with a comma before it, so "A" and "B" build ",A,B" and the first comma is
// cut at the end. Only the first matching row of a name counts, and a name without one adds
// nothing.
std::string AlertSlotLoader::Resolve(const std::string& names, std::string_view column) {
  if (!recipient_rows_) return "";
  std::string result;
  names_.SetText(names);
  while (!names_.AtEnd()) {
    std::string name = names_.NextToken();
    // Disabled recipients get no alert.
    std::string criteria = "ARNAME=" + QuoteCriteriaText(name) + " and ARENABLE<>0";
    // Inside the loop, so that a failing name costs only its own address.
    try {
      recipient_rows_->SetFilter(criteria);
      if (!recipient_rows_->IsEof()) result += "," + VariantToText(recipient_rows_->Value(column));
    } catch (const com::Error& error) {
      qxlog::Warning("alert recipient \"" + name + "\" skipped: " + error.description());
    }
  }
  return !result.empty() && result[0] == ',' ? result.substr(1) : result;
}

std::string AlertSlotLoader::ResolveEmailRecipients(const std::string& names) {
  ReadRecipients();
  return Resolve(names, "AREMAIL");
}

// Reuses the rows that ResolveEmailRecipients() read last; call that first when both lists must
// come from fresh rows.
std::string AlertSlotLoader::ResolveIcqRecipients(const std::string& names) {
  if (!recipient_rows_) ReadRecipients();
  return Resolve(names, "ARICQ");
}

std::string AlertSlotLoader::ReadSmtpServer(bool reread) {
  if (reread) {
    email_rows_ = nullptr;
    try {
      email_rows_ = email_server_.ReadEmailServer("ALL");
    } catch (const com::Error& error) {
      qxlog::Error("SMTP server settings unreadable, alerts send no mail: " + error.description());
    }
  }
  if (!email_rows_ || email_rows_->IsEof()) return "";
  return QueryRecordsetPath(email_rows_, "ESSEADD");
}

std::string AlertSlotLoader::ReadSender(bool reread) {
  // Called to refresh `email_rows_`; the address it returns is not needed here.
  ReadSmtpServer(reread);
  if (!email_rows_ || email_rows_->IsEof()) return "Quolvanix";
  return QueryRecordsetPath(email_rows_, "ESORIGIN");
}

void AlertSlotLoader::ClearAlertSlot(AlertSlot& slot, bool mail) {
  for (std::string* field :
       {&slot.toList, &slot.ccList, &slot.bccList, &slot.programList, &slot.icqList, &slot.httpList,
        &slot.popupHosts, &slot.trapHosts, &slot.message})
    field->clear();
  if (!mail) return;
  // Must come before the server's address: this call rereads the settings and the next one uses
  // the same rows.
  slot.sender = ReadSender(true);
  slot.smtpServer = ReadSmtpServer(false);
  slot.subject = AlertSubject();
}

template <class Record>
void AlertSlotLoader::Load(Record& record, bool mail) {
  for (AlertSlot& slot : record.alertSlots) ClearAlertSlot(slot, mail);
  // A fresh record, keeping the slots just cleared.
  Record cleared;
  cleared.alertSlots = std::move(record.alertSlots);
  record = std::move(cleared);
  // Comes after the replacement, which would otherwise overwrite the reset row.
  ResetResultRow(record.resultRow);
}

void AlertSlotLoader::LoadAlertSlots(HttpProfileRecord& record, bool mail) { Load(record, mail); }
void AlertSlotLoader::LoadAlertSlots(SqlProfileRecord& record, bool mail) { Load(record, mail); }
void AlertSlotLoader::LoadAlertSlots(EventLogProfileRecord& record, bool mail) {
  Load(record, mail);
}
void AlertSlotLoader::LoadAlertSlots(ServiceProfileRecord& record, bool mail) {
  Load(record, mail);
}
void AlertSlotLoader::LoadAlertSlots(UtilizationProfileRecord& record, bool mail) {
  Load(record, mail);
}

}  // namespace engine
