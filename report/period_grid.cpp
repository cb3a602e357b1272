/*
 * Turns a period kind and a range start into boundaries, cuts the periods between them to the
 * range, and names periods. MakePeriodGrid fixes the first boundary and the step, GridPeriods
 * walks on from there, and PeriodLabel works separately, from a period's start text. The step is
 * either seconds or days, never both, which lets hours follow elapsed time and the longer kinds
 * follow the calendar.
 */
#include "report/period_grid.h"

#include <algorithm>
#include <cstdio>

#include "platform/com/variant.h"
#include "report/report_text.h"

namespace qxreport {
namespace {

constexpr int64_t kHourSeconds = 3600;
constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kWeekDays = 7;
constexpr int64_t kMonthDays = 30;

// English month names whatever the locale, so that labels read the same on every host.
constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

// Whole calendar days from 1 January of the date's year to the date.
std::optional<int64_t> DaysIntoYear(const com::Date& date) {
  std::optional<com::Date> new_year = com::Date::FromParts(date.ToParts().year, 1, 1);
  if (!new_year) return std::nullopt;
  // The division drops the time of day: any hour of 10 January gives 9.
  return (date.seconds() - new_year->seconds()) / kDaySeconds;
}

// The k-th boundary of the grid.
int64_t Boundary(const PeriodGrid& grid, int64_t k) {
  // Counted from the first boundary, not from the previous one: a month grid from 2002/01/01 has
  // 01/31 at k = 1 and 03/02 at k = 2.
  return grid.days != 0 ? AddLocalDays(grid.first, k * grid.days) : grid.first + k * grid.seconds;
}

}  // namespace

// Relies on the enum's values running without gaps from hour to month.
bool IsPeriodKind(int32_t kind) { return kind >= kPeriodHour && kind <= kPeriodMonth; }

std::optional<PeriodGrid> MakePeriodGrid(int32_t kind, int64_t range_start) {
  switch (kind) {
    case kPeriodHour:
      return PeriodGrid{range_start, kHourSeconds, 0};
    case kPeriodDay:
      return PeriodGrid{range_start, 0, 1};
    case kPeriodWeek: {
      std::optional<int64_t> days = DaysIntoYear(com::Date::FromTimeT(range_start));
      if (!days) return std::nullopt;
      // For 2002/01/10 nine days have passed, 9 % 7 is 2, and the grid starts on 01/08. The first
      // boundary can thus lie before the range start; GridPeriods cuts the excess.
      return PeriodGrid{AddLocalDays(range_start, -(*days % kWeekDays)), 0, kWeekDays};
    }
    case kPeriodMonth: {
      com::Date::Parts start = com::Date::FromTimeT(range_start).ToParts();
      std::optional<int64_t> first = LocalTime(start.year, start.month, 1);
      if (!first) return std::nullopt;
      return PeriodGrid{*first, 0, kMonthDays};
    }
    default:
      return std::nullopt;
  }
}

std::vector<Period> GridPeriods(const PeriodGrid& grid, int64_t start, int64_t end, size_t most) {
  std::vector<Period> periods;
  // `most` limits the periods kept; those dropped as empty do not count towards it.
  for (int64_t k = 0, boundary = grid.first; boundary < end && periods.size() < most; ++k) {
    int64_t next = Boundary(grid, k + 1);
    if (next <= boundary) break;  // a local time the system cannot place
    Period period{std::max(boundary, start), std::min(next, end)};
    if (period.lower < period.upper) periods.push_back(period);
    boundary = next;
  }
  return periods;
}

std::string PeriodLabel(int32_t kind, std::string_view period_start) {
  DateFields fields = ReadDateFields(period_start);
  std::optional<com::Date> date =
      com::Date::FromParts(fields.year, fields.month, fields.day, fields.hour);
  if (!date) return std::string(period_start);
  com::Date::Parts parts = date->ToParts();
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
      std::optional<int64_t> days = DaysIntoYear(*date);
      if (!days) return std::string(period_start);
      // Nine days give 9 / 7 + 1, week 02; 31 December 2002, 364 days in, gives week 53.
      std::snprintf(label, sizeof label, "%04d-WEEK %02d", parts.year,
                    static_cast<int>(*days / kWeekDays + 1));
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
