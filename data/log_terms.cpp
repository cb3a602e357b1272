#include "data/log_terms.h"

#include "common/codes.h"
#include "data/common_function.h"

namespace qxdata {

int32_t MetricNumberOf(std::string_view word, bool with_timeout) {
  word = TrimBlanks(word);
  if (qx::EqualsNoCase(word, qx::kMetricNameResponseTime)) return qx::kMetricResponseTime;
  if (qx::EqualsNoCase(word, qx::kMetricNameCompletionTime)) return qx::kMetricCompletionTime;
  if (qx::EqualsNoCase(word, qx::kMetricNameCompletionTimeInclude))
    return qx::kMetricCompletionTimeInclude;
  if (qx::EqualsNoCase(word, qx::kMetricNameThroughput)) return qx::kMetricThroughput;
  if (with_timeout && qx::EqualsNoCase(word, qx::kMetricNameTimeout)) return qx::kMetricTimeout;
  return 0;
}

std::vector<std::pair<int32_t, int32_t>> LatestResultRows(const qx::PollMetrics& measured) {
  std::vector<std::pair<int32_t, int32_t>> rows;
  for (const auto& [metric, value] : measured)
    rows.emplace_back(MetricNumberOf(metric, false), value);
  if (rows.empty()) rows.emplace_back(MetricNumberOf(qx::kMetricNameUnknown, false), 0);
  return rows;
}

std::string DayCondition(std::string_view column, std::string_view year, std::string_view month,
                         std::string_view day) {
  const std::string of = "(" + std::string(column) + ")=";
  return "year" + of + std::to_string(WholeNumber(year)) + " and Month" + of +
         std::to_string(WholeNumber(month)) + " and Day" + of + std::to_string(WholeNumber(day));
}

std::string SpanCondition(std::string_view column, std::string_view from, std::string_view until) {
  return std::string(column) + " >= " + QuoteDate(from) + " and " + std::string(column) + " < " +
         QuoteDate(until);
}

std::string DayPurgeStatement(std::string_view table, std::string_view time_column,
                              std::string_view sv_key, std::string_view year,
                              std::string_view month, std::string_view day) {
  std::string statement = "Delete  from " + std::string(table) + "  where " +
                          DayCondition(time_column, year, month, day);
  if (sv_key.empty() || !IsAllKey(sv_key, false))
    statement += " and SVRFNBR=" + std::to_string(WholeNumber(sv_key));
  return statement;
}

}  // namespace qxdata
