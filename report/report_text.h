// The texts of the report generator: reading the caller's date texts, local times of
// calendar dates, and the text of a recordset value. Pure functions; safe on any thread
// (local times follow the process's time zone).
#ifndef QX_REPORT_REPORT_TEXT_H_
#define QX_REPORT_REPORT_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/variant.h"

namespace qxreport {

// The fields of a date text, each read by qx::TextToInt (as C's atoi). Every "-" counts
// as "/"; the year is read from the text before the first "/", the month between the
// first and the last "/", the day after the last "/", the hour from the first blank on (so
// "2002/11/05 13:20:00" gives 2002, 11, 5 and 13). Minutes and seconds are never read.
// Missing fields read 0.
struct DateFields {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
};
DateFields ReadDateFields(std::string_view text);

// Seconds since the epoch of 00:00 local time of a calendar date; nullopt when the
// fields name no such date (month 0, 31 February, a year outside 100-9999).
std::optional<int64_t> LocalTime(int32_t year, int32_t month, int32_t day);

// The time `days` calendar days after `t` at the same local time of day: a day that
// holds a daylight-saving change lasts 23 or 25 hours.
int64_t AddLocalDays(int64_t t, int64_t days);

// The local time of `t` as "%Y/%m/%d %H:%M:%S".
std::string FormatLocalTime(int64_t t);

// The text of a recordset value: a text as it is, a whole number in decimal, a fraction
// with up to 15 significant digits and "." as the decimal point, a date as
// "%Y/%m/%d %H:%M:%S". Throws com::Error for Null (an aggregate over no rows) and for a
// value without a text form.
std::string VariantToText(const com::Variant& value);

}  // namespace qxreport

#endif  // QX_REPORT_REPORT_TEXT_H_
