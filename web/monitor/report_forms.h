// What the log pages and report pages of the Report section share: the calendar days a
// form posts and a purge's walk over them, the three date selects of one date, the flags
// of a report request, the names of the log and report exports under Reports/, the notice
// of an export with the link to its file, and the text in which a logged time is shown.
// Pure functions (Today and the time text read the clock and the host's LC_TIME; the
// purge's walk calls what it is given, on the caller's thread); safe on any thread.
#ifndef QX_WEB_MONITOR_REPORT_FORMS_H_
#define QX_WEB_MONITOR_REPORT_FORMS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/variant.h"

namespace qxweb {

// The day that three posted texts name: the year of one to four digits, month and day
// of one or two, together a real date ("2002", "02", "31" is none). nullopt otherwise.
std::optional<com::Date> PostedDay(std::string_view year, std::string_view month,
                                   std::string_view day);
// The day after `day`.
com::Date NextDay(com::Date day);
// The end of a span of times through `day`: the next day's midnight as "%Y/%m/%d
// %H:%M:%S", or "" (no end) after the last day that dates reach, 31 December 9999.
std::string SpanEnd(com::Date day);

// A log's first day from the day of `from` through the day of `through` that holds rows,
// as "%Y/%m/%d 00:00:00", or "" when none does (the log classes' FirstDayWithRows).
using FindDayWithRows =
    std::function<std::string(const std::string& from, const std::string& through)>;
// Purges the days from `first` through `last` that hold rows, oldest first: each found by
// `find` from the day after the one purged before, each purged by `purge`. The days
// between hold nothing and cost no call, so the rows that go are those that one purge
// per day of the range takes, whatever the number of days. Before each day, `stop` (when
// given) may end the purge there. What `find` or `purge` throws passes on.
void PurgeDaysWithRows(com::Date first, com::Date last, const FindDayWithRows& find,
                       const std::function<void(com::Date day)>& purge,
                       const std::function<bool()>& stop = {});
// "YYYYMMDD", as the export names write a day.
std::string DayDigits(com::Date day);
// "YYYY/MM/DD", as the system log writes a day.
std::string DayText(com::Date day);

// The parts of one date as the selects pre-select them.
struct DateParts {
  std::string year;   // four digits
  std::string month;  // "01" to "12"
  std::string day;    // "01" to "31"
};
DateParts TodayParts();
// The parts of `day` (four-digit year, two-digit month and day).
DateParts PartsOf(com::Date day);

// The names of the three selects of one date ("StartDay", "StartMonth", "StartYear").
struct DateSelectNames {
  std::string day;
  std::string month;
  std::string year;
};

// The selects of one date in the order of the pieces of `pattern` split at the whole
// `separator` (the host's short date pattern and separator): a piece whose first letter
// is d, M or y (any case) writes the day (01 to 31, shown 1 to 31), month (01 to 12,
// shown January to December) or year select (2001 to this year); other pieces write
// nothing, and a pattern without the separator is one piece. The option whose value is
// exactly the part's text is selected.
std::string DateSelects(std::string_view pattern, std::string_view separator,
                        const DateParts& parts, const DateSelectNames& names);

// Whether the text is one or more decimal digits and nothing else.
bool IsDigits(std::string_view text);

// A report request's flag: 1 when the value is "TRUE" in any case, else 0.
int32_t ReportFlag(std::string_view value);

// The export names of the log pages, without folder: the profile's number or "ALL"
// (alarm log), or the login made one safe file name (system log), then the two days as
// "YYYYMMDD-YYYYMMDD", then "AlertLog.csv" or "SystemLog.csv".
std::string AlarmLogFileName(std::string_view profile, com::Date start, com::Date end);
std::string SystemLogFileName(std::string_view login, com::Date start, com::Date end);
// The name of a report export, without folder: `prefix` ("PL" listing, "TA" summary),
// the posted start and end parts as they stand ("yyyymmdd-yyyymmdd" from the selects),
// "_", the profile made one safe file name, ".csv".
std::string ReportExportFileName(std::string_view prefix, const DateParts& start,
                                 const DateParts& end, std::string_view profile);

// The script block that pops up "Your file was exported to " and `shown_name` (which
// is encoded for the script string), five lines ending in CR LF.
std::string ExportNotice(std::string_view shown_name);
// A centred link to the file `file_name` of Reports/ through the host's download route,
// from a page one folder below the site's root, showing "Reports/" and the name.
std::string ReportFileLink(std::string_view file_name);

// A logged time as the host writes a date and time: its short date, a blank and its
// time (strftime's %x and %X under LC_TIME).
std::string HostDateTimeText(com::Date time);

}  // namespace qxweb

#endif  // QX_WEB_MONITOR_REPORT_FORMS_H_
