// ProfileLoader: the engine's one read of the configuration per start of monitoring.
// It reads every profile with its parameters, thresholds, service type and alert policy
// through the data layer, builds one record per enabled profile with its alert slots and
// first row, and gives each disabled profile a "DISABLED" row. Used on the engine's
// master thread only, before any worker of the start exists; the data objects it creates
// belong to that thread and go with the loader.
#ifndef QX_ENGINE_SCHEDULER_PROFILE_LOADER_H_
#define QX_ENGINE_SCHEDULER_PROFILE_LOADER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data_proxies.h"
#include "engine/scheduler/alert_slot_loader.h"
#include "engine/scheduler/profile_records.h"
#include "engine/scheduler/result_rows.h"

namespace engine {

// The engine's records, one array per kind, in the order the workers start. A worker
// holds the address of its record, so an array is never resized while workers run.
struct ProfileRecordArrays {
  std::vector<HttpProfileRecord> http;
  std::vector<SqlProfileRecord> sql;
  std::vector<EventLogProfileRecord> eventLog;
  std::vector<ServiceProfileRecord> service;
  std::vector<UtilizationProfileRecord> utilization;

  void Clear();
  size_t Size() const;
};

class ProfileLoader {
 public:
  ProfileLoader() = default;
  ProfileLoader(const ProfileLoader&) = delete;
  ProfileLoader& operator=(const ProfileLoader&) = delete;

  // Replaces the records and the extra rows by what the database holds now, then posts
  // the extra rows. Never raises: a profile set that cannot be read gives no records; a
  // profile without a service type is left out; an alert policy that cannot be read
  // leaves the profile's slots without methods. Each of these is logged.
  void LoadMonitorProfiles(ProfileRecordArrays& records, ExtraRows& extraRows);

 private:
  void LoadProfile(ProfileRecordArrays& records, ExtraRows& extraRows);
  std::string Field(const char* path) const;
  // Fills the slots of `record` from its profile's alert policy.
  template <class Record>
  void LoadAlertPolicy(Record& record);

  CServiceProxy service_;
  CAlertsProxy alerts_;
  AlertSlotLoader slot_loader_;
  qx::RecordsetPtr profiles_;
  // Working records: cleared with the mail settings of the start, then per profile.
  HttpProfileRecord http_;
  SqlProfileRecord sql_;
  EventLogProfileRecord event_log_;
  ServiceProfileRecord service_record_;
  UtilizationProfileRecord utilization_;
};

}  // namespace engine

#endif  // QX_ENGINE_SCHEDULER_PROFILE_LOADER_H_
