/*
 * Reads, finds, saves and deletes monitoring profiles through the data class for services.
 * ReadProfiles must come first for the lookups: it keeps the recordset in profiles_, and they
 * narrow that one recordset with a filter, which stays set when they return. Saving turns a
 * ProfileEditRecord into put_ calls followed by Save, with the number of the service type looked
 * up beforehand. A successful save or delete sets g_ProfilesChanged. Exceptions end in
 * ShowDataAccessError and a neutral answer, so they do not reach the caller, except from
 * FilterProfiles, whose callers here catch them.
 */
#include "console/core/service_client.h"

#include <cctype>

#include "common/codes.h"
#include "common/sql_text.h"
#include "console/core/console_state.h"
#include "console/core/data_util.h"
#include "console/core/message_box.h"
#include "console/core/service_type_client.h"

namespace console {

namespace {

// Scale for utilizations on saving and for the record numbers read from profiles; times and
// throughput are saved with kScaleThousand.
constexpr char kScaleWhole[] = "";

std::string Upper(std::string_view text) {
  std::string upper(text);
  // The cast to unsigned char is required: std::toupper is undefined for negative values, which a
  // plain char above 127 can have.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// A profile number as the data class reads it: decimal digits only. "ALL", "" and
// anything else would be read as every profile, or fail.
bool IsProfileNumber(std::string_view key) {
  // The empty text needs its own test, since the loop below would accept it. Ten digits is the
  // length of the largest int32_t, 2147483647.
  if (key.empty() || key.size() > 10) return false;
  for (char c : key)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

CServiceClient::CServiceClient(CServiceTypeClient& types)
    : ServerClient(qx::kProgIdClassService), types_(types) {}

// If Read throws, the assignment does not happen and profiles_ still holds the earlier recordset,
// on which the lookups go on working.
qx::RecordsetPtr CServiceClient::ReadProfiles(const std::string& key) {
  if (!EnsureServiceClient()) return nullptr;
  try {
    profiles_ = proxy_.get()->Read(key);
    return profiles_;
  } catch (...) {
    ShowDataAccessError();
    return nullptr;
  }
}

// Kept in a member of its own, so fetching the list does not replace the recordset that the
// lookups filter.
qx::RecordsetPtr CServiceClient::GetProfileRecordset() {
  if (!EnsureServiceClient()) return nullptr;
  try {
    profile_list_ = proxy_.get()->GetProfileRS();
    return profile_list_;
  } catch (...) {
    ShowDataAccessError();
    return nullptr;
  }
}

int32_t CServiceClient::AddProfile(const ProfileEditRecord& record) {
  return SaveProfile(record, true);
}

int32_t CServiceClient::ModifyProfile(const ProfileEditRecord& record) {
  return SaveProfile(record, false);
}

// Answers 1 only when Save itself answered 1. The order matters: type lookup, then the fields,
// then Save, then the change flag.
int32_t CServiceClient::SaveProfile(const ProfileEditRecord& record, bool insert) {
  if (!EnsureServiceClient()) return 0;
  try {
    // The type is found by its two parts: "FTP (21)" is looked up as port "21" and name "FTP".
    const int32_t type = types_.FindServiceTypeNumber(ServicePortOf(record.serviceType),
                                                      ServiceTypeNameOf(record.serviceType));
    // A profile without a type would be stored and never polled.
    if (insert && type == -1) {
      ShowMessage("The service type \"" + record.serviceType +
                      "\" is not known. The profile has not been saved.",
                  nullptr, kErrorMessage);
      return 0;
    }
    qx::IClassService& s = *proxy_.get();
    // A new profile is sent with -1, whatever number the record carries; a change needs the
    // profileId of an existing one.
    s.put_SVRFNBR(insert ? -1 : record.profileId);
    s.put_STRFNBR(type);
    s.put_SVNAME(record.profileName);
    // Despite its name this also scales throughput. It is the counterpart of the "/1000" in the
    // paths of ReadProfileFields, so change both together.
    auto ms = [](const std::string& text) { return ScaleNumberText(text, kScaleThousand); };
    // "NULL" saves a threshold the profile does not have as not set (-1).
    auto threshold = [&ms](const std::string& text) {
      return IsNoThreshold(text) ? qx::kUnsetLong : ms(text);
    };
    switch (record.kind) {
      case kProfileKindWeb:
      case kProfileKindNet: {
        const ProfileEditRecord::WebNet& w = record.web;
        s.put_URL(w.url);
        s.put_SVPOLL(ms(w.pollSec));
        s.put_ResponseTime(threshold(w.responseSec));
        // A new NET profile has no completion or throughput threshold; a changed one
        // sends the record's texts as they are.
        if (record.kind == kProfileKindWeb || !insert) {
          s.put_CompletionTime(threshold(w.completionSec));
          s.put_Throughput(threshold(w.throughput));
        }
        s.put_TimeOut(threshold(w.timeoutSec));
        break;
      }
      case kProfileKindSql: {
        const ProfileEditRecord::Sql& q = record.sql;
        s.put_DSN(q.dataSource);
        s.put_User(q.login);
        s.put_Pwd(q.password);
        s.put_SQL(q.sqlStatement);
        s.put_SVPOLL(ms(q.pollSec));
        s.put_ResponseTime(threshold(q.responseSec));
        s.put_CompletionTime(threshold(q.completionSec));
        s.put_Throughput(threshold(q.throughput));
        s.put_TimeOut(threshold(q.timeoutSec));
        break;
      }
      case kProfileKindEventLog: {
        const ProfileEditRecord::EventLog& e = record.eventLog;
        s.put_EventServerName(e.server);
        s.put_LogType(e.logType);
        s.put_SourceName(e.sourceName);
        s.put_EventID(e.eventId);
        s.put_EventType(e.eventType);
        s.put_SVPOLL(ms(e.pollSec));
        break;
      }
      case kProfileKindService:
        s.put_ServiceServerName(record.service.server);
        s.put_NTServiceName(record.service.serviceName);
        s.put_SVPOLL(ms(record.service.pollSec));
        break;
      case kProfileKindCpuMemory: {
        // Both kinds share one record; the text of the service type decides which server field is
        // set, and whatever is not CPU goes to memory.
        const ProfileEditRecord::CpuMemory& c = record.cpuMemory;
        if (qx::EqualsNoCase(record.serviceType, qx::kServiceCpu))
          s.put_CPUServerName(c.server);
        else
          s.put_MemServerName(c.server);
        // Utilization is not scaled by a thousand, which matches its read path without "/1000".
        s.put_Utilization(ScaleNumberText(c.utilization, kScaleWhole));
        s.put_SVPOLL(ms(c.pollSec));
        break;
      }
      case kProfileKindDisk: {
        const ProfileEditRecord::Disk& d = record.disk;
        s.put_DiskServerName(d.server);
        s.put_DiskDrive(d.drive);
        s.put_Utilization(ScaleNumberText(d.utilization, kScaleWhole));
        s.put_SVPOLL(ms(d.pollSec));
        break;
      }
      default:
        break;
    }
    // Reduces the flags to 0 or 1, so that a true value of -1, for instance, is stored as 1.
    s.put_SVDATA(record.collectData != 0 ? 1 : 0);
    s.put_SVENABLE(record.enabled != 0 ? 1 : 0);
    // Another answer than 1 is passed on as 0 without a message from here, and the change flag
    // keeps its value.
    if (s.Save() != 1) return 0;
    State().g_ProfilesChanged = 1;
    return 1;
  } catch (...) {
    ShowDataAccessError();
    return 0;
  }
}

// The key is tested before the server is touched, so "ALL" or an empty text answers 0 and deletes
// nothing.
int32_t CServiceClient::DeleteProfile(const std::string& key) {
  if (!IsProfileNumber(key)) return 0;
  if (!EnsureServiceClient()) return 0;
  try {
    if (proxy_.get()->Delete(key) != 1) return 0;
    State().g_ProfilesChanged = 1;
    return 1;
  } catch (...) {
    ShowDataAccessError();
    return 0;
  }
}

void CServiceClient::FilterProfiles(const std::string& criteria) {
  // A lookup before the first ReadProfiles throws here, and the handler of the calling method
  // reports it like a failing server call.
  if (!profiles_) throw com::Error(com::E_POINTER, kProductName, "No profiles have been read");
  profiles_->SetFilter(criteria);
}

// record.kind must be set beforehand, as it selects the fields to read. Fields not assigned here,
// such as the poll interval, keep the caller's values; with no matching profile the whole record
// does. An error halfway leaves the fields read so far.
void CServiceClient::ReadProfileFields(ProfileEditRecord& record, const std::string& name) {
  try {
    FilterProfiles("SVNAME=" + qx::QuoteSQL(name));
    if (profiles_->IsEof()) return;
    record.profileId = VariantToScaledInt(profiles_->Value("SVRFNBR"), kScaleWhole);
    record.enabled = VariantToBool(profiles_->Value("SVENABLE"));
    record.collectData = VariantToBool(profiles_->Value("SVDATA"));
    // A path names a nested recordset, its field, after the colon the condition that picks the
    // row, and optionally a divisor: with "/1000" a stored 2000 stands for 2.
    auto path = [this](const char* p) { return GetFieldByPath(profiles_, p, true); };
    switch (record.kind) {
      case kProfileKindSql:
        record.sql.login = path("rsUrl.SPVALUE:PDDESC='Login'");
        record.sql.password = path("rsUrl.SPVALUE:PDDESC='Password'");
        record.sql.sqlStatement = path("rsUrl.SPVALUE:PDDESC='SQL Statement'");
        record.sql.responseSec = path("rsData.SMVAL:MTDESC='Response Time'/1000");
        record.sql.completionSec = path("rsData.SMVAL:MTDESC='Completion Time'/1000");
        record.sql.throughput = path("rsData.SMVAL:MTDESC='Throughput'/1000");
        break;
      case kProfileKindEventLog:
        record.eventLog.logType = path("rsUrl.SPVALUE:PDDESC='Log Type'");
        record.eventLog.sourceName = path("rsUrl.SPVALUE:PDDESC='Source Name'");
        record.eventLog.eventId = path("rsUrl.SPVALUE:PDDESC='Event ID'");
        record.eventLog.eventType = path("rsUrl.SPVALUE:PDDESC='Event Type'");
        break;
      case kProfileKindService:
        record.service.serviceName = path("rsUrl.SPVALUE:PDDESC='NT Service Name'");
        break;
      case kProfileKindCpuMemory:
        record.cpuMemory.utilization = path("rsData.SMVAL:MTDESC='Utilization'");
        break;
      case kProfileKindDisk:
        record.disk.utilization = path("rsData.SMVAL:MTDESC='Utilization'");
        record.disk.drive = path("rsUrl.SPVALUE:PDDESC='Drive'");
        break;
      case kProfileKindWeb:
      case kProfileKindNet:
        record.web.responseSec = path("rsData.SMVAL:MTDESC='Response Time'/1000");
        record.web.completionSec = path("rsData.SMVAL:MTDESC='Completion Time'/1000");
        record.web.throughput = path("rsData.SMVAL:MTDESC='Throughput'/1000");
        break;
      default:
        break;
    }
  } catch (...) {
    ShowDataAccessError();
  }
}

// -1 means either no such profile or a failed lookup; only the failure has shown a message.
int32_t CServiceClient::FindProfileId(const std::string& name) {
  try {
    FilterProfiles("SVNAME=" + qx::QuoteSQL(name));
    if (profiles_->IsEof()) return -1;
    return VariantToScaledInt(profiles_->Value("SVRFNBR"), kScaleWhole);
  } catch (...) {
    ShowDataAccessError();
    return -1;
  }
}

// Filters by number, replacing the name filter an earlier lookup may have left on profiles_.
int32_t CServiceClient::GetServiceTypeOfProfile(int32_t number) {
  try {
    FilterProfiles("SVRFNBR=" + std::to_string(number));
    if (profiles_->IsEof()) return -1;
    return VariantToScaledInt(profiles_->Value("STRFNBR"), kScaleWhole);
  } catch (...) {
    ShowDataAccessError();
    return -1;
  }
}

std::string CServiceClient::ServiceTypeNameOf(std::string_view text) {
  if (qx::EqualsNoCase(text, qx::kServiceHttps)) return std::string(text);
  const size_t open = text.rfind('(');
  // Cuts the bracket and the one character before it, so exactly one blank is expected there: in
  // "FTP (21)" the bracket is at 4 and substr(0, 3) gives "FTP". Without a bracket the whole text
  // is the name.
  if (open != std::string_view::npos && open > 0) text = text.substr(0, open - 1);
  return Upper(text);
}

std::string CServiceClient::ServicePortOf(std::string_view text) {
  if (qx::EqualsNoCase(text, qx::kServiceHttps)) return "";
  // The search starts at 1, so a bracket in the first place does not count as the start of a port.
  if (text.find('(', 1) == std::string_view::npos || text.find(')', 1) == std::string_view::npos)
    return "";
  const size_t first = text.rfind('(') + 1;
  // Nothing follows the last bracket; leaving here keeps the unsigned length below from wrapping
  // round.
  if (first + 1 > text.size()) return "";
  // Drops the last character as the closing bracket: for "FTP (21)" first is 5 and the length 8 -
  // 1 - 5 = 2, which gives "21".
  return std::string(text.substr(first, text.size() - 1 - first));
}

}  // namespace console
