/*
 * Turns metric words into numbers and builds the SQL conditions that select log rows by time and
 * profile, with no state kept between calls. A day goes from its parsed parts to its midnight,
 * then to the next midnight, and comes out as a half-open range; ProfileDayCondition joins the
 * profile's condition to it. The texts carry no "where", so the caller places them.
 */
#include "data/log_terms.h"

#include <optional>

#include "common/codes.h"
#include "data/common_function.h"
#include "platform/com/variant.h"

namespace qxdata {
namespace {

constexpr int64_t kSecondsPerDay = 24 * 60 * 60;

}  // namespace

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
  // A word that is none of the four metrics still leaves a row, under metric 0.
  for (const auto& [metric, value] : measured)
    rows.emplace_back(MetricNumberOf(metric, false), value);
  if (rows.empty()) rows.emplace_back(MetricNumberOf(qx::kMetricNameUnknown, false), 0);
  return rows;
}

std::optional<com::Date> MidnightOf(com::Date time) {
  const com::Date::Parts parts = time.ToParts();
  return com::Date::FromParts(parts.year, parts.month, parts.day);
}

std::optional<com::Date> NextMidnight(com::Date time) {
  const std::optional<com::Date> midnight = MidnightOf(time);
  if (!midnight) return std::nullopt;
  const com::Date next = com::Date::FromSeconds(midnight->seconds() + kSecondsPerDay);
  // FromSeconds gives a date even past the calendar's end, so the year is tested through
  // FromParts: the day after 31 December 9999 lies in year 10000, which FromParts refuses.
  if (!com::Date::FromParts(next.ToParts().year, 1, 1)) return std::nullopt;
  return next;
}

std::string DayCondition(std::string_view column, std::string_view year, std::string_view month,
                         std::string_view day) {
  const int32_t y = WholeNumber(year), m = WholeNumber(month), d = WholeNumber(day);
  std::optional<com::Date> midnight = com::Date::FromParts(y, m, d);
  // No stored time lies on a day the calendar does not have.
  if (!midnight) return "1=0";
  const std::string at_or_after = std::string(column) + " >= #" + midnight->ToText() + "#";
  const std::optional<com::Date> next = NextMidnight(*midnight);
  // The last day needs no upper bound, since no later time can be stored.
  if (!next) return at_or_after;
  return at_or_after + " and " + std::string(column) + " < #" + next->ToText() + "#";
}

std::string SpanCondition(std::string_view column, std::string_view from, std::string_view until) {
  const std::string at_or_after = std::string(column) + " >= " + QuoteDate(from);
  if (until.empty()) return at_or_after;
  return at_or_after + " and " + std::string(column) + " < " + QuoteDate(until);
}

std::string ProfileCondition(std::string_view sv_key) {
  // IsAllKey also accepts the empty key. Testing for it first sends it on to WholeNumber, which
  // throws, instead of selecting every profile.
  if (!sv_key.empty() && IsAllKey(sv_key, false)) return "";
  return "SVRFNBR=" + std::to_string(WholeNumber(sv_key));
}

std::string ProfileDayCondition(std::string_view time_column, std::string_view sv_key,
                                std::string_view year, std::string_view month,
                                std::string_view day) {
  std::string condition = DayCondition(time_column, year, month, day);
  const std::string profile = ProfileCondition(sv_key);
  // Key "7" adds " and SVRFNBR=7"; for "ALL" the joining word must go too, or the condition would
  // end in a bare "and".
  if (!profile.empty()) condition += " and " + profile;
  return condition;
}

}  // namespace qxdata
