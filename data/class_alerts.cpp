/*
 * Reads and writes the alert policy, the ALERTS rows that tie a profile and a status to a method
 * and its parameter. Text keys pass through WholeNumber and other texts through QuoteSQL before
 * they enter a statement, and GetStatusNumber turns status words into numbers. Two of the saves
 * take their input from properties set beforehand and unset the written values afterwards; the
 * other writes take arguments. Where a method has a handler, HandleError adds the method's name to
 * the error and throws on, and a Transaction left without Commit is rolled back before that.
 */
#include "data/class_alerts.h"

#include "common/codes.h"
#include "data/common_function.h"
#include "platform/ado/recordset.h"
#include "platform/com/error.h"

namespace qxdata {
namespace {

std::string Number(int32_t value) { return std::to_string(value); }

// One policy row; the database numbers it.
void InsertRow(ado::Connection& connection, int32_t status, int32_t profile,
               std::string_view method, std::string_view name) {
  connection.Execute("Insert into ALERTS (SSRFNBR,SVRFNBR,ALMETHOD,ALPARA) values (" +
                     Number(status) + "," + Number(profile) + "," + QuoteSQL(method) + "," +
                     QuoteSQL(name) + ")");
}

// The rows of one profile, status and method whose parameter is `name`.
std::string RowCondition(int32_t profile, int32_t status, std::string_view method,
                         std::string_view name) {
  // The row's own number is not part of the condition, so if the table holds duplicates, Delete,
  // Modify and ModifyWeb act on all of them.
  return " where SSRFNBR=" + Number(status) + " and  SVRFNBR=" + Number(profile) +
         " and ALMETHOD=" + QuoteSQL(method) + " and ALPARA=" + QuoteSQL(name);
}

}  // namespace

ClassAlerts::ClassAlerts() : hold_("ClassAlerts") {}

// One SHAPE statement returns a parent row for each profile, with its policy, its parameters and
// its service type data as child recordsets related by key.
qx::RecordsetPtr ClassAlerts::Read(const std::string& sv_key) {
  try {
    // A read of one profile limits the chapters' statements to it too: they show only
    // the parent's rows anyway, and the engine reads each profile's policy this way at
    // every start, which grows with the square of the profile count when each read
    // fetches the child rows of every profile.
    const std::string profile = IsAllKey(sv_key, true) ? "" : Number(WholeNumber(sv_key));
    // The joiner differs because only the policy statement already has a where clause. For key "7"
    // the pieces are "where  SVRFNBR=7", " and a.SVRFNBR=7" and " where SVRFNBR=7"; for "ALL" all
    // three are empty.
    auto of_profile = [&](const char* joiner, const char* column) {
      return profile.empty() ? std::string() : joiner + std::string(column) + "=" + profile;
    };
    std::string command = "SHAPE {select SVRFNBR,STRFNBR,SVNAME,SVENABLE  from SERVICE " +
                          of_profile("where  ", "SVRFNBR") + "} ";
    // The join with STATUS supplies SSDESC, but it also hides rows whose status number is not in
    // that table, such as the -1 stored for an unknown word.
    command +=
        "APPEND  ({select a.SVRFNBR,a.ALRFNBR,a.SSRFNBR,a.ALMETHOD,a.ALPARA,s.SSDESC  "
        "from ALERTS a,STATUS  s  where a.SSRFNBR=s.SSRFNBR" +
        of_profile(" and ", "a.SVRFNBR") +
        // In the order the rows were added, however the database finds them.
        " order by a.ALRFNBR} as rsData "
        "RELATE SVRFNBR TO SVRFNBR), "
        // Readers take a profile's first parameter as its target: ascending numbers.
        " ({select SVRFNBR,SPVALUE from SERVPARA" +
        of_profile(" where ", "SVRFNBR") +
        " order by SVRFNBR,PDRFNBR} as rsUrl "
        "RELATE SVRFNBR TO SVRFNBR ),";
    // The text so far ends in a comma, so another chapter has to follow. It gets the same profile,
    // or an empty text for all profiles.
    command += ServiceTypeChapter(profile);
    return RecordSetManager(hold_.connection(), command);
  } catch (...) {
    HandleError("ClassAlerts.Read");
  }
}

// Both keys must be whole numbers; "ALL" is refused. There is no join with STATUS, so rows under
// status -1 can be read here.
qx::RecordsetPtr ClassAlerts::ReadByAlert(const std::string& sv_key, const std::string& ss_key) {
  try {
    return RecordSetManager(hold_.connection(),
                            "select * from ALERTS where SSRFNBR=" + Number(WholeNumber(ss_key)) +
                                " and  SVRFNBR=" + Number(WholeNumber(sv_key)));
  } catch (...) {
    HandleError("ClassAlerts.ReadByAlert");
  }
}

// An empty key counts as "ALL", as in Read; other text has to be one whole number.
qx::RecordsetPtr ClassAlerts::ReadAlert(const std::string& sv_key) {
  try {
    return RecordSetManager(hold_.connection(), IsAllKey(sv_key, true)
                                                    ? std::string("select * from ALERTS")
                                                    : "select * from ALERTS where  SVRFNBR=" +
                                                          Number(WholeNumber(sv_key)));
  } catch (...) {
    HandleError("ClassAlerts.ReadAlert");
  }
}

// Takes the distinct names of the method and tests each against every status by filtering one
// recordset fetched beforehand, so the number of queries does not grow with the names. If Ann has
// rows under statuses 1 and 3 and Bob only under 1, the words for 1 and 3 list Ann alone.
qx::RecordsetPtr ClassAlerts::NamesUnderEveryStatus(const std::string& sv_key,
                                                    const std::string& method,
                                                    const std::vector<std::string>& status_words) {
  ado::Connection& connection = hold_.connection();
  // This recordset is built in memory and not by a query, so its field must be appended before
  // Open.
  qx::RecordsetPtr list = ado::CreateRecordset();
  list->AppendField("ALPARA", ado::DataType::kVarChar, 255);
  list->Open();

  const std::string profile = Number(WholeNumber(sv_key));
  const std::string method_text = QuoteSQL(method);
  qx::RecordsetPtr rows = RecordSetManager(
      connection, "select * from ALERTS where SVRFNBR=" + profile + " and ALMETHOD=" + method_text);
  qx::RecordsetPtr names = RecordSetManager(
      connection, "select distinct ALPARA from ALERTS  where ALMETHOD=" + method_text +
                      " and  SVRFNBR=" + profile);
  std::vector<int32_t> statuses;
  // The words are looked up once, and only when there are names to test. A word that no status has
  // becomes -1, and then only names stored under -1 can pass.
  if (!names->IsEof()) {
    for (const std::string& word : status_words) {
      statuses.push_back(GetStatusNumber(connection, word));
    }
  }
  for (; !names->IsEof(); names->MoveNext()) {
    com::Variant name = names->Value("ALPARA");
    // Without statuses the inner loop does not run and the name passes, so an empty word list
    // returns every name of the method.
    bool everywhere = true;
    for (int32_t status : statuses) {
      // Each filter replaces the one before. When no row matches, the cursor stands at the end,
      // which is what the next test asks.
      rows->SetFilter("SSRFNBR=" + Number(status) + " and  ALPARA=" + QuoteSQL(name.ToText()) +
                      " and ALMETHOD=" + method_text + " and  SVRFNBR=" + profile);
      if (rows->IsEof()) {
        everywhere = false;
        break;
      }
    }
    if (!everywhere) continue;
    // The cursor stays on the row added last and is not moved back, so a caller has to use
    // MoveFirst before walking the list.
    list->AddNew();
    list->SetValue("ALPARA", name);
  }
  names->Close();
  return list;
}

qx::RecordsetPtr ClassAlerts::ReadALLWeb(const std::string& sv_key, const std::string& method,
                                         const std::vector<std::string>& status_words) {
  try {
    // The pages end the array with "ALL", which is no status: it is not tested.
    std::vector<std::string> tested = status_words;
    // The last word is dropped without a look at it, so callers must always append one. An empty
    // list is left alone because pop_back needs an element.
    if (!tested.empty()) tested.pop_back();
    return NamesUnderEveryStatus(sv_key, method, tested);
  } catch (...) {
    HandleError("ClassAlerts.ReadALLWeb");
  }
}

qx::RecordsetPtr ClassAlerts::ReadAllWin(const std::string& sv_key, const std::string& method,
                                         const std::string& statuses) {
  try {
    // This list has no closing "ALL", so nothing is dropped. Blanks stay part of a word: after ",
    // " the next word begins with a blank and matches no status.
    return NamesUnderEveryStatus(sv_key, method, SplitAtCommas(statuses));
  } catch (...) {
    HandleError("ClassAlerts.ReadAllWin");
  }
}

int32_t ClassAlerts::SaveRecipientICQ() {
  try {
    ado::Connection& connection = hold_.connection();
    // The lists of the profile and status are replaced whole or not at all.
    Transaction transaction(connection);
    const int32_t status = GetStatusNumber(connection, SSRFNBR_);
    const std::string rows =
        " where SSRFNBR=" + Number(status) + " and SVRFNBR=" + Number(SVRFNBR_);
    auto insert_list = [&](std::string_view method, const std::string& list) {
      // The blanks around each part are cut, so "Ann, Bob" gives the rows Ann and Bob.
      for (const std::string& part : SplitList(list)) {
        InsertRow(connection, status, SVRFNBR_, method, TrimBlanks(part));
      }
    };
    // ICQ decides which side is saved. When it is unset, the rows of all three e-mail methods go
    // first, so a list left unset ends up empty and does not keep its old rows. When it is set,
    // the e-mail rows stay and the e-mail properties are not written.
    if (!IsSet(ICQ_)) {
      connection.Execute("Delete from ALERTS" + rows + " and ALMETHOD in ('CC','TO','BCC')");
      if (IsSet(TORecipient_)) insert_list(qx::kMethodTo, TORecipient_);
      if (IsSet(CCRecipient_)) insert_list(qx::kMethodCc, CCRecipient_);
      if (IsSet(BCCRecipient_)) insert_list(qx::kMethodBcc, BCCRecipient_);
    } else {
      connection.Execute("Delete from ALERTS" + rows + " and ALMETHOD='ICQ'");
      insert_list(qx::kMethodIcq, ICQ_);
    }
    transaction.Commit();
    // This comes after Commit so that a failed save leaves the lists in place for another try. All
    // four are unset, even those not written; profile and status stay for the next save.
    TORecipient_ = CCRecipient_ = BCCRecipient_ = ICQ_ = qx::kUnsetText;
    return 1;
  } catch (...) {
    HandleError("ClassAlerts.SaveRecipientICQ");
  }
}

int32_t ClassAlerts::SavePROGRAMHTTP() {
  try {
    ado::Connection& connection = hold_.connection();
    const int32_t status = GetStatusNumber(connection, SSRFNBR_);
    // The order is the rank: the first property that is set is saved. With PROGRAM and HTTP both
    // set, only PROGRAM is written, and HTTP is still unset at the end.
    const std::pair<std::string_view, const std::string*> singles[] = {
        {qx::kMethodProgram, &PROGRAM_},
        {qx::kMethodHttp, &HTTP_},
        {qx::kMethodNtMessage, &NTMESSAGE_},
        {qx::kMethodSnmpTrap, &SNMPTRAP_}};
    const std::pair<std::string_view, const std::string*>* chosen = nullptr;
    for (const auto& single : singles) {
      if (IsSet(*single.second)) {
        chosen = &single;
        break;
      }
    }
    if (chosen == nullptr) {
      // Thrown inside the try block, so this error gets the method's tag like a database error
      // does.
      throw com::Error(com::E_INVALIDARG, "QXData",
                       "Nothing to save: none of PROGRAM, HTTP, NTMESSAGE and SNMPTRAP is set");
    }
    std::string_view value = TrimBlanks(*chosen->second);
    // A set ALRFNBR selects an existing row and changes its parameter only; method, status and
    // profile keep their stored values. The number stays set after the save.
    if (IsSet(ALRFNBR_)) {
      connection.Execute("Update ALERTS set ALPARA=" + QuoteSQL(value) +
                         " where ALRFNBR=" + Number(ALRFNBR_));
    } else {
      InsertRow(connection, status, SVRFNBR_, chosen->first, value);
    }
    // The value written above is a view and may point into one of these members, so they are unset
    // only after the statement has run.
    PROGRAM_ = HTTP_ = NTMESSAGE_ = SNMPTRAP_ = qx::kUnsetText;
    return 1;
  } catch (...) {
    HandleError("ClassAlerts.SavePROGRAMHTTP");
  }
}

int32_t ClassAlerts::DeletePROGRAMHTTP(const std::string& al_key) {
  try {
    // The key must be one whole number, so "ALL" fails here and cannot empty the table.
    hold_.connection().Execute("Delete from ALERTS where ALRFNBR=" + Number(WholeNumber(al_key)));
    return 1;
  } catch (...) {
    HandleError("ClassAlerts.DeletePROGRAMHTTP");
  }
}

// An unknown status word is not refused: the row is stored under status -1.
int32_t ClassAlerts::AddNew(int32_t profile, const std::string& status, const std::string& method,
                            const std::string& name) {
  try {
    ado::Connection& connection = hold_.connection();
    Transaction transaction(connection);
    InsertRow(connection, GetStatusNumber(connection, status), profile, method, name);
    transaction.Commit();
    return 1;
  } catch (...) {
    HandleError("ClassAlerts.AddNew");
  }
}

// Returns 1 even when no row matched, since the number of deleted rows is not looked at.
int32_t ClassAlerts::Delete(int32_t profile, const std::string& status, const std::string& method,
                            const std::string& name) {
  try {
    ado::Connection& connection = hold_.connection();
    Transaction transaction(connection);
    connection.Execute("Delete from ALERTS" +
                       RowCondition(profile, GetStatusNumber(connection, status), method, name));
    transaction.Commit();
    return 1;
  } catch (...) {
    HandleError("ClassAlerts.Delete");
  }
}

// Removes the method's rows from every profile and every status.
int32_t ClassAlerts::DeleteMethod(const std::string& method) {
  try {
    ado::Connection& connection = hold_.connection();
    Transaction transaction(connection);
    connection.Execute("Delete from ALERTS where ALMETHOD=" + QuoteSQL(method));
    transaction.Commit();
    return 1;
  } catch (...) {
    HandleError("ClassAlerts.DeleteMethod");
  }
}

int32_t ClassAlerts::Modify(int32_t profile, const std::string& status, const std::string& method,
                            const std::string& old_name, const std::string& new_name) {
  try {
    ado::Connection& connection = hold_.connection();
    // The old row goes only when the new one comes: one transaction for both.
    Transaction transaction(connection);
    const int32_t number = GetStatusNumber(connection, status);
    // The two statements are issued here because Delete and AddNew each open a transaction of
    // their own. The inner handlers still add those methods' names, so a refused insert ends in
    // "Error in ClassAlerts.AddNew Error in ClassAlerts.Modify". A missing old row is no error;
    // the new one is added all the same.
    try {
      connection.Execute("Delete from ALERTS" + RowCondition(profile, number, method, old_name));
    } catch (...) {
      HandleError("ClassAlerts.Delete");
    }
    try {
      InsertRow(connection, number, profile, method, new_name);
    } catch (...) {
      HandleError("ClassAlerts.AddNew");
    }
    transaction.Commit();
    return 1;
  } catch (...) {
    HandleError("ClassAlerts.Modify");
  }
}

int32_t ClassAlerts::ModifyWeb(int32_t profile, const std::string& status,
                               const std::string& method, const std::string& old_name,
                               const std::string& new_name) {
  try {
    ado::Connection& connection = hold_.connection();
    // A single update needs no explicit transaction, and the row keeps its ALRFNBR, whereas Modify
    // gives the new name a new row. When nothing matches, nothing is added.
    connection.Execute(
        "Update ALERTS set ALPARA=" + QuoteSQL(new_name) +
        RowCondition(profile, GetStatusNumber(connection, status), method, old_name));
    return 1;
  } catch (...) {
    HandleError("ClassAlerts.ModifyWeb");
  }
}

// The method condition enters the statement as it stands, so it must be fixed SQL text that begins
// with " and".
int32_t ClassAlerts::VerifyRow(const std::string& sv_key, const std::string& status,
                               std::string_view method_condition, const std::string& name) {
  ado::Connection& connection = hold_.connection();
  qx::RecordsetPtr rows = RecordSetManager(
      connection, "select * from ALERTS where SVRFNBR=" + Number(WholeNumber(sv_key)) +
                      " and SSRFNBR=" + Number(GetStatusNumber(connection, status)) +
                      std::string(method_condition) + " and ALPARA=" + QuoteSQL(name));
  int32_t result = rows->IsEof() ? -1 : 1;
  rows->Close();
  return result;
}

int32_t ClassAlerts::VerifyEmailUser(const std::string& sv_key, const std::string& status,
                                     const std::string& name) {
  // The parentheses are needed because "and" binds tighter than "or": without them a CC row of
  // another profile or status would match.
  return VerifyRow(sv_key, status, " and (ALMETHOD='TO' or ALMETHOD='CC' or ALMETHOD='BCC') ",
                   name);
}

int32_t ClassAlerts::VerifyICQUser(const std::string& sv_key, const std::string& status,
                                   const std::string& name) {
  return VerifyRow(sv_key, status, " and ALMETHOD='ICQ'", name);
}

// Builds the list for one method at a time and stops at the first hit. The name must be under
// every status with the same method: TO under one status and CC under the other gives -1. The
// words go to ReadALLWeb, so they need the closing word too.
int32_t ClassAlerts::VerifyInLists(const std::string& sv_key,
                                   const std::vector<std::string>& status_words,
                                   const std::string& name,
                                   const std::vector<std::string_view>& methods) {
  for (std::string_view method : methods) {
    qx::RecordsetPtr names = ReadALLWeb(sv_key, std::string(method), status_words);
    names->SetFilter("ALPARA=" + QuoteSQL(name));
    bool found = !names->IsEof();
    names->Close();
    if (found) return 1;
  }
  return -1;
}

int32_t ClassAlerts::VerifyALLEmailUser(const std::string& sv_key,
                                        const std::vector<std::string>& status_words,
                                        const std::string& name) {
  return VerifyInLists(sv_key, status_words, name, {qx::kMethodTo, qx::kMethodCc, qx::kMethodBcc});
}

int32_t ClassAlerts::VerifyALLICQEmailUser(const std::string& sv_key,
                                           const std::vector<std::string>& status_words,
                                           const std::string& name) {
  return VerifyInLists(sv_key, status_words, name, {qx::kMethodIcq});
}

std::string ClassAlerts::GetLastError() { return GetLastErrorText(); }

}  // namespace qxdata
