#include "data/class_alarm_log.h"

#include "data/common_function.h"
#include "data/log_purge.h"
#include "data/log_terms.h"

namespace qxdata {
namespace {

constexpr char kClassName[] = "ClassAlarmLog";

// The rows of Read of one profile, or of every profile for "ALL", before their time
// condition. A row without a metric (an alert about a target that measured nothing)
// reads the empty text as its metric's name: readers take every field as text.
std::string JoinedRows(const std::string& sv_key) {
  std::string statement =
      "select  al.ALRFNBR,al.SVRFNBR,se.SVNAME,al.MTRFNBR,coalesce(me.MTDESC,'') as MTDESC,"
      "al.SSRFNBR,st.SSDESC,"
      "al.ALTIME,al.ALVAL  from ((ALARMLOG al inner join STATUS st on al.SSRFNBR=st.SSRFNBR) "
      "inner join SERVICE se on al.SVRFNBR=se.SVRFNBR) "
      "left join METRICS me on al.MTRFNBR=me.MTRFNBR where 1=1";
  if (!IsAllKey(sv_key, false))
    statement += " and al.SVRFNBR=" + std::to_string(WholeNumber(sv_key));
  return statement;
}

}  // namespace

ClassAlarmLog::ClassAlarmLog() : hold_(kClassName) {}

qx::RecordsetPtr ClassAlarmLog::Read(const std::string& sv_key, const std::string& year,
                                     const std::string& month, const std::string& day) {
  try {
    // In the order of their numbers, as when the day was found by reading the table,
    // now that the time index finds it.
    return RecordSetManager(hold_.connection(), JoinedRows(sv_key) + " and " +
                                                    DayCondition("al.ALTIME", year, month, day) +
                                                    " order by al.ALRFNBR");
  } catch (...) {
    HandleError("ClassAlarmLog.Read");
  }
}

qx::RecordsetPtr ClassAlarmLog::ReadGroup(const std::string& year, const std::string& month,
                                          const std::string& day) {
  // No error handling of its own: a failure reaches the caller untagged.
  return RecordSetManager(hold_.connection(), "select ALTIME,SVRFNBR from ALARMLOG  where " +
                                                  DayCondition("ALTIME", year, month, day) +
                                                  " group by AlTIME,SVRFNBR");
}

int32_t ClassAlarmLog::Save() {
  try {
    ado::Connection& connection = hold_.connection();
    int32_t status = GetStatusNumber(connection, SSRFNBR_);
    int32_t metric = MetricNumberOf(MTRFNBR_, true);
    std::string time = QuoteDate(ALTIME_);
    connection.Execute("insert into ALARMLOG (SVRFNBR,MTRFNBR,SSRFNBR,ALTIME,ALVAL) values (" +
                       std::to_string(SVRFNBR_) + "," + std::to_string(metric) + "," +
                       std::to_string(status) + "," + time + "," + std::to_string(ALVAL_) + ")");
    ALTIME_ = std::move(time);
    return 1;
  } catch (...) {
    HandleError("ClassAlarmLog.Save");
  }
}

int32_t ClassAlarmLog::Delete(const std::string& key) {
  try {
    hold_.connection().Execute(CommonDeleteStatement("ALARMLOG", "ALRFNBR", key, false));
    return 1;
  } catch (...) {
    HandleError("ClassAlarmLog.Delete");
  }
}

int32_t ClassAlarmLog::Purge(const std::string& sv_key, const std::string& year,
                             const std::string& month, const std::string& day) {
  try {
    PurgeRows(hold_.connection(), "ALARMLOG", "ALRFNBR",
              ProfileDayCondition("ALTIME", sv_key, year, month, day));
    return 1;
  } catch (...) {
    HandleError("ClassAlarmLog.Purge");
  }
}

std::string ClassAlarmLog::GetLastError() { return GetLastErrorText(); }

qx::RecordsetPtr ClassAlarmLog::ReadSpan(const std::string& sv_key, const std::string& from,
                                         const std::string& until) {
  try {
    // Read of one day gives an alert's rows in the order of their numbers.
    return RecordSetManager(hold_.connection(), JoinedRows(sv_key) + " and " +
                                                    SpanCondition("al.ALTIME", from, until) +
                                                    " order by al.ALTIME,al.SVRFNBR,al.ALRFNBR");
  } catch (...) {
    HandleError("ClassAlarmLog.ReadSpan");
  }
}

std::string ClassAlarmLog::FirstDayWithRows(const std::string& sv_key, const std::string& from,
                                            const std::string& through) {
  try {
    return qxdata::FirstDayWithRows(hold_.connection(), "ALARMLOG", "ALTIME",
                                    ProfileCondition(sv_key), from, through);
  } catch (...) {
    HandleError("ClassAlarmLog.FirstDayWithRows");
  }
}

}  // namespace qxdata
