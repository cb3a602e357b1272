/*
 * Turns the calls of the system log's data class into SQL on SYSLOG and runs it through the
 * connection held since construction. Save writes the property texts as one row and then resets
 * them, so one object can write entry after entry. The reads return recordsets ordered by number
 * where a day or span is asked for, and the deletes go by key or by calendar day. Failures leave
 * through HandleError with a method name as tag, except in ReadGroup, which lets them pass.
 */
#include "data/class_system_log.h"

#include "data/common_function.h"
#include "data/log_purge.h"
#include "data/log_terms.h"

namespace qxdata {
namespace {

constexpr char kClassName[] = "ClassSystemLog";
// The login an entry gets when none is set, spelt as stored entries have it.
constexpr char kDefaultLogin[] = "Administrtor";

}  // namespace

ClassSystemLog::ClassSystemLog() : hold_(kClassName) {}

qx::RecordsetPtr ClassSystemLog::Read(const std::string& key) {
  try {
    return RecordSetManager(hold_.connection(),
                            CommonReadStatement("SYSLOG", "SLRFNBR", key, false));
  } catch (...) {
    // HandleError has to leave by throwing: no value is returned on this path, nor in the other
    // catch blocks.
    HandleError("ClassSystemLog.Read");
  }
}

qx::RecordsetPtr ClassSystemLog::ReadGroup(const std::string& year, const std::string& month,
                                           const std::string& day) {
  // No error handling of its own: a failure reaches the caller untagged.
  // In the order of their numbers, as when the day was found by reading the table, now
  // that the time index finds it.
  return RecordSetManager(hold_.connection(), "select * from SYSLOG  where " +
                                                  DayCondition("SLTIME", year, month, day) +
                                                  " order by SLRFNBR");
}

int32_t ClassSystemLog::Save() {
  try {
    // Kept in a local until the insert has succeeded. Assigned to SLTIME_ earlier, it would leave
    // the "#...#" literal behind after a failed insert, and QuoteDate refuses that form on a
    // retry.
    std::string time = QuoteDate(SLTIME_);
    hold_.connection().Execute("insert into SYSLOG (SLTIME,SLLOGIN,SLEVENT) values (" + time + "," +
                               QuoteSQL(IsSet(SLLOGIN_) ? SLLOGIN_ : kDefaultLogin) + "," +
                               QuoteSQL(IsSet(SLEVENT_) ? SLEVENT_ : std::string()) + ")");
    SLTIME_ = std::move(time);
    SLLOGIN_ = SLEVENT_ = qx::kUnsetText;
    return 1;
  } catch (...) {
    HandleError("ClassSystemLog.Save");
  }
}

int32_t ClassSystemLog::Delete(const std::string& key) {
  try {
    // An empty key or "ALL" gives a statement without a condition and empties the table.
    hold_.connection().Execute(CommonDeleteStatement("SYSLOG", "SLRFNBR", key, false));
    return 1;
  } catch (...) {
    HandleError("ClassSystemLog.Delete");
  }
}

int32_t ClassSystemLog::Purge(const std::string& year, const std::string& month,
                              const std::string& day) {
  return DeleteDay(year, month, day, "ClassSystemLog.Purge");
}

int32_t ClassSystemLog::DeleteGroup(const std::string& year, const std::string& month,
                                    const std::string& day) {
  return DeleteDay(year, month, day, "ClassSystemLog.DeleteGroup");
}

int32_t ClassSystemLog::DeleteDay(const std::string& year, const std::string& month,
                                  const std::string& day, const char* tag) {
  try {
    // The condition is built inside the try, so a day that is no number fails under the caller's
    // tag. A day without entries still gives 1.
    PurgeRows(hold_.connection(), "SYSLOG", "SLRFNBR", DayCondition("SLTIME", year, month, day));
    return 1;
  } catch (...) {
    HandleError(tag);
  }
}

std::string ClassSystemLog::GetLastError() { return GetLastErrorText(); }

qx::RecordsetPtr ClassSystemLog::ReadSpan(const std::string& from, const std::string& until) {
  try {
    return RecordSetManager(hold_.connection(), "select * from SYSLOG  where " +
                                                    SpanCondition("SLTIME", from, until) +
                                                    " order by SLRFNBR");
  } catch (...) {
    HandleError("ClassSystemLog.ReadSpan");
  }
}

std::string ClassSystemLog::FirstDayWithRows(const std::string& from, const std::string& through) {
  try {
    // The qualifier is needed: unqualified, the name finds this two-argument member, which hides
    // the free function.
    return qxdata::FirstDayWithRows(hold_.connection(), "SYSLOG", "SLTIME", "", from, through);
  } catch (...) {
    HandleError("ClassSystemLog.FirstDayWithRows");
  }
}

}  // namespace qxdata
