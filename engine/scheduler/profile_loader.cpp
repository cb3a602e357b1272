/*
 * Turns the stored profiles into typed records for monitoring. LoadMonitorProfiles reads the
 * profile set once and walks it; LoadProfile picks a record kind from each row's service type,
 * fills that kind's member record and pushes a copy into the caller's arrays, while a disabled
 * profile becomes an extra row instead. LoadAlertPolicy adds the alert recipients, using the
 * SlotOf overloads to match a status to a slot. The member records and profiles_ are shared state
 * reused from row to row, so the steps for one profile must finish before the cursor moves on.
 */
#include "engine/scheduler/profile_loader.h"

#include <initializer_list>
#include <set>

#include "common/codes.h"
#include "engine/field_path.h"
#include "engine/status_judge.h"
#include "engine/text_convert.h"
#include "platform/com/error.h"
#include "platform/log/log.h"

namespace engine {
namespace {

bool IsOneOf(int32_t status, std::initializer_list<int32_t> statuses) {
  for (int32_t s : statuses)
    if (s == status) return true;
  return false;
}

// The slot that an alert row of `status` fills in a record of each kind, or -1.
int32_t SlotOf(const HttpProfileRecord& record, int32_t status) {
  // A range test, so it relies on the numeric order of the status constants: whatever lies between
  // the two bounds is passed on to AlertSlotOf.
  return status >= qx::kStatusSlowResponse && status <= qx::kStatusLowThroughput
             ? AlertSlotOf(status, record.serviceType)
             : -1;
}

// The accepted statuses are listed one by one here, so a status added for SQL profiles gets no
// slot until it joins this list.
int32_t SlotOf(const SqlProfileRecord& record, int32_t status) {
  using namespace qx;
  return IsOneOf(status, {kStatusSlowResponse, kStatusSlowCompletion, kStatusNoResponse,
                          kStatusNoCompletion, kStatusLowThroughput, kStatusSqlError})
             ? AlertSlotOf(status, record.serviceType)
             : -1;
}

// Event log profiles use slot 0 alone, whatever their service type.
int32_t SlotOf(const EventLogProfileRecord&, int32_t status) {
  return status == qx::kStatusAlert ? 0 : -1;
}

int32_t SlotOf(const ServiceProfileRecord& record, int32_t status) {
  using namespace qx;
  return IsOneOf(status,
                 {kStatusRunning, kStatusStopped, kStatusPaused, kStatusPending, kStatusNoResponse})
             ? AlertSlotOf(status, record.serviceType)
             : -1;
}

// The service type decides which busy status counts: a CPU profile accepts kStatusCpuBusy and
// kStatusNoResponse, but gets -1 for kStatusMemoryLow.
int32_t SlotOf(const UtilizationProfileRecord& record, int32_t status) {
  using namespace qx;
  int32_t busy = EqualsNoCase(record.serviceType, kServiceCpu)      ? kStatusCpuBusy
                 : EqualsNoCase(record.serviceType, kServiceMemory) ? kStatusMemoryLow
                                                                    : kStatusNone;
  if (busy == kStatusNone) return -1;  // disk utilization raises no alert
  return IsOneOf(status, {busy, kStatusNoResponse}) ? AlertSlotOf(status, record.serviceType) : -1;
}

// Gives the record's row its profile and the status of a loaded profile.
template <class Record>
void SetUpRow(Record& record, const std::string& target) {
  // Runs after the identity fields are set and before the record is pushed, because the row is
  // copied along with the record.
  qx::MonitorResultRow& row = record.resultRow;
  row.profileId = record.profileId;
  row.serviceType = record.serviceType;
  row.profileName = record.profileName;
  row.target = target;
  row.statusWord = qx::kWordMonitoring;
}

}  // namespace

void ProfileRecordArrays::Clear() {
  http.clear();
  sql.clear();
  eventLog.clear();
  service.clear();
  utilization.clear();
}

// Disabled profiles are not counted, since they go to the extra rows and never into these arrays.
size_t ProfileRecordArrays::Size() const {
  return http.size() + sql.size() + eventLog.size() + service.size() + utilization.size();
}

// Reads from the row profiles_ stands on now, so the same path gives another profile's value after
// MoveNext.
std::string ProfileLoader::Field(const char* path) const {
  return QueryRecordsetPath(profiles_, path);
}

void ProfileLoader::LoadMonitorProfiles(ProfileRecordArrays& records, ExtraRows& extraRows) {
  records.Clear();
  extraRows.Clear();
  // Dropped before the read, so that a read that throws leaves null here and the loop below does
  // nothing, rather than walking the set of an earlier load.
  profiles_ = nullptr;
  try {
    profiles_ = service_.ReadProfileSet("ALL");
    if (!profiles_) qxlog::Error("profiles not loaded: the profile data object cannot be created");
  } catch (const com::Error& error) {
    qxlog::Error("profiles not loaded: " + error.description());
  }
  // Every record of this load carries the mail settings read now.
  slot_loader_.LoadAlertSlots(http_, true);
  slot_loader_.LoadAlertSlots(sql_, true);
  slot_loader_.LoadAlertSlots(event_log_, true);
  slot_loader_.LoadAlertSlots(service_record_, true);
  slot_loader_.LoadAlertSlots(utilization_, true);
  try {
    // One try surrounds the whole walk: a com::Error from any row ends the load, and the records
    // pushed before it stay in the arrays.
    for (; profiles_ && !profiles_->IsEof(); profiles_->MoveNext()) LoadProfile(records, extraRows);
  } catch (const com::Error& error) {
    qxlog::Error("profile loading ended early: " + error.description());
  }
  // Reached after a failed or shortened load too, so the disabled profiles found until then are
  // still posted.
  extraRows.PostAllRows();
}

void ProfileLoader::LoadProfile(ProfileRecordArrays& records, ExtraRows& extraRows) {
  const std::string serviceType = Field("rsPort.STSERV");
  // Without a service type no record kind can be chosen, so the profile gets neither a record nor
  // an extra row, only this warning.
  if (serviceType.empty()) {
    qxlog::Warning("profile " + Field("SVRFNBR") + " \"" + Field("SVNAME") +
                   "\" has no service type and is not monitored");
    return;
  }
  // Identity fields, read before the enabled test.
  auto identify = [&](auto& record, std::string& field4, const char* field4Path) {
    // The member record still holds the previous profile of its kind, so its slots are set up
    // again before this profile's policy is applied.
    slot_loader_.LoadAlertSlots(record, false);
    // LoadAlertPolicy looks the policy up by this number, so it must be set first.
    record.profileId = TextToInt(Field("SVRFNBR"));
    record.serviceType = serviceType;
    record.profileName = Field("SVNAME");
    field4 = Field(field4Path);
  };
  // Returns whether loading should go on. A disabled profile is reported with the name and field4
  // that identify has just read, which is why identify comes first.
  auto enabled = [&](auto& record, const std::string& field4) {
    record.enabled = IsTrueText(Field("SVENABLE"));
    if (!record.enabled) extraRows.AddDisabledRow(record.profileName, record.serviceType, field4);
    return record.enabled != 0;
  };
  // The thresholds stay text here. Event log, service and utilization profiles skip this step and
  // read the few fields they need themselves.
  auto thresholds = [&](auto& record) {
    record.pollPeriod = Field("SVPOLL");
    record.responseThreshold = Field("rsData.SMVAL:MTDESC='Response Time'");
    record.completionThreshold = Field("rsData.SMVAL:MTDESC='Completion Time'");
    record.throughputThreshold = Field("rsData.SMVAL:MTDESC='Throughput'");
    record.timeout = Field("rsData.SMVAL:MTDESC='Timeout'");
    record.collectData = IsTrueText(Field("SVDATA"));
  };

  // Each case works on a reference to a member record, and push_back copies it. A field added to a
  // record must be assigned for every profile, or it keeps the value of the profile loaded before.
  switch (RecordKindOf(serviceType)) {
    case RecordKind::kEventLog: {
      EventLogProfileRecord& r = event_log_;
      identify(r, r.server, "rsUrl.SPVALUE");
      if (!enabled(r, r.server)) return;
      r.logType = Field("rsUrl.SPVALUE:PDDESC='Log Type'");
      r.sourceName = Field("rsUrl.SPVALUE:PDDESC='Source Name'");
      r.eventId = Field("rsUrl.SPVALUE:PDDESC='Event ID'");
      r.eventType = Field("rsUrl.SPVALUE:PDDESC='Event Type'");
      r.pollPeriod = Field("SVPOLL");
      LoadAlertPolicy(r);
      SetUpRow(r, r.server);
      records.eventLog.push_back(r);
      return;
    }
    case RecordKind::kService: {
      ServiceProfileRecord& r = service_record_;
      identify(r, r.server, "rsUrl.SPVALUE");
      if (!enabled(r, r.server)) return;
      r.ntServiceName = Field("rsUrl.SPVALUE:PDDESC='NT Service Name'");
      r.pollPeriod = Field("SVPOLL");
      LoadAlertPolicy(r);
      // The result row's target is the NT service name, while the extra row of a disabled profile
      // carries the server.
      SetUpRow(r, r.ntServiceName);
      records.service.push_back(r);
      return;
    }
    case RecordKind::kSql: {
      SqlProfileRecord& r = sql_;
      identify(r, r.dataSource, "rsUrl.SPVALUE:PDDESC='Data Source'");
      if (!enabled(r, r.dataSource)) return;
      r.sqlLogin = Field("rsUrl.SPVALUE:PDDESC='Login'");
      r.sqlPassword = Field("rsUrl.SPVALUE:PDDESC='Password'");
      r.sqlStatement = Field("rsUrl.SPVALUE:PDDESC='SQL Statement'");
      thresholds(r);
      LoadAlertPolicy(r);
      SetUpRow(r, r.dataSource);
      records.sql.push_back(r);
      return;
    }
    case RecordKind::kUtilization: {
      UtilizationProfileRecord& r = utilization_;
      identify(r, r.server, "rsUrl.SPVALUE");
      r.utilizationThreshold = Field("rsData.SMVAL:MTDESC='Utilization'");
      if (!enabled(r, r.server)) return;
      r.pollPeriod = Field("SVPOLL");
      r.collectData = IsTrueText(Field("SVDATA"));
      LoadAlertPolicy(r);
      SetUpRow(r, r.server);
      records.utilization.push_back(r);
      return;
    }
    case RecordKind::kHttp: {
      HttpProfileRecord& r = http_;
      identify(r, r.target, "rsUrl.SPVALUE");
      if (!enabled(r, r.target)) return;
      thresholds(r);
      LoadAlertPolicy(r);
      SetUpRow(r, r.target);
      records.http.push_back(r);
      return;
    }
  }
}

// Handles its own com::Errors, so a policy that cannot be read does not stop the load: the profile
// is still pushed and monitored.
template <class Record>
void ProfileLoader::LoadAlertPolicy(Record& record) {
  const std::string profile = FormatInt(record.profileId);
  try {
    qx::RecordsetPtr policy = alerts_.ReadAlertPolicy(profile);
    if (!policy) {
      qxlog::Error("alert policy of profile " + profile +
                   " not loaded: the policy data object cannot be created");
      return;
    }
    // With no policy rows the slots stay as LoadAlertSlots left them.
    if (policy->IsEof()) return;
    std::set<int32_t> filled;
    // Walks a chapter of its own: the reads below open the chapter anew through the
    // policy's row, so they never move this loop.
    qx::RecordsetPtr rows = policy->Chapter("rsData");
    for (; rows && !rows->IsEof(); rows->MoveNext()) {
      int32_t status = TextToInt(QueryRecordsetPath(rows, "SSRFNBR"));
      int32_t slot = SlotOf(record, status);
      // The first row of a status fills its slot with all methods at once, so later rows of that
      // status are skipped: with one row for To and one for Cc, the first reads both. The bounds
      // test protects the index into alertSlots, and a status without a slot is never put into the
      // set.
      if (slot < 0 || slot >= Record::kSlots || !filled.insert(status).second) continue;
      // Looks a value up by method and status from the policy's row, not from the row the loop
      // stands on, so the order of the chapter's rows does not matter.
      auto read = [&](std::string_view method) {
        return QueryRecordsetPath(policy, "rsData.ALPARA:ALMETHOD='" + std::string(method) +
                                              "' and SSRFNBR=" + FormatInt(status));
      };
      AlertSlot& s = record.alertSlots[slot];
      s.toList = slot_loader_.ResolveEmailRecipients(read(qx::kMethodTo));
      s.ccList = slot_loader_.ResolveEmailRecipients(read(qx::kMethodCc));
      s.bccList = slot_loader_.ResolveEmailRecipients(read(qx::kMethodBcc));
      s.programList = read(qx::kMethodProgram);
      s.httpList = read(qx::kMethodHttp);
      s.popupHosts = read(qx::kMethodNtMessage);
      s.icqList = slot_loader_.ResolveIcqRecipients(read(qx::kMethodIcq));
      s.trapHosts = read(qx::kMethodSnmpTrap);
    }
  } catch (const com::Error& error) {
    qxlog::Error("alert policy of profile " + profile + " not loaded: " + error.description());
    // The failure may come after some slots were filled, so all are cleared rather than leaving
    // part of a policy in force.
    for (AlertSlot& slot : record.alertSlots) slot_loader_.ClearAlertSlot(slot, false);
  }
}

}  // namespace engine
