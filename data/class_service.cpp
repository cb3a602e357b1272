/*
 * Stores monitoring profiles, each a SERVICE row with its parameters in SERVPARA and its
 * thresholds in SERVMETR, and reads them back as shaped recordsets or as a flat list. Callers fill
 * properties and call Save, which inserts or updates depending on whether SVRFNBR is set. Two
 * lookups from a parameter or metric number to the matching property let both paths loop over
 * numbers instead of naming fields. Read attaches the child rows as chapters, and GetProfileRS
 * flattens those chapters into one record per profile.
 */
#include "data/class_service.h"

#include <array>
#include <span>

#include "common/codes.h"
#include "data/common_function.h"
#include "platform/ado/recordset.h"
#include "platform/com/error.h"
#include "platform/log/log.h"

namespace qxdata {
namespace {

constexpr char kClassName[] = "ClassService";

// The parameter groups in the order in which an insert tests them: the first group
// whose leading (first) parameter is set is the one a new profile gets.
constexpr std::array<std::array<int32_t, 5>, 7> kParameterGroups = {{
    {qx::kParamUrl},
    {qx::kParamDataSource, qx::kParamLogin, qx::kParamPassword, qx::kParamSqlStatement},
    {qx::kParamEventServer, qx::kParamLogType, qx::kParamSourceName, qx::kParamEventId,
     qx::kParamEventType},
    {qx::kParamServiceServer, qx::kParamNtServiceName},
    {qx::kParamCpuServer},
    {qx::kParamMemoryServer},
    {qx::kParamDiskServer, qx::kParamDiskDrive},
}};

// Definitions of the generic pair of thresholds (response time and time-out) that a
// profile gets when its service type has no metric definitions of its own.
constexpr int32_t kGenericResponseDefinition = 1;
constexpr int32_t kGenericTimeoutDefinition = 2;

// The text a parameter is stored as: unset parameters as the empty text, and the SQL
// statement with its double quotes turned into single ones.
std::string StoredParameter(int32_t number, const std::string& value) {
  // Insert writes a row for each parameter of the chosen group, set or not; without this test an
  // unset one would be stored as its marker text.
  if (!IsSet(value)) return {};
  return number == qx::kParamSqlStatement ? ReplaceDoubleQuote(value) : value;
}

// A text field of the profile list from a recordset value: Null is the empty text.
std::string TextOf(const com::Variant& value) { return value.IsNull() ? "" : value.ToText(); }

// A time in milliseconds shown in seconds; Null and -1 (not set) are the empty text.
std::string ThresholdText(const com::Variant& value, bool in_seconds) {
  // With in_seconds, 1500 gives 1.5; dividing by 1000.0 rather than 1000 keeps the fraction.
  // Without it, 85 stays 85.
  if (value.IsNull()) return {};
  int32_t number = value.ToLong();
  if (number == qx::kUnsetLong) return {};
  return in_seconds ? NumToText(number / 1000.0) : NumToText(number);
}

}  // namespace

ClassService::ClassService() : hold_(kClassName) {}

// Returns a pointer into this object, so callers can read the property or reset it, or nullptr for
// a number that has none. Each number in kParameterGroups needs a case here, because Save and
// Insert dereference the result without a test; Update does test it, as its numbers come from the
// database.
std::string* ClassService::ParameterProperty(int32_t number) {
  switch (number) {
    case qx::kParamUrl:
      return &URL_;
    case qx::kParamDataSource:
      return &DSN_;
    case qx::kParamLogin:
      return &User_;
    case qx::kParamPassword:
      return &Pwd_;
    case qx::kParamSqlStatement:
      return &SQL_;
    case qx::kParamServiceServer:
      return &ServiceServerName_;
    case qx::kParamNtServiceName:
      return &NTServiceName_;
    case qx::kParamEventServer:
      return &EventServerName_;
    case qx::kParamLogType:
      return &LogType_;
    case qx::kParamSourceName:
      return &SourceName_;
    case qx::kParamEventId:
      return &EventID_;
    case qx::kParamEventType:
      return &EventType_;
    case qx::kParamCpuServer:
      return &CPUServerName_;
    case qx::kParamMemoryServer:
      return &MemServerName_;
    case qx::kParamDiskServer:
      return &DiskServerName_;
    case qx::kParamDiskDrive:
      return &DiskDrive_;
    default:
      return nullptr;
  }
}

// Works like ParameterProperty, for thresholds. Update dereferences the result for every metric
// from response time to utilization, so each number in that range needs a case.
int32_t* ClassService::ThresholdProperty(int32_t number) {
  switch (number) {
    case qx::kMetricResponseTime:
      return &ResponseTime_;
    case qx::kMetricCompletionTime:
      return &CompletionTime_;
    case qx::kMetricCompletionTimeInclude:
      return &CompletionTimeInclude_;
    case qx::kMetricThroughput:
      return &Throughput_;
    case qx::kMetricTimeout:
      return &TimeOut_;
    case qx::kMetricUtilization:
      return &Utilization_;
    default:
      return nullptr;
  }
}

qx::RecordsetPtr ClassService::Read(const std::string& key) {
  try {
    // An empty key or "all" selects every profile. Other keys pass through WholeNumber, so only a
    // number can enter the SQL text.
    std::string command = IsAllKey(key, true) ? std::string("SHAPE {select * from SERVICE } ")
                                              : "SHAPE {select * from SERVICE where SVRFNBR=" +
                                                    std::to_string(WholeNumber(key)) + "} ";
    // Each chapter is tied to its parent by SVRFNBR. The inner joins leave out a threshold or
    // parameter whose definition row does not exist.
    command +=
        "APPEND  ({select s.SVRFNBR,m.MDRFNBR,s.SMVAL,m.MTRFNBR,mr.MTDESC  "
        "from SERVMETR s,METRDEFN m,METRICS mr "
        "where s.MDRFNBR=m.MDRFNBR  and m.MTRFNBR=mr.MTRFNBR} as rsData "
        "RELATE SVRFNBR TO SVRFNBR), "
        // Readers take a profile's first parameter as its target: ascending numbers.
        " ({select s.SVRFNBR,s.PDRFNBR,p.PDSEQ,p.PDDESC,s.SPVALUE "
        "from SERVPARA s,PARADEFN p where s.PDRFNBR=p.PDRFNBR "
        "order by s.SVRFNBR,s.PDRFNBR} as rsUrl "
        "RELATE SVRFNBR TO SVRFNBR ),";
    // Adds the last chapter after the comma that ends the text above; GetProfileRS reads the
    // service type from it as rsPort.
    command += ServiceTypeChapter("");
    return RecordSetManager(hold_.connection(), command);
  } catch (...) {
    HandleError("ClassService.Read");
  }
}

qx::RecordsetPtr ClassService::ReadService() {
  try {
    return RecordSetManager(hold_.connection(), "select * from SERVICE");
  } catch (...) {
    HandleError("ClassService.ReadService");
  }
}

// Returns 1 when the profile is stored, or -1 when a new profile's name is already taken. An
// insert does not put the new number into SVRFNBR, so a further Save on the same object inserts
// again.
int32_t ClassService::Save() {
  try {
    ado::Connection& connection = hold_.connection();
    bool inserting = SVRFNBR_ == qx::kUnsetLong;
    {
      // The profile's rows are written whole or not at all.
      Transaction transaction(connection);
      if (inserting) {
        // Insert refuses before it has written anything, and the properties are not reset, so the
        // caller can change the name and save again.
        if (!Insert(connection)) return -1;
      } else {
        Update(connection);
      }
      transaction.Commit();
    }
    // Reset only after the commit, so a failed Save keeps the values. Update skips unset fields,
    // so a later Save does not write these old values to another profile.
    SVNAME_ = qx::kUnsetText;
    SVPOLL_ = SVDATA_ = SVENABLE_ = qx::kUnsetLong;
    // The leading parameter picks the group of the next insert. If URL stayed set after a web
    // profile, a data source set for the next one would be ignored, since the URL group is tested
    // first.
    if (inserting) {
      for (const auto& group : kParameterGroups) {
        *ParameterProperty(group[0]) = qx::kUnsetText;
      }
    }
    return 1;
  } catch (...) {
    HandleError("ClassService.Save");
  }
}

// Writes the SERVICE row, then one parameter group, then the thresholds; returns false if the name
// exists. Opens no transaction itself and relies on the one in Save to keep these rows together.
bool ClassService::Insert(ado::Connection& connection) {
  // An unset name becomes the empty text, which keeps the unset marker out of both the name test
  // and the table.
  std::string name = IsSet(SVNAME_) ? SVNAME_ : std::string();
  // The unique index on SVNAME backs this test against a concurrent insert.
  qx::RecordsetPtr same_name =
      RecordSetManager(connection, "select SVRFNBR from SERVICE where SVNAME=" + QuoteSQL(name));
  if (!same_name->IsEof()) return false;

  // Numbers are written without a test for being set, so an unset SVPOLL is stored as -1, which
  // GetProfileRS shows as empty text.
  connection.Execute("insert into SERVICE (STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values ('" +
                     std::to_string(STRFNBR_) + "'," + QuoteSQL(name) + "," +
                     std::to_string(SVPOLL_) + "," + std::to_string(SVDATA_) + "," +
                     std::to_string(SVENABLE_) + ")");
  // Read before the inserts below, which could change the last id; the parameter and threshold
  // rows are linked to the profile by it.
  const std::string key = std::to_string(connection.LastInsertId());

  for (const auto& group : kParameterGroups) {
    // With both a data source and a disk server set, the data source group wins and the disk
    // parameters are not stored. If no leading parameter is set, the profile gets no SERVPARA
    // rows, and Update adds none later.
    if (!IsSet(*ParameterProperty(group[0]))) continue;
    for (int32_t number : group) {
      // Shorter groups are filled up with zeros to five entries: the disk group holds two numbers
      // and three zeros.
      if (number == 0) break;
      connection.Execute("insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) values ( " + key + "," +
                         std::to_string(number) + "," +
                         QuoteSQL(StoredParameter(number, *ParameterProperty(number))) + ")");
    }
    // One group per profile: later groups are not looked at once one has been stored.
    break;
  }

  auto insert_threshold = [&](int32_t definition, int32_t value) {
    connection.Execute("insert into SERVMETR (SVRFNBR,MDRFNBR,SMVAL) values (" + key + "," +
                       std::to_string(definition) + "," + std::to_string(value) + ")");
  };
  qx::RecordsetPtr definitions = RecordSetManager(
      connection, "select * from METRDEFN  m where m.STRFNBR=" + std::to_string(STRFNBR_));
  // Here the loop below has nothing to do, so the profile ends up with exactly these two
  // thresholds.
  if (definitions->IsEof()) {
    insert_threshold(kGenericResponseDefinition, ResponseTime_);
    insert_threshold(kGenericTimeoutDefinition, TimeOut_);
  }
  for (; !definitions->IsEof(); definitions->MoveNext()) {
    com::Variant metric = definitions->Value("MTRFNBR");
    // A definition with a Null metric, or one that has no property, gets no threshold row. A known
    // metric whose property is unset still gets one, so that Update has a row to change later.
    const int32_t* threshold = metric.IsNull() ? nullptr : ThresholdProperty(metric.ToLong());
    if (threshold != nullptr) insert_threshold(definitions->Value("MDRFNBR").ToLong(), *threshold);
  }
  return true;
}

// Changes existing rows only, in three steps: the profile, its parameters and its thresholds. The
// service type is not among the updated columns. Unset fields and parameters keep their stored
// values, but thresholds do not, so a caller must set every threshold it wants to keep.
void ClassService::Update(ado::Connection& connection) {
  const std::string key = std::to_string(SVRFNBR_);
  connection.Execute(
      UpdateStatement("SERVICE",
                      {{"SVNAME", QuoteSQL(SVNAME_), IsSet(SVNAME_)},
                       {"SVPOLL", "'" + std::to_string(SVPOLL_) + "'", IsSet(SVPOLL_)},
                       {"SVDATA", "'" + std::to_string(SVDATA_) + "'", IsSet(SVDATA_)},
                       {"SVENABLE", "'" + std::to_string(SVENABLE_) + "'", IsSet(SVENABLE_)}},
                      " where SVRFNBR=" + key));

  // The profile keeps the parameter rows it was inserted with; only those whose
  // property is set change.
  qx::RecordsetPtr parameters =
      RecordSetManager(connection, "select PDRFNBR from SERVPARA where SVRFNBR=" + key);
  for (; !parameters->IsEof(); parameters->MoveNext()) {
    com::Variant number_value = parameters->Value("PDRFNBR");
    if (number_value.IsNull()) continue;
    int32_t number = number_value.ToLong();
    const std::string* property = ParameterProperty(number);
    // Skipping unset properties means that a parameter can be emptied only by setting it to the
    // empty text, not by leaving it unset.
    if (property == nullptr || !IsSet(*property)) continue;
    connection.Execute(
        "Update SERVPARA set SPVALUE=" + QuoteSQL(StoredParameter(number, *property)) +
        " where SVRFNBR=" + key + " and PDRFNBR=" + std::to_string(number));
  }

  // Each threshold row is found through its definition's metric. Every one is rewritten,
  // an unset one as -1 ("none"), so that a caller can clear a threshold.
  for (int32_t metric = qx::kMetricResponseTime; metric <= qx::kMetricUtilization; ++metric) {
    int32_t value = *ThresholdProperty(metric);
    // SERVMETR rows hold a definition number, not a metric, hence the subquery. It may return
    // definitions of several service types; the SVRFNBR condition confines the change to this
    // profile. A metric for which the profile has no row changes nothing.
    connection.Execute(
        "Update SERVMETR set SMVAL=" + std::to_string(value) + " where SVRFNBR=" + key +
        " and MDRFNBR in (select MDRFNBR from METRDEFN where MTRFNBR=" + std::to_string(metric) +
        ")");
  }
}

// Removes one profile, or all of them for an empty key or "all", from the listed tables in one
// transaction. Returns 1 even if no row matched.
int32_t ClassService::Delete(const std::string& key) {
  static constexpr std::array<const char*, 6> kTables = {"SERVMETR", "SERVPARA", "SERVICE",
                                                         "ALERTS",   "POLLLOG",  "ALARMLOG"};
  try {
    // Built before the transaction starts, so a key that is not a number fails with nothing
    // deleted.
    std::string condition =
        IsAllKey(key, true) ? std::string() : " where SVRFNBR=" + std::to_string(WholeNumber(key));
    ado::Connection& connection = hold_.connection();
    Transaction transaction(connection);
    for (const char* table : kTables) {
      connection.Execute("Delete from " + std::string(table) + condition);
    }
    transaction.Commit();
    return 1;
  } catch (...) {
    HandleError("ClassService.Delete");
  }
}

// Builds a recordset in memory with one record per profile, its thresholds as display text. A
// std::exception raised while reading is logged instead of passed on, so the caller may get a
// shortened or empty list and no error.
qx::RecordsetPtr ClassService::GetProfileRS() {
  struct Field {
    const char* name;
    ado::DataType type;
    int32_t size;
  };
  static constexpr Field kFields[] = {
      {"NUM", ado::DataType::kVarChar, 255},
      {"Name", ado::DataType::kVarChar, 255},
      {"Type", ado::DataType::kVarChar, 255},
      {"Port", ado::DataType::kBigInt, 0},
      {"URL", ado::DataType::kVarChar, 255},
      {"POLL", ado::DataType::kVarChar, 255},
      {"ResponseTime", ado::DataType::kVarChar, 255},
      {"CompletionTime", ado::DataType::kVarChar, 255},
      {"CompletionTimeIn", ado::DataType::kVarChar, 255},
      {"ThroughOut", ado::DataType::kVarChar, 255},
      {"TimeOut", ado::DataType::kVarChar, 255},
      {"Util", ado::DataType::kVarChar, 255},
      {"CollectData", ado::DataType::kInteger, 0},
      {"Enable", ado::DataType::kInteger, 0},
      {"AppType", ado::DataType::kVarChar, 255},
  };
  // The threshold field of each metric number 1-6.
  static constexpr const char* kThresholdFields[] = {
      "ResponseTime", "CompletionTime", "CompletionTimeIn", "ThroughOut", "TimeOut", "Util"};

  qx::RecordsetPtr list = ado::CreateRecordset();
  // The fields must all be defined before Open, since an open ADO recordset takes no new ones.
  for (const Field& field : kFields) list->AppendField(field.name, field.type, field.size);
  list->Open();
  try {
    qx::RecordsetPtr profiles = Read("ALL");
    for (; !profiles->IsEof(); profiles->MoveNext()) {
      list->AddNew();
      list->SetValue("Name", TextOf(profiles->Value("SVNAME")));
      list->SetValue("POLL", ThresholdText(profiles->Value("SVPOLL"), true));
      list->SetValue("Enable", profiles->Value("SVENABLE").ToLong());
      list->SetValue("CollectData", profiles->Value("SVDATA").ToLong());
      list->SetValue("NUM", TextOf(profiles->Value("SVRFNBR")));

      qx::RecordsetPtr type = profiles->Chapter("rsPort");
      list->SetValue("Type", TextOf(type->Value("STSERV")));
      int32_t type_number = type->Value("STRFNBR").ToLong();
      // The service type number itself serves as the port; it is widened because the field is
      // declared kBigInt.
      list->SetValue("Port", static_cast<int64_t>(type_number));
      list->SetValue("AppType", std::string(qx::AppTypeOf(type_number)));

      // Takes the first record only. Read sorts this chapter by PDRFNBR, so it is the parameter
      // with the lowest number.
      list->SetValue("URL", TextOf(profiles->Chapter("rsUrl")->Value("SPVALUE")));

      // Emptied first, so a metric without a threshold row shows as empty text.
      for (const char* field : kThresholdFields) list->SetValue(field, std::string());
      qx::RecordsetPtr thresholds = profiles->Chapter("rsData");
      for (; !thresholds->IsEof(); thresholds->MoveNext()) {
        com::Variant metric_value = thresholds->Value("MTRFNBR");
        if (metric_value.IsNull()) continue;
        int32_t metric = metric_value.ToLong();
        // Guards the array index below: metric 1 maps to entry 0, "ResponseTime", and metric 6 to
        // entry 5, "Util".
        if (metric < qx::kMetricResponseTime || metric > qx::kMetricUtilization) continue;
        // Utilization is the one metric shown unscaled; the others are divided by 1000.
        list->SetValue(kThresholdFields[metric - 1],
                       ThresholdText(thresholds->Value("SMVAL"), metric != qx::kMetricUtilization));
      }
    }
  } catch (const std::exception& e) {
    // The list is complete up to the failing profile, which keeps the fields set so far.
    qxlog::Warning(std::string("profile list ends early: ") + e.what());
  }
  return list;
}

std::string ClassService::GetLastError() { return GetLastErrorText(); }

}  // namespace qxdata
