// The periods of a summary report and their labels: a grid of boundaries that starts at a
// point fixed by the period kind and advances by a fixed number of seconds, cut to the
// report's range. Pure functions; safe on any thread (local times follow the process's
// time zone).
#ifndef QX_REPORT_PERIOD_GRID_H_
#define QX_REPORT_PERIOD_GRID_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qxreport {

enum PeriodKind : int32_t { kPeriodHour = 0, kPeriodDay = 1, kPeriodWeek = 2, kPeriodMonth = 3 };

// Whether `kind` is one of the four period kinds.
bool IsPeriodKind(int32_t kind);

struct PeriodGrid {
  int64_t first;    // the first boundary, seconds since the epoch
  int64_t seconds;  // hours: elapsed seconds from one boundary to the next; else 0
  int64_t days;     // other kinds: local calendar days from one boundary to the next; else 0
};

// The grid of a period kind for a range that starts at `range_start` (00:00 local time
// of a date):
//   hour:  the range start, every 3,600 s;
//   day:   the range start, every day;
//   week:  1 January 00:00 of the start's year plus whole weeks up to the start's week,
//          every 7 days;
//   month: day 1 00:00 of the start's month, every 30 days.
// Hours are elapsed time: the day of a daylight-saving change has 23 or 25 of them. Days
// are calendar days: every boundary of the other kinds is a local midnight. nullopt for
// any other kind.
std::optional<PeriodGrid> MakePeriodGrid(int32_t kind, int64_t range_start);

// [lower, upper): each grid period cut to the range [start, end); periods left empty by
// the cut are dropped. At most the first `most` of them.
struct Period {
  int64_t lower;
  int64_t upper;
};
std::vector<Period> GridPeriods(const PeriodGrid& grid, int64_t start, int64_t end,
                                size_t most = SIZE_MAX);

// The label of a period that starts at `period_start` ("%Y/%m/%d %H:%M:%S", read by
// ReadDateFields): hour "2002/01/10 00", day "2002/01/10", week "2002-WEEK 02" (whole
// weeks of calendar days since 1 January, plus one), month "2002-January". Any other
// kind, or a text that names no date, gives the text unchanged.
std::string PeriodLabel(int32_t kind, std::string_view period_start);

}  // namespace qxreport

#endif  // QX_REPORT_PERIOD_GRID_H_
