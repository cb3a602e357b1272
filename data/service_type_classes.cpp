/*
 * Reads, switches, adds and deletes the service types in SERVTYPE, where STCLASS tells well-known
 * ("I"), built-in ("T") and user-defined ("U") types apart. Three classes share the statements and
 * helpers at the top, and each runs them on the connection of its own hold_. A caller fills the
 * row fields first and then calls Add or Modify, which write them. Errors from the database calls
 * go through HandleError with a tag that names the class and method.
 */
#include "data/service_type_classes.h"

#include <array>
#include <limits>

#include "common/codes.h"
#include "data/common_function.h"
#include "platform/ado/recordset.h"
#include "platform/com/error.h"

namespace qxdata {
namespace {

constexpr char kReadWellKnown[] = "select * from SERVTYPE where STCLASS='I'";
// Number 0 is left out because it is not a type, as in the list of all types below.
constexpr char kReadQX[] = "select * from SERVTYPE where STCLASS='T' and STRFNBR <> 0";
constexpr char kReadUser[] = "select * from SERVTYPE where STCLASS='U'";

// The built-in types as every list of types shows them, in this order; only their
// enable flags come from the table.
struct BuiltInType {
  int32_t number;
  std::string_view name;
  // Kept as text because the Port column of GetPort's list is text.
  const char* port;
};
// GetPort matches these entries to table rows by number and sizes its array of flags from this
// one, so a new entry needs only the count raised here.
constexpr std::array<BuiltInType, 7> kListedBuiltIns = {{
    {qx::kServiceTypeCpu, qx::kServiceCpu, "0"},
    {qx::kServiceTypeMemory, qx::kServiceMemory, "0"},
    {qx::kServiceTypeWindowsService, qx::kServiceWindowsService, "0"},
    {qx::kServiceTypeEventLog, qx::kServiceEventLog, "0"},
    {qx::kServiceTypeHttp, qx::kServiceHttp, "80"},
    {qx::kServiceTypeHttps, qx::kServiceHttps, "443"},
    {qx::kServiceTypeSqlQuery, qx::kServiceSqlQuery, "0"},
}};

// Read of every class: "ALL" or the empty text (not trimmed) lists every type but the
// non-type number 0; any other key is a type number.
std::string ReadStatement(const std::string& key) {
  if (IsAllKey(key, false)) return "select * from SERVTYPE where STRFNBR <> 0";
  // The key reaches the SQL only as a parsed number: "12" gives "STRFNBR=12", and a text that is
  // no whole number throws before any statement is run.
  return "select * from SERVTYPE where STRFNBR=" + std::to_string(WholeNumber(key));
}

qx::RecordsetPtr ReadTagged(ado::Connection& connection, const char* tag,
                            const std::string& statement) {
  try {
    return RecordSetManager(connection, statement);
  } catch (...) {
    // No value is returned after this call, so the function relies on HandleError leaving by an
    // exception. It is called inside the handler, where the caught error is still the current one.
    HandleError(tag);
  }
}

// Modify of the well-known and built-in classes: switches any type on or off.
int32_t SetEnable(ado::Connection& connection, const char* tag, int32_t type, int32_t enable) {
  try {
    connection.Execute("Update SERVTYPE set STENABLE=" + std::to_string(enable) +
                       " where STRFNBR=" + std::to_string(type));
    // The result 1 means that the statement ran; a number that no row has changes nothing and
    // gives 1 too.
    return 1;
  } catch (...) {
    HandleError(tag);
  }
}

}  // namespace

ClassWellKnownServiceType::ClassWellKnownServiceType() : hold_("ClassWellKnownServiceType") {}

// Despite the class, the key can name a type of any STCLASS. The three Read methods build the same
// statement and differ only in their error tag.
qx::RecordsetPtr ClassWellKnownServiceType::Read(const std::string& key) {
  try {
    return RecordSetManager(hold_.connection(), ReadStatement(key));
  } catch (...) {
    HandleError("ClassWellKnownServiceType.Read");
  }
}

qx::RecordsetPtr ClassWellKnownServiceType::ReadWellKnown() {
  return ReadTagged(hold_.connection(), "ClassWellKnownServiceType.ReadWellKnown", kReadWellKnown);
}

int32_t ClassWellKnownServiceType::Modify() {
  // The type comes from the field STRFNBR_, not from a key, and both fields keep their values
  // afterwards, unlike in ClassUserServiceType::Modify.
  return SetEnable(hold_.connection(), "ClassWellKnownServiceType.Modify", STRFNBR_, STENABLE_);
}

ClassQXServiceType::ClassQXServiceType() : hold_("ClassQXServiceType") {}

qx::RecordsetPtr ClassQXServiceType::Read(const std::string& key) {
  try {
    return RecordSetManager(hold_.connection(), ReadStatement(key));
  } catch (...) {
    HandleError("ClassQXServiceType.Read");
  }
}

qx::RecordsetPtr ClassQXServiceType::ReadQX() {
  return ReadTagged(hold_.connection(), "ClassQXServiceType.ReadQX", kReadQX);
}

int32_t ClassQXServiceType::Modify() {
  return SetEnable(hold_.connection(), "ClassQXServiceType.Modify", STRFNBR_, STENABLE_);
}

ClassUserServiceType::ClassUserServiceType() : hold_("ClassUserServiceType") {}

qx::RecordsetPtr ClassUserServiceType::Read(const std::string& key) {
  try {
    return RecordSetManager(hold_.connection(), ReadStatement(key));
  } catch (...) {
    HandleError("ClassUserServiceType.Read");
  }
}

qx::RecordsetPtr ClassUserServiceType::ReadEnable() {
  return ReadTagged(hold_.connection(), "ClassUserServiceType.ReadEnable",
                    "select * from SERVTYPE where STENABLE=1 and STCLASS='U'");
}

qx::RecordsetPtr ClassUserServiceType::ReadEnableWeb() {
  // Takes enabled types of every class, where ReadEnable keeps to the user-defined ones.
  return ReadTagged(hold_.connection(), "ClassUserServiceType.ReadEnableWeb",
                    "select * from SERVTYPE where STENABLE=1");
}

qx::RecordsetPtr ClassUserServiceType::ReadMainEditProfile() {
  // Gives one row at most. Without an "order by" it is not settled which enabled type that is,
  // only whether there is one.
  return ReadTagged(hold_.connection(), "ClassUserServiceType.ReadMainEditProfile",
                    "select top 1 * from SERVTYPE where STENABLE=1");
}

qx::RecordsetPtr ClassUserServiceType::ReadQX() {
  return ReadTagged(hold_.connection(), "ClassUserServiceType.ReadQX", kReadQX);
}

qx::RecordsetPtr ClassUserServiceType::ReadWellKnown() {
  return ReadTagged(hold_.connection(), "ClassUserServiceType.ReadWellKnown", kReadWellKnown);
}

qx::RecordsetPtr ClassUserServiceType::ReadUserST() {
  return ReadTagged(hold_.connection(), "ClassUserServiceType.ReadUserST", kReadUser);
}

qx::RecordsetPtr ClassUserServiceType::GetPort() {
  try {
    ado::Connection& connection = hold_.connection();
    // The list is a recordset made in memory, tied to no table, so its columns must be appended
    // before it is opened and rows can be added.
    qx::RecordsetPtr list = ado::CreateRecordset();
    list->AppendField("AppType", ado::DataType::kVarChar, 255);
    list->AppendField("Type", ado::DataType::kVarChar, 255);
    list->AppendField("STRFNBR", ado::DataType::kVarChar, 255);
    list->AppendField("Port", ado::DataType::kVarChar, 255);
    list->AppendField("Enable", ado::DataType::kInteger, 0);
    list->Open();

    // A built-in type without a row is listed disabled.
    std::array<int16_t, kListedBuiltIns.size()> enabled{};
    qx::RecordsetPtr built_ins = RecordSetManager(connection, kReadQX);
    for (; !built_ins->IsEof(); built_ins->MoveNext()) {
      com::Variant number = built_ins->Value("STRFNBR");
      if (number.IsNull()) continue;
      for (size_t i = 0; i < kListedBuiltIns.size(); ++i) {
        // A table row whose number is not among the listed types is passed over; should two rows
        // have one number, the later one sets the flag.
        if (kListedBuiltIns[i].number == number.ToLong()) {
          enabled[i] = static_cast<int16_t>(built_ins->Value("STENABLE").ToLong());
        }
      }
    }
    built_ins->Close();
    // Walks the array, not the table, so the order, names and ports stay the same whatever rows
    // SERVTYPE holds.
    for (size_t i = 0; i < kListedBuiltIns.size(); ++i) {
      const BuiltInType& type = kListedBuiltIns[i];
      list->AddNew();
      list->SetValue("AppType", std::string(qx::AppTypeOf(type.number)));
      list->SetValue("Type", std::string(type.name));
      list->SetValue("STRFNBR", std::to_string(type.number));
      list->SetValue("Port", std::string(type.port));
      list->SetValue("Enable", static_cast<int32_t>(enabled[i]));
    }

    // Then the TCP types by name, the user-defined ones first and marked with "*".
    auto add_tcp_types = [&](const char* statement, const std::string& mark) {
      qx::RecordsetPtr types = RecordSetManager(connection, statement);
      // Sorting uses the bare names, since the mark is put on only as rows are copied: a
      // user-defined "Gopher" is sorted as such and listed as "*Gopher".
      types->SetSort("STSERV");
      for (; !types->IsEof(); types->MoveNext()) {
        list->AddNew();
        list->SetValue("AppType", std::string("NET"));
        list->SetValue("Type", mark + types->Value("STSERV").ToText());
        list->SetValue("STRFNBR", types->Value("STRFNBR").ToText());
        list->SetValue("Port", types->Value("STPORT"));
        list->SetValue("Enable", types->Value("STENABLE"));
      }
      types->Close();
    };
    add_tcp_types(kReadUser, "*");
    add_tcp_types(kReadWellKnown, "");
    // Callers move to the first row (or filter) before they read.
    return list;
  } catch (...) {
    HandleError("ClassUserServiceType.GetPort");
  }
}

int32_t ClassUserServiceType::Add() {
  try {
    ado::Connection& connection = hold_.connection();
    // Name test, numbering and insert under one write lock: two Adds at once can neither
    // take one name twice nor compute one number twice.
    Transaction transaction(connection);
    // The name is looked for among types of every class, so a user-defined type cannot take the
    // name of a built-in one either.
    qx::RecordsetPtr same_name =
        RecordSetManager(connection, "select * from SERVTYPE  where STSERV=" + QuoteSQL(STSERV_));
    bool taken = !same_name->IsEof();
    same_name->Close();
    // Nothing has been written yet, so leaving without Commit loses nothing.
    if (taken) return 0;

    qx::RecordsetPtr highest = RecordSetManager(
        connection, "SELECT max(STRFNBR) as MaxValue  FROM SERVTYPE   WHERE STCLASS='U'");
    // An aggregate without "group by" gives one row even when no type matches, with a null value,
    // so it is read without an end test.
    com::Variant top = highest->Value("MaxValue");
    highest->Close();
    // With 1204 as the highest number the new type gets 1205. Only user-defined types count, and
    // deleting the highest one frees its number for the next Add.
    int64_t number = top.IsNull() ? qx::kFirstUserServiceType : top.ToInt64() + 1;
    // The sum is made in 64 bits so that 2147483647 + 1 is seen as too large here instead of
    // overflowing.
    if (number > std::numeric_limits<int32_t>::max()) {
      throw com::Error(com::E_FAIL, "QXData", "No service-type number is left for a new type");
    }
    connection.Execute("Insert into SERVTYPE (STRFNBR,STCLASS,STPORT,STSERV,STENABLE) values (" +
                       std::to_string(number) + ",'U'," + QuoteSQL(STPORT_) + "," +
                       QuoteSQL(STSERV_) + "," + std::to_string(STENABLE_) + ")");
    transaction.Commit();
    return 1;
  } catch (...) {
    HandleError("ClassUserServiceType.Add");
  }
}

int32_t ClassUserServiceType::Modify(const std::string& key) {
  try {
    // The row is picked by the key, not by STRFNBR_. Each column goes along with whether its field
    // was set, so that a caller can change one column without supplying the others.
    hold_.connection().Execute(
        UpdateStatement("SERVTYPE",
                        {{"STPORT", QuoteSQL(STPORT_), IsSet(STPORT_)},
                         {"STSERV", QuoteSQL(STSERV_), IsSet(STSERV_)},
                         {"STENABLE", std::to_string(STENABLE_), IsSet(STENABLE_)}},
                        "  where  STRFNBR=" + std::to_string(WholeNumber(key))));
    // Clears the fields so that the next Modify on this object does not write these values to
    // another row. A failed update skips this, and the values remain for another try.
    STRFNBR_ = STENABLE_ = qx::kUnsetLong;
    STPORT_ = STSERV_ = qx::kUnsetText;
    return 1;
  } catch (...) {
    HandleError("ClassUserServiceType.Modify");
  }
}

int32_t ClassUserServiceType::Delete(const std::string& key) {
  try {
    // Parsed before the transaction begins, so a bad key fails without taking the lock.
    const std::string number = std::to_string(WholeNumber(key));
    ado::Connection& connection = hold_.connection();
    // No profile may take the type between the test and the delete.
    Transaction transaction(connection);
    qx::RecordsetPtr users =
        RecordSetManager(connection, "select * from SERVICE where STRFNBR=" + number);
    bool in_use = !users->IsEof();
    users->Close();
    if (in_use) return 0;
    // The class test keeps built-in and well-known types in the table: their numbers delete
    // nothing, yet the result is still 1.
    connection.Execute("Delete from SERVTYPE where  STRFNBR=" + number + " and STCLASS='U'");
    transaction.Commit();
    return 1;
  } catch (...) {
    HandleError("ClassUserServiceType.Delete");
  }
}

}  // namespace qxdata
