/*
 * Reads, stores and deletes the alert recipients in ALERTRCPT. The properties collect one
 * recipient's values, and Save turns them into an update when ARRFNBR is set or an insert when it
 * is not, then returns them to their unset markers for the next recipient. Delete works from its
 * key alone and also removes the ALERTS rows that refer to the recipient by name.
 */
#include "data/class_alert_recipient.h"

#include <vector>

#include "data/common_function.h"

namespace qxdata {
namespace {

// What an insert writes for the numbers left unset: the one SMTP server row, enabled.
constexpr int32_t kDefaultEmailServer = 1;
constexpr int32_t kDefaultEnable = 1;

}  // namespace

ClassAlertRecipient::ClassAlertRecipient() : hold_("ClassAlertRecipient") {}

qx::RecordsetPtr ClassAlertRecipient::Read(const std::string& key) {
  try {
    return RecordSetManager(hold_.connection(),
                            CommonReadStatement("ALERTRCPT", "ARRFNBR", key, true));
  } catch (...) {
    HandleError("ClassAlertRecipient.Read");
  }
}

int32_t ClassAlertRecipient::Save() {
  try {
    // Both helpers keep the unset markers out of the table: an unset text becomes empty and an
    // unset number becomes the given default.
    auto text = [](const std::string& value) { return QuoteSQL(IsSet(value) ? value : ""); };
    auto number = [](int32_t value, int32_t default_value) {
      return std::to_string(IsSet(value) ? value : default_value);
    };
    std::string statement;
    // Each column carries IsSet of its own property, so an update can name only what changes: with
    // ARRFNBR 4 and ARTEL put, only ARTEL is meant for row 4. ESRFNBR and ARENABLE skip the number
    // helper and depend on that flag, or their marker -1 would be written.
    if (IsSet(ARRFNBR_)) {
      statement =
          UpdateStatement("ALERTRCPT",
                          {{"ARNAME", text(ARNAME_), IsSet(ARNAME_)},
                           {"ESRFNBR", std::to_string(ESRFNBR_), IsSet(ESRFNBR_)},
                           {"AREMAIL", text(AREMAIL_), IsSet(AREMAIL_)},
                           {"ARICQ", text(ARICQ_), IsSet(ARICQ_)},
                           {"ARMOBILE", text(ARMOBILE_), IsSet(ARMOBILE_)},
                           {"ARPAGER", text(ARPAGER_), IsSet(ARPAGER_)},
                           {"ARTEL", text(ARTEL_), IsSet(ARTEL_)},
                           {"ARFAX", text(ARFAX_), IsSet(ARFAX_)},
                           {"ARENABLE", "'" + std::to_string(ARENABLE_) + "'", IsSet(ARENABLE_)}},
                          "  where  ARRFNBR=" + std::to_string(ARRFNBR_));
    } else {
      // Every column is written whether set or not. With ARNAME alone put, the row gets server 1,
      // enable 1 and empty texts elsewhere.
      statement =
          InsertStatement("ALERTRCPT", {{"ARNAME", text(ARNAME_), true},
                                        {"ESRFNBR", number(ESRFNBR_, kDefaultEmailServer), true},
                                        {"AREMAIL", text(AREMAIL_), true},
                                        {"ARICQ", text(ARICQ_), true},
                                        {"ARMOBILE", text(ARMOBILE_), true},
                                        {"ARPAGER", text(ARPAGER_), true},
                                        {"ARTEL", text(ARTEL_), true},
                                        {"ARFAX", text(ARFAX_), true},
                                        {"ARENABLE", number(ARENABLE_, kDefaultEnable), true}});
    }
    hold_.connection().Execute(statement);
    // Reached only when the statement succeeded, so a failed Save keeps its values. ARRFNBR is
    // cleared too: put it again before each update, or the next Save inserts a new row.
    ARRFNBR_ = ESRFNBR_ = ARENABLE_ = qx::kUnsetLong;
    ARNAME_ = AREMAIL_ = ARICQ_ = ARMOBILE_ = ARPAGER_ = ARTEL_ = ARFAX_ = qx::kUnsetText;
    return 1;
  } catch (...) {
    HandleError("ClassAlertRecipient.Save");
  }
}

int32_t ClassAlertRecipient::Delete(const std::string& key) {
  try {
    // Only one recipient at a time: no key deletes them all.
    const std::string number = std::to_string(WholeNumber(key));
    // A key that is not a number has already thrown by now, before the transaction starts.
    ado::Connection& connection = hold_.connection();
    // The recipient goes with the policy rows that name it, or neither goes.
    Transaction transaction(connection);
    // Must run before the recipient's own delete: ALERTS refers to the name, which the subquery
    // still has to find in ALERTRCPT. In the other order it would find no name and the policy rows
    // would stay.
    connection.Execute(
        "delete from ALERTS where ALPARA IN (select ARNAME from ALERTRCPT where ARRFNBR=" + number +
        ")");
    connection.Execute("Delete from ALERTRCPT where ARRFNBR=" + number);
    transaction.Commit();
    return 1;
  } catch (...) {
    HandleError("ClassAlertRecipient.Delete");
  }
}

std::string ClassAlertRecipient::GetLastError() { return GetLastErrorText(); }

}  // namespace qxdata
