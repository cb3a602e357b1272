// What the log classes (system log, alarm log, poll log, latest results) share: metric
// words turned into metric numbers and the condition that picks one calendar day. Pure
// functions; safe from any thread.
#ifndef QX_DATA_LOG_TERMS_H_
#define QX_DATA_LOG_TERMS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/data/class_poll_rslt.h"
#include "platform/com/variant.h"

namespace qxdata {

// The metric number of a metric word, trimmed of blanks and compared without regard to
// case: "RESPONSE TIME" 1, "COMPLETION TIME" 2, "COMPLETION TIME INCLUDE" 3,
// "THROUGHPUT" 4 and, only `with_timeout` (the alarm log), "TIMEOUT" 5; any other word
// is 0, which no METRICS row has.
int32_t MetricNumberOf(std::string_view word, bool with_timeout);

// The latest-result rows one poll leaves, as metric number and value: one per measured
// metric, or, when it measured nothing, the one row of metric 0 with value 0 that brings
// its status into the latest results.
std::vector<std::pair<int32_t, int32_t>> LatestResultRows(const qx::PollMetrics& measured);

// The midnight that begins the day of `time`, and the one after it: nullopt after the
// last day that dates reach (31 December 9999), after which nothing is stored.
std::optional<com::Date> MidnightOf(com::Date time);
std::optional<com::Date> NextMidnight(com::Date time);

// The condition that picks one calendar day of `column`: the times from the day's
// midnight up to, not including, the next day's ("<column> >= #Y/M/D 00:00:00# and
// <column> < #next day#"), which the index on the column serves. Times are kept as local
// civil times, so a day is always the rows whose year, month and day are the given
// ones, whatever its length in hours (a day on which the clocks change). The parts are
// whole numbers ("05" as 5); one that is not throws com::Error, and a day the calendar
// does not have (31 April) picks no row.
std::string DayCondition(std::string_view column, std::string_view year, std::string_view month,
                         std::string_view day);

// "<column> >= #from# and <column> < #until#": the times from `from` up to, not
// including, `until`; an empty `until` sets no end (a span through the last day that
// dates reach). Stored times are date texts, so the index on the column serves the
// condition. A time that is not a date and time throws com::Error.
std::string SpanCondition(std::string_view column, std::string_view from, std::string_view until);

// The rows of one profile: "" for every profile when `sv_key` is "ALL" in any case
// (untrimmed), otherwise "SVRFNBR=" and the profile number. Only "ALL" names every
// profile: the empty key is no profile number and throws com::Error.
std::string ProfileCondition(std::string_view sv_key);

// The rows of one calendar day (DayCondition of `time_column`) of one profile, or of
// every profile when `sv_key` is "ALL" in any case (untrimmed); otherwise " and
// SVRFNBR=" and the profile number follows. Only "ALL" names every profile: the empty
// key is no profile number and throws com::Error.
std::string ProfileDayCondition(std::string_view time_column, std::string_view sv_key,
                                std::string_view year, std::string_view month,
                                std::string_view day);

}  // namespace qxdata

#endif  // QX_DATA_LOG_TERMS_H_
