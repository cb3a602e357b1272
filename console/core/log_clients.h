// The console's clients of the history tables: CAlarmLogClient (alarm log: one day's
// rows and groups, purges over a date range), CPollLogClient (poll log purges) and
// CPollRsltClient (acknowledgement of a profile's latest results). The log clients name a
// profile by its name and find its number with CServiceClient::FindProfileId in the
// profiles that the console read last.
//
// Dates are local times in seconds since 1970; an operation works on the calendar days
// they fall on. Failures: a class object that cannot be created makes an operation
// answer its failure value without a message; an error raised inside an operation is
// shown once in a modal box (the data-access error box, or for the alarm log's purge the
// error's description) and the failure value is answered. User-interface thread only;
// the purges they make run on a worker (log_purge.h).
#ifndef QX_CONSOLE_CORE_LOG_CLIENTS_H_
#define QX_CONSOLE_CORE_LOG_CLIENTS_H_

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "common/data/class_alarm_log.h"
#include "common/data/class_poll_log.h"
#include "common/data/class_poll_rslt.h"
#include "console/core/log_purge.h"
#include "console/core/server_client.h"

namespace console {

class CServiceClient;

// The profiles a log operation covers: kEveryProfile, or the profile of that name. A
// name is always one profile's, also a profile called "All".
using LogProfile = std::optional<std::string>;
inline constexpr std::nullopt_t kEveryProfile = std::nullopt;

class CAlarmLogClient : public ServerClient<qx::IClassAlarmLog> {
 public:
  // `profiles` finds the numbers of profile names; it outlives this client.
  explicit CAlarmLogClient(CServiceClient& profiles);

  int32_t EnsureAlarmLogClient() { return Ensure(); }
  // The key of `profile` in the alarm-log class's reads: "ALL", or the profile's number
  // (-1 when no profile bears the name).
  std::string ProfileKeyOf(const LogProfile& profile);
  // The alarm-log rows of the day of `date` (ALRFNBR, SVRFNBR, SVNAME, MTRFNBR, MTDESC,
  // SSRFNBR, SSDESC, ALTIME, ALVAL); a name no profile bears gives no rows. Kept; null
  // on failure (the kept one unchanged).
  qx::RecordsetPtr ReadAlarmLog(const LogProfile& profile, std::time_t date);
  // The distinct (ALTIME, SVRFNBR) of that day over all profiles. Kept.
  qx::RecordsetPtr ReadAlarmLogGroup(std::time_t date);
  // The purge of the profile's rows (or every profile's) of each calendar day from
  // `start` to `end`; the profile's number is looked up now. A day that fails ends it
  // (the days before stay purged); its failure shows as the error's description.
  std::unique_ptr<LogPurge> PurgeAlarmLog(const LogProfile& profile, std::time_t start,
                                          std::time_t end);

 private:
  CServiceClient& profiles_;
  qx::RecordsetPtr groups_;
  qx::RecordsetPtr log_;
};

class CPollLogClient : public ServerClient<qx::IClassPollLog> {
 public:
  explicit CPollLogClient(CServiceClient& profiles);

  int32_t EnsurePollLogClient() { return Ensure(); }
  // As CAlarmLogClient::PurgeAlarmLog, for the poll log; its failure shows as the
  // data-access error.
  std::unique_ptr<LogPurge> PurgePollLog(const LogProfile& profile, std::time_t start,
                                         std::time_t end);

 private:
  CServiceClient& profiles_;
};

class CPollRsltClient : public ServerClient<qx::IClassPollRslt> {
 public:
  CPollRsltClient();

  int32_t EnsurePollRsltClient() { return Ensure(); }
  // Clears the acknowledgement flag PLACK of every latest result of profile `number`;
  // 1 also when it has none.
  int32_t AckPollResult(int32_t number);
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_LOG_CLIENTS_H_
