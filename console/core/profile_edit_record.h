// ProfileEditRecord: the profile that a profile dialog edits, as the administrator sees
// and types it (times in seconds with up to three decimals, throughput in kbps,
// utilization in percent); the profile data client converts the texts when it stores
// them. Owned by the Profile page; used on the user-interface thread.
#ifndef QX_CONSOLE_CORE_PROFILE_EDIT_RECORD_H_
#define QX_CONSOLE_CORE_PROFILE_EDIT_RECORD_H_

#include <cstdint>
#include <string>

#include "common/data/data_class.h"

namespace console {

// The profile kinds: each chooses a dialog and the group of the record in use.
enum ProfileKind : int32_t {
  kProfileKindWeb = 1,        // "http" and "https(SSL)"
  kProfileKindEventLog = 2,   // "Windows Event Log"
  kProfileKindService = 3,    // "Windows Service"
  kProfileKindSql = 4,        // "SQL Query"
  kProfileKindCpuMemory = 5,  // "CPU Utilization" and "Memory Usage"
  kProfileKindDisk = 6,       // "Disk Utilization"
  kProfileKindNet = 7,        // TCP port services and ping
};

struct ProfileEditRecord {
  // The page's profile recordset, to refuse a new name that exists.
  qx::RecordsetPtr rsProfiles;
  // The enabled service types that the dialogs offer.
  qx::RecordsetPtr rsServiceTypes;

  int32_t profileId = -1;   // SVRFNBR
  int32_t kind = -1;        // a ProfileKind; -1 until the first use
  std::string serviceType;  // as the dialogs list it, e.g. "echo-TCP (7)"
  std::string profileName;
  int32_t enabled = 0;      // 0 or 1
  int32_t collectData = 0;  // 0 or 1

  struct WebNet {  // kinds 1 and 7
    std::string url, pollSec, responseSec, completionSec, throughput, timeoutSec;
  } web;
  struct Sql {  // kind 4
    std::string dataSource, login, password, sqlStatement, pollSec, responseSec, completionSec,
        throughput, timeoutSec;
  } sql;
  struct EventLog {  // kind 2
    std::string server, logType, sourceName, eventId, eventType, pollSec;
  } eventLog;
  struct Service {  // kind 3
    std::string server, serviceName, pollSec;
  } service;
  struct CpuMemory {  // kind 5
    std::string server, pollSec, utilization;
  } cpuMemory;
  struct Disk {  // kind 6
    std::string server, drive, pollSec, utilization;
  } disk;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_PROFILE_EDIT_RECORD_H_
