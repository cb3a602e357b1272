// ForEachDay: the calendar days of a date range in local time, for the purges that the
// data classes do one day at a time. Pure apart from the process's time zone; any thread.
#ifndef QX_CONSOLE_CORE_CALENDAR_DAYS_H_
#define QX_CONSOLE_CORE_CALENDAR_DAYS_H_

#include <ctime>
#include <functional>

namespace console {

// Calls `day` with the year, month (1-12) and day of the month of each calendar day from
// `start` to `end`: the first at `start`, each next one the same local time of day one
// calendar day later (so that a change to or from summer time skips or repeats no day),
// while that time is not later than `end`. Nothing when `start` is later than `end`.
void ForEachDay(std::time_t start, std::time_t end,
                const std::function<void(int year, int month, int day)>& day);

}  // namespace console

#endif  // QX_CONSOLE_CORE_CALENDAR_DAYS_H_
