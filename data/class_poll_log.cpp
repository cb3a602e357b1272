#include "data/class_poll_log.h"

#include <array>
#include <string_view>
#include <vector>

#include "common/codes.h"
#include "data/common_function.h"
#include "data/log_purge.h"
#include "data/log_terms.h"
#include "platform/com/error.h"

namespace qxdata {
namespace {

constexpr char kClassName[] = "ClassPollLog";

// What a statement handed to ReadSelect may read: the poll log, which it must read,
// and the tables that name a poll row's profile, type, metric and status. Profile
// parameters, accounts and alert data stay out of reach.
constexpr std::string_view kPollLogTable = "POLLLOG";
constexpr std::array<std::string_view, 5> kSelectableTables = {kPollLogTable, "SERVICE", "SERVTYPE",
                                                               "METRICS", "STATUS"};

std::string Upper(std::string_view s) {
  std::string upper(s);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Throws com::Error unless the tables a select reads hold the poll log and no table
// beyond kSelectableTables. The recordset layer refuses writes and second statements.
void CheckPollLogTables(const std::vector<std::string>& tables) {
  bool reads_poll_log = false;
  for (const std::string& table : tables) {
    bool allowed = false;
    for (std::string_view selectable : kSelectableTables)
      allowed = allowed || qx::EqualsNoCase(table, selectable);
    if (!allowed) {
      throw com::Error(com::E_ACCESSDENIED, "QXData",
                       "The poll-log statement reads the table " + table +
                           "; it may read only POLLLOG, SERVICE, SERVTYPE, METRICS and STATUS");
    }
    reads_poll_log = reads_poll_log || qx::EqualsNoCase(table, kPollLogTable);
  }
  if (!reads_poll_log) {
    throw com::Error(com::E_ACCESSDENIED, "QXData",
                     "The poll-log statement does not read the table POLLLOG");
  }
}

}  // namespace

ClassPollLog::ClassPollLog() : hold_(kClassName) {}

qx::RecordsetPtr ClassPollLog::Read(const std::string& sv_key, const std::string& start_time,
                                    const std::string& end_time) {
  try {
    std::string command =
        "SHAPE {select distinct po.SVRFNBR,sv.STRFNBR,st.STSERV,sv.SVNAME "
        "from POLLLOG po,SERVICE sv,SERVTYPE st "
        "where po.SVRFNBR=sv.SVRFNBR and sv.STRFNBR=st.STRFNBR";
    // The chapter shows only the parent's rows anyway; limiting its statement to the
    // profile too spares reading every profile's rows of the range.
    std::string condition;
    if (!IsAllKey(sv_key, true))
      condition = " and po.SVRFNBR=" + std::to_string(WholeNumber(sv_key));
    command += condition + "} ";
    // "-1" is no bound; any other bound must be a date and time.
    if (start_time != "-1") condition += " and po.PLTIME>=" + QuoteDate(start_time);
    if (end_time != "-1") condition += " and po.PLTIME<=" + QuoteDate(end_time);
    command +=
        "APPEND  ({select distinct po.SVRFNBR,po.MTRFNBR,me.MTDESC,po.SSRFNBR,st.SSDESC,"
        "po.PLVAL,po.PLTIME from POLLLOG po,METRICS me,STATUS st "
        "where po.MTRFNBR=me.MTRFNBR and po.SSRFNBR=st.SSRFNBR" +
        condition + "} as rsData RELATE SVRFNBR TO SVRFNBR) ";
    return RecordSetManager(hold_.connection(), command);
  } catch (...) {
    HandleError("ClassPollLog.Read");
  }
}

qx::RecordsetPtr ClassPollLog::ReadSelect(const std::string& sql) {
  // Prepared once: the tables are checked on the statement that then runs.
  return Select(sql, "ClassPollLog.ReadSelect", &ado::Connection::OpenRecordset);
}

qx::RecordsetPtr ClassPollLog::ReadSelectForward(const std::string& sql) {
  return Select(sql, "ClassPollLog.ReadSelectForward", &ado::Connection::OpenForwardOnly);
}

qx::RecordsetPtr ClassPollLog::Select(const std::string& sql, const char* tag, Opener open) {
  try {
    if (Upper(sql).find("FROM POLLLOG") == std::string::npos) return nullptr;
    return (hold_.connection().*open)(sql, CheckPollLogTables);
  } catch (...) {
    HandleError(tag);
  }
}

qx::RecordsetPtr ClassPollLog::ReadGroup(const std::string& year, const std::string& month,
                                         const std::string& day) {
  // No error handling of its own: a failure reaches the caller untagged.
  return RecordSetManager(hold_.connection(), "select PLTIME,SVRFNBR from POLLLOG  where " +
                                                  DayCondition("PLTIME", year, month, day) +
                                                  " group by PLTIME,SVRFNBR");
}

int32_t ClassPollLog::Save() {
  try {
    ado::Connection& connection = hold_.connection();
    int32_t status = GetStatusNumber(connection, SSRFNBR_);
    int32_t metric = MetricNumberOf(MTRFNBR_, false);
    std::string time = QuoteDate(PLTIME_);
    connection.Execute("insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) values (" +
                       std::to_string(SVRFNBR_) + "," + time + "," + std::to_string(metric) + "," +
                       std::to_string(status) + "," + std::to_string(PLVAL_) + ")");
    PLTIME_ = std::move(time);
    return 1;
  } catch (...) {
    HandleError("ClassPollLog.Save");
  }
}

int32_t ClassPollLog::Delete(const std::string& key) {
  try {
    hold_.connection().Execute(CommonDeleteStatement("POLLLOG", "PLRFNBR", key, false));
    return 1;
  } catch (...) {
    HandleError("ClassPollLog.Delete");
  }
}

int32_t ClassPollLog::Purge(const std::string& sv_key, const std::string& year,
                            const std::string& month, const std::string& day) {
  try {
    PurgeRows(hold_.connection(), "POLLLOG", "PLRFNBR",
              ProfileDayCondition("PLTIME", sv_key, year, month, day));
    return 1;
  } catch (...) {
    HandleError("ClassPollLog.Purge");
  }
}

std::string ClassPollLog::GetLastError() { return GetLastErrorText(); }

std::string ClassPollLog::FirstDayWithRows(const std::string& sv_key, const std::string& from,
                                           const std::string& through) {
  try {
    return qxdata::FirstDayWithRows(hold_.connection(), "POLLLOG", "PLTIME",
                                    ProfileCondition(sv_key), from, through);
  } catch (...) {
    HandleError("ClassPollLog.FirstDayWithRows");
  }
}

}  // namespace qxdata
