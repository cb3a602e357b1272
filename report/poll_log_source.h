// Where the report generator reads the poll log: the statements it asks for, and the
// data layer's poll-log class (QXData.ClassPollLog) that runs them. A source and the
// recordsets it gives belong to the thread that made its first query.
#ifndef QX_REPORT_POLL_LOG_SOURCE_H_
#define QX_REPORT_POLL_LOG_SOURCE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/data/class_poll_log.h"
#include "common/data/data_class.h"
#include "platform/com/hresult.h"
#include "report/period_grid.h"

namespace qxreport {

// Metric numbers of POLLLOG.MTRFNBR that reports show.
enum MetricCode : int32_t { kMetricResponse = 1, kMetricCompletion = 2, kMetricThroughput = 4 };

// What a poll-log query selects.
enum QueryKind : int32_t {
  kQueryListing = 10,  // every matching POLLLOG row, oldest first
  kQueryMaximum = 11,  // one row: MYPLVAL, the maximum of PLVAL (Null without rows)
  kQueryAverage = 12,  // ... the average
  kQueryMinimum = 13,  // ... the minimum
};

// Gives the recordset of one read-only statement on the poll log, or null: a forward-only
// one that reads the rows as its cursor moves, so that a report holds only the rows it
// works on. Never throws.
class PollLogReader {
 public:
  virtual ~PollLogReader() = default;
  virtual qx::RecordsetPtr Select(const std::string& sql) = 0;
};

// The statement of one query: the POLLLOG rows (joined with SERVICE) of the profile
// named `profile_name` and of one metric whose PLTIME lies in [lower, upper) (local times
// in seconds since the epoch). The name is a quoted literal and the times date literals,
// so no argument changes what the statement does. nullopt for a kind other than 10-13.
std::optional<std::string> PollLogQueryText(std::string_view profile_name, int32_t metric,
                                            int64_t lower, int64_t upper, int32_t kind);

// Runs PollLogQueryText through `reader`: null for a bad kind (without a query), and
// whatever the reader gives otherwise.
qx::RecordsetPtr BuildPollLogQuery(PollLogReader& reader, std::string_view profile_name,
                                   int32_t metric, int64_t lower, int64_t upper, int32_t kind);

// The columns of SummaryQueryText's rows.
inline constexpr char kSummaryPeriod[] = "PDNBR";
inline constexpr char kSummaryMetric[] = "MTRFNBR";
inline constexpr char kSummaryMaximum[] = "MYMAX";
inline constexpr char kSummaryAverage[] = "MYAVG";
inline constexpr char kSummaryMinimum[] = "MYMIN";

// The one statement of a summary: for each period of `periods`, numbered from 0 in their
// order, and each metric of `metrics`, the maximum, average and minimum of PLVAL over the
// POLLLOG rows that the kind 11-13 queries of that period and metric would read. A row
// per period and metric with at least one poll: kSummaryPeriod, kSummaryMetric and the
// three aggregates (Null when every value is Null). The periods' bounds are date
// literals of a WITH query, so the daylight-saving handling stays that of the grid.
// `periods` and `metrics` are not empty.
std::string SummaryQueryText(std::string_view profile_name, const std::vector<Period>& periods,
                             const std::vector<int32_t>& metrics);

// The data layer's poll-log object (its ReadSelectForward), created at the first query and
// kept: the recordsets it gave read through it. A failed
// creation is tried again at the next query; a failed query gives null. Failures are
// logged, a repeated one once (a summary may run thousands of queries).
class PollLogSource : public PollLogReader {
 public:
  // True when the object exists or was just created.
  bool EnsureCreated();
  qx::RecordsetPtr Select(const std::string& sql) override;

 private:
  void LogFailure(const std::string& failure);

  static constexpr com::HRESULT kNotCreated = com::E_FAIL;
  com::ComPtr<qx::IClassPollLog> poll_log_;
  com::HRESULT created_ = kNotCreated;
  std::string last_failure_;
};

}  // namespace qxreport

#endif  // QX_REPORT_POLL_LOG_SOURCE_H_
