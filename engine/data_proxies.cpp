/*
 * Connects the engine to the data layer: result rows go out as log rows and latest results, and
 * profiles, policies, recipients, mail settings and service types come in as recordsets.
 * Operations first make sure their data object exists, then call it through Object. The three
 * writers share MeasuredMetrics, so they agree on which figures of a row count and how a text
 * becomes a whole number. The acknowledgement flag makes a round trip: SavePollResult writes it,
 * and IsAlarmPending reads it back before a later save.
 */
#include "engine/data_proxies.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "common/codes.h"
#include "engine/text_convert.h"
#include "platform/com/error.h"
#include "platform/log/log.h"

namespace engine {
namespace {

// Throws E_POINTER when a created proxy holds no object, which ComProxy never leaves.
template <class T>
T& Object(const ComProxy<T>& proxy) {
  T* object = proxy.get();
  if (object == nullptr) throw com::Error(com::E_POINTER, "QXMonitor", "no data object");
  return *object;
}

}  // namespace

// The table only points into the row's strings, while the result owns its metric names. Response
// "1200", completion "NULL", an empty third text and throughput "1.250" give two entries: response
// time 1200 and throughput 1.
std::vector<std::pair<std::string, int32_t>> MeasuredMetrics(const qx::MonitorResultRow& row) {
  const std::array<std::pair<std::string_view, const std::string*>, 4> metrics = {{
      {qx::kMetricNameResponseTime, &row.responseTime},
      {qx::kMetricNameCompletionTime, &row.completionTime},
      {qx::kMetricNameCompletionTimeInclude, &row.completionTimeInclude},
      {qx::kMetricNameThroughput, &row.throughput},
  }};
  std::vector<std::pair<std::string, int32_t>> measured;
  for (const auto& [name, text] : metrics) {
    // Skipped here because MeasurementValue turns "NULL" into 0, which would be stored like a real
    // measurement.
    if (text->empty() || qx::EqualsNoCase(*text, qx::kWordNull)) continue;
    measured.emplace_back(std::string(name), MeasurementValue(*text));
  }
  return measured;
}

int32_t MeasurementValue(std::string_view text) {
  float value = TextToFloat(text);
  // Has to precede the range checks: every comparison with NaN is false, so NaN would reach the
  // cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  constexpr float kLimit = 2147483648.0f;  // 2^31, exact in single precision
  // Casting a float outside the integer range is undefined, so the limits are tested first.
  // "2147483647" also ends here, since single precision rounds it up to 2^31, and gives the
  // maximum.
  if (value >= kLimit) return std::numeric_limits<int32_t>::max();
  // Strictly less, because -2^31 itself fits into the integer and can be cast.
  if (value < -kLimit) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// --- CAlarmLogProxy ---

CAlarmLogProxy::CAlarmLogProxy() : log_(qx::kProgIdClassAlarmLog) {}
bool CAlarmLogProxy::EnsureCreated() { return log_.EnsureCreated(); }
void CAlarmLogProxy::ReleaseObject() { log_.ReleaseObject(); }

int32_t CAlarmLogProxy::SaveAlarmLog(const qx::MonitorResultRow& row) {
  if (!EnsureCreated()) return 0;
  qx::IClassAlarmLog& log = Object(log_);
  bool measured = false;
  auto save = [&](const std::string& metric, int32_t value) {
    // All five fields are set for each row, so no row depends on what the log object kept from the
    // previous Save.
    log.put_SVRFNBR(row.profileId);
    log.put_MTRFNBR(metric);
    log.put_SSRFNBR(row.statusWord);
    log.put_ALVAL(value);
    log.put_ALTIME(row.lastUpdate);
    log.Save();
  };
  for (const auto& [metric, value] : MeasuredMetrics(row)) {
    measured = true;
    save(metric, value);
  }
  // An alert about a target that measured nothing (no answer, a stopped service, a
  // matching event) still went out: the alarm log keeps it as one row without a metric.
  if (!measured) save(std::string(qx::kMetricNameUnknown), 0);
  return 1;
}

// --- CPollLogProxy ---

CPollLogProxy::CPollLogProxy() : log_(qx::kProgIdClassPollLog) {}
bool CPollLogProxy::EnsureCreated() { return log_.EnsureCreated(); }
void CPollLogProxy::ReleaseObject() { log_.ReleaseObject(); }

// Unlike the alarm log, a row that measured nothing writes no entry here, and the answer is still
// 1.
int32_t CPollLogProxy::SavePollLog(const qx::MonitorResultRow& row) {
  if (!EnsureCreated()) return 0;
  qx::IClassPollLog& log = Object(log_);
  for (const auto& [metric, value] : MeasuredMetrics(row)) {
    log.put_SVRFNBR(row.profileId);
    log.put_MTRFNBR(metric);
    log.put_SSRFNBR(row.statusWord);
    log.put_PLVAL(value);
    log.put_PLTIME(row.lastUpdate);
    log.Save();
  }
  return 1;
}

// --- CPollRsltProxy ---

CPollRsltProxy::CPollRsltProxy() : results_(qx::kProgIdClassPollRslt) {}
bool CPollRsltProxy::EnsureCreated() { return results_.EnsureCreated(); }
void CPollRsltProxy::ReleaseObject() { results_.ReleaseObject(); }

int32_t CPollRsltProxy::SavePollResult(const qx::MonitorResultRow& row, bool alertSent) {
  if (!EnsureCreated()) return 0;
  qx::IClassPollRslt& results = Object(results_);
  // Read once, so the check below and PLACK work from the same value. With the flag set and no
  // alert sent, a stored PLACK of 0 is written as 0 again; with an alert just sent, 1 is written
  // without asking the database.
  bool alarm = row.alarmFlag.load(std::memory_order_relaxed) != 0;
  // Writing a stale in-memory flag back would undo an acknowledgement made in the
  // database since the alert went out, and the alert would never be sent again.
  if (alarm && !alertSent) alarm = IsAlarmPending(row.profileId) == 1;
  // Set only after IsAlarmPending, which reads through the same data object, so no read comes
  // between these values and SavePoll.
  results.put_SVRFNBR(row.profileId);
  results.put_SSRFNBR(row.statusWord);
  results.put_PLTIME(row.lastUpdate);
  results.put_PLACK(alarm ? 1 : 0);
  // The whole poll replaces the profile's rows: a metric this poll did not measure keeps
  // no figure of an earlier one beside the new status.
  results.SavePoll(MeasuredMetrics(row));
  return 1;
}

int32_t CPollRsltProxy::IsAlarmPending(int32_t profileId) {
  // Without the results object the acknowledgement cannot be read either.
  if (!EnsureCreated()) return 1;
  try {
    qx::RecordsetPtr rows = Object(results_).ReadResult(FormatInt(profileId));
    // With no stored rows there is no acknowledgement to respect, so SavePollResult keeps a set
    // flag.
    if (!rows || rows->IsEof()) return 1;
    // The rows of one poll share their flag; rows left by an earlier version of the
    // table may not, and then a pending one counts.
    for (; !rows->IsEof(); rows->MoveNext())
      if (TextToInt(VariantToText(rows->Value("PLACK"))) == 1) return 1;
    // Reached only when at least one row was read and none of them held 1.
    return 0;
  } catch (const com::Error& error) {
    qxlog::Warning("acknowledgement of profile " + FormatInt(profileId) +
                   " unreadable, taken as pending: " + error.description());
    return 1;
  }
}

int32_t CPollRsltProxy::ClearPollResults() {
  if (!EnsureCreated()) return 0;
  return Object(results_).Delete() == 1 ? 1 : 0;
}

// --- CServiceProxy ---

CServiceProxy::CServiceProxy() : service_(qx::kProgIdClassService) {}
bool CServiceProxy::EnsureCreated() { return service_.EnsureCreated(); }
void CServiceProxy::ReleaseObject() { service_.ReleaseObject(); }

qx::RecordsetPtr CServiceProxy::ReadProfileSet(const std::string& key) {
  if (!EnsureCreated()) return nullptr;
  return Object(service_).Read(key);
}

// --- CServiceTypeProxy ---

CServiceTypeProxy::CServiceTypeProxy() : types_(qx::kProgIdClassQXServiceType) {}
bool CServiceTypeProxy::EnsureCreated() { return types_.EnsureCreated(); }

void CServiceTypeProxy::ReleaseObject() {
  // Without the list, the next ServicePortOf reads the types again through a newly created object.
  list_ = nullptr;
  types_.ReleaseObject();
}

qx::RecordsetPtr CServiceTypeProxy::ReadServiceTypes(const std::string& key) {
  if (!EnsureCreated()) return nullptr;
  qx::RecordsetPtr list = Object(types_).Read(key);
  // A null answer leaves the earlier list in place, so look-ups go on working from it.
  if (list) list_ = list;
  return list;
}

// A type absent from a readable list is no failure: it gives "-1" without a log line and counts as
// a success for the logging below.
std::string CServiceTypeProxy::LookupServicePort(const std::string& kind) {
  std::string port = "-1";
  std::string failure;
  if (!list_) {
    failure = "no service types read";
  } else {
    try {
      // Replaces the filter of the previous look-up. The next line relies on the list then
      // standing on its first match, or at its end when nothing matches.
      list_->SetFilter("STSERV=" + QuoteCriteriaText(kind));
      if (!list_->IsEof()) port = VariantToText(list_->Value("STPORT"));
    } catch (const com::Error& error) {
      failure = error.description();
    }
  }
  // Logs the first of a run of failures only: three failed look-ups in a row give one line, and a
  // failure after a later success gives another.
  if (failure.empty()) {
    lookup_failed_ = false;
  } else if (!lookup_failed_) {
    lookup_failed_ = true;
    qxlog::Warning("port of service type \"" + kind + "\" not found, probing port -1: " + failure);
  }
  return port;
}

std::string CServiceTypeProxy::ServicePortOf(const std::string& kind) {
  // If this read fails, the list stays null and LookupServicePort answers "-1"; the next call
  // tries the read again.
  if (!list_) {
    try {
      ReadServiceTypes("ALL");
    } catch (const com::Error& error) {
      qxlog::Warning("service types unreadable: " + error.description());
    }
  }
  return LookupServicePort(kind);
}

// --- ServicePorts ---

void ServicePorts::Read(CServiceTypeProxy& types) {
  try {
    qx::RecordsetPtr list = types.ReadServiceTypes("ALL");
    if (!list) {
      qxlog::Warning(
          "service types unreadable: the service-type object cannot be created; "
          "TCP-port profiles probe port -1");
      return;
    }
    for (list->MoveFirst(); !list->IsEof(); list->MoveNext())
      ports_.emplace_back(VariantToText(list->Value("STSERV")),
                          VariantToText(list->Value("STPORT")));
  } catch (const com::Error& error) {
    // Drops the rows read before the error, so a failed read gives "-1" for each type and not
    // ports for some and "-1" for others.
    ports_.clear();
    qxlog::Warning("service types unreadable, TCP-port profiles probe port -1: " +
                   error.description());
  }
}

// The first match wins and case is ignored: an entry "HTTP" with port "80" answers "80" for
// "http".
std::string ServicePorts::PortOf(std::string_view kind) const {
  for (const auto& [type, port] : ports_)
    if (qx::EqualsNoCase(type, kind)) return port;
  return "-1";
}

// --- CAlertsProxy ---

CAlertsProxy::CAlertsProxy() : alerts_(qx::kProgIdClassAlerts) {}
bool CAlertsProxy::EnsureCreated() { return alerts_.EnsureCreated(); }
void CAlertsProxy::ReleaseObject() { alerts_.ReleaseObject(); }

// A caller has two failures to handle: null when there is no object, and com::Error when the read
// itself fails.
qx::RecordsetPtr CAlertsProxy::ReadAlertPolicy(const std::string& key) {
  if (!EnsureCreated()) return nullptr;
  return Object(alerts_).Read(key);
}

// --- CAlertRecipientProxy ---

CAlertRecipientProxy::CAlertRecipientProxy() : recipients_(qx::kProgIdClassAlertRecipient) {}
bool CAlertRecipientProxy::EnsureCreated() { return recipients_.EnsureCreated(); }
void CAlertRecipientProxy::ReleaseObject() { recipients_.ReleaseObject(); }

qx::RecordsetPtr CAlertRecipientProxy::ReadRecipients(const std::string& key) {
  if (!EnsureCreated()) return nullptr;
  return Object(recipients_).Read(key);
}

// --- CEmailServerProxy ---

CEmailServerProxy::CEmailServerProxy() : server_(qx::kProgIdClassEmailServer) {}
bool CEmailServerProxy::EnsureCreated() { return server_.EnsureCreated(); }
void CEmailServerProxy::ReleaseObject() { server_.ReleaseObject(); }

// Nothing is kept between calls, unlike the service type list, so each call reads the settings
// again.
qx::RecordsetPtr CEmailServerProxy::ReadEmailServer(const std::string& key) {
  if (!EnsureCreated()) return nullptr;
  return Object(server_).Read(key);
}

}  // namespace engine
