/*
 * Checks posted date texts and turns dates into the walks, selects, file names and markup of the
 * log and report pages. Posted text passes a digit check before it becomes a com::Date, and the
 * day steps, purge walk and log export names work on that value. Parts of a date are compared with
 * select options as text, so the two-digit form has to be the same on both sides. Texts put into
 * the notice and the link are encoded for the place where they stand. No state is kept between
 * calls.
 */
#include "web/monitor/report_forms.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "common/codes.h"
#include "common/list_tokenizer.h"
#include "common/safe_file_name.h"
#include "common/web/page_host.h"
#include "platform/com/error.h"
#include "web/common/date_drive_lists.h"

namespace qxweb {
namespace {

constexpr int64_t kSecondsPerDay = 24 * 60 * 60;

// The number the text spells with one to `max_digits` digits and nothing else.
std::optional<int> DigitsValue(std::string_view text, size_t max_digits) {
  // The length is checked first, so the sum below cannot overflow for the four digits at most
  // asked for here. Leading zeros are fine: "05" gives 5.
  if (text.size() > max_digits || !IsDigits(text)) return std::nullopt;
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

std::string Select(std::string_view name, const std::string& values, const std::string& texts,
                   std::string_view selected) {
  std::string html =
      "<select class='NormalFont'  style='BORDER-RIGHT: 0px; BORDER-TOP: 0px; BORDER-LEFT: 0px; "
      "BORDER-BOTTOM: 0px' size='1' name='" +
      web::HTMLEncode(name) + "'>";
  // The two lists are read in step, the value and text at the same place making one option, and
  // the shorter list ends the loop. When no value equals `selected`, no option is marked.
  qx::ListTokenizer value_list;
  qx::ListTokenizer text_list;
  value_list.SetText(values);
  text_list.SetText(texts);
  while (!value_list.AtEnd() && !text_list.AtEnd()) {
    const std::string value = value_list.NextToken();
    const std::string text = text_list.NextToken();
    html += "<option value='" + value + (value == selected ? "' selected> " : "'> ") + text +
            "</option>";
  }
  return html + "</select>";
}

std::string Parts(com::Date day, const char* format) {
  // `format` must take three ints in the order year, month, day. The longest form used,
  // YYYY/MM/DD, needs 11 of the 16 characters with its end mark.
  const com::Date::Parts p = day.ToParts();
  char text[16];
  std::snprintf(text, sizeof text, format, p.year, p.month, p.day);
  return text;
}

std::string RangeDigits(com::Date start, com::Date end) {
  return DayDigits(start) + "-" + DayDigits(end);
}

}  // namespace

bool IsDigits(std::string_view text) {
  // An empty text would pass the loop, so it is refused here. Signs and blanks fail as well: "+5"
  // is no number.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<com::Date> PostedDay(std::string_view year, std::string_view month,
                                   std::string_view day) {
  std::optional<int> y = DigitsValue(year, 4);
  std::optional<int> m = DigitsValue(month, 2);
  std::optional<int> d = DigitsValue(day, 2);
  // Year 0 is refused here; month 13 or 31 February is left to FromParts, which then gives no
  // date.
  if (!y || !m || !d || *y == 0) return std::nullopt;
  return com::Date::FromParts(*y, *m, *d);
}

com::Date NextDay(com::Date day) { return com::Date::FromSeconds(day.seconds() + kSecondsPerDay); }

void PurgeDaysWithRows(com::Date first, com::Date last, const FindDayWithRows& find,
                       const std::function<void(com::Date day)>& purge,
                       const std::function<bool()>& stop) {
  // With rows on the 3rd and 7th of a range from the 1st to the 10th, `find` is asked from the
  // 1st, the 4th and the 8th, and `purge` runs twice; the empty third answer ends the walk.
  const std::string through = last.ToText();
  for (com::Date day = first; day <= last; day = NextDay(day)) {
    // `stop` may be empty, and calling an empty std::function throws, so it is tested first.
    if (stop && stop()) return;
    const std::string found = find(day.ToText(), through);
    if (found.empty()) return;
    std::optional<com::Date> held = com::Date::Parse(found);
    // Never a day before the one asked from, so that the purge always moves on.
    if (!held) throw com::Error(com::E_FAIL, "Quolvanix", "no day: " + found);
    day = std::max(*held, day);
    purge(day);
  }
}

std::string SpanEnd(com::Date day) {
  // The first of January serves as a test of the next day's year: after 31 December 9999 that year
  // is out of range, FromParts gives nothing and the span has no end.
  const com::Date next = NextDay(day);
  return com::Date::FromParts(next.ToParts().year, 1, 1) ? next.ToText() : "";
}

std::string DayDigits(com::Date day) { return Parts(day, "%04d%02d%02d"); }
std::string DayText(com::Date day) { return Parts(day, "%04d/%02d/%02d"); }

DateParts TodayParts() {
  // The clock is read once, so the three parts belong to the same day even at midnight. Month and
  // day are padded because "3" would not select the option "03".
  const com::Date::Parts now = com::Date::Now().ToParts();
  char month[4];
  char day[4];
  std::snprintf(month, sizeof month, "%02d", now.month);
  std::snprintf(day, sizeof day, "%02d", now.day);
  return {std::to_string(now.year), month, day};
}

DateParts PartsOf(com::Date day) {
  // Cut from the end: 20020305 gives day 05, month 03 and the rest, 2002, as the year.
  const std::string digits = DayDigits(day);
  return {digits.substr(0, digits.size() - 4), digits.substr(digits.size() - 4, 2),
          digits.substr(digits.size() - 2)};
}

std::string DateSelects(std::string_view pattern, std::string_view separator,
                        const DateParts& parts, const DateSelectNames& names) {
  std::string html;
  size_t start = 0;
  for (;;) {
    // An empty separator has to be handled apart: find would return `start` itself, and the loop
    // would never move on.
    size_t end = separator.empty() ? std::string_view::npos : pattern.find(separator, start);
    std::string_view piece =
        pattern.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (IsDayPart(piece)) {
      html += Select(names.day, DayNumberList(), DayList(), parts.day);
    } else if (IsMonthPart(piece)) {
      html += Select(names.month, MonthNumberList(), MonthNameList(), parts.month);
    } else if (IsYearPart(piece)) {
      const std::string years = YearList();
      html += Select(names.year, years, years, parts.year);
    }
    // Tested after the piece is written, so the last one counts: M/d/yyyy gives month, day and
    // then year.
    if (end == std::string_view::npos) break;
    start = end + separator.size();
  }
  return html;
}

int32_t ReportFlag(std::string_view value) { return qx::EqualsNoCase(value, "TRUE") ? 1 : 0; }

std::string AlarmLogFileName(std::string_view profile, com::Date start, com::Date end) {
  // Nothing separates the profile from the first date: profile 5 gives
  // 520021201-20021231AlertLog.csv.
  return std::string(profile) + RangeDigits(start, end) + "AlertLog.csv";
}

std::string SystemLogFileName(std::string_view login, com::Date start, com::Date end) {
  return qx::SafeFolderName(login) + RangeDigits(start, end) + "SystemLog.csv";
}

std::string ReportExportFileName(std::string_view prefix, const DateParts& start,
                                 const DateParts& end, std::string_view profile) {
  // The parts are not padded here: 2002, 5, 1 gives 200251.
  return std::string(prefix) + start.year + start.month + start.day + "-" + end.year + end.month +
         end.day + "_" + qx::SafeFolderName(profile) + ".csv";
}

std::string ExportNotice(std::string_view shown_name) {
  // The encoding also covers < and /, so a name containing a closing script tag cannot end the
  // block early.
  return "<script language=\"Javascript\">\r\n<!--\r\nalert('Your file was exported to " +
         web::JSEncode(shown_name) + "');\r\n//-->\r\n</script>\r\n";
}

std::string ReportFileLink(std::string_view file_name) {
  // The name is encoded for the URL first and for HTML second. A percent sign in the name becomes
  // %25, so a file called a%2Fb is asked for by that very name.
  return "<div align=center><p align=center><font class='DefaultFont'><a href='../Reports/" +
         web::HTMLEncode(web::URLPathEncode(file_name)) + "' class='UrlLink'>Reports/" +
         web::HTMLEncode(file_name) + "</a></font></p></div>";
}

std::string HostDateTimeText(com::Date time) {
  const com::Date::Parts p = time.ToParts();
  std::tm fields{};
  // std::tm counts years from 1900 and months from 0: November 2002 becomes 102 and 10.
  fields.tm_year = p.year - 1900;
  fields.tm_mon = p.month - 1;
  fields.tm_mday = p.day;
  fields.tm_hour = p.hour;
  fields.tm_min = p.minute;
  fields.tm_sec = p.second;
  // strftime does not work out the weekday, and a locale's date form may show it.
  fields.tm_wday = p.weekday;
  char text[128];
  size_t size = std::strftime(text, sizeof text, "%x %X", &fields);
  // strftime returns 0 when the text does not fit, and the buffer's content is then unspecified,
  // so the plain form is used.
  return size == 0 ? time.ToText() : std::string(text, size);
}

}  // namespace qxweb
