// The engine's clients of the data layer (QXData): reading profiles, service types, the
// alert policy, recipients and the SMTP settings, and logging result rows into the alarm
// log, the poll log and the latest poll results. Each proxy creates its data object on
// first use and again after a failed creation (ComProxy). A proxy belongs to one thread,
// like the data object it holds; each worker has its own.
//
// Failures: a data object that cannot be created makes an operation answer its "nothing"
// value (0 or a null recordset) without raising. A failing call on a created object
// raises com::Error to the caller, except where an operation says otherwise.
#ifndef QX_ENGINE_DATA_PROXIES_H_
#define QX_ENGINE_DATA_PROXIES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/data/class_alarm_log.h"
#include "common/data/class_alert_recipient.h"
#include "common/data/class_alerts.h"
#include "common/data/class_email_server.h"
#include "common/data/class_poll_log.h"
#include "common/data/class_poll_rslt.h"
#include "common/data/class_service.h"
#include "common/data/service_type_classes.h"
#include "common/monitor_result_row.h"
#include "engine/com_proxy.h"

namespace engine {

// The whole number a log stores for a measurement text: the text read as a decimal
// floating-point number (reading stops at the first other character, so "45%" is 45; no
// number is 0), rounded to single precision, then truncated toward zero and held to the
// 32-bit range.
int32_t MeasurementValue(std::string_view text);

// Log rows are written one per measured metric of a result row, in the order response
// time, completion time, completion time including page objects, throughput; a metric
// whose text is empty or "NULL" (any case) is skipped.

// The measured metrics of `row` in log order: metric word and MeasurementValue.
std::vector<std::pair<std::string, int32_t>> MeasuredMetrics(const qx::MonitorResultRow& row);

class CAlarmLogProxy {
 public:
  CAlarmLogProxy();
  bool EnsureCreated();
  void ReleaseObject();
  // 1 after writing the row's alarm-log rows; 0 when the log object cannot be created.
  int32_t SaveAlarmLog(const qx::MonitorResultRow& row);

 private:
  ComProxy<qx::IClassAlarmLog> log_;
};

class CPollLogProxy {
 public:
  CPollLogProxy();
  bool EnsureCreated();
  void ReleaseObject();
  // 1 after writing the row's poll-log rows; 0 when the log object cannot be created.
  int32_t SavePollLog(const qx::MonitorResultRow& row);

 private:
  ComProxy<qx::IClassPollLog> log_;
};

class CPollRsltProxy {
 public:
  CPollRsltProxy();
  bool EnsureCreated();
  void ReleaseObject();

  // Replaces all of the profile's latest results with the row's measured metrics, in one
  // transaction; a row that measured nothing leaves one row "UNKNOWN" with value 0 that
  // carries the status. 1 when written; 0 when the results object cannot be created.
  //
  // PLACK says whether an alert of the profile waits for acknowledgement. It is 1 when
  // the row's alarm flag is set, except that an acknowledgement made in the database
  // (PLACK 0, by either console) stands until the next alert: `alertSent` tells that
  // this poll sent one. Without it, a set flag is written as 1 only while the database
  // still shows the alarm pending (IsAlarmPending).
  int32_t SavePollResult(const qx::MonitorResultRow& row, bool alertSent);
  // 1 while any of the profile's latest results holds an unacknowledged alarm, or there
  // are none, or they cannot be read, also for want of the results object (so that a
  // database failure never repeats an alert); else 0. Never raises.
  int32_t IsAlarmPending(int32_t profileId);
  // Deletes every latest result: 1 when done; 0 when the object cannot be created or
  // the delete did not answer 1.
  int32_t ClearPollResults();

 private:
  ComProxy<qx::IClassPollRslt> results_;
};

class CServiceProxy {
 public:
  CServiceProxy();
  bool EnsureCreated();
  void ReleaseObject();
  // The shaped profile recordset of `key` ("ALL": every profile); null when the profile
  // object cannot be created.
  qx::RecordsetPtr ReadProfileSet(const std::string& key);

 private:
  ComProxy<qx::IClassService> service_;
};

// Service types and the TCP port of a type, for the workers of TCP-port profiles.
class CServiceTypeProxy {
 public:
  CServiceTypeProxy();
  bool EnsureCreated();
  // Also drops the list.
  void ReleaseObject();
  // Reads the service types of `key` ("ALL": every type) into the proxy's list and
  // answers them; null (the list unchanged) when the object cannot be created.
  qx::RecordsetPtr ReadServiceTypes(const std::string& key);
  // The port text (STPORT) of the service type named `kind` in the list; "-1" when the
  // list has no such type. Without a list, or when the list cannot be searched, also
  // "-1", with a log line: a failed look-up must not end the worker. Never raises.
  std::string LookupServicePort(const std::string& kind);
  // The port for a probe of `kind`: reads the list first while the proxy holds none (a
  // failed read is logged and tried again at the next call), then LookupServicePort.
  // Never raises.
  std::string ServicePortOf(const std::string& kind);

 private:
  ComProxy<qx::IClassQXServiceType> types_;
  qx::RecordsetPtr list_;
  bool lookup_failed_ = false;  // a failure was logged; the next is logged after a success
};

// The TCP port of every service type, read once per run for the workers of TCP-port
// profiles, so that they need no data object of their own. Read on one thread, then
// only looked up, from any thread.
class ServicePorts {
 public:
  // Reads every service type through `types`. A failure is logged and leaves the table
  // empty. Never raises.
  void Read(CServiceTypeProxy& types);
  // The port text (STPORT) of the first service type named `kind` (compared without
  // regard to case); "-1" when there is none.
  std::string PortOf(std::string_view kind) const;

 private:
  std::vector<std::pair<std::string, std::string>> ports_;  // type name, port text
};

// The alert policy of one profile, for the profile loader.
class CAlertsProxy {
 public:
  CAlertsProxy();
  bool EnsureCreated();
  void ReleaseObject();
  // The shaped policy recordset of profile `key` (its number in decimal); null when the
  // policy object cannot be created. Never an earlier read's recordset.
  qx::RecordsetPtr ReadAlertPolicy(const std::string& key);

 private:
  ComProxy<qx::IClassAlerts> alerts_;
};

class CAlertRecipientProxy {
 public:
  CAlertRecipientProxy();
  bool EnsureCreated();
  void ReleaseObject();
  // The recipients of `key` ("ALL": every one); null when the object cannot be created.
  qx::RecordsetPtr ReadRecipients(const std::string& key);

 private:
  ComProxy<qx::IClassAlertRecipient> recipients_;
};

class CEmailServerProxy {
 public:
  CEmailServerProxy();
  bool EnsureCreated();
  void ReleaseObject();
  // The SMTP settings rows of `key` ("ALL": every row); null when the object cannot be
  // created.
  qx::RecordsetPtr ReadEmailServer(const std::string& key);

 private:
  ComProxy<qx::IClassEmailServer> server_;
};

}  // namespace engine

#endif  // QX_ENGINE_DATA_PROXIES_H_
