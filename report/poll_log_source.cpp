/*
 * Builds the SQL that reads a service's poll values and runs such SQL through a COM object. Text
 * and execution are separate: BuildPollLogQuery hands its text to whatever reader it is given,
 * while PollLogSource::Select runs a text on an object that it creates when needed and then keeps.
 * Failures that Select catches end as a null recordset and a warning, unless that warning repeats
 * the last one.
 */
#include "report/poll_log_source.h"

#include <exception>

#include "common/sql_text.h"
#include "platform/com/class_registry.h"
#include "platform/com/error.h"
#include "platform/log/log.h"
#include "report/report_text.h"

namespace qxreport {
namespace {

// In-process server, in-process handler, local server and remote server: the context in
// which the poll-log class has always been asked for.
constexpr uint32_t kPollLogContext = 23;

std::string DateLiteral(int64_t t) { return "#" + FormatLocalTime(t) + "#"; }

}  // namespace

std::optional<std::string> PollLogQueryText(std::string_view profile_name, int32_t metric,
                                            int64_t lower, int64_t upper, int32_t kind) {
  std::string columns;
  switch (kind) {
    case kQueryListing:
      columns = "POLLLOG.*";
      break;
    case kQueryMaximum:
      // The three aggregates share one column name, so a caller can read the value without regard
      // to the kind.
      columns = "MAX(POLLLOG.PLVAL) AS MYPLVAL";
      break;
    case kQueryAverage:
      columns = "AVG(POLLLOG.PLVAL) AS MYPLVAL";
      break;
    case kQueryMinimum:
      columns = "MIN(POLLLOG.PLVAL) AS MYPLVAL";
      break;
    default:
      return std::nullopt;
  }
  // The time range includes lower and excludes upper, so a poll on the boundary of two adjoining
  // periods counts once, in the later one.
  std::string sql = "SELECT " + columns +
                    " FROM POLLLOG, SERVICE WHERE POLLLOG.SVRFNBR=SERVICE.SVRFNBR"
                    " AND SERVICE.SVNAME=" +
                    qx::QuoteSQL(profile_name) + " AND POLLLOG.MTRFNBR=" + std::to_string(metric) +
                    " AND POLLLOG.PLTIME>=" + DateLiteral(lower) + " AND POLLLOG.PLTIME<" +
                    DateLiteral(upper);
  // Polls of one instant keep the order in which they were logged.
  if (kind == kQueryListing) sql += " ORDER BY POLLLOG.PLTIME, POLLLOG.PLRFNBR";
  return sql;
}

std::string SummaryQueryText(std::string_view profile_name, const std::vector<Period>& periods,
                             const std::vector<int32_t>& metrics) {
  // Named apart from every table: the data layer refuses a WITH query that hides one.
  std::string sql =
      "WITH SUMMARYPERIOD(" + std::string(kSummaryPeriod) + ",PDLOWER,PDUPPER) AS (VALUES ";
  // Each row carries the period's index in `periods`, from 0, by which a result row can be matched
  // to its period. At least one period is needed, since VALUES takes no empty list.
  for (size_t i = 0; i < periods.size(); ++i) {
    if (i > 0) sql += ',';
    sql += '(' + std::to_string(i) + ',' + DateLiteral(periods[i].lower) + ',' +
           DateLiteral(periods[i].upper) + ')';
  }
  sql += std::string(") SELECT SUMMARYPERIOD.") + kSummaryPeriod + ", POLLLOG." + kSummaryMetric +
         ", MAX(POLLLOG.PLVAL) AS " + kSummaryMaximum + ", AVG(POLLLOG.PLVAL) AS " +
         kSummaryAverage + ", MIN(POLLLOG.PLVAL) AS " + kSummaryMinimum +
         " FROM POLLLOG, SERVICE, SUMMARYPERIOD WHERE POLLLOG.SVRFNBR=SERVICE.SVRFNBR"
         " AND SERVICE.SVNAME=" +
         qx::QuoteSQL(profile_name) + " AND POLLLOG.MTRFNBR IN (";
  for (size_t i = 0; i < metrics.size(); ++i) {
    if (i > 0) sql += ',';
    sql += std::to_string(metrics[i]);
  }
  // A pair of period and metric without polls yields no row at all, and with no ORDER BY the order
  // of the rows is not fixed.
  sql +=
      ") AND POLLLOG.PLTIME>=SUMMARYPERIOD.PDLOWER AND POLLLOG.PLTIME<SUMMARYPERIOD.PDUPPER"
      " GROUP BY SUMMARYPERIOD." +
      std::string(kSummaryPeriod) + ", POLLLOG." + kSummaryMetric;
  return sql;
}

qx::RecordsetPtr BuildPollLogQuery(PollLogReader& reader, std::string_view profile_name,
                                   int32_t metric, int64_t lower, int64_t upper, int32_t kind) {
  std::optional<std::string> sql = PollLogQueryText(profile_name, metric, lower, upper, kind);
  // An unknown kind ends here, before the reader is called.
  if (!sql) return nullptr;
  return reader.Select(*sql);
}

bool PollLogSource::EnsureCreated() {
  // created_ keeps the result of the last attempt: a success is reused, a failure leads to a new
  // attempt at the next query.
  if (com::Succeeded(created_)) return true;
  poll_log_.Reset();
  com::ComPtr<com::IUnknown> unknown;
  created_ = com::CoCreateInstance(qx::kClsidClassPollLog, nullptr, kPollLogContext,
                                   com::IUnknown::kIid, unknown.PutVoid());
  // Each step runs only if the one before it succeeded, so the check below sees the first failure
  // of the three.
  if (com::Succeeded(created_)) created_ = com::OleRun(unknown.get());
  if (com::Succeeded(created_)) created_ = unknown.As(&poll_log_);
  if (com::Failed(created_)) {
    LogFailure("report: the poll-log class " + std::string(qx::kProgIdClassPollLog) +
               " cannot be created (error " + std::to_string(created_) + ")");
  }
  return com::Succeeded(created_);
}

qx::RecordsetPtr PollLogSource::Select(const std::string& sql) {
  try {
    if (!EnsureCreated()) return nullptr;
    return poll_log_->ReadSelectForward(sql);
  } catch (const com::Error& e) {
    LogFailure("report: a poll-log query failed: " + e.description());
  } catch (const std::exception& e) {
    LogFailure(std::string("report: a poll-log query failed: ") + e.what());
  }
  return nullptr;
}

void PollLogSource::LogFailure(const std::string& failure) {
  // Compares with the last message only: a failure repeated in a row is logged once, while two
  // alternating ones are logged each time.
  if (failure == last_failure_) return;
  qxlog::Warning(failure);
  last_failure_ = failure;
}

}  // namespace qxreport
