#include "console/core/calendar_days.h"

namespace console {

void ForEachDay(std::time_t start, std::time_t end,
                const std::function<void(int year, int month, int day)>& day) {
  std::tm at{};
  localtime_r(&start, &at);
  const int hour = at.tm_hour, minute = at.tm_min, second = at.tm_sec;
  for (std::time_t time = start; time <= end;) {
    day(at.tm_year + 1900, at.tm_mon + 1, at.tm_mday);
    // The same time of day on the next calendar day; mktime settles summer time and a
    // time that the next day lacks.
    std::tm next{};
    next.tm_year = at.tm_year;
    next.tm_mon = at.tm_mon;
    next.tm_mday = at.tm_mday + 1;
    next.tm_hour = hour;
    next.tm_min = minute;
    next.tm_sec = second;
    next.tm_isdst = -1;
    time = std::mktime(&next);
    if (time == static_cast<std::time_t>(-1)) break;
    localtime_r(&time, &at);
  }
}

}  // namespace console
