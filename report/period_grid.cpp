#include "report/period_grid.h"

#include <algorithm>
#include <cstdio>

#include "platform/com/variant.h"
#include "report/report_text.h"

namespace qxreport {
namespace {

constexpr int64_t kHourSeconds = 3600;
constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kWeekSeconds = 7 * kDaySeconds;
constexpr int64_t kMonthSeconds = 30 * kDaySeconds;

// English month names whatever the locale, so that labels read the same on every host.
constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

// 1 January 00:00 of t's year.
std::optional<int64_t> NewYearOf(int64_t t) {
  return LocalTime(com::Date::FromTimeT(t).ToParts().year, 1, 1);
}

// Whole weeks from 1 January 00:00 to t, counted in whole days first.
int64_t WeeksSince(int64_t new_year, int64_t t) { return (t - new_year) / kDaySeconds / 7; }

}  // namespace

bool IsPeriodKind(int32_t kind) { return kind >= kPeriodHour && kind <= kPeriodMonth; }

std::optional<PeriodGrid> MakePeriodGrid(int32_t kind, int64_t range_start) {
  switch (kind) {
    case kPeriodHour:
      return PeriodGrid{range_start, kHourSeconds};
    case kPeriodDay:
      return PeriodGrid{range_start, kDaySeconds};
    case kPeriodWeek: {
      std::optional<int64_t> new_year = NewYearOf(range_start);
      if (!new_year) return std::nullopt;
      return PeriodGrid{*new_year + WeeksSince(*new_year, range_start) * kWeekSeconds,
                        kWeekSeconds};
    }
    case kPeriodMonth: {
      com::Date::Parts start = com::Date::FromTimeT(range_start).ToParts();
      std::optional<int64_t> first = LocalTime(start.year, start.month, 1);
      if (!first) return std::nullopt;
      return PeriodGrid{*first, kMonthSeconds};
    }
    default:
      return std::nullopt;
  }
}

std::vector<Period> GridPeriods(const PeriodGrid& grid, int64_t start, int64_t end) {
  std::vector<Period> periods;
  for (int64_t boundary = grid.first; boundary < end; boundary += grid.step) {
    Period period{std::max(boundary, start), std::min(boundary + grid.step, end)};
    if (period.lower < period.upper) periods.push_back(period);
  }
  return periods;
}

std::string PeriodLabel(int32_t kind, std::string_view period_start) {
  DateFields fields = ReadDateFields(period_start);
  std::optional<int64_t> t = LocalTime(fields.year, fields.month, fields.day, fields.hour);
  if (!t) return std::string(period_start);
  com::Date::Parts parts = com::Date::FromTimeT(*t).ToParts();
  char label[64];
  switch (kind) {
    case kPeriodHour:
      std::snprintf(label, sizeof label, "%04d/%02d/%02d %02d", parts.year, parts.month, parts.day,
                    parts.hour);
      return label;
    case kPeriodDay:
      std::snprintf(label, sizeof label, "%04d/%02d/%02d", parts.year, parts.month, parts.day);
      return label;
    case kPeriodWeek: {
      std::optional<int64_t> new_year = NewYearOf(*t);
      if (!new_year) return std::string(period_start);
      std::snprintf(label, sizeof label, "%04d-WEEK %02d", parts.year,
                    static_cast<int>(WeeksSince(*new_year, *t) + 1));
      return label;
    }
    case kPeriodMonth:
      std::snprintf(label, sizeof label, "%04d-%s", parts.year, kMonthNames[parts.month - 1]);
      return label;
    default:
      return std::string(period_start);
  }
}

}  // namespace qxreport
